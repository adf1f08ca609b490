#include "gui/PanelButton.h"

namespace ZvLib
{
    PanelButton::PanelButton (bool l, bool r, bool t, bool b)
        : juce::Button ("PanelButton"), left (l), right (r), top (t), bottom (b)
    {
    }

    PanelButton::~PanelButton() = default;

    void PanelButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
    {
        const bool down = isButtonDown || getToggleState();
        getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId),
                                               isMouseOver, down);

        auto colour = findColour (getToggleState() ? juce::TextButton::textColourOnId
                                                   : juce::TextButton::textColourOffId);
        g.setColour (colour.withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));

        const int w = getWidth(), h = getHeight();
        const int shift = down ? 1 : 0;

        g.drawRect (5, 5 + shift, w - 11, h - 10, 1);

        if (left)   g.fillRect (7, 7 + shift, 2, h - 14);
        if (right)  g.fillRect (w - 10, 7 + shift, 2, h - 14);
        if (top)    g.fillRect (7, 7 + shift, w - 15, 2);
        if (bottom) g.fillRect (7, h - 14 + shift, w - 14, 2);
    }
}
