#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** The A/B switch: "A" and "B", the active one in bold. */
    class ABSwitchButton : public juce::Button
    {
    public:
        ABSwitchButton();
        ~ABSwitchButton() override;

        /** Set by the owner; the owner repaints after changing it. */
        bool aIsActive = true;

    protected:
        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ABSwitchButton)
    };
}
