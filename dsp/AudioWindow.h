#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ZvLib
{

/** A window function that can be applied to, or written into, a multichannel buffer.
    The operations are declared here in their fixed order. */
class AudioWindow
{
public:
    virtual ~AudioWindow() = default;

    /** The reciprocal of the window's mean value. */
    virtual float getAmplitudeCorrection() const = 0;

    /** Multiplies every sample of every channel by the window. */
    virtual void applyTo (juce::AudioBuffer<float>& buffer) const = 0;

    /** Writes 1 minus the window into every sample of every channel. */
    virtual void fillComplement (juce::AudioBuffer<float>& buffer) const = 0;

    /** Writes the window into every sample of every channel. */
    virtual void fill (juce::AudioBuffer<float>& buffer) const = 0;

    virtual juce::String getName() const = 0;

    /** The window value at a sample index times the amplitude; spacing is 1 / (N - 1) for a
        window of N samples. */
    virtual float getValue (int sampleIndex, float amplitude, float spacing) const = 0;
};

} // namespace ZvLib
