#pragma once

#include "dsp/Convolution.h"

namespace ZvLib
{
    /** Direct-form FIR over a circular history, for short kernels: y[t] = sum k[m] x[t - m]. */
    class TimeConvolution : public Convolution
    {
    public:
        TimeConvolution() = default;

        bool isPartitioned() override { return false; }

        /** numIns is ignored; one history channel per output. Always succeeds, then resets. */
        bool setImpulse (int numIns, int numOuts, juce::AudioBuffer<float>* kernel, std::vector<ConvChannelMixItem>* mix) override;
        void processInPlace (int numSamples, float** channels, int numChannels) override;
        void reset() override;
        juce::AudioBuffer<float>* getImpulse() override { return kernel.get(); }

        int getKernelLength() const noexcept { return kernelLength; }

    private:
        juce::AudioBuffer<float> history;
        std::unique_ptr<juce::AudioBuffer<float>> kernel;
        juce::AudioBuffer<float> reversedKernel;
        int writePosition = 0;
        int kernelLength = 0;
    };
}
