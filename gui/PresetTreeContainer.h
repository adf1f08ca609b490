#pragma once

#include "gui/ComponentSwitcher.h"
#include "gui/PresetTreeContainerInside.h"

namespace ZvLib
{
    /** The preset panel: covers the editor while shown, with the preset box in a panel at its
        right edge; a click beside that panel closes it. */
    class PresetTreeContainer : public juce::Component
    {
    public:
        PresetTreeContainer (ComponentSwitcher* switcher, ZVAudioProcessor* processor);
        ~PresetTreeContainer() override;

        void mouseDown (const juce::MouseEvent& e) override;
        void resized() override;

        PluginPresetBox& getPresetBox() noexcept { return inside.presetBox; }

        ComponentSwitcher* const switcher;
        PresetTreeContainerInside inside;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetTreeContainer)
    };
}
