#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ZvLib
{

/** A linear-phase band-limiting low-pass: a Blackman-windowed sinc run as a causal FIR,
    y[t] = sum of k[m] x[t - m], with its own per-channel history. */
class FirBandLimitFilter
{
public:
    /** The largest tap count a design takes: 1024 taps per unit of factor at factor 256. */
    static constexpr int maxTaps = 1024 * 256;

    /** Starts with a placeholder design (no channels, one unit tap). */
    explicit FirBandLimitFilter (bool allowPartitioned);

    /** Designs numTaps taps (clamped to 1..maxTaps) for numChannels channels at the given rate
        with the cut-off frequency in Hz. An even count gets a leading zero and one tap fewer
        designed, so the group delay is a whole number of samples either way. Clears the history.
        Allocates: call it while nothing processes. */
    void design (int numChannels, int numTaps, double sampleRate, double cutOffFrequency);

    /** Clears the history. */
    void reset() noexcept;

    /** Filters the channels in place. Channels beyond the designed count are cleared. */
    void processInPlace (int numSamples, float* const* channels, int numChannels) noexcept;

    /** Group delay of the design in samples of its rate. */
    int latency = 0;
    /** Long designs may run partitioned once a partitioned front-end is used here. */
    bool allowPartitioned = false;

    const juce::AudioBuffer<float>& getImpulse() const noexcept { return impulse; }
    int getNumChannels() const noexcept                         { return history.getNumChannels(); }

private:
    juce::AudioBuffer<float> impulse;   // one channel of taps
    juce::AudioBuffer<float> history;   // per channel 2 x taps: each sample is written twice
    int writePosition = 0;              // index of the newest sample, counting down
    int numTaps = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FirBandLimitFilter)
};

} // namespace ZvLib
