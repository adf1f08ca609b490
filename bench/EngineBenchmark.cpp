// Runs the engine (through OptimizedConvolution, as the product does), zita-convolver 4 and
// juce::dsp::Convolution on the same noise and impulses, each peer at its best:
// - zita-convolver with FFTW_MEASURE and vector mode, processing synchronously (the caller waits
//   for its worker threads, so the run is complete although faster than real time);
// - JUCE in whichever of its modes (uniform zero latency, non-uniform heads of 256, 1024 and
//   4096 samples) costs least for the case, named in the table.
// Figures:
// - CPU: process CPU seconds (all threads) per second of audio, from one loop with no clock
//   reads inside it; the engines take turns loop by loop for several rounds, the fastest loop
//   of each counts, and each ratio shows the range of the rounds' own ratios;
// - per call: wall time of each call on the monotonic clock, in separate passes; the same
//   workload runs on fresh engines several times and each call keeps its fastest time, which
//   filters out the disturbances of a shared machine; median and worst of those;
// - error: ours against a double-precision direct convolution at lag 0 (which also shows zero
//   latency) at sampled output positions, at the table's block sizes and a few odd ones; peers
//   against ours after aligning their latency.
//
// Usage: EngineBenchmark [--markdown FILE] [seconds of audio for the CPU loop, default 10]
//        EngineBenchmark --ours-only {stereo|true-stereo} TAPS BLOCK SECONDS: only our CPU loop
//        (for profiling)

#include "BenchSupport.h"

#include "dsp/OptimizedConvolution.h"

#include <juce_dsp/juce_dsp.h>

#if VEQ2_HAVE_ZITA
 #include <zita-convolver.h>
#endif

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <tuple>

using namespace VEQ2Bench;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int perCallSamples = 3 * 48000;    // audio of one per-call pass
    constexpr int perCallSkip = 24000;           // calls before this sample are not counted
    constexpr int ourRuns = 7, peerRuns = 3;     // fresh engines per per-call figure
    constexpr int cpuRuns = 5;                   // CPU loops per figure, the fastest counts

    using Signal = std::vector<std::vector<float>>;

    /** A peer under test: prepared outside the timing, then blocks of any length. */
    struct Peer
    {
        virtual ~Peer() = default;
        virtual bool ready() const = 0;
        virtual void process (const float* const* in, float* const* out, int n) = 0;
    };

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

    struct JuceMode
    {
        const char* name;
        int head;   // 0: uniform with zero latency, else the non-uniform head size
    };

    const JuceMode juceModes[] = { { "uniform", 0 }, { "NonUniform 256", 256 }, { "NonUniform 1024", 1024 }, { "NonUniform 4096", 4096 } };

    struct JuceConvolution : Peer
    {
        JuceConvolution (const Signal& ir, bool trueStereo, int block, const JuceMode& mode)
        {
            const int L = int (ir[0].size());
            const int instances = trueStereo ? 2 : 1;
            for (int k = 0; k < instances; ++k)
            {
                if (mode.head > 0)
                    engines.push_back (std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { mode.head }));
                else
                    engines.push_back (std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::Latency { 0 }));
                auto& e = *engines.back();
                juce::AudioBuffer<float> b (2, L);
                // stereo: channels 0 and 1; true stereo: instance k takes input k to both outputs
                b.copyFrom (0, 0, ir[size_t (2 * k)].data(), L);
                b.copyFrom (1, 0, ir[size_t (2 * k + 1)].data(), L);
                e.loadImpulseResponse (std::move (b), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                       juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
                e.prepare ({ sampleRate, juce::uint32 (block), 2 });   // installs the impulse loaded before it
            }

            scratch.setSize (2, block);
            for (auto& e : engines)
            {
                juce::AudioBuffer<float> silence (2, block);
                for (int tries = 0; e->getCurrentIRSize() != L && tries < 20000; ++tries)
                {
                    silence.clear();
                    juce::dsp::AudioBlock<float> blk (silence);
                    e->process (juce::dsp::ProcessContextReplacing<float> (blk));
                    juce::Thread::sleep (1);
                }
                ok = ok && e->getCurrentIRSize() == L;
                e->reset();
            }
        }

        bool ready() const override { return ok; }

        void process (const float* const* in, float* const* out, int n) override
        {
            if (engines.size() == 1)
            {
                juce::dsp::AudioBlock<const float> inBlock (in, 2, size_t (n));
                juce::dsp::AudioBlock<float> outBlock (out, 2, size_t (n));
                engines[0]->process (juce::dsp::ProcessContextNonReplacing<float> (inBlock, outBlock));
                return;
            }

            for (int k = 0; k < 2; ++k)
            {
                const float* dup[] = { in[k], in[k] };
                float* dst[] = { k == 0 ? out[0] : scratch.getWritePointer (0), k == 0 ? out[1] : scratch.getWritePointer (1) };
                juce::dsp::AudioBlock<const float> inBlock (dup, 2, size_t (n));
                juce::dsp::AudioBlock<float> outBlock (dst, 2, size_t (n));
                engines[size_t (k)]->process (juce::dsp::ProcessContextNonReplacing<float> (inBlock, outBlock));
            }
            juce::FloatVectorOperations::add (out[0], scratch.getReadPointer (0), n);
            juce::FloatVectorOperations::add (out[1], scratch.getReadPointer (1), n);
        }

        std::vector<std::unique_ptr<juce::dsp::Convolution>> engines;
        juce::AudioBuffer<float> scratch;
        bool ok = true;
    };

#if VEQ2_HAVE_ZITA
    struct Zita : Peer
    {
        Zita (Signal ir, bool trueStereo, int block) : data (std::move (ir))
        {
            const int L = int (data[0].size());
            const int quantum = std::max (block, int (Convproc::MINQUANT));
            const int minpart = std::max (quantum, int (Convproc::MINPART));
            conv.set_options (Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
            ok = conv.configure (2, 2, uint32_t (L), uint32_t (quantum), uint32_t (minpart), Convproc::MAXPART,
                                 trueStereo ? 1.0f : 0.5f) == 0;
            if (trueStereo)
            {
                conv.impdata_create (0, 0, 1, data[0].data(), 0, L);
                conv.impdata_create (0, 1, 1, data[1].data(), 0, L);
                conv.impdata_create (1, 0, 1, data[2].data(), 0, L);
                conv.impdata_create (1, 1, 1, data[3].data(), 0, L);
            }
            else
            {
                conv.impdata_create (0, 0, 1, data[0].data(), 0, L);
                conv.impdata_create (1, 1, 1, data[1].data(), 0, L);
            }
            ok = ok && conv.start_process (0, SCHED_OTHER) == 0;
            period = quantum;
        }

        ~Zita() override
        {
            conv.stop_process();
            while (! conv.check_stop())
                juce::Thread::sleep (1);
            conv.cleanup();
        }

        bool ready() const override { return ok; }

        void process (const float* const* in, float* const* out, int n) override
        {
            for (int done = 0; done < n; done += period)
            {
                for (int c = 0; c < 2; ++c)
                    std::copy (in[c] + done, in[c] + done + period, conv.inpdata (uint32_t (c)));
                conv.process (true);
                for (int c = 0; c < 2; ++c)
                    std::copy (conv.outdata (uint32_t (c)), conv.outdata (uint32_t (c)) + period, out[c] + done);
            }
        }

        Signal data;
        Convproc conv;
        int period = 64;
        bool ok = false;
    };
#endif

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

    Report report (argc, argv, "Engine: ours against zita-convolver and juce::dsp::Convolution at their best");
    const double seconds = std::max (4.0, report.numberOr (10.0));
    const int length = int (seconds * sampleRate);

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    Signal input (2, std::vector<float> (size_t (length)));
    for (auto& ch : input)
        for (auto& s : ch)
            s = dist (rng);

    const char* zitaConfig =
#if VEQ2_HAVE_ZITA
        "zita-convolver 4: OPT_FFTW_MEASURE | OPT_VECTOR_MODE, quantum = block (at least 16), minpart = max(quantum, 64), maxpart 8192, synchronous process";
#else
        "zita-convolver: not built";
#endif
    const std::string legend = std::to_string (int (seconds)) + " s of stereo noise at 48 kHz. CPU: process CPU s per s of audio (all threads), fastest of " + std::to_string (cpuRuns) + " loops "
        "without clock reads, the engines taking turns loop by loop; spread: slowest loop over fastest; ratios: fastest over fastest, then the range "
        "of the rounds' own ratios. Per call: monotonic wall time, fastest of " + std::to_string (ourRuns) + " runs on fresh engines for ours and "
        + std::to_string (peerRuns) + " for peers, calls after the first " + std::to_string (perCallSkip) + " samples of " + std::to_string (perCallSamples)
        + "; median and worst. Error: ours against double-precision direct convolution at lag 0 (dB); peers: relative RMS against ours after the lag. "
        "Peers: " + zitaConfig + "; JUCE: fastest of uniform (Latency 0), NonUniform 256, 1024, 4096, by CPU.";
    std::printf ("%s\n", legend.c_str());
    report.text (legend);

    std::printf ("%-11s %6s %5s | %-22s %8s %6s %21s %8s %8s %9s %6s %10s\n",
                 "layout", "IR", "block", "engine", "CPU", "spread", "o/p CPU (rounds)", "med us", "worst us", "worst/med", "lat", "error");
    report.tableHeader ({ "layout", "IR", "block", "engine", "CPU s/s", "CPU spread", "ours/peer CPU (range of rounds)", "median us", "worst us",
                          "worst/median", "latency", "error" });

    double worstErrorDb = -1e9, worstCallRatio = 0;
    std::string worstErrorWhere, worstCallWhere;
    Ratio zitaRatio, juceRatio;
    std::string juceBestName;
    bool zeroLatency = true;

    for (bool trueStereo : { false, true })
        for (int irLength : { 24006, 96022 })
        {
            const auto ir = makeImpulse (trueStereo ? 4 : 2, irLength, 11);
            const Reference reference (input, ir, trueStereo, 3 * int (sampleRate));
            const char* layout = trueStereo ? "true stereo" : "stereo";

            for (int block : { 32, 64, 256, 1024 })
            {
                struct Row { std::string name; Factory make; int perCallRuns = 0; std::unique_ptr<Peer> engine; Runs cpu; PerCall calls;
                             int latency = 0; double error = 0; bool valid = true; };
                std::vector<Row> rows;

                {
                    Row r;
                    r.name = "ours";
                    r.make = [&] { return std::unique_ptr<Peer> (std::make_unique<Ours> (ir, trueStereo)); };
                    r.perCallRuns = ourRuns;
                    r.engine = r.make();
                    if (! r.engine->ready()) { std::printf ("engine set-up failed\n"); return 1; }
                    rows.push_back (std::move (r));
                }

#if VEQ2_HAVE_ZITA
                {
                    Row r;
                    r.name = "zita (FFTW_MEASURE, vector)";
                    r.make = [&] { return std::unique_ptr<Peer> (std::make_unique<Zita> (ir, trueStereo, block)); };
                    r.perCallRuns = peerRuns;
                    r.engine = r.make();
                    if (r.engine->ready())
                        rows.push_back (std::move (r));
                }
#endif
                {
                    // the fastest mode on a short stretch, then the full runs in that mode
                    const int trial = std::min (length, 2 * int (sampleRate));
                    const JuceMode* best = nullptr;
                    double bestCpu = 1e30;
                    for (const auto& mode : juceModes)
                    {
                        JuceConvolution c (ir, trueStereo, block, mode);
                        double cpu = 0;
                        if (! c.ready()) continue;
                        runOnce (c, input, block, trial, &cpu, false);
                        if (cpu < bestCpu) { bestCpu = cpu; best = &mode; }
                    }

                    if (best != nullptr)
                    {
                        Row r;
                        r.name = std::string ("JUCE ") + best->name;
                        r.make = [&ir, trueStereo, block, best] { return std::unique_ptr<Peer> (std::make_unique<JuceConvolution> (ir, trueStereo, block, *best)); };
                        r.perCallRuns = peerRuns;
                        r.engine = r.make();
                        rows.push_back (std::move (r));
                    }
                }

                // CPU loops with the engines taking turns, then the per-call passes.
                std::vector<Peer*> engines;
                for (auto& r : rows) engines.push_back (r.engine.get());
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
                const std::string where = std::string (layout) + ", " + std::to_string (irLength) + " taps, block " + std::to_string (block);
                if (ours.error > worstErrorDb) { worstErrorDb = ours.error; worstErrorWhere = where; }
                if (block <= 64 && ourRatio > worstCallRatio) { worstCallRatio = ourRatio; worstCallWhere = where; }

                for (const auto& r : rows)
                {
                    const bool first = &r == &rows[0];
                    const double ratio = r.calls.worst / std::max (1e-9, r.calls.median);
                    const Ratio cpuRatio = ratioOf (ours.cpu, r.cpu);
                    const std::string cpuRatioText = first ? "" : (r.valid ? ratioText (cpuRatio, "%.3f") : "output differs");
                    const std::string spread = format ("%.0f%%", 100.0 * r.cpu.spread());
                    const std::string error = first ? format ("%.1f dB", r.error) : format ("%.2e", r.error);
                    std::printf ("%-11s %6d %5d | %-22.22s %8.4f %6s %21s %8.2f %8.2f %9.2f %6d %10s\n", layout, irLength, block, r.name.c_str(),
                                 r.cpu.best(), spread.c_str(), cpuRatioText.c_str(), r.calls.median, r.calls.worst, ratio, r.latency, error.c_str());
                    report.tableRow ({ layout, std::to_string (irLength), std::to_string (block), r.name, format ("%.4f", r.cpu.best()), spread,
                                       cpuRatioText, format ("%.2f", r.calls.median), format ("%.2f", r.calls.worst), format ("%.2f", ratio),
                                       std::to_string (r.latency), error });

                    if (trueStereo && irLength == 24006 && block == 64 && ! first && r.valid)
                    {
                        if (r.name.rfind ("zita", 0) == 0) zitaRatio = cpuRatio;
                        if (r.name.rfind ("JUCE", 0) == 0) { juceRatio = cpuRatio; juceBestName = r.name; }
                    }
                }
                std::fflush (stdout);
            }

            // the error at odd block sizes, on a shorter stretch
            for (int block : { 1, 37, 500, 4096 })
            {
                Ours ours (ir, trueStereo);
                const int stretch = 3 * int (sampleRate) + block;
                const double e = reference.errorDb (runOnce (ours, input, block, stretch - stretch % block, nullptr));
                const std::string where = std::string (layout) + ", " + std::to_string (irLength) + " taps, block " + std::to_string (block);
                std::printf ("%-11s %6d %5d | %-22s %8s %8s %8s %8s %9s %6d %7.1f dB\n", layout, irLength, block, "ours (error only)", "", "", "", "", "", 0, e);
                report.tableRow ({ layout, std::to_string (irLength), std::to_string (block), "ours (error only)", "", "", "", "", "", "0", format ("%.1f dB", e) });
                if (e > worstErrorDb) { worstErrorDb = e; worstErrorWhere = where; }
            }
            zeroLatency = zeroLatency && worstErrorDb <= -100.0;
        }

    const std::string at = "true stereo, 24006 taps, block 64";
#if VEQ2_HAVE_ZITA
    report.goal ("CPU at most 0.8x zita-convolver's (" + at + ")", zitaRatio.best > 0 && zitaRatio.best <= 0.8,
                 "ours/zita " + ratioText (zitaRatio, "%.3f"));
#endif
    report.goal ("CPU at most 0.2x JUCE's best (" + at + ")", juceRatio.best > 0 && juceRatio.best <= 0.2,
                 "ours/" + juceBestName + " " + ratioText (juceRatio, "%.3f"));
    report.goal ("Zero latency", zeroLatency, "every output matches the reference at lag 0; largest error " + format ("%.1f dB", worstErrorDb));
    report.goal ("Worst call at most 2x the median (24006 and 96022 taps, blocks 32 and 64)", worstCallRatio <= 2.0,
                 "largest worst/median " + format ("%.2f", worstCallRatio) + " at " + worstCallWhere);
    report.goal ("Error at most -130 dB against double precision at every block size", worstErrorDb <= -130.0,
                 "largest " + format ("%.1f dB", worstErrorDb) + " at " + worstErrorWhere);
    report.flushGoals();
    return 0;
}
