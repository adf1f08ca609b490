#pragma once

#include "dsp/ConvChannelMixItem.h"
#include "dsp/OptimizedConvolution.h"
#include "model/TransitionKernelProcessor.h"

#include <cstdint>
#include <vector>

namespace ZvLib
{
    class ConvolutionPluginV2_MainData;

    /** The convolution kernel: builds its convolution from the data model's impulse response
        and parameters (threadInit) and runs it on the audio thread (convolve). */
    class CKernel : public TransitionKernelProcessor<CKernel>::KernelWithThreadInit
    {
    public:
        CKernel() = default;
        ~CKernel() override;

        void convolve (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input) override;
        void onReset() override {}
        virtual void notifySkipped() {}
        bool isSameAs (const CKernel& other) const override;
        void threadInit() override;

        ConvolutionPluginV2_MainData* mainData = nullptr;
        OptimizedConvolution convolution;
        std::vector<ConvChannelMixItem> channelMix;
        float autoGainFactor = 1.0f;
        int parametersChangeCount = 0;
        std::int64_t impulseListHash = 0;
        double sampleRate = 0.0;
        int numInputChannels = 0;
        int numOutputChannels = 0;
        bool isReady = false;
        int modulationType = 1;
        int mixedOutputCount = 0;

        /** Highest impulse channel index a routing item may use. */
        static constexpr int maxImpulseIndex = 63;

        //==========================================================================================
        // The shaping functions, one call per sample frame (channel pointers, count, envelope value).
        static void applyVolume (float* const* channels, int numChannels, float value);
        static void applyStereoWidth (float* const* channels, int numChannels, float value);
        static void applyPan (float* const* channels, int numChannels, float value);
        /** Low-pass cut-off in Hz for an envelope value, limited to half the rate. */
        static double envelopeCutOff (float value, double rate);

    private:
        void fail (const juce::String& text);

        JUCE_DECLARE_NON_COPYABLE (CKernel)
    };
}
