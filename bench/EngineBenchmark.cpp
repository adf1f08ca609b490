// Runs the engine (through OptimizedConvolution, as the product does), zita-convolver 4 and
// juce::dsp::Convolution on the same noise and impulses, checks each peer's output against ours
// after aligning its latency, and prints CPU per second of audio (all threads), audio-thread time
// per block (median and worst), latency and the ratios ours/peer.
//
// Usage: EngineBenchmark [seconds of audio, default 20]

#include "dsp/OptimizedConvolution.h"

#include <juce_dsp/juce_dsp.h>

#if VEQ2_HAVE_ZITA
 #include <zita-convolver.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
    constexpr double sampleRate = 48000.0;

    double cpuSeconds (clockid_t clock)
    {
        timespec ts {};
        clock_gettime (clock, &ts);
        return double (ts.tv_sec) + 1e-9 * double (ts.tv_nsec);
    }

    using Signal = std::vector<std::vector<float>>;

    struct Result
    {
        const char* name = "";
        bool available = false;
        double cpuPerSecond = 0;      // CPU seconds per second of audio, all threads
        double medianBlockUs = 0;     // audio-thread CPU per block
        double worstBlockUs = 0;
        double p999BlockUs = 0;      // 99.9th percentile
        double phaseRatio = 0;       // largest per-phase median / median: the schedule's own unevenness
        int latency = 0;
        double error = 0;             // relative RMS against ours, after latency alignment
        Signal output;
    };

    /** A peer under test: prepare outside the timing, then blocks of any length. */
    struct Peer
    {
        virtual ~Peer() = default;
        virtual void process (const float* const* in, float* const* out, int n) = 0;
        virtual int reportedLatency() const { return 0; }
    };

    Result run (const char* name, Peer& peer, const Signal& input, int block)
    {
        Result r;
        r.name = name;
        r.available = true;
        const int length = int (input[0].size());
        r.output.assign (2, std::vector<float> (size_t (length), 0.0f));
        std::vector<double> blockTimes;
        blockTimes.reserve (size_t (length / block + 1));

        const double wall0 = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
        for (int pos = 0; pos + block <= length; pos += block)
        {
            const float* in[] = { input[0].data() + pos, input[1].data() + pos };
            float* out[] = { r.output[0].data() + pos, r.output[1].data() + pos };
            const double t0 = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
            peer.process (in, out, block);
            blockTimes.push_back (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - t0);
        }
        const double total = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - wall0;

        r.cpuPerSecond = total / (double (length) / sampleRate);
        // Calls at the same phase of the longest partition period (8192 samples) do the same work;
        // the median per phase filters out the disturbances of a shared machine.
        const int phases = std::max (1, 8192 / block);
        double worstPhase = 0;
        for (int p = 0; p < phases; ++p)
        {
            std::vector<double> v;
            for (size_t k = size_t (phases + p); k < blockTimes.size(); k += size_t (phases))
                v.push_back (blockTimes[k]);
            if (v.empty())
                continue;
            std::nth_element (v.begin(), v.begin() + long (v.size() / 2), v.end());
            worstPhase = std::max (worstPhase, v[v.size() / 2]);
        }

        std::sort (blockTimes.begin(), blockTimes.end());
        r.phaseRatio = worstPhase / std::max (1e-12, blockTimes[blockTimes.size() / 2]);
        r.medianBlockUs = 1e6 * blockTimes[blockTimes.size() / 2];
        r.worstBlockUs = 1e6 * blockTimes.back();
        r.p999BlockUs = 1e6 * blockTimes[std::min (blockTimes.size() - 1, blockTimes.size() * 999 / 1000)];
        return r;
    }

    double alignedError (const Signal& ours, const Signal& peer, int lag, int from)
    {
        double err = 0, ref = 0;
        for (int c = 0; c < 2; ++c)
        {
            const int length = int (ours[size_t (c)].size());
            for (int t = from; t + lag < length; ++t)
            {
                const double a = ours[size_t (c)][size_t (t)], b = peer[size_t (c)][size_t (t + lag)];
                err += (a - b) * (a - b);
                ref += a * a;
            }
        }
        return ref > 0 ? std::sqrt (err / ref) : 1.0;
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

        void process (const float* const* in, float* const* out, int n) override
        {
            conv.process (n, const_cast<const float**> (in), const_cast<float**> (out), true);
        }

        ZvLib::OptimizedConvolution conv;
        bool ok = false;
    };

    struct JuceConvolution : Peer
    {
        JuceConvolution (const Signal& ir, bool trueStereo, int block)
        {
            const int L = int (ir[0].size());
            const int instances = trueStereo ? 2 : 1;
            for (int k = 0; k < instances; ++k)
            {
                engines.push_back (std::make_unique<juce::dsp::Convolution>());
                auto& e = *engines.back();
                e.prepare ({ sampleRate, juce::uint32 (block), 2 });
                juce::AudioBuffer<float> b (2, L);
                // stereo: channels 0 and 1; true stereo: instance k takes input k to both outputs
                b.copyFrom (0, 0, ir[size_t (2 * k)].data(), L);
                b.copyFrom (1, 0, ir[size_t (2 * k + 1)].data(), L);
                e.loadImpulseResponse (std::move (b), sampleRate, juce::dsp::Convolution::Stereo::yes,
                                       juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
            }

            scratch.setSize (2, block);
            mixed.setSize (2, block);
            // wait until every instance has installed the impulse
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
                ready = ready && e->getCurrentIRSize() == L;
                // run past the cross-fade to the new impulse, then start from silence
                for (int k = 0; k < int (sampleRate) / block; ++k)
                {
                    silence.clear();
                    juce::dsp::AudioBlock<float> blk (silence);
                    e->process (juce::dsp::ProcessContextReplacing<float> (blk));
                }
                e->reset();
            }
        }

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

        int reportedLatency() const override { return engines[0]->getLatency(); }

        std::vector<std::unique_ptr<juce::dsp::Convolution>> engines;
        juce::AudioBuffer<float> scratch, mixed;
        bool ready = true;
    };

#if VEQ2_HAVE_ZITA
    struct Zita : Peer
    {
        Zita (Signal ir, bool trueStereo, int block) : data (std::move (ir))
        {
            const int L = int (data[0].size());
            const int quantum = std::max (block, int (Convproc::MINQUANT));
            const int minpart = std::max (quantum, int (Convproc::MINPART));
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

        void process (const float* const* in, float* const* out, int n) override
        {
            // synchronous: the caller waits for the worker threads at each deadline, so the
            // output is complete although the run is faster than real time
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
}

int main (int argc, char** argv)
{
    juce::ScopedNoDenormals noDenormals;
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 20.0;
    const int length = int (seconds * sampleRate);

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    Signal input (2, std::vector<float> (size_t (length)));
    for (auto& ch : input)
        for (auto& s : ch)
            s = dist (rng);

    std::printf ("%.0f s of stereo noise at 48 kHz. CPU = CPU seconds per second of audio, all threads; block = audio-thread CPU per call (us).\n", seconds);
    std::printf ("%-11s %6s %5s | %-6s %7s %8s %8s %8s %6s %9s | %7s %7s %9s %9s %9s\n",
                 "layout", "IR", "block", "engine", "CPU", "median", "p99.9", "worst", "lat", "err", "CPU o/p", "med o/p", "p99.9/med", "worst/med", "phase/med");

    for (bool trueStereo : { false, true })
        for (int irLength : { 24006, 96022 })
        {
            const auto ir = makeImpulse (trueStereo ? 4 : 2, irLength, 11);
            for (int block : { 32, 64, 256, 1024 })
            {
                std::vector<Result> results;

                Ours ours (ir, trueStereo);
                if (! ours.ok) { std::printf ("engine set-up failed\n"); return 1; }
                results.push_back (run ("ours", ours, input, block));
                results.back().latency = 0;

#if VEQ2_HAVE_ZITA
                {
                    Zita zita (ir, trueStereo, block);
                    if (zita.ok)
                        results.push_back (run ("zita", zita, input, block));
                }
#endif
                {
                    JuceConvolution juceConv (ir, trueStereo, block);
                    if (juceConv.ready)
                    {
                        results.push_back (run ("juce", juceConv, input, block));
                        results.back().latency = juceConv.reportedLatency();
                    }
                }

                // align every peer to ours: the lag that best matches a stretch of the output
                const auto& reference = results[0].output;
                for (size_t k = 1; k < results.size(); ++k)
                {
                    auto& r = results[k];
                    const int from = int (sampleRate) / 2, window = 2048;
                    double best = 1e30;
                    int bestLag = 0;
                    for (int lag = 0; lag <= 20000 && from + lag + window < length; ++lag)
                    {
                        double e = 0;
                        for (int t = from; t < from + window && e < best; ++t)
                        {
                            const double d = double (reference[0][size_t (t)]) - double (r.output[0][size_t (t + lag)]);
                            e += d * d;
                        }
                        if (e < best) { best = e; bestLag = lag; }
                    }
                    r.latency = bestLag;
                    r.error = alignedError (reference, r.output, bestLag, int (sampleRate));
                }

                for (const auto& r : results)
                {
                    const bool first = &r == &results[0];
                    const bool valid = first || r.error < 1e-3;
                    std::printf ("%-11s %6d %5d | %-6s %7.4f %8.1f %8.1f %8.1f %6d %9.2e | ",
                                 trueStereo ? "true stereo" : "stereo", irLength, block, r.name, r.cpuPerSecond,
                                 r.medianBlockUs, r.p999BlockUs, r.worstBlockUs, r.latency, r.error);
                    const double median = std::max (1e-3, r.medianBlockUs);
                    if (first)
                        std::printf ("%7s %7s %9.1f %9.1f %9.2f\n", "", "", r.p999BlockUs / median, r.worstBlockUs / median, r.phaseRatio);
                    else if (valid)
                        std::printf ("%7.2f %7.2f %9.1f %9.1f %9.2f\n", results[0].cpuPerSecond / r.cpuPerSecond,
                                     results[0].medianBlockUs / median, r.p999BlockUs / median, r.worstBlockUs / median, r.phaseRatio);
                    else
                        std::printf ("output differs: figures not counted\n");
                }
                std::fflush (stdout);
            }
        }

    return 0;
}
