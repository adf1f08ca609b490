#include "gui/RefreshButton.h"

#include <VEQ2Resources.h>

namespace ZvLib
{
    RefreshButton::RefreshButton()
        : SVGButton (VEQ2Resources::RefreshButton_svg, (size_t) VEQ2Resources::RefreshButton_svgSize)
    {
    }

    RefreshButton::~RefreshButton()
    {
        stopTimer();
    }

    void RefreshButton::setSpinning (bool shouldSpin)
    {
        if (shouldSpin == isTimerRunning())
            return;

        if (shouldSpin)
        {
            startTimer (40);
            return;
        }

        stopTimer();
        angle = 0.0f;
        transform = juce::AffineTransform();
        repaint();
    }

    void RefreshButton::timerCallback()
    {
        angle += 0.31415927f;
        transform = juce::AffineTransform::rotation (angle, (float) getWidth() * 0.5f,
                                                     (float) getHeight() * 0.5f);
        repaint();
    }
}
