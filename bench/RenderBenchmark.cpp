// Whole-processor render cost: CPU time per second of stereo audio through VEQ2AudioProcessor
// at several rates and block sizes, next to a peer (two juce::dsp::Convolution instances holding
// the same four resampled impulse channels, true stereo) run on the same input in the same run,
// in whichever of JUCE's modes, on its own FFT or on FFTW, is fastest for the case (named in the
// table); and the time the
// first kernel takes in prepare (resampling plus engine set-up), next to a plain resample of the
// same impulse. Every figure is the best of several runs, ours and the peer taking turns run by
// run; ratios show the range of the runs' own ratios, and the speed the range of the runs.
//
// Usage: RenderBenchmark [--markdown FILE] [seconds of audio per configuration, default 10]
#include "BenchSupport.h"
#include "peers/ConvolutionPeer.h"

#include "processor/VEQ2AudioProcessor.h"

#include "dsp/ResampleBuffer.h"
#include "model/TreeImpulseContent.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <random>

using VEQ2Bench::cpuSeconds;
using VEQ2Bench::format;
using VEQ2Bench::Ratio;
using VEQ2Bench::Runs;

namespace
{
    // Each rate and block size takes this many timed runs of ours and of the peer, alternating;
    // the kernel-build timing at the end also takes this many runs per rate.
    constexpr int runs = 5;   // per configuration, ours and the peer in turn

    /** A configuration of the JUCE peer: one of its modes on one of its FFTs. */
    struct JucePeerConfig
    {
        // Points into VEQ2Bench::juceModes and is not a copy, so those modes must outlive every
        // JucePeerConfig.
        const VEQ2Bench::JuceMode* mode;
        bool fftw;

        // The table's label for the configuration: the FFT backend first, then the mode's own
        // name.
        std::string name() const { return std::string (fftw ? "FFTW " : "own FFT ") + mode->name; }
    };

    // The FFTW flag only chooses which VEQ2Bench factory builds the peer; the impulse, rate, block
    // and mode are passed on unchanged.
    std::unique_ptr<VEQ2Bench::ConvolutionPeer> makePeer (const std::vector<std::vector<float>>& ir, double rate, int block, const JucePeerConfig& config)
    {
        return config.fftw ? VEQ2Bench::makeJuceFFTWConvolution (ir, true, rate, block, *config.mode)
                           : VEQ2Bench::makeJuceConvolution (ir, true, rate, block, *config.mode);
    }

    // The seed is fixed, so every call with the same length returns identical samples. Channel 0
    // is drawn before channel 1 from one generator, so the two channels differ.
    juce::AudioBuffer<float> noise (int samples)
    {
        juce::AudioBuffer<float> b (2, samples);
        std::mt19937 random (1);
        std::uniform_real_distribution<float> d (-0.5f, 0.5f);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < samples; ++s)
                b.setSample (c, s, d (random));
        return b;
    }

    // Each call builds a fresh processor, and timing starts only after prepareToPlay, so kernel
    // set-up is left out. A trailing part shorter than one block is skipped: at 44100 Hz with 10 s
    // and block 512, 861 blocks cover 440832 samples and the last 168 are dropped.
    double renderProcessor (double rate, int block, const juce::AudioBuffer<float>& input)
    {
        VEQ2AudioProcessor p;
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);

        juce::AudioBuffer<float> work (2, block);
        juce::MidiBuffer midi;
        const double start = cpuSeconds();

        for (int pos = 0; pos + block <= input.getNumSamples(); pos += block)
        {
            // The processor works in place, so each block is copied into work first. This copy is
            // inside the timed region, while the peer reads straight from input.
            for (int c = 0; c < 2; ++c)
                work.copyFrom (c, 0, input, c, pos, block);
            // The processor's callback lock is taken around each block, and its cost is counted in
            // the time.
            const juce::ScopedLock sl (p.getCallbackLock());
            p.processBlock (work, midi);
        }

        return cpuSeconds() - start;
    }

    /** CPU seconds of the peer on the whole input; impulse channels L->L, L->R, R->L, R->R. */
    double renderPeer (double rate, int block, const juce::AudioBuffer<float>& input,
                       const std::vector<std::vector<float>>& impulse, const JucePeerConfig& config)
    {
        const auto peer = makePeer (impulse, rate, block, config);
        // A peer that cannot be built reports 1e30 s. Such a config loses the trial selection,
        // because there the comparison is strict and starts from 1e30.
        if (peer == nullptr || ! peer->ready())
            return 1e30;

        // The peer writes into one scratch buffer of a single block, and the output is never read.
        juce::AudioBuffer<float> out (2, block);
        const double start = cpuSeconds();
        for (int pos = 0; pos + block <= input.getNumSamples(); pos += block)
        {
            const float* in[] = { input.getReadPointer (0, pos), input.getReadPointer (1, pos) };
            peer->process (in, out.getArrayOfWritePointers(), block);
        }
        return cpuSeconds() - start;
    }
}

int main (int argc, char** argv)
{
    // Keeps JUCE's GUI-level initialisation alive for the whole of main, before any processor is
    // created.
    juce::ScopedJuceInitialiser_GUI juce;
    VEQ2Bench::Report report (argc, argv, "Whole processor against JUCE's convolution in its fastest configuration");
    // The optional positional argument sets the seconds of audio per configuration, with 10 as the
    // default.
    const double seconds = report.numberOr (10.0);

    const auto content = VEQ2AudioProcessor::getBuiltInImpulse();
    auto impulse = ZvLib::readTreeImpulse (content.data, (size_t) content.size, true, false, nullptr);
    // An impulse that cannot be read ends the run with exit code 1 before any timing.
    if (impulse == nullptr || impulse->buffer == nullptr)
        return 1;

    std::printf ("Whole processor, %.0f s of stereo noise per configuration (CPU s per s of audio), best of %d runs, VEQ2 and JUCE in turn;\n"
                 "JUCE: fastest of uniform (Latency 0), NonUniform 256, 1024, 4096, on its own FFT and on FFTW, chosen on a third of the\n"
                 "audio. Ratio: best over best "
                 "(range of the runs' own ratios); speed: times faster than real time, best (range of the runs)\n", seconds, runs);
    std::printf ("%8s %6s %10s %10s %-24s %20s %16s\n", "rate", "block", "VEQ2", "JUCE conv", "JUCE configuration", "VEQ2/JUCE (runs)", "VEQ2 speed (runs)");
    report.text ("CPU s per s of audio, " + format ("%.0f", seconds) + " s of stereo noise per configuration, best of " + std::to_string (runs)
                 + " runs with VEQ2 and JUCE taking turns. JUCE: two true-stereo instances in "
                 "whichever of uniform (Latency 0), NonUniform 256, 1024, 4096, on JUCE's own FFT or on FFTW, is fastest (chosen on a third of the audio). "
                 "VEQ2/JUCE: best over best, then the range of the runs' own ratios. Speed: times faster than real time, best, then the range of the runs.");
    report.tableHeader ({ "rate", "block", "VEQ2", "JUCE", "JUCE configuration", "VEQ2/JUCE (range)", "VEQ2 speed (range)" });

    // There are two entries per mode, own FFT first and FFTW second. The vector is not changed
    // after this, so the best pointer taken below stays valid.
    std::vector<JucePeerConfig> configs;
    for (bool fftw : { false, true })
        for (const auto& mode : VEQ2Bench::juceModes)
            configs.push_back ({ &mode, fftw });

    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // Length is rate times seconds. For example, 96000 Hz with 10 s gives 960000 samples per
        // channel.
        const auto input = noise ((int) (rate * seconds));
        // The built-in impulse is resampled to the render rate once per rate. Its first four
        // channels are then copied for the peer in the order L->L, L->R, R->L, R->R.
        const auto resampled = ZvLib::resampleBuffer (impulse->buffer->buffer, true, impulse->buffer->getSampleRate(), rate);
        std::vector<std::vector<float>> channels;
        for (int c = 0; c < 4; ++c)
            channels.emplace_back (resampled->getReadPointer (c), resampled->getReadPointer (c) + resampled->getNumSamples());

        for (const int block : { 32, 64, 512 })
        {
            // Each config gets a single trial on the first third of the input (160000 samples at
            // 48000 Hz with 10 s). On a tie the earlier config is kept, and if every config fails,
            // configs[0] remains.
            const JucePeerConfig* best = &configs[0];
            double bestTrial = 1e30;
            juce::AudioBuffer<float> trial (2, input.getNumSamples() / 3);
            for (int c = 0; c < 2; ++c)
                trial.copyFrom (c, 0, input, c, 0, trial.getNumSamples());
            for (const auto& config : configs)
            {
                const double t = renderPeer (rate, block, trial, channels, config);
                if (t < bestTrial) { bestTrial = t; best = &config; }
            }

            Runs ours, peer;
            // Ours and the peer alternate within each run so that both meet similar machine load.
            // Each time is divided by the nominal seconds, even though a partial final block was
            // skipped.
            for (int run = 0; run < runs; ++run)
            {
                ours.add (renderProcessor (rate, block, input) / seconds);
                peer.add (renderPeer (rate, block, input, channels, *best) / seconds);
            }

            const Ratio ratio = VEQ2Bench::ratioOf (ours, peer);
            const std::string ratioText = VEQ2Bench::ratioText (ratio);
            // Speed is the inverse of CPU seconds per second of audio: 0.0125 gives 80 times real
            // time. The worst run gives the low end of the range, so it is printed first.
            const std::string speedText = format ("%.0f", 1.0 / ours.best()) + " (" + format ("%.0f", 1.0 / ours.worst())
                                          + ".." + format ("%.0f", 1.0 / ours.best()) + ")";
            std::printf ("%8.0f %6d %10.4f %10.4f %-24s %20s %16s\n", rate, block, ours.best(), peer.best(), best->name().c_str(),
                         ratioText.c_str(), speedText.c_str());
            std::fflush (stdout);
            report.tableRow ({ format ("%.0f", rate), std::to_string (block), format ("%.4f", ours.best()), format ("%.4f", peer.best()), best->name(),
                               ratioText, speedText });
        }
    }

    std::printf ("\nFirst kernel build in prepare (loading, resampling and engine set-up), wall ms, best of %d runs\n", runs);
    std::printf ("%8s %12s %12s %12s %20s\n", "rate", "cold build", "warm build", "resample", "cold/res (runs)");
    report.text ("First kernel build in prepare (loading, resampling and engine set-up), wall ms, best of " + std::to_string (runs)
                 + " runs; cold/resample: best over best, then the range of the runs' own ratios.");
    report.tableHeader ({ "rate", "cold build", "warm build", "resample", "cold/resample (range)" });

    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        Runs cold, warm, resample;

        for (int i = 0; i < runs; ++i)
        {
            VEQ2AudioProcessor p;
            p.setRateAndBufferSizeDetails (rate, 512);
            // These are wall-clock times from steady_clock, not CPU time, so other load on the
            // machine counts here.
            const auto t0 = std::chrono::steady_clock::now();
            // Cold covers everything prepareToPlay does on a fresh processor.
            p.prepareToPlay (rate, 512);
            const auto t1 = std::chrono::steady_clock::now();
            // Warm is a kernel request made immediately after that prepare, on the same processor.
            p.getMainData().requestKernelNow();
            const auto t2 = std::chrono::steady_clock::now();
            // A plain resample of the same impulse to the same rate serves as the reference, and
            // its result is discarded.
            ZvLib::resampleBuffer (impulse->buffer->buffer, true, impulse->buffer->getSampleRate(), rate);
            const auto t3 = std::chrono::steady_clock::now();

            cold.add (std::chrono::duration<double, std::milli> (t1 - t0).count());
            warm.add (std::chrono::duration<double, std::milli> (t2 - t1).count());
            resample.add (std::chrono::duration<double, std::milli> (t3 - t2).count());
        }

        // Cold build over resample time: the best of each, followed by the range of the per-run
        // ratios.
        const std::string ratioText = VEQ2Bench::ratioText (VEQ2Bench::ratioOf (cold, resample));
        std::printf ("%8.0f %12.2f %12.2f %12.2f %20s\n", rate, cold.best(), warm.best(), resample.best(), ratioText.c_str());
        report.tableRow ({ format ("%.0f", rate), format ("%.2f", cold.best()), format ("%.2f", warm.best()), format ("%.2f", resample.best()), ratioText });
    }

    return 0;
}
