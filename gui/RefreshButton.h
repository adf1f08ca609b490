#pragma once

#include "gui/SVGButton.h"

namespace ZvLib
{
    /** The circular-arrow button; spins its icon while a longer operation runs. */
    class RefreshButton : public SVGButton,
                          private juce::Timer
    {
    public:
        RefreshButton();
        ~RefreshButton() override;

        /** Starts or stops the spinning; stopping puts the icon upright again. */
        void setSpinning (bool shouldSpin);
        bool isSpinning() const noexcept { return isTimerRunning(); }

        float getAngle() const noexcept { return angle; }

        /** One animation step (called by the timer every 40 ms). */
        void timerCallback() override;

    private:
        float angle = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RefreshButton)
    };
}
