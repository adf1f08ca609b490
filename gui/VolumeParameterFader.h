#pragma once

#include "gui/AudioProcessorParameterFader.h"
#include "gui/AudioProcessorParameterLabel.h"

/**
    The product's output-volume control: a flat fader on a decibel parameter with a scale from
    +24 dB down to -oo, its upper two thirds linear in decibels, snapping to 0.1 dB, and the
    value as text below it.
*/
class VolumeParameterFader : public juce::Component
{
public:
    static constexpr const char* majorTicks = "24 18 12 6 0 -6 -12 -18 -24 -36 -48 -60 -72 -84 -oo";
    static constexpr int labelHeight = 20;

    /** The fader part, built with the fixed settings of the volume control. */
    class Fader : public ZvLib::AudioProcessorParameterFader
    {
    public:
        Fader (ZvLib::ZVAudioProcessor* processor, int parameterIndex, bool vertical, bool scaleOnLeft);
    };

    VolumeParameterFader (ZvLib::ZVAudioProcessor* processor, int parameterIndex, bool vertical, bool scaleOnLeft);
    ~VolumeParameterFader() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    Fader fader;
    ZvLib::AudioProcessorParameterLabel valueLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeParameterFader)
};
