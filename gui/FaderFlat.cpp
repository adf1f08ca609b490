#include "gui/FaderFlat.h"

namespace ZvLib
{
    FaderFlat::FaderFlat (const FaderStyle& s, FaderScale* scaleToOwn) : Fader (s, scaleToOwn) {}
    FaderFlat::~FaderFlat() = default;

    void FaderFlat::drawThumb (juce::Graphics& g, juce::Rectangle<int> thumb)
    {
        const auto r = thumb.toFloat();

        // Top to bottom whatever the fader's direction.
        juce::ColourGradient gradient (gradient1.getColour(), 0.0f, r.getY(), gradient3.getColour(), 0.0f, r.getBottom(), false);
        gradient.addColour (0.5, gradient2.getColour());
        g.setGradientFill (gradient);
        g.fillRoundedRectangle (r, 2.0f);

        const int extent = style.vertical ? thumb.getHeight() : thumb.getWidth();
        const int middle = (style.vertical ? thumb.getY() : thumb.getX()) + extent / 2;

        auto lineAt = [&] (int position)
        {
            if (style.vertical)
                g.fillRect (thumb.getX() + 1, position, thumb.getWidth() - 2, 1);
            else
                g.fillRect (position, thumb.getY() + 1, 1, thumb.getHeight() - 2);
        };

        g.setColour (ripple.getColour());

        for (int distance = 3; distance < extent / 2.0 - 3.0; distance += 4)
        {
            lineAt (middle - distance);
            lineAt (middle + distance);
        }

        g.setColour (spike.getColour());
        lineAt (middle);

        g.setColour (outline.getColour());
        g.drawRoundedRectangle (r.reduced (0.5f), 2.0f, 1.0f);
    }

    void FaderFlat::drawTrack (juce::Graphics& g)
    {
        g.setColour (marker.getColour());
        g.drawLine (getTrackLine(), 1.0f);
    }

    void FaderFlat::drawScale (juce::Graphics& g)
    {
        g.setColour (marker.getColour());
        g.fillPath (scalePath);
    }

    void FaderFlat::drawBackground (juce::Graphics&) {}
}
