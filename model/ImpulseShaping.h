#pragma once

#include "dsp/ConvChannelMixItem.h"
#include "model/AudioPeakFinder.h"
#include "model/KernelBuildSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace ZvLib
{
    /** The steps a kernel's build applies to its own copy of the impulse: early reflections,
        decay and the five envelopes (shaping), the modulated second set of channels, the trim
        to the begin and end positions and the automatic gain. */
    class ImpulseShaping
    {
    public:
        /** Largest In + 1, IR + 1 and Out + 1 of a routing list; 0 each for an empty one. */
        struct RoutingExtent
        {
            int numIns = 0;
            int numIRs = 0;
            int numOuts = 0;
        };

        static RoutingExtent measureRouting (const std::vector<ConvChannelMixItem>& routing) noexcept;

        /** Early reflections (when there are peaks), decay and the envelopes that differ from
            their defaults, in this order. rateFactor is the pitch's rate factor. */
        static void shape (juce::AudioBuffer<float>& impulse, const KernelBuildSettings& settings,
                           AudioPeakFinder::MagnitudePeakArray* peaks, double sampleRate, double rateFactor);

        /** Attenuates the peaks of each channel by their gains and records the gains. */
        static void applyEarlyReflections (juce::AudioBuffer<float>& impulse, const KernelBuildSettings& settings,
                                           AudioPeakFinder::MagnitudePeakArray& peaks, double sampleRate, double rateFactor);

        /** DecayPerSecond dB per second along the impulse. */
        static void applyDecay (juce::AudioBuffer<float>& impulse, double decayPerSecond, double sampleRate);

        /** Moves the tail from the delay on to a second set of channels and extends the routing
            to match; numOuts becomes the doubled count. False when the extended routing does not
            fit the doubled channels. */
        static bool addModulatedChannels (juce::AudioBuffer<float>& impulse, std::vector<ConvChannelMixItem>& routing,
                                          const RoutingExtent& extent, int& numOuts, int& mixedOutputCount,
                                          double modulationDelayMs, double modulationRise, double sampleRate);

        /** Keeps the samples between the two fractions of the length; at least one sample. */
        static void trimToPositions (juce::AudioBuffer<float>& impulse, double beginPosition, double endPosition);

        /** Scales the impulse by the automatic gain; a gain of 0 clears it, 1 leaves it. */
        static void applyAutoGain (juce::AudioBuffer<float>& impulse, float gain);

        //==========================================================================================
        // The envelopes' frame functions (channel pointers, count, envelope value).
        static void applyVolume (float* const* channels, int numChannels, float value);
        static void applyStereoWidth (float* const* channels, int numChannels, float value);
        static void applyPan (float* const* channels, int numChannels, float value);

        /** Low-pass and high-pass cut-off in Hz for an envelope value, limited to half the rate. */
        static double envelopeCutOff (float value, double rate);

    private:
        static void applyFilterEnvelope (juce::AudioBuffer<float>& impulse, const Envelope& envelope,
                                         double rate, bool lowPass);
    };
}
