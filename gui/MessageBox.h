#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    class ComponentSwitcher;

    /**
        Shows warning texts one at a time, each until the user presses "OK"; further texts wait
        in a queue and the next one appears a second after the previous was confirmed. The box
        is a page of the frame's switcher. Texts may be added under the box's lock while it paints.
    */
    class MessageBox : public juce::Component,
                       public juce::Button::Listener,
                       public juce::Timer
    {
    public:
        static constexpr int nextTextDelayMs = 1000;

        explicit MessageBox (ComponentSwitcher* switcher);
        ~MessageBox() override;

        /** Makes the first queued text the current one (none when the queue is empty). */
        void showNextText();

        /** Queues a text; it becomes current at once when no text is shown. */
        void addText (const juce::String& text);

        /** Opens the box through the switcher unless it is the page shown, and brings it to the
            front without focus. */
        void show();

        /** The text shown now; hasText() tells an empty warning from none. */
        juce::String getCurrentText() const;
        bool hasText() const;
        int getNumPendingTexts() const;

        juce::TextButton& getOkButton() noexcept        { return okButton; }

        /** Where the text is drawn. */
        juce::Rectangle<int> getTextArea() const;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void buttonClicked (juce::Button*) override;

        /** A second after an OK with more texts queued: the next text, shown again. */
        void timerCallback() override;

        ComponentSwitcher* switcher;

    private:
        void close();

        juce::TextButton okButton { "OK" };
        juce::CriticalSection lock;
        juce::StringArray pendingTexts;
        juce::String currentText;
        bool textShown = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MessageBox)
    };
}
