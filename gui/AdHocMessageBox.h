#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** A short notice that its owner fades in and out; a click fades it out at once. */
    class AdHocMessageBox : public juce::Component
    {
    public:
        static constexpr int fadeMs = 500;

        AdHocMessageBox();
        ~AdHocMessageBox() override;

        void setText (const juce::String& newText);
        const juce::String& getText() const noexcept        { return text; }

        /** Where the text is drawn: 20 pixels in from the left and top, 40 narrower and lower. */
        juce::Rectangle<int> getTextArea() const;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        juce::String text;
        juce::ComponentAnimator animator;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdHocMessageBox)
    };
}
