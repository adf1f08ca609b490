#include "gui/PresetTreeContainer.h"

namespace ZvLib
{
    PresetTreeContainer::PresetTreeContainer (ComponentSwitcher* s, ZVAudioProcessor* processor)
        : switcher (s), inside (processor)
    {
        addAndMakeVisible (inside);
    }

    PresetTreeContainer::~PresetTreeContainer() = default;

    void PresetTreeContainer::mouseDown (const juce::MouseEvent& e)
    {
        if (! inside.getBounds().contains (e.getEventRelativeTo (this).getPosition()) && switcher != nullptr)
            switcher->showPage (this);
    }

    void PresetTreeContainer::resized()
    {
        const int w = getWidth(), h = getHeight();
        const int b = juce::jmin (juce::jmax (w / 2, 200), w - 40);
        inside.setBounds (w - b - 5, 40, b, h - 60);
    }
}
