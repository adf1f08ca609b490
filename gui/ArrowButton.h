#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** A button showing a filled triangle pointing left or right. */
    class ArrowButton : public juce::Button
    {
    public:
        ArrowButton();
        ~ArrowButton() override;

        /** Set by the owner: true for the left arrow, false for the right one. */
        bool pointsLeft = false;

        /** The triangle for a button of the given size: inset on every side by 35 % of the width. */
        static juce::Path getTriangle (int width, int height, bool pointsLeft);

    protected:
        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrowButton)
    };
}
