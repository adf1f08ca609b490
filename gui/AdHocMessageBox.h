#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** A short notice that fades in and out; a click fades it out at once. */
    class AdHocMessageBox : public juce::Component
    {
    public:
        AdHocMessageBox() = default;
        ~AdHocMessageBox() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics& g) override;

        juce::String text;
        juce::ComponentAnimator animator;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdHocMessageBox)
    };
}
