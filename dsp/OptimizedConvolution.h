#pragma once

#include "dsp/AudioSampleBufferBackup.h"
#include "dsp/Convolution.h"
#include "dsp/QConvolution4.h"

namespace ZvLib
{
    /** Convolution through the partitioned zero-latency engine with a block size of 64, mapping
        the caller's channels onto the engine's through the routing list. */
    class OptimizedConvolution : public Convolution
    {
    public:
        static constexpr int blockSize = 64;
        static constexpr int statusBadInput = 2017110201;
        static constexpr int statusBadOutput = 2017110202;

        OptimizedConvolution() = default;

        bool isPartitioned() override { return true; }
        bool setImpulse (int numIns, int numOuts, juce::AudioBuffer<float>* impulse, std::vector<ConvChannelMixItem>* mix) override;
        void process (int numSamples, const float** inputs, float** outputs, bool replace) override;
        void processInPlace (int numSamples, float** channels, int numChannels) override;
        void reset() override;
        juce::AudioBuffer<float>* getImpulse() override { return impulse.get(); }

        int getStatus() const noexcept                         { return status; }
        const std::vector<int>& getUsedInputs() const noexcept { return usedInputs; }
        const std::vector<int>& getUsedOutputs() const noexcept { return usedOutputs; }
        const std::vector<int>& getUnusedOutputs() const noexcept { return unusedOutputs; }
        const QConvolution4* getEngine() const noexcept        { return engine.get(); }

    private:
        bool ready() const noexcept { return engine != nullptr && status == 0; }
        void clearChannels (float* const* channels, int count, int numSamples) noexcept;

        int status = 0;
        std::unique_ptr<QConvolution4> engine;
        int numIns = 0, numOuts = 0;
        std::vector<int> usedInputs, usedOutputs, unusedOutputs;
        std::unique_ptr<juce::AudioBuffer<float>> impulse;
        AudioSampleBufferBackup inputCopy;
        int impulseLength = 0;
    };
}
