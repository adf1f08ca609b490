#pragma once

#include "dsp/AudioWindow.h"

namespace ZvLib
{

/** Implements the buffer operations of a window through its getValue. A buffer of fewer than
    two samples per channel is treated as a window of value 1. */
class AbstractWindow : public AudioWindow
{
public:
    void applyTo (juce::AudioBuffer<float>& buffer) const override;
    void fillComplement (juce::AudioBuffer<float>& buffer) const override;
    void fill (juce::AudioBuffer<float>& buffer) const override;

    /** 1 / (N - 1) in single precision, or 0 for fewer than two samples. */
    static float getSpacing (int numSamples) noexcept;
};

} // namespace ZvLib
