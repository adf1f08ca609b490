#include "gui/MessageBox.h"

#include "gui/ComponentSwitcher.h"

namespace ZvLib
{
    MessageBox::MessageBox (ComponentSwitcher* s) : switcher (s)
    {
        addAndMakeVisible (okButton);
        okButton.addListener (this);
    }

    MessageBox::~MessageBox()
    {
        stopTimer();
        okButton.removeListener (this);
    }

    void MessageBox::showNextText()
    {
        {
            const juce::ScopedLock sl (lock);
            textShown = ! pendingTexts.isEmpty();
            currentText = textShown ? pendingTexts[0] : juce::String();

            if (textShown)
                pendingTexts.remove (0);
        }

        repaint();
    }

    void MessageBox::addText (const juce::String& text)
    {
        bool showNow = false;

        {
            const juce::ScopedLock sl (lock);
            pendingTexts.add (text);
            showNow = ! textShown;
        }

        if (showNow)
            showNextText();
    }

    void MessageBox::show()
    {
        if (switcher != nullptr && ! switcher->isShowing (this))
            switcher->showPage (this);

        toFront (false);
    }

    void MessageBox::close()
    {
        // The switcher toggles: showing the current page closes it, showing it otherwise opens it.
        if (switcher != nullptr && switcher->isShowing (this))
            switcher->showPage (this);
    }

    juce::String MessageBox::getCurrentText() const
    {
        const juce::ScopedLock sl (lock);
        return currentText;
    }

    bool MessageBox::hasText() const
    {
        const juce::ScopedLock sl (lock);
        return textShown;
    }

    int MessageBox::getNumPendingTexts() const
    {
        const juce::ScopedLock sl (lock);
        return pendingTexts.size();
    }

    juce::Rectangle<int> MessageBox::getTextArea() const
    {
        const int w = getWidth(), h = getHeight();
        return { w / 8, 0, 6 * (w / 8), (h / 3) * 2 - 10 };
    }

    void MessageBox::mouseDown (const juce::MouseEvent&) {}

    void MessageBox::paint (juce::Graphics& g)
    {
        const juce::ScopedLock sl (lock);

        g.fillAll (juce::Colours::white.withAlpha (0.9f));
        g.drawRect (getLocalBounds(), 1);

        juce::AttributedString text (currentText);
        text.setJustification (juce::Justification::centredLeft);
        text.setLineSpacing (15.0f);
        text.draw (g, getTextArea().toFloat());
    }

    void MessageBox::resized()
    {
        const int w = getWidth(), h = getHeight();
        okButton.setBounds (w / 3, (h / 4) * 3, w / 3, 50);
    }

    void MessageBox::buttonClicked (juce::Button*)
    {
        bool more = false;

        {
            // The confirmed text is gone for good, so nothing can show it again.
            const juce::ScopedLock sl (lock);
            more = ! pendingTexts.isEmpty();
            currentText.clear();
            textShown = false;
        }

        repaint();
        close();

        if (more)
            startTimer (nextTextDelayMs);
    }

    void MessageBox::timerCallback()
    {
        stopTimer();

        // A text that arrived meanwhile may already be shown; it stays until its own OK.
        if (! hasText())
            showNextText();

        if (hasText())
            show();
    }
}
