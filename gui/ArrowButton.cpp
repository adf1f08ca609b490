#include "gui/ArrowButton.h"

#include "gui/ButtonColours.h"

namespace ZvLib
{
    ArrowButton::ArrowButton() : juce::Button ("ArrowButton") {}

    ArrowButton::~ArrowButton() = default;

    juce::Path ArrowButton::getTriangle (int width, int height, bool left)
    {
        const int d = width * 35 / 100;
        const auto pw = (float) juce::jmax (0, width - 2 * d);
        const auto ph = (float) juce::jmax (0, height - 2 * d);
        const auto fd = (float) d;

        juce::Path p;

        if (left)
            p.addTriangle (fd + pw, fd, fd, fd + ph * 0.5f, fd + pw, fd + ph);
        else
            p.addTriangle (fd, fd, fd + pw, fd + ph * 0.5f, fd, fd + ph);

        return p;
    }

    void ArrowButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
    {
        const bool on = getToggleState();
        ButtonColours::drawBackground (g, *this, on, isMouseOver, isButtonDown);

        g.setColour (ButtonColours::getSymbol (*this, on));
        g.fillPath (getTriangle (getWidth(), getHeight(), pointsLeft),
                    juce::AffineTransform::translation (0.0f, isButtonDown ? 1.0f : 0.0f));
    }
}
