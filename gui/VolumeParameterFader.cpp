#include "gui/VolumeParameterFader.h"

#include "gui/PartielZoomedSkew.h"

namespace
{
    ZvLib::FaderStyle makeVolumeStyle (bool vertical, bool scaleOnLeft)
    {
        ZvLib::FaderStyle style (vertical, scaleOnLeft, 51, 25, 0);
        style.labelFontHeight = 12.0f;
        return style;
    }
}

VolumeParameterFader::Fader::Fader (ZvLib::ZVAudioProcessor* owner, int index, bool vertical, bool scaleOnLeft)
    : ZvLib::AudioProcessorParameterFader (owner, index, majorTicks, {},
                                           makeVolumeStyle (vertical, scaleOnLeft), 0.1,
                                           // 0 dB of a -120..+24 dB range sits two thirds up the travel.
                                           new ZvLib::PartielZoomedSkew (2.0 / 3.0, 119.0 / 359.0, (double) 0.6f, 1.0))
{
}

VolumeParameterFader::VolumeParameterFader (ZvLib::ZVAudioProcessor* processor, int parameterIndex, bool vertical,
                                            bool scaleOnLeft)
    : fader (processor, parameterIndex, vertical, scaleOnLeft),
      valueLabel (processor, parameterIndex, false)
{
    addAndMakeVisible (fader);
    addAndMakeVisible (valueLabel);
}

VolumeParameterFader::~VolumeParameterFader() = default;

void VolumeParameterFader::paint (juce::Graphics&) {}

void VolumeParameterFader::resized()
{
    const int w = getWidth(), h = getHeight();
    fader.setBounds (0, 0, w, juce::jmax (h - labelHeight, 0));
    valueLabel.setBounds (0, h - labelHeight, w, labelHeight);
}
