// Whole-processor render cost: CPU time per second of stereo audio through VEQ2AudioProcessor
// at several rates and block sizes, next to a peer (two juce::dsp::Convolution instances holding
// the same four resampled impulse channels, true stereo) run on the same input in the same run;
// and the time the first kernel takes in prepare (resampling plus engine set-up), next to a
// plain resample of the same impulse.
#include "processor/VEQ2AudioProcessor.h"

#include "dsp/ResampleBuffer.h"
#include "model/TreeImpulseContent.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

namespace
{
    double cpuSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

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
            for (int c = 0; c < 2; ++c)
                work.copyFrom (c, 0, input, c, pos, block);
            const juce::ScopedLock sl (p.getCallbackLock());
            p.processBlock (work, midi);
        }

        return cpuSeconds() - start;
    }

    double renderPeer (double rate, int block, const juce::AudioBuffer<float>& input,
                       const juce::AudioBuffer<float>& impulse)
    {
        // Left input through LL and LR, right input through RL and RR.
        juce::dsp::Convolution fromLeft { juce::dsp::Convolution::NonUniform { 256 } };
        juce::dsp::Convolution fromRight { juce::dsp::Convolution::NonUniform { 256 } };
        const juce::dsp::ProcessSpec spec { rate, (juce::uint32) block, 2 };
        fromLeft.prepare (spec);
        fromRight.prepare (spec);

        juce::AudioBuffer<float> left (2, impulse.getNumSamples()), right (2, impulse.getNumSamples());
        left.copyFrom (0, 0, impulse, 0, 0, impulse.getNumSamples());
        left.copyFrom (1, 0, impulse, 1, 0, impulse.getNumSamples());
        right.copyFrom (0, 0, impulse, 2, 0, impulse.getNumSamples());
        right.copyFrom (1, 0, impulse, 3, 0, impulse.getNumSamples());
        fromLeft.loadImpulseResponse (std::move (left), rate, juce::dsp::Convolution::Stereo::yes,
                                      juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        fromRight.loadImpulseResponse (std::move (right), rate, juce::dsp::Convolution::Stereo::yes,
                                       juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);

        juce::AudioBuffer<float> a (2, block), b (2, block);
        // Let the background loader install the impulses before timing.
        for (int i = 0; i < 200; ++i)
        {
            a.clear();
            juce::dsp::AudioBlock<float> blockA (a);
            fromLeft.process (juce::dsp::ProcessContextReplacing<float> (blockA));
            fromRight.process (juce::dsp::ProcessContextReplacing<float> (blockA));
            juce::Thread::sleep (1);
        }

        const double start = cpuSeconds();
        for (int pos = 0; pos + block <= input.getNumSamples(); pos += block)
        {
            for (int c = 0; c < 2; ++c)
            {
                a.copyFrom (c, 0, input, 0, pos, block);
                b.copyFrom (c, 0, input, 1, pos, block);
            }
            juce::dsp::AudioBlock<float> blockA (a), blockB (b);
            fromLeft.process (juce::dsp::ProcessContextReplacing<float> (blockA));
            fromRight.process (juce::dsp::ProcessContextReplacing<float> (blockB));
            a.addFrom (0, 0, b, 0, 0, block);
            a.addFrom (1, 0, b, 1, 0, block);
        }
        return cpuSeconds() - start;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const double seconds = argc > 1 ? std::atof (argv[1]) : 10.0;

    const auto content = VEQ2AudioProcessor::getBuiltInImpulse();
    auto impulse = ZvLib::readTreeImpulse (content.data, (size_t) content.size, true, false, nullptr);
    if (impulse == nullptr || impulse->buffer == nullptr)
        return 1;

    std::printf ("Whole processor, %.0f s of stereo noise per configuration (CPU s per s of audio)\n", seconds);
    std::printf ("%8s %6s %12s %12s %10s\n", "rate", "block", "VEQ2", "JUCE conv", "VEQ2/JUCE");

    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto input = noise ((int) (rate * seconds));
        const auto resampled = ZvLib::resampleBuffer (impulse->buffer->buffer, true, impulse->buffer->getSampleRate(), rate);

        for (const int block : { 32, 64, 512 })
        {
            const double ours = renderProcessor (rate, block, input) / seconds;
            const double peer = renderPeer (rate, block, input, *resampled) / seconds;
            std::printf ("%8.0f %6d %12.4f %12.4f %10.2f\n", rate, block, ours, peer, ours / peer);
        }
    }

    std::printf ("\nFirst kernel build in prepare (loading, resampling and engine set-up), wall ms\n");
    std::printf ("%8s %12s %12s %12s %10s\n", "rate", "cold build", "warm build", "resample", "cold/res");

    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const int runs = 3;
        double cold = 0.0, warm = 0.0, resample = 0.0;

        for (int i = 0; i < runs; ++i)
        {
            VEQ2AudioProcessor p;
            p.setRateAndBufferSizeDetails (rate, 512);
            const auto t0 = std::chrono::steady_clock::now();
            p.prepareToPlay (rate, 512);
            const auto t1 = std::chrono::steady_clock::now();
            p.getMainData().requestKernelNow();
            const auto t2 = std::chrono::steady_clock::now();
            ZvLib::resampleBuffer (impulse->buffer->buffer, true, impulse->buffer->getSampleRate(), rate);
            const auto t3 = std::chrono::steady_clock::now();

            cold += std::chrono::duration<double, std::milli> (t1 - t0).count() / runs;
            warm += std::chrono::duration<double, std::milli> (t2 - t1).count() / runs;
            resample += std::chrono::duration<double, std::milli> (t3 - t2).count() / runs;
        }

        std::printf ("%8.0f %12.2f %12.2f %12.2f %10.2f\n", rate, cold, warm, resample, cold / resample);
    }

    return 0;
}
