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
            std::printf ("%s (load average %s)\n", title, loadText.c_str());
            markdown += std::string ("\n## ") + title + "\n\nLoad average at start: " + loadText + "\n";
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
