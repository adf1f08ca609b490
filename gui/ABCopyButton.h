#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** The A/B copy button: "A", an arrow showing the copy direction, "B". */
    class ABCopyButton : public juce::Button
    {
    public:
        ABCopyButton();
        ~ABCopyButton() override;

        /** Set by the owner: true copies A to B (arrow points to B). */
        bool copyFromA = true;

    protected:
        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ABCopyButton)
    };
}
