#pragma once

#include <juce_core/juce_core.h>

namespace ZvLib
{
    /** A level in decibels that can also be minus infinity (silence). */
    class DecibelValue
    {
    public:
        DecibelValue (float decibels = 0.0f, bool isMinusInf = false) noexcept
            : dB ((double) decibels), minusInfinity (isMinusInf)
        {
        }

        DecibelValue (const DecibelValue&) = default;
        DecibelValue& operator= (const DecibelValue&) = default;

        /** The linear gain; 0 for minus infinity. */
        double toGain() const noexcept;

        /** Sets the level from a linear gain (0 gives minus infinity). */
        DecibelValue& fromGain (float gain) noexcept;

        bool isMinusInfinity() const noexcept     { return minusInfinity; }

        /** "-oo dB", or the level with two decimals followed by "dB" ("-6.02dB"). */
        juce::String toString() const;

        double dB = 0.0;
        bool minusInfinity = false;
    };

    /** 20 log10 of a linear level; 0 gives -99999997952.0, far below every scale. */
    double gainToDecibels (double gain) noexcept;
}
