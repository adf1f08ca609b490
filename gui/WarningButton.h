#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** A "!" button that blinks between its off and on colours every 500 ms while visible. */
    class WarningButton : public juce::Button,
                          private juce::Timer
    {
    public:
        WarningButton();
        ~WarningButton() override;

        /** Draws the button in its on colours while set; toggled by the blinking. */
        bool highlighted = true;

        bool isBlinking() const noexcept { return isTimerRunning(); }

        void visibilityChanged() override;
        void timerCallback() override;

    protected:
        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WarningButton)
    };
}
