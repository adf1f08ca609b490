#include "gui/ABCopyButton.h"

#include "gui/ButtonColours.h"

namespace ZvLib
{
    ABCopyButton::ABCopyButton() : juce::Button ("ABCopyButton") {}

    ABCopyButton::~ABCopyButton() = default;

    void ABCopyButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
    {
        const bool on = getToggleState();
        ButtonColours::drawBackground (g, *this, on, isMouseOver, isButtonDown);

        const int w = getWidth();
        const int h = getHeight();
        const int p = isButtonDown ? 1 : 0;

        g.setColour (ButtonColours::getSymbol (*this, on));
        g.setFont (juce::Font ((float) h * 0.8f));
        g.drawFittedText ("A", 3, p, w / 2 - 6, h, juce::Justification::left, 1);
        g.drawFittedText ("B", w / 2 + 3, p, w / 2 - 6, h, juce::Justification::right, 1);

        const auto y = (float) p + (float) h * 0.5f;
        const auto left = (float) w * 0.5f - 3.0f;
        const auto right = (float) w * 0.5f + 6.0f;
        const juce::Line<float> arrow = copyFromA ? juce::Line<float> (left, y, right, y)
                                                  : juce::Line<float> (right, y, left, y);
        g.drawArrow (arrow, 1.0f, 4.0f, 4.0f);
    }
}
