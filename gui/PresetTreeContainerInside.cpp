#include "gui/PresetTreeContainerInside.h"
#include "gui/ColourHelpers.h"

namespace ZvLib
{
    PresetTreeContainerInside::PresetTreeContainerInside (ZVAudioProcessor* processor)
        : presetBox (processor)
    {
        addAndMakeVisible (presetBox);
    }

    PresetTreeContainerInside::~PresetTreeContainerInside() = default;

    void PresetTreeContainerInside::paint (juce::Graphics& g)
    {
        const auto background = backgroundColour.getColour();
        g.setColour (background.withAlpha (0.9f));
        g.fillRect (getLocalBounds());
        g.setColour (getContrastColour (background));
        g.drawRect (0, 0, getWidth(), getHeight(), 1);
    }

    void PresetTreeContainerInside::resized()
    {
        presetBox.setBounds (10, 10, getWidth() - 20, getHeight() - 20);
    }
}
