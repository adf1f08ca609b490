#pragma once

#include "gui/PluginPresetBox.h"

namespace ZvLib
{
    /** The visible part of the preset panel: the preset box on the default background. */
    class PresetTreeContainerInside : public juce::Component
    {
    public:
        explicit PresetTreeContainerInside (ZVAudioProcessor* processor);
        ~PresetTreeContainerInside() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        PluginPresetBox presetBox;
        SkinColourReference backgroundColour { "FlatDesign__Default_Background" };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetTreeContainerInside)
    };
}
