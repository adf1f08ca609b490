#include "gui/MessageBox.h"

namespace ZvLib
{
    MessageBox::MessageBox (ComponentSwitcher* s)
        : switcher (s)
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
            currentText = pendingTexts.isEmpty() ? juce::String() : pendingTexts[0];
            pendingTexts.remove (0);
        }
        repaint();
    }

    void MessageBox::addText (const juce::String& text)
    {
        const juce::ScopedLock sl (lock);
        pendingTexts.add (text);

        if (currentText.isEmpty())
            showNextText();
    }

    void MessageBox::paint (juce::Graphics& g)
    {
        const juce::ScopedLock sl (lock);
        const int w = getWidth(), h = getHeight();

        g.fillAll (juce::Colours::white.withAlpha (0.9f));
        g.drawRect (0, 0, w, h, 1);

        juce::AttributedString text;
        text.setJustification (juce::Justification::centredLeft);
        text.setLineSpacing (15.0f);
        text.append (currentText);
        text.draw (g, juce::Rectangle<int> (w / 8, 0, 6 * (w / 8), (h / 3) * 2 - 10).toFloat());
    }

    void MessageBox::resized()
    {
        const int w = getWidth(), h = getHeight();
        okButton.setBounds (w / 3, (h / 4) * 3, w / 3, 50);
    }

    void MessageBox::buttonClicked (juce::Button*)
    {
        bool more;
        {
            const juce::ScopedLock sl (lock);
            more = ! pendingTexts.isEmpty();
        }

        if (more)
        {
            switcher->showPage (this);
            startTimer (1000);
        }
        else
        {
            showNextText();
            switcher->showPage (this);
        }
    }

    void MessageBox::timerCallback()
    {
        stopTimer();
        showNextText();

        // Showing toggles: a box already shown again for a newer text stays open.
        if (! switcher->isShowing (this))
            switcher->showPage (this);
    }
}
