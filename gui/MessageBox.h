#pragma once

#include "gui/ComponentSwitcher.h"

namespace ZvLib
{
    /** Shows warning texts one at a time, each until "OK" is pressed; further texts wait and
        appear one second after the previous one was confirmed. */
    class MessageBox : public juce::Component,
                       public juce::Button::Listener,
                       public juce::Timer
    {
    public:
        explicit MessageBox (ComponentSwitcher* switcher);
        ~MessageBox() override;

        /** The first pending text becomes the current one (empty when none are left). */
        void showNextText();

        /** Queues a text; it becomes the current one when none is shown. */
        void addText (const juce::String& text);

        void mouseDown (const juce::MouseEvent&) override {}
        void paint (juce::Graphics& g) override;
        void resized() override;
        void buttonClicked (juce::Button* button) override;
        void timerCallback() override;

        ComponentSwitcher* switcher;
        juce::TextButton okButton { "OK" };
        juce::CriticalSection lock;
        juce::StringArray pendingTexts;
        juce::String currentText;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageBox)
    };
}
