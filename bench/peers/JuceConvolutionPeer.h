// juce::dsp::Convolution as a ConvolutionPeer. Included by one source file per copy of the JUCE
// modules, so everything here has internal linkage: each copy gets its own.
#pragma once

#include "ConvolutionPeer.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
    class JuceConvolutionPeer : public VEQ2Bench::ConvolutionPeer
    {
    public:
        JuceConvolutionPeer (const std::vector<std::vector<float>>& ir, bool trueStereo, double rate, int block, const VEQ2Bench::JuceMode& mode)
        {
            const int L = int (ir[0].size());
            for (int k = 0; k < (trueStereo ? 2 : 1); ++k)
            {
                if (mode.head > 0)
                    engines.push_back (std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { mode.head }));
                else
                    engines.push_back (std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::Latency { 0 }));
                auto& e = *engines.back();
                juce::AudioBuffer<float> b (2, L);
                // stereo: channels 0 and 1; true stereo: engine k takes input k to both outputs
                b.copyFrom (0, 0, ir[size_t (2 * k)].data(), L);
                b.copyFrom (1, 0, ir[size_t (2 * k + 1)].data(), L);
                e.loadImpulseResponse (std::move (b), rate, juce::dsp::Convolution::Stereo::yes,
                                       juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
                e.prepare ({ rate, juce::uint32 (block), 2 });   // installs the impulse loaded before it
            }

            scratch.setSize (2, block);
            for (auto& e : engines)
            {
                // the impulse is installed on the audio thread once the loading thread has it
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

    private:
        std::vector<std::unique_ptr<juce::dsp::Convolution>> engines;
        juce::AudioBuffer<float> scratch;
        bool ok = true;
    };
}
