#include "gui/VuMeterComponent.h"

#include "gui/ColourHelpers.h"

#include <cmath>

namespace ZvLib
{
    VuMeterComponent::VuMeterComponent (const juce::String& meterName, bool solid, bool clipBand,
                                        bool centred, float bottomDb, float topDb)
        : name (meterName),
          solidBackground (solid),
          clipIndicator (clipBand),
          zeroCentred (centred),
          minDb (bottomDb),
          maxDb (topDb),
          range (topDb - bottomDb),
          zeroPos (1.0f - topDb / range),
          minus12Pos (1.0f - (topDb + 12.0f) / range)
    {
        setOpaque (true);
    }

    VuMeterComponent::~VuMeterComponent() = default;

    double VuMeterComponent::getHeightFraction (double decibels) const noexcept
    {
        return decibels / range + 1.0 - (double) maxDb / range;
    }

    int VuMeterComponent::fractionToPixels (float fraction, int height, bool rounded) noexcept
    {
        // A silent channel sits some 1e9 ranges below the bottom: limit before converting.
        if (! (fraction > 0.0f))
            return 0;

        if (fraction >= 1.0f)
            return height;

        return juce::jlimit (0, height, (int) ((float) height * fraction + (rounded ? 0.5f : 0.0f)));
    }

    void VuMeterComponent::paint (juce::Graphics& g)
    {
        const int w = getWidth();
        const int h = getHeight();

        if (solidBackground)
        {
            g.fillAll (backgroundColour.getColour());
        }
        else
        {
            const juce::Colour lines (0xff555555);
            g.fillAll (lines.darker (0.5f));
            g.setColour (lines);

            for (int y = 0; y < h; y += 2)
                g.fillRect (0, y, w, 1);
        }

        paintBar (g, w, h);
        paintHold (g, w, h);
        paintRms (g, w, h);

        if (! solidBackground)
            paintInnerShadow (g, w, h);

        if (! outlineColour.getColour().isTransparent())
        {
            g.setColour (outlineColour.getColour());
            g.drawRect (getLocalBounds(), 1);
        }

        if (clip)
        {
            g.setColour (redColour.getColour());
            g.fillRect (0, 0, w, 14);
        }
    }

    void VuMeterComponent::paintBar (juce::Graphics& g, int w, int h) const
    {
        const int b = fractionToPixels (peakPos, h, zeroCentred);
        const int g0 = fractionToPixels (zeroPos, h, false);

        if (zeroCentred)
        {
            g.setColour (greenColour.getColour());

            if (peakPos > zeroPos)
                g.fillRect (0, h - b, w, b - g0 + 1);
            else
                g.fillRect (0, h - g0, w, juce::jmax (1, g0 - b));

            return;
        }

        const int g12 = fractionToPixels (minus12Pos, h, false);
        g.setColour (greenColour.getColour());

        if (minus12Pos > peakPos)
            g.fillRect (0, h - b, w, b);
        else
            g.fillRect (0, h - g12, w, g12);

        if (peakPos > minus12Pos)
        {
            g.setColour (yellowColour.getColour());
            g.fillRect (0, h - b, w, b - g12);
        }

        if (peakPos > zeroPos)
        {
            g.setColour (redColour.getColour());
            g.fillRect (0, h - b, w, b - g0);
        }
    }

    void VuMeterComponent::paintHold (juce::Graphics& g, int w, int h) const
    {
        if (zeroCentred || ! (holdPos >= 0.0f))
            return;

        g.setColour (holdPos > zeroPos     ? redColour.getColour()
                     : holdPos > minus12Pos ? yellowColour.getColour()
                                            : greenColour.getColour());

        const int y = h - fractionToPixels (holdPos, h, false);

        if (y > 0)
            g.fillRect (0, y, w, 2);
    }

    void VuMeterComponent::paintRms (juce::Graphics& g, int w, int h) const
    {
        if (! (rmsPos > 0.0f))
            return;

        const int r = fractionToPixels (rmsPos, h, zeroCentred);

        if (r >= h)
            return;

        const auto red = redColour.getColour();
        g.setColour (rmsPos > zeroPos && ! zeroCentred ? getContrastColour (red) : red);
        g.fillRect (0, h - r - 1, w, 3);

        const float centre = (float) (h - r) + 0.5f;
        const float size = juce::jmin (0.4f * (float) w, 7.0f);
        const float middle = (float) w / 2.0f;

        if (sineWeighted)
        {
            g.fillEllipse (middle - size / 2.0f, centre - size / 2.0f, size, size);
        }
        else
        {
            juce::Path diamond;
            diamond.addRectangle (-size / 2.0f, -size / 2.0f, size, size);
            g.fillPath (diamond, juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f)
                                     .translated (middle, centre));
        }
    }

    void VuMeterComponent::paintInnerShadow (juce::Graphics& g, int w, int h)
    {
        g.setColour (juce::Colours::black.withAlpha (0.45f));

        for (int y = 1; y < h; y += 2)
            g.fillRect (0, y, w, 1);

        g.fillRect (0, 0, 1, h);
        g.fillRect (1, 0, w - 1, 1);

        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillRect (1, 1, 1, h - 1);

        g.setColour (juce::Colours::black.withAlpha (0.15f));
        g.fillRect (2, 1, 1, h - 1);
    }
}
