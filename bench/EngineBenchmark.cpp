// Runs the engine (through OptimizedConvolution, as the product does), zita-convolver 4 and
// juce::dsp::Convolution on the same noise and impulses, each peer in its cheapest configuration
// for the case, chosen by timing all of them in turns in the same run and named in the table:
// - zita-convolver with FFTW_MEASURE and vector mode, processing synchronously (the caller waits
//   for its worker threads, so the run is complete although faster than real time), over maxpart
//   1024 to 8192 and density;
// - JUCE over its zero-latency modes (uniform, non-uniform heads of 256, 1024 and 4096 samples),
//   on its own FFT and on FFTW (peers/).
// Figures:
// - CPU: process CPU seconds (all threads) per second of audio, from one loop with no clock
//   reads inside it; the engines take turns loop by loop for several rounds, the fastest loop
//   of each counts, and each ratio shows the range of the rounds' own ratios;
// - per call: wall time of each call on the monotonic clock, in separate passes; the same
//   workload runs on fresh engines several times and each call keeps its fastest time, which
//   filters out the disturbances of a shared machine; median and worst of those;
// - error: ours against a double-precision direct convolution at lag 0 (which also shows zero
//   latency) at sampled output positions, at the table's block sizes and a few odd ones; peers
//   against ours after aligning their latency, which is printed.
// It ends with ours against each peer's cheapest at every block (true stereo, 24006 taps, the
// built-in impulse's length at 48 kHz) and the goals.
//
// Usage: EngineBenchmark [--markdown FILE] [seconds of audio for the CPU loop, default 10]
//        EngineBenchmark --ours-only {stereo|true-stereo} TAPS BLOCK SECONDS: only our CPU loop
//        (for profiling)
//        EngineBenchmark --selfcheck [CYCLES, default 500] [new]: starts and stops the
//        zita-convolver peer CYCLES times, with the old tear-down too unless "new" is given;
//        fails if the peer ever aborts, hangs or is left running

#include "BenchSupport.h"
#include "peers/ConvolutionPeer.h"

#include "dsp/OptimizedConvolution.h"

#include <juce_dsp/juce_dsp.h>

#if VEQ2_HAVE_ZITA
 #include <zita-convolver.h>
#endif

#include <atomic>
#include <cmath>
#include <dirent.h>
#include <functional>
#include <iterator>
#include <linux/futex.h>
#include <memory>
#include <random>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

using namespace VEQ2Bench;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int perCallSamples = 3 * 48000;    // audio of one per-call pass
    constexpr int perCallSkip = 24000;           // calls before this sample are not counted
    constexpr int ourRuns = 7, peerRuns = 3;     // fresh engines per per-call figure
    constexpr int cpuRuns = 5;                   // CPU loops per figure, the fastest counts
    constexpr int selectRuns = 3;                // rounds on the stretch that picks each peer's configuration

    using Signal = std::vector<std::vector<float>>;

    using Peer = ConvolutionPeer;

    using Factory = std::function<std::unique_ptr<Peer>()>;

    /** Runs the whole input through the peer and returns the output; the CPU seconds per
        second of audio of the loop go to cpuPerSecond. */
    Signal runOnce (Peer& peer, const Signal& input, int block, int length, double* cpuPerSecond, bool keepOutput = true)
    {
        Signal output (2, std::vector<float> (keepOutput ? size_t (length) : 0, 0.0f));
        Signal scratch (2, std::vector<float> (size_t (block), 0.0f));
        const double t0 = cpuSeconds();
        for (int pos = 0; pos + block <= length; pos += block)
        {
            const float* in[] = { input[0].data() + pos, input[1].data() + pos };
            float* out[] = { keepOutput ? output[0].data() + pos : scratch[0].data(), keepOutput ? output[1].data() + pos : scratch[1].data() };
            peer.process (in, out, block);
        }
        if (cpuPerSecond != nullptr)
            *cpuPerSecond = (cpuSeconds() - t0) / (double (length) / sampleRate);
        return output;
    }

    /** The engines take turns, one whole loop each, for runs rounds (each carrying on from
        where it was), so that a change of load hits them alike. Returns the output of each
        engine's first loop and the CPU figure of every loop. */
    std::vector<Signal> runInTurns (const std::vector<Peer*>& peers, const Signal& input, int block, int length,
                                    std::vector<Runs>& cpu, int runs)
    {
        std::vector<Signal> outputs (peers.size());
        cpu.assign (peers.size(), {});
        for (int run = 0; run < runs; ++run)
            for (size_t i = 0; i < peers.size(); ++i)
            {
                double perSecond = 0;
                auto out = runOnce (*peers[i], input, block, length, &perSecond, run == 0);
                if (run == 0) outputs[i] = std::move (out);
                cpu[i].add (perSecond);
            }
        return outputs;
    }

    struct PerCall { double median = 0, worst = 0; int worstCall = 0; };

    /** Per-call wall times on fresh engines, the fastest of the runs for each call. */
    PerCall perCall (const Factory& make, const Signal& input, int block, int runs)
    {
        const int calls = perCallSamples / block;
        std::vector<double> best (size_t (calls), 1e30);
        std::vector<float> outL (static_cast<size_t> (block)), outR (static_cast<size_t> (block));
        for (int r = 0; r < runs; ++r)
        {
            auto peer = make();
            for (int c = 0; c < calls; ++c)
            {
                const float* in[] = { input[0].data() + c * block, input[1].data() + c * block };
                float* out[] = { outL.data(), outR.data() };
                const double t0 = monotonicSeconds();
                peer->process (in, out, block);
                best[size_t (c)] = std::min (best[size_t (c)], monotonicSeconds() - t0);
            }
        }

        const std::vector<double> counted (best.begin() + perCallSkip / block, best.end());
        PerCall p;
        const auto worst = std::max_element (counted.begin(), counted.end());
        p.worst = 1e6 * *worst;
        p.worstCall = int (worst - counted.begin()) + perCallSkip / block;
        auto sorted = counted;
        std::nth_element (sorted.begin(), sorted.begin() + long (sorted.size() / 2), sorted.end());
        p.median = 1e6 * sorted[sorted.size() / 2];
        return p;
    }

    //==============================================================================================

    struct Ours : Peer
    {
        Ours (const Signal& ir, bool trueStereo)
        {
            auto* impulse = new juce::AudioBuffer<float> (int (ir.size()), int (ir[0].size()));
            for (size_t c = 0; c < ir.size(); ++c)
                impulse->copyFrom (int (c), 0, ir[c].data(), int (ir[c].size()));
            auto* mix = trueStereo ? new std::vector<ZvLib::ConvChannelMixItem> { { 0, 0, 0 }, { 0, 1, 1 }, { 1, 2, 0 }, { 1, 3, 1 } }
                                   : new std::vector<ZvLib::ConvChannelMixItem> { { 0, 0, 0 }, { 1, 1, 1 } };
            ok = conv.setImpulse (2, 2, impulse, mix);
        }

        bool ready() const override { return ok; }

        void process (const float* const* in, float* const* out, int n) override
        {
            conv.process (n, const_cast<const float**> (in), const_cast<float**> (out), true);
        }

        ZvLib::OptimizedConvolution conv;
        bool ok = false;
    };

    Signal makeImpulse (int channels, int length, unsigned seed)
    {
        std::mt19937 rng (seed);
        std::normal_distribution<float> d (0.0f, 1.0f);
        Signal ir (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (length)));
        const double decay = std::log (1000.0) / double (length);
        for (auto& ch : ir)
            for (int t = 0; t < length; ++t)
                ch[size_t (t)] = 0.05f * d (rng) * float (std::exp (-decay * t));
        return ir;
    }

#if VEQ2_HAVE_ZITA
    /** The threads of this process, by id. */
    std::vector<int> threadIds()
    {
        std::vector<int> ids;
        if (DIR* dir = opendir ("/proc/self/task"))
        {
            while (const dirent* e = readdir (dir))
                if (e->d_name[0] != '.')
                    ids.push_back (std::atoi (e->d_name));
            closedir (dir);
        }
        std::sort (ids.begin(), ids.end());
        return ids;
    }

    /** Whether a new thread of this process waits where a started zita-convolver worker does: in a
        semaphore wait (futex FUTEX_WAIT_BITSET, as sem_wait makes it) for its next cycle. A thread
        just created can sleep on a lock of the C library or of a sanitizer's allocator before it
        has run any of the convolver's code, so merely sleeping is not enough. A thread sleeping in
        nanosleep is a sanitizer's background thread (ThreadSanitizer starts one in a forked
        child), never a worker, and passes too. */
    bool waitsLikeAWorker (int id)
    {
        std::ifstream file ("/proc/self/task/" + std::to_string (id) + "/syscall");
        long number = -1;
        std::string address, operation;
        if (! (file >> number >> address >> operation))
            return false;
        if (number == SYS_nanosleep || number == SYS_clock_nanosleep)
            return true;
        return number == SYS_futex && (std::stol (operation, nullptr, 16) & FUTEX_CMD_MASK) == FUTEX_WAIT_BITSET;
    }

    /** Peers given up on (see Zita::abandon): never cleaned up, so their threads find them intact. */
    std::vector<std::unique_ptr<Convproc>>& abandonedZita()
    {
        static std::vector<std::unique_ptr<Convproc>> all;
        return all;
    }

    struct ZitaConfig
    {
        int maxpart = Convproc::MAXPART;
        float density = 1.0f;

        std::string name() const { return "zita maxpart " + std::to_string (maxpart) + " d" + format ("%g", double (density)); }
    };

    /** zita-convolver run synchronously (the caller waits for its worker threads each cycle).
        Convproc::start_process only creates the workers: one that has not yet run when the
        process is stopped misses its stop and waits for ever, and one that runs after cleanup
        finds its semaphores gone ("The futex facility returned an unexpected error code").
        So the peer is ready only once every new thread waits on a semaphore (its wait for work:
        a thread asleep on some lock before reaching it would miss the stop just the same), and it
        waits for check_stop() for a bounded time; a peer that does not start or stop in time
        is reported and left as it is, never cleaned up under running threads. */
    class Zita : public Peer
    {
    public:
        /** careful: as above; naive: stop and clean up at once, looping on check_stop() (the
            tear-down the self-check shows failing). */
        enum class Protocol { careful, naive };

        static constexpr double startSeconds = 5.0, stopSeconds = 5.0;

        Zita (Signal ir, bool trueStereo, int block, ZitaConfig config, Protocol p = Protocol::careful)
            : data (std::move (ir)), conv (std::make_unique<Convproc>()), protocol (p)
        {
            const int L = int (data[0].size());
            if (! configure (*conv, L, block, config))
                return;
            const int quantum = std::max (block, int (Convproc::MINQUANT));
            for (int i = 0; i < 2; ++i)
                for (int o = 0; o < 2; ++o)
                    if (trueStereo || i == o)
                        conv->impdata_create (uint32_t (i), uint32_t (o), 1, data[size_t (trueStereo ? 2 * i + o : i)].data(), 0, L);
            period = quantum;

            const auto before = threadIds();
            started = conv->start_process (0, SCHED_OTHER) == 0;
            if (started && protocol == Protocol::careful)
            {
                const auto after = threadIds();
                std::vector<int> workers;
                std::set_difference (after.begin(), after.end(), before.begin(), before.end(), std::back_inserter (workers));
                const auto asleep = [&] { return std::all_of (workers.begin(), workers.end(), waitsLikeAWorker); };
                workersWaiting = waitFor (asleep, startSeconds);
            }
            ok = started && (workersWaiting || protocol == Protocol::naive);
        }

        ~Zita() override
        {
            if (! started)
                return;
            if (protocol == Protocol::naive)
            {
                conv->stop_process();
                while (! conv->check_stop())
                    usleep (1000);
                conv->cleanup();
                return;
            }
            if (! workersWaiting)
                abandon ("its worker threads did not start within " + format ("%.0f s", startSeconds));
            else if (conv->stop_process(); ! waitFor ([this] { return conv->check_stop(); }, stopSeconds))
                abandon ("it did not stop within " + format ("%.0f s", stopSeconds));
            else
                conv->cleanup();
        }

        bool ready() const override { return ok; }

        /** Makes the FFTW plans a peer of this shape needs (FFTW_MEASURE: seconds of CPU under a
            sanitizer), starting no thread; later peers of the process, and of children forked
            after this, find them in FFTW's wisdom. */
        static void planAhead (int length, int block, ZitaConfig config)
        {
            Convproc conv;
            if (configure (conv, length, block, config))
                conv.cleanup();
        }

        void process (const float* const* in, float* const* out, int n) override
        {
            for (int done = 0; done < n; done += period)
            {
                for (int c = 0; c < 2; ++c)
                    std::copy (in[c] + done, in[c] + done + period, conv->inpdata (uint32_t (c)));
                conv->process (true);
                for (int c = 0; c < 2; ++c)
                    std::copy (conv->outdata (uint32_t (c)), conv->outdata (uint32_t (c)) + period, out[c] + done);
            }
        }

    private:
        static bool configure (Convproc& c, int length, int block, ZitaConfig config)
        {
            const int quantum = std::max (block, int (Convproc::MINQUANT));
            const int minpart = std::max (quantum, int (Convproc::MINPART));
            const int maxpart = std::max (minpart, config.maxpart);
            c.set_options (Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
            return c.configure (2, 2, uint32_t (length), uint32_t (quantum), uint32_t (minpart), uint32_t (maxpart), config.density) == 0;
        }

        template <typename Condition>
        static bool waitFor (Condition&& done, double seconds)
        {
            for (const double end = monotonicSeconds() + seconds; ! done();)
            {
                if (monotonicSeconds() > end)
                    return done();
                usleep (200);
            }
            return true;
        }

        void abandon (const std::string& why)
        {
            std::fprintf (stderr, "zita-convolver peer left running, not cleaned up: %s\n", why.c_str());
            abandonedZita().push_back (std::move (conv));
        }

        Signal data;
        std::unique_ptr<Convproc> conv;
        Protocol protocol;
        int period = 64;
        bool started = false, workersWaiting = false, ok = false;
    };

    /** Starts and stops the zita peer cycles times per variant (either tear-down, with no or
        with 100 process calls between start and stop), each variant in a child process watched
        for aborts and for hangs: the child counts a step after each start, process call and stop,
        and a hang is no step for 10 s (twice the longest wait the careful peer allows itself).
        The FFTW plans are made before the children fork, so no step includes planning, which
        under a sanitizer on a busy core takes longer than that. Fails when a careful variant does. */
    int zitaSelfCheck (int cycles, bool naiveToo)
    {
        const auto ir = makeImpulse (4, 24006, 11);
        const int block = 64;
        Signal input (2, std::vector<float> (size_t (block), 0.25f));
        Signal output (2, std::vector<float> (size_t (block)));
        struct Progress
        {
            std::atomic<int> cycles { 0 }, steps { 0 }, stage { 0 };
        };
        enum { starting, processing, stopping };
        void* shared = mmap (nullptr, sizeof (Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            return 2;
        Zita::planAhead (int (ir[0].size()), block, {});

        std::printf ("zita-convolver peer start/stop self-check: %d cycles per variant, true stereo, 24006 taps, block %d, %s, "
                     "OPT_FFTW_MEASURE | OPT_VECTOR_MODE (%s)\n", cycles, block, ZitaConfig().name().c_str(), affinityText().c_str());
        bool failed = false;
        for (auto protocol : { Zita::Protocol::naive, Zita::Protocol::careful })
            for (int calls : { 0, 100 })
            {
                if (protocol == Zita::Protocol::naive && ! naiveToo)
                    continue;
                auto* progress = new (shared) Progress();
                std::fflush (stdout);
                const pid_t child = fork();
                if (child == 0)
                {
                    const float* in[] = { input[0].data(), input[1].data() };
                    float* out[] = { output[0].data(), output[1].data() };
                    const auto step = [progress] (int stageNext) { progress->stage = stageNext; ++progress->steps; };
                    for (int c = 0; c < cycles; ++c)
                    {
                        {
                            Zita zita (ir, true, block, {}, protocol);
                            if (! zita.ready())
                                _exit (3);
                            step (processing);
                            for (int k = 0; k < calls; ++k)
                            {
                                zita.process (in, out, block);
                                step (processing);
                            }
                            progress->stage = stopping;
                        }
                        if (! abandonedZita().empty())
                            _exit (4);
                        progress->cycles = c + 1;
                        step (starting);
                    }
                    _exit (0);
                }

                int status = 0, seen = -1;
                double lastChange = monotonicSeconds();
                std::string outcome;
                for (;;)
                {
                    if (waitpid (child, &status, WNOHANG) == child)
                    {
                        if (WIFSIGNALED (status))
                            outcome = "ABORTED (signal " + std::to_string (WTERMSIG (status)) + ")";
                        else if (WEXITSTATUS (status) == 3)
                            outcome = "FAILED (workers did not start in time)";
                        else if (WEXITSTATUS (status) == 4)
                            outcome = "FAILED (a peer was abandoned)";
                        else if (WEXITSTATUS (status) != 0)
                            outcome = "FAILED (exit status " + std::to_string (WEXITSTATUS (status)) + ")";
                        break;
                    }
                    if (progress->steps != seen) { seen = progress->steps; lastChange = monotonicSeconds(); }
                    if (monotonicSeconds() - lastChange > 10.0)
                    {
                        kill (child, SIGKILL);
                        waitpid (child, &status, 0);
                        const int stage = progress->stage;
                        outcome = std::string ("HUNG (no step for 10 s, ")
                                    + (stage == starting ? "starting" : stage == processing ? "processing" : "stopping") + "; killed)";
                        break;
                    }
                    usleep (2000);
                }

                const int done = progress->cycles;
                const bool careful = protocol == Zita::Protocol::careful;
                if (outcome.empty() && done != cycles)
                    outcome = "FAILED";
                std::printf ("  %-62s %-44s %d of %d cycles\n",
                             (std::string (careful ? "waits for the workers, bounded stop" : "old tear-down (stop at once, loop on check_stop)")
                                + (calls > 0 ? ", " + std::to_string (calls) + " process calls" : ", no process calls")).c_str(),
                             outcome.empty() ? "ok: no abort, no hang" : outcome.c_str(), done, cycles);
                failed = failed || (careful && ! outcome.empty());
            }
        munmap (shared, sizeof (Progress));
        std::printf ("self-check %s\n", failed ? "FAILED" : "passed");
        return failed ? 1 : 0;
    }
#endif

    /** Direct convolution in double at chosen output positions: every position below 1100, the
        edges of the middle and tail periods, and random ones. */
    struct Reference
    {
        Reference (const Signal& input, const Signal& ir, bool trueStereo, int limit)
        {
            for (int t = 0; t < 1100; ++t) positions.push_back (t);
            for (int period : { 256, 512, 1024, 8192 })
                for (int t = period; t < limit; t += period * 7)
                    for (int d : { -2, -1, 0, 1 }) positions.push_back (t + d);
            std::mt19937 rng (3);
            std::uniform_int_distribution<int> d (1100, limit - 1);
            for (int k = 0; k < 1500; ++k) positions.push_back (d (rng));
            std::sort (positions.begin(), positions.end());
            positions.erase (std::unique (positions.begin(), positions.end()), positions.end());

            const int L = int (ir[0].size());
            for (int o = 0; o < 2; ++o)
            {
                std::vector<double> v;
                for (int t : positions)
                {
                    double sum = 0;
                    for (int i = 0; i < 2; ++i)
                    {
                        const int route = trueStereo ? 2 * i + o : (i == o ? o : -1);
                        if (route < 0) continue;
                        const auto& h = ir[size_t (route)];
                        const auto& x = input[size_t (i)];
                        for (int m = 0; m < L && m <= t; ++m)
                            sum += double (h[size_t (m)]) * double (x[size_t (t - m)]);
                    }
                    v.push_back (sum);
                }
                values.push_back (std::move (v));
            }
        }

        /** Error of output against the reference, dB relative to the reference's RMS. */
        double errorDb (const Signal& output) const
        {
            double err = 0, ref = 0;
            for (int o = 0; o < 2; ++o)
                for (size_t k = 0; k < positions.size(); ++k)
                {
                    const double r = values[size_t (o)][k], e = double (output[size_t (o)][size_t (positions[k])]) - r;
                    err += e * e;
                    ref += r * r;
                }
            return 10.0 * std::log10 (std::max (err, 1e-300) / ref);
        }

        std::vector<int> positions;
        std::vector<std::vector<double>> values;
    };

    /** Lag of peer against ours (the best match of a stretch) and the relative error there. */
    std::pair<int, double> align (const Signal& ours, const Signal& peer, int length)
    {
        const int from = int (sampleRate) / 2, window = 2048;
        double best = 1e30;
        int bestLag = 0;
        for (int lag = 0; lag <= 20000 && from + lag + window < length; ++lag)
        {
            double e = 0;
            for (int t = from; t < from + window && e < best; ++t)
            {
                const double d = double (ours[0][size_t (t)]) - double (peer[0][size_t (t + lag)]);
                e += d * d;
            }
            if (e < best) { best = e; bestLag = lag; }
        }

        double err = 0, ref = 0;
        for (int c = 0; c < 2; ++c)
            for (int t = int (sampleRate); t + bestLag < length; ++t)
            {
                const double a = ours[size_t (c)][size_t (t)], b = peer[size_t (c)][size_t (t + bestLag)];
                err += (a - b) * (a - b);
                ref += a * a;
            }
        return { bestLag, ref > 0 ? std::sqrt (err / ref) : 1.0 };
    }
}

int main (int argc, char** argv)
{
    juce::ScopedNoDenormals noDenormals;

    if (argc >= 2 && std::strcmp (argv[1], "--selfcheck") == 0)
    {
#if VEQ2_HAVE_ZITA
        return zitaSelfCheck (argc >= 3 ? std::max (1, std::atoi (argv[2])) : 500, ! (argc >= 4 && std::strcmp (argv[3], "new") == 0));
#else
        std::printf ("zita-convolver not built: nothing to check\n");
        return 0;
#endif
    }

    if (argc == 6 && std::strcmp (argv[1], "--ours-only") == 0)
    {
        const bool trueStereo = std::strcmp (argv[2], "true-stereo") == 0;
        const int taps = std::atoi (argv[3]), block = std::max (1, std::atoi (argv[4]));
        // The per-call pass reads perCallSamples whatever the CPU loop's length.
        const int samples = std::max (perCallSamples, int (std::atof (argv[5]) * sampleRate));
        Signal noise (2, std::vector<float> (size_t (samples), 0.25f));
        const auto ir = makeImpulse (trueStereo ? 4 : 2, taps, 11);
        Ours ours (ir, trueStereo);
        std::vector<Runs> cpuRounds;
        runInTurns ({ &ours }, noise, block, samples, cpuRounds, cpuRuns);
        const double cpu = cpuRounds[0].best();
        const auto calls = perCall ([&] { return std::make_unique<Ours> (ir, trueStereo); }, noise, block, ourRuns);
        std::printf ("ours: %.5f CPU s per s of audio; per call median %.2f us, worst %.2f us (call %d), worst/median %.2f\n",
                     cpu, calls.median, calls.worst, calls.worstCall, calls.worst / calls.median);
        return 0;
    }

    Report report (argc, argv, "Engine: ours against zita-convolver and juce::dsp::Convolution, each in its cheapest configuration");
    const double seconds = std::max (4.0, report.numberOr (10.0));
    const int length = int (seconds * sampleRate);
    const int trial = 2 * int (sampleRate);

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    Signal input (2, std::vector<float> (size_t (length)));
    for (auto& ch : input)
        for (auto& s : ch)
            s = dist (rng);

    const bool juceFFTW = makeJuceFFTWConvolution ({ std::vector<float> (64, 0.0f), std::vector<float> (64, 0.0f) }, false, sampleRate, 64, juceModes[0]) != nullptr;
    const std::string legend = std::to_string (int (seconds)) + " s of stereo noise at 48 kHz. CPU: process CPU s per s of audio (all threads), fastest of " + std::to_string (cpuRuns) + " loops "
        "without clock reads, the engines taking turns loop by loop; spread: slowest loop over fastest; ratios: fastest over fastest, then the range "
        "of the rounds' own ratios. Per call: monotonic wall time, fastest of " + std::to_string (ourRuns) + " runs on fresh engines for ours and "
        + std::to_string (peerRuns) + " for peers, calls after the first " + std::to_string (perCallSkip) + " samples of " + std::to_string (perCallSamples)
        + "; median and worst. Error: ours against double-precision direct convolution at lag 0 (dB); peers: relative RMS against ours after the lag, "
        "which is the latency column. Peers, each case in its cheapest configuration: every configuration below runs in turns on "
        + std::to_string (trial / int (sampleRate)) + " s of the input for " + std::to_string (selectRuns) + " rounds, and the fastest of each family "
        "(fastest round) goes into the full runs. "
#if VEQ2_HAVE_ZITA
        "zita-convolver 4: OPT_FFTW_MEASURE | OPT_VECTOR_MODE, quantum = block (at least 16), minpart = max(quantum, 64), synchronous process, "
        "over maxpart 1024, 2048, 4096, 8192 and density (paths used/4, and half that); "
#else
        "zita-convolver: not built; "
#endif
        "juce::dsp::Convolution over uniform (Latency 0) and NonUniform 256, 1024, 4096, on JUCE's own FFT"
        + std::string (juceFFTW ? " and on FFTW (a copy of the JUCE modules built with JUCE_DSP_USE_STATIC_FFTW; every size measured first, FFTW_MEASURE wisdom that JUCE's FFTW_ESTIMATE plans take up)" : " (FFTW not built)")
        + ". Ratios against JUCE take the cheaper of its two rows.";
    std::printf ("%s\n", legend.c_str());
    report.text (legend);

    const char* header = "%-11s %6s %5s | %-28s %8s %6s %21s %8s %8s %9s %6s %10s\n";
    std::printf (header, "layout", "IR", "block", "engine", "CPU", "spread", "o/p CPU (rounds)", "med us", "worst us", "worst/med", "lat", "error");
    report.tableHeader ({ "layout", "IR", "block", "engine", "CPU s/s", "CPU spread", "ours/peer CPU (range of rounds)", "median us", "worst us",
                          "worst/median", "latency", "error" });

    double worstErrorDb = -1e9, worstCallRatio = 0;
    std::string worstErrorWhere, worstCallWhere, candidateText;
    bool zeroLatency = true;

    /** The cheapest configuration of one peer against ours, true stereo with 24006 taps. */
    struct Against { std::string name; int latency = 0; Ratio ratio; bool valid = false; };
    struct Summary { int block = 0; double ourCpu = 0; Against zita, juce; };
    std::vector<Summary> summary;

    for (bool trueStereo : { false, true })
        for (int irLength : { 24006, 96022 })
        {
            const auto ir = makeImpulse (trueStereo ? 4 : 2, irLength, 11);
            const Reference reference (input, ir, trueStereo, 3 * int (sampleRate));
            const char* layout = trueStereo ? "true stereo" : "stereo";

            for (int block : { 32, 64, 256, 1024 })
            {
                struct Row { std::string family, name; Factory make; int perCallRuns = 0; std::unique_ptr<Peer> engine; Runs cpu; PerCall calls;
                             int latency = 0; double error = 0; bool valid = true; };
                const std::string where = std::string (layout) + ", " + std::to_string (irLength) + " taps, block " + std::to_string (block);

                // Every configuration of every peer in turns on a stretch; the cheapest of each family goes on.
                std::vector<Row> candidates;
                const auto candidate = [&] (const std::string& family, const std::string& name, Factory make)
                {
                    Row r;
                    r.family = family;
                    r.name = name;
                    r.make = std::move (make);
                    r.perCallRuns = peerRuns;
                    r.engine = r.make();
                    if (r.engine != nullptr && r.engine->ready())
                        candidates.push_back (std::move (r));
                };
#if VEQ2_HAVE_ZITA
                const float density = trueStereo ? 1.0f : 0.5f;
                for (int maxpart : { 1024, 2048, 4096, 8192 })
                    for (float d : { density, density / 2 })
                    {
                        const ZitaConfig config { maxpart, d };
                        if (maxpart >= std::max (block, int (Convproc::MINPART)))
                            candidate ("zita", config.name(), [&ir, trueStereo, block, config] { return std::unique_ptr<Peer> (std::make_unique<Zita> (ir, trueStereo, block, config)); });
                    }
#endif
                for (const auto& mode : juceModes)
                {
                    candidate ("JUCE own FFT", std::string ("JUCE own FFT ") + mode.name,
                               [&ir, trueStereo, block, mode] { return makeJuceConvolution (ir, trueStereo, sampleRate, block, mode); });
                    if (juceFFTW)
                        candidate ("JUCE FFTW", std::string ("JUCE FFTW ") + mode.name,
                                   [&ir, trueStereo, block, mode] { return makeJuceFFTWConvolution (ir, trueStereo, sampleRate, block, mode); });
                }

                std::vector<Peer*> trialEngines;
                for (auto& c : candidates) trialEngines.push_back (c.engine.get());
                std::vector<Runs> trialCpu;
                runInTurns (trialEngines, input, block, trial, trialCpu, selectRuns);

                std::vector<Row> rows;
                {
                    Row r;
                    r.family = r.name = "ours";
                    r.make = [&] { return std::unique_ptr<Peer> (std::make_unique<Ours> (ir, trueStereo)); };
                    r.perCallRuns = ourRuns;
                    r.engine = r.make();
                    if (! r.engine->ready()) { std::printf ("engine set-up failed\n"); return 1; }
                    rows.push_back (std::move (r));
                }
                std::string choices = "Configurations, " + where + " (CPU s/s, fastest of " + std::to_string (selectRuns) + " rounds):";
                for (const char* family : { "zita", "JUCE own FFT", "JUCE FFTW" })
                {
                    int best = -1;
                    std::string list;
                    for (size_t i = 0; i < candidates.size(); ++i)
                        if (candidates[i].family == family)
                        {
                            list += " " + candidates[i].name.substr (candidates[i].family.size() + 1) + " " + format ("%.4f", trialCpu[i].best()) + ";";
                            if (best < 0 || trialCpu[i].best() < trialCpu[size_t (best)].best()) best = int (i);
                        }
                    if (best < 0)
                        continue;
                    auto& winner = candidates[size_t (best)];
                    choices += std::string ("\n  ") + family + ":" + list + " cheapest: " + winner.name;
                    winner.engine.reset();   // the full runs start on a fresh engine
                    rows.push_back (std::move (winner));
                }
                candidates.clear();
                std::printf ("%s\n", choices.c_str());
                candidateText += "\n- " + choices.substr (std::strlen ("Configurations, "));

                // CPU loops with the engines taking turns, then the per-call passes.
                std::vector<Peer*> engines;
                for (auto& r : rows)
                {
                    if (r.engine == nullptr) r.engine = r.make();
                    engines.push_back (r.engine.get());
                }
                std::vector<Runs> cpu;
                const auto outputs = runInTurns (engines, input, block, length, cpu, cpuRuns);
                const Signal& ourOutput = outputs[0];
                for (size_t i = 0; i < rows.size(); ++i)
                {
                    auto& r = rows[i];
                    r.cpu = cpu[i];
                    r.engine.reset();
                    r.calls = perCall (r.make, input, block, r.perCallRuns);
                    if (i == 0)
                        r.error = reference.errorDb (ourOutput);
                    else
                    {
                        std::tie (r.latency, r.error) = align (ourOutput, outputs[i], length);
                        r.valid = r.error < 1e-3;
                    }
                }

                const auto& ours = rows[0];
                const double ourRatio = ours.calls.worst / std::max (1e-9, ours.calls.median);
                if (ours.error > worstErrorDb) { worstErrorDb = ours.error; worstErrorWhere = where; }
                if (block <= 64 && ourRatio > worstCallRatio) { worstCallRatio = ourRatio; worstCallWhere = where; }

                Summary sum;
                sum.block = block;
                sum.ourCpu = ours.cpu.best();
                for (const auto& r : rows)
                {
                    const bool first = &r == &rows[0];
                    const double ratio = r.calls.worst / std::max (1e-9, r.calls.median);
                    const Ratio cpuRatio = ratioOf (ours.cpu, r.cpu);
                    const std::string cpuRatioText = first ? "" : (r.valid ? ratioText (cpuRatio, "%.3f") : "output differs");
                    const std::string spread = format ("%.0f%%", 100.0 * r.cpu.spread());
                    const std::string error = first ? format ("%.1f dB", r.error) : format ("%.2e", r.error);
                    std::printf (header, layout, std::to_string (irLength).c_str(), std::to_string (block).c_str(), r.name.c_str(),
                                 format ("%.4f", r.cpu.best()).c_str(), spread.c_str(), cpuRatioText.c_str(), format ("%.2f", r.calls.median).c_str(),
                                 format ("%.2f", r.calls.worst).c_str(), format ("%.2f", ratio).c_str(), std::to_string (r.latency).c_str(), error.c_str());
                    report.tableRow ({ layout, std::to_string (irLength), std::to_string (block), r.name, format ("%.4f", r.cpu.best()), spread,
                                       cpuRatioText, format ("%.2f", r.calls.median), format ("%.2f", r.calls.worst), format ("%.2f", ratio),
                                       std::to_string (r.latency), error });

                    // against each peer's cheapest: for JUCE, the cheaper of its FFTs in the full runs
                    auto& against = r.family == "zita" ? sum.zita : sum.juce;
                    if (! first && r.valid && (against.name.empty() || cpuRatio.best > against.ratio.best))
                        against = { r.name, r.latency, cpuRatio, true };
                }
                if (trueStereo && irLength == 24006)
                    summary.push_back (sum);
                std::fflush (stdout);
            }

            // the error at odd block sizes, on a shorter stretch
            for (int block : { 1, 37, 500, 4096 })
            {
                Ours ours (ir, trueStereo);
                const int stretch = 3 * int (sampleRate) + block;
                const double e = reference.errorDb (runOnce (ours, input, block, stretch - stretch % block, nullptr));
                const std::string where = std::string (layout) + ", " + std::to_string (irLength) + " taps, block " + std::to_string (block);
                std::printf (header, layout, std::to_string (irLength).c_str(), std::to_string (block).c_str(), "ours (error only)", "", "", "", "", "", "", "0",
                             format ("%.1f dB", e).c_str());
                report.tableRow ({ layout, std::to_string (irLength), std::to_string (block), "ours (error only)", "", "", "", "", "", "0", format ("%.1f dB", e) });
                if (e > worstErrorDb) { worstErrorDb = e; worstErrorWhere = where; }
            }
            zeroLatency = zeroLatency && worstErrorDb <= -100.0;
        }

    report.text ("Configurations timed for each case, the cheapest of each family going into the table above:\n" + candidateText);

    // The engine against each peer at its cheapest, block by block.
    const auto cell = [] (const Against& a)
    {
        if (! a.valid)
            return std::string ("n/a");
        return ratioText (a.ratio) + " vs " + a.name + ", latency " + std::to_string (a.latency)
             + (a.latency > 0 ? " (the peer is late: not like for like)" : "");
    };
    const std::string summaryTitle = "Summary, true stereo, 24006 taps: ours/peer CPU against each peer's cheapest configuration in this run "
                                     "(best over best, range of rounds), with the peer's latency in samples (ours: 0)";
    std::printf ("%s\n", summaryTitle.c_str());
    report.text (summaryTitle + ":");
    report.tableHeader ({ "block", "ours CPU s/s", "ours/zita-convolver", "ours/juce::dsp::Convolution" });
    Summary at64;
    for (const auto& s : summary)
    {
        std::printf ("  block %4d: ours %.4f; zita: %s; JUCE: %s\n", s.block, s.ourCpu, cell (s.zita).c_str(), cell (s.juce).c_str());
        report.tableRow ({ std::to_string (s.block), format ("%.4f", s.ourCpu), cell (s.zita), cell (s.juce) });
        if (s.block == 64) at64 = s;
    }

    const std::string at = "true stereo, 24006 taps, block 64";
#if VEQ2_HAVE_ZITA
    report.goal ("CPU at most 0.8x zita-convolver's cheapest (" + at + ")", at64.zita.valid && at64.zita.ratio.best <= 0.8,
                 "ours/" + at64.zita.name + " " + ratioText (at64.zita.ratio, "%.3f"));
#endif
    report.goal ("CPU at most 0.2x JUCE's cheapest (" + at + ")", at64.juce.valid && at64.juce.ratio.best <= 0.2,
                 "ours/" + at64.juce.name + " " + ratioText (at64.juce.ratio, "%.3f"));
    report.goal ("Zero latency", zeroLatency, "every output matches the reference at lag 0; largest error " + format ("%.1f dB", worstErrorDb));
    report.goal ("Worst call at most 2x the median (24006 and 96022 taps, blocks 32 and 64)", worstCallRatio <= 2.0,
                 "largest worst/median " + format ("%.2f", worstCallRatio) + " at " + worstCallWhere);
    report.goal ("Error at most -130 dB against double precision at every block size", worstErrorDb <= -130.0,
                 "largest " + format ("%.1f dB", worstErrorDb) + " at " + worstErrorWhere);
    report.flushGoals();
#if VEQ2_HAVE_ZITA
    if (! abandonedZita().empty())
        std::printf ("%d zita-convolver peers did not start or stop in time and were left running\n", int (abandonedZita().size()));
#endif
    return 0;
}
