#pragma once

#include "dsp/Convolution.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace ZvLib
{

/** A linear-phase band-limiting low-pass: a Blackman-windowed sinc run by a convolution
    front-end (direct form for short designs, partitioned for long ones when allowed). */
class FirBandLimitFilter
{
public:
    /** The largest tap count a design takes: 1024 taps per unit of factor at factor 256. */
    static constexpr int maxTaps = 1024 * 256;
    /** The longest design run in the time domain when partitioning is allowed. */
    static constexpr int maxDirectTaps = 255;

    /** Starts with a placeholder design (no channels, one unit tap), so a front-end always exists. */
    explicit FirBandLimitFilter (bool allowPartitioned);

    /** Designs numTaps taps (clamped to 1..maxTaps) for numChannels channels at the given rate
        with the cut-off frequency in Hz. An even count gets a leading zero and one tap fewer
        designed, so the group delay is a whole number of samples either way. The front-end is
        reset. Allocates: call it while nothing processes. */
    void design (int numChannels, int numTaps, double sampleRate, double cutOffFrequency);

    /** Clears the front-end's history. */
    void reset() noexcept;

    /** Filters the channels in place. Channels beyond the designed count are cleared. */
    void processInPlace (int numSamples, float** channels, int numChannels) noexcept;

    /** The taps of the current design (one channel). */
    const juce::AudioBuffer<float>& getImpulse() const noexcept { return *convolution->getImpulse(); }

    /** Group delay of the design in samples of its rate. */
    int latency = 0;
    bool allowPartitioned = false;
    std::unique_ptr<Convolution> convolution;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirBandLimitFilter)
};

} // namespace ZvLib
