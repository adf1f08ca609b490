#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** A button that shows or hides one of the editor's side bars: a panel outline with the
        bar's side marked. */
    class PanelButton : public juce::Button
    {
    public:
        PanelButton (bool left, bool right, bool top, bool bottom);
        ~PanelButton() override;

        bool left, right, top, bottom;

    protected:
        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelButton)
    };
}
