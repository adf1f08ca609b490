#pragma once

#include "dsp/ConvChannelMixItem.h"
#include "dsp/OptimizedConvolution.h"
#include "model/KernelBuildSource.h"
#include "model/TransitionKernelProcessor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ZvLib
{
    /** The convolution kernel: builds its convolution from the impulse response and settings
        its data model gives it (threadInit) and runs it on the audio thread (convolve). */
    class CKernel : public TransitionKernelProcessor<CKernel>::KernelWithThreadInit
    {
    public:
        CKernel() = default;
        ~CKernel() override;

        void convolve (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input) override;
        void onReset() override {}
        bool isSameAs (const CKernel& other) const override;
        void threadInit() override;

        /** The data model that created the kernel; not owned. */
        KernelBuildSource* mainData = nullptr;
        OptimizedConvolution convolution;
        std::vector<ConvChannelMixItem> channelMix;
        float autoGainFactor = 1.0f;
        int parametersChangeCount = 0;
        std::int64_t impulseListHash = 0;
        double sampleRate = 0.0;
        int numInputChannels = 0;
        int numOutputChannels = 0;
        bool isReady = false;
        int modulationType = modulationNone;
        int mixedOutputCount = 0;

        /** Highest impulse channel index a routing item may use (the engine's channel limit). */
        static constexpr int maxImpulseIndex = QCONVOLUTION4::maxChannels - 1;

    private:
        /** The stored routing without the items outside this kernel's channels. */
        std::vector<ConvChannelMixItem> usableRouting (const std::vector<ConvChannelMixItem>& routing) const;

        /** Builds the impulse and loads it into the convolution. */
        void build (KernelBuildSource& source, const KernelBuildSettings& settings);

        /** The engine takes the impulse and a copy of the routing. */
        void loadEngine (std::unique_ptr<juce::AudioBuffer<float>> impulse, int numIns, int numOuts);

        void fail (const juce::String& text);

        JUCE_DECLARE_NON_COPYABLE (CKernel)
    };
}
