// Shared by the benchmark programs: clocks, timing of short bodies, the goal lines and the
// Markdown report that scripts/bench.sh collects in the build folder.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <fstream>
#include <string>
#include <vector>

namespace VEQ2Bench
{
    inline double cpuSeconds (clockid_t clock = CLOCK_PROCESS_CPUTIME_ID)
    {
        timespec ts {};
        clock_gettime (clock, &ts);
        return double (ts.tv_sec) + 1e-9 * double (ts.tv_nsec);
    }

    inline double monotonicSeconds()
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    /** Repetitions of body that take about targetNs in all (at least one). */
    template <typename Body>
    int calibrate (Body&& body, double targetNs = 2.0e6)
    {
        for (int reps = 1;; reps *= 2)
        {
            const double t0 = monotonicSeconds();
            for (int i = 0; i < reps; ++i) body();
            const double ns = 1e9 * (monotonicSeconds() - t0);
            if (ns > targetNs || reps > (1 << 24))
                return std::max (1, int (double (reps) * targetNs / std::max (ns, 1.0)));
        }
    }

    /** Mean time of one call over reps calls, in nanoseconds. */
    template <typename Body>
    double timeOnce (Body&& body, int reps)
    {
        const double t0 = monotonicSeconds();
        for (int i = 0; i < reps; ++i) body();
        return 1e9 * (monotonicSeconds() - t0) / reps;
    }

    /** The runs of one figure (a time or a cost: smaller is better). The best run counts; the
        others show how steady the machine was. */
    struct Runs
    {
        std::vector<double> values;

        void add (double v) { values.push_back (v); }
        double best() const  { return values.empty() ? 0.0 : *std::min_element (values.begin(), values.end()); }
        double worst() const { return values.empty() ? 0.0 : *std::max_element (values.begin(), values.end()); }
        /** How far the worst run lies above the best, relative to the best. */
        double spread() const { const double b = best(); return b > 0 ? worst() / b - 1.0 : 0.0; }
    };

    /** The ratio of two figures timed in the same interleaved runs: best over best, and the
        range of the run-by-run ratios. */
    struct Ratio
    {
        double best = 0, low = 0, high = 0;
    };

    inline Ratio ratioOf (const Runs& ours, const Runs& peer)
    {
        Ratio r;
        if (ours.values.empty() || ours.values.size() != peer.values.size() || peer.best() <= 0)
            return r;
        r.best = ours.best() / peer.best();
        r.low = 1e30;
        for (size_t i = 0; i < ours.values.size(); ++i)
        {
            const double v = peer.values[i] > 0 ? ours.values[i] / peer.values[i] : 0.0;
            r.low = std::min (r.low, v);
            r.high = std::max (r.high, v);
        }
        return r;
    }

    /** A ratio as "0.72 (0.70..0.80)": best over best, then the range of the runs. */
    inline std::string ratioText (const Ratio& r, const char* number = "%.2f")
    {
        char text[96];
        const std::string f = std::string (number) + " (" + number + ".." + number + ")";
        std::snprintf (text, sizeof (text), f.c_str(), r.best, r.low, r.high);
        return text;
    }

    /** Which processors this process may run on, e.g. "pinned to CPU 7" or "unpinned (8 CPUs)". */
    inline std::string affinityText()
    {
        cpu_set_t set;
        CPU_ZERO (&set);
        if (sched_getaffinity (0, sizeof (set), &set) != 0)
            return "affinity unknown";
        const int count = CPU_COUNT (&set);
        if (count != 1)
            return "unpinned (" + std::to_string (count) + " CPUs)";
        for (size_t c = 0; c < size_t (CPU_SETSIZE); ++c)
            if (CPU_ISSET (c, &set))
                return "pinned to CPU " + std::to_string (c) + ": all its threads share that core";
        return "affinity unknown";
    }

    /** Floats aligned to 64 bytes. */
    struct AlignedFloats
    {
        explicit AlignedFloats (size_t count) : storage (count + 16, 0.0f) {}
        float* data() { auto p = reinterpret_cast<std::uintptr_t> (storage.data()); return reinterpret_cast<float*> ((p + 63) & ~std::uintptr_t (63)); }
        std::vector<float> storage;
    };

    inline std::string format (const char* f, double v)
    {
        char text[64];
        std::snprintf (text, sizeof (text), f, v);
        return text;
    }

    /** Command line: [--markdown FILE] [number]. The Markdown text is appended to FILE. */
    class Report
    {
    public:
        Report (int argc, char** argv, const char* title)
        {
            for (int i = 1; i < argc; ++i)
            {
                if (std::strcmp (argv[i], "--markdown") == 0 && i + 1 < argc)
                    path = argv[++i];
                else
                    number = std::atof (argv[i]);
            }

            std::FILE* load = std::fopen ("/proc/loadavg", "r");
            char text[128] = "?";
            if (load != nullptr)
            {
                if (std::fgets (text, sizeof (text), load) == nullptr) text[0] = 0;
                std::fclose (load);
            }
            std::string loadText (text);
            while (! loadText.empty() && (loadText.back() == '\n' || loadText.back() == ' ')) loadText.pop_back();
            const auto affinity = affinityText();
            std::printf ("%s (load average %s; %s)\n", title, loadText.c_str(), affinity.c_str());
            markdown += std::string ("\n## ") + title + "\n\nLoad average at start: " + loadText + "; " + affinity + ".\n";
        }

        ~Report()
        {
            if (path.empty())
                return;
            std::ofstream file (path, std::ios::app);
            file << markdown;
        }

        /** The number given on the command line, or fallback. */
        double numberOr (double fallback) const { return number > 0 ? number : fallback; }

        void text (const std::string& t) { markdown += "\n" + t + "\n"; }

        void tableHeader (const std::vector<std::string>& columns)
        {
            markdown += "\n|";
            for (auto& c : columns) markdown += " " + c + " |";
            markdown += "\n|";
            for (size_t i = 0; i < columns.size(); ++i) markdown += "---|";
            markdown += "\n";
        }

        void tableRow (const std::vector<std::string>& cells)
        {
            markdown += "|";
            for (auto& c : cells) markdown += " " + c + " |";
            markdown += "\n";
        }

        /** Prints and records one goal as met or not, with its figures. */
        void goal (const std::string& name, bool met, const std::string& figures)
        {
            std::printf ("GOAL %s: %s (%s)\n", name.c_str(), met ? "MET" : "NOT MET", figures.c_str());
            goals += "- " + name + ": **" + (met ? "MET" : "NOT MET") + "** (" + figures + ")\n";
        }

        void flushGoals()
        {
            if (! goals.empty())
                markdown += "\nGoals:\n\n" + goals;
            goals.clear();
        }

    private:
        std::string path, markdown, goals;
        double number = 0;
    };
}
