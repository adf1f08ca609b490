#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace ZvLib
{
    /** Converts a whole buffer from one sample rate to another with a linear-phase,
        latency-free converter and returns the new buffer; the source is not changed.

        The result has trunc (numSamples / sourceRate x targetRate) samples and the source's
        channel count. With compensateLevel (and a target rate above 1) the result is scaled by
        sourceRate / targetRate, so an impulse response keeps its summed gain. Equal rates give
        an exact copy. Rates that are not finite, not positive, further apart than
        maxRateRatio, or a result longer than an AudioBuffer can hold are refused: the result
        then has the source's channels and no samples.
    */
    std::unique_ptr<juce::AudioBuffer<float>> resampleBuffer (const juce::AudioBuffer<float>& source,
                                                              bool compensateLevel,
                                                              double sourceRate,
                                                              double targetRate);

    /** The largest factor between source and target rate that resampleBuffer accepts. */
    constexpr double maxRateRatio = 256.0;
}
