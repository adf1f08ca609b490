#pragma once

#include "dsp/ConvChannelMixItem.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace ZvLib
{
    /** A convolution front-end: owns an impulse response and an optional routing list. */
    class Convolution
    {
    public:
        Convolution() = default;
        virtual ~Convolution() = default;

        virtual bool isPartitioned() = 0;
        virtual void processInPlace (int numSamples, float** channels, int numChannels) = 0;

        /** Convolves inputs into outputs (replace writes, otherwise adds); nothing here. */
        virtual void process (int numSamples, const float** inputs, float** outputs, bool replace);

        virtual void reset() = 0;

        /** Takes ownership of impulse and mix (mix may be null: no routing list). */
        virtual bool setImpulse (int numIns, int numOuts, juce::AudioBuffer<float>* impulse,
                                 std::vector<ConvChannelMixItem>* mix) = 0;

        virtual juce::AudioBuffer<float>* getImpulse() = 0;

        /** The routing list, or null. */
        const std::vector<ConvChannelMixItem>* getChannelMix() const noexcept    { return channelMix.get(); }

        Convolution (const Convolution&) = delete;
        Convolution& operator= (const Convolution&) = delete;

    protected:
        /** Takes ownership of an impulse and a routing list for setImpulse, deleting the ones they
            replace; passing the one already held keeps it. */
        void adopt (std::unique_ptr<juce::AudioBuffer<float>>& held, juce::AudioBuffer<float>* impulse,
                    std::vector<ConvChannelMixItem>* mix);

        std::unique_ptr<std::vector<ConvChannelMixItem>> channelMix;
    };

    /** Sum of a[i] * b[i]. */
    float dotProduct (const float* a, const float* b, int n) noexcept;
}
