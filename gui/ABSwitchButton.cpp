#include "gui/ABSwitchButton.h"

#include "gui/ButtonColours.h"

namespace ZvLib
{
    ABSwitchButton::ABSwitchButton() : juce::Button ("ABSwitchButton") {}

    ABSwitchButton::~ABSwitchButton() = default;

    void ABSwitchButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
    {
        const bool on = getToggleState();
        ButtonColours::drawBackground (g, *this, on, isMouseOver, isButtonDown);

        const int w = getWidth();
        const int h = getHeight();
        const int p = isButtonDown ? 1 : 0;
        const juce::Font plain ((float) h * 0.8f);
        const auto bold = plain.boldened();

        g.setColour (ButtonColours::getSymbol (*this, on));
        g.setFont (aIsActive ? bold : plain);
        g.drawFittedText ("A", 3, p, w / 2 - 6, h, juce::Justification::left, 1);
        g.setFont (aIsActive ? plain : bold);
        g.drawFittedText ("B", w / 2 + 3, p, w / 2 - 6, h, juce::Justification::right, 1);
    }
}
