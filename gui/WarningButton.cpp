#include "gui/WarningButton.h"

#include "gui/ButtonColours.h"

namespace ZvLib
{
    WarningButton::WarningButton() : juce::Button ("WarningButton") {}

    WarningButton::~WarningButton()
    {
        stopTimer();
    }

    void WarningButton::visibilityChanged()
    {
        if (isVisible())
            startTimer (500);
        else
            stopTimer();
    }

    void WarningButton::timerCallback()
    {
        highlighted = ! highlighted;
        repaint();
    }

    void WarningButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
    {
        const bool on = getToggleState();
        ButtonColours::drawBackground (g, *this, on || highlighted, isMouseOver, isButtonDown);

        g.setColour (ButtonColours::getSymbol (*this, highlighted));
        g.setFont (juce::Font ((float) getHeight() * 0.8f));
        g.drawFittedText ("!", getLocalBounds().translated (0, isButtonDown ? 1 : 0),
                          juce::Justification::centred, 1);
    }
}
