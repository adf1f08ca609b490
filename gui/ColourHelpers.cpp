#include "gui/ColourHelpers.h"

#include <cmath>

namespace ZvLib
{
    juce::Colour getContrastColour (juce::Colour background)
    {
        const float r = background.getFloatRed();
        const float g = background.getFloatGreen();
        const float b = background.getFloatBlue();
        const float brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);

        return brightness > 0.5f ? juce::Colour (0xff000000) : juce::Colour (0xffffffff);
    }

    juce::Colour shiftLightness (const LabColour& lab, float amount)
    {
        const float requested = juce::jmax (lab.L / 100.0f + amount, 0.0f);
        const auto colour = lab.withLightnessOffset (amount).toColour();

        if (requested > 1.0f)
            return colour.interpolatedWith (juce::Colours::white, 5.0f * (requested - 1.0f));

        return colour;
    }

    void drawBevel (juce::Graphics& g, int x, int y, int width, int height, int bevelThickness,
                    juce::Colour topLeftColour, juce::Colour bottomRightColour,
                    bool useGradient, bool sharpEdgeOnOutside)
    {
        if (bevelThickness < 1 || ! g.clipRegionIntersects ({ x, y, width, height }))
            return;

        juce::Graphics::ScopedSaveState saved (g);

        const auto t = (float) bevelThickness;

        for (int i = bevelThickness - 1; i >= 0; --i)
        {
            float op = 1.0f;

            if (useGradient)
                op = sharpEdgeOnOutside ? (float) (bevelThickness - i) / t : (float) i / t;

            g.setColour (topLeftColour.withMultipliedAlpha (op));
            g.fillRect (x + i, y + i, width - 2 * i, 1);
            g.setColour (topLeftColour.withMultipliedAlpha (op * 0.75f));
            g.fillRect (x + i, y + i + 1, 1, height - 2 * i - 2);
            g.setColour (bottomRightColour.withMultipliedAlpha (op));
            g.fillRect (x + i, y + height - i - 1, width - 2 * i, 1);
            g.setColour (bottomRightColour.withMultipliedAlpha (op * 0.75f));
            g.fillRect (x + width - i - 1, y + i + 1, 1, height - 2 * i - 2);
        }
    }

    void drawBevelFrame (juce::Graphics& g, const juce::Rectangle<int>& area, int thickness,
                         bool raised, bool inside, bool sharpEdgeOnOutside, bool flat)
    {
        const auto light = juce::Colours::white.withAlpha (0.4f);
        const auto dark = juce::Colours::black.withAlpha (0.4f);

        auto topLeft = raised ? light : dark;
        auto bottomRight = raised ? dark : light;

        if (flat)
            bottomRight = topLeft;

        // The grown rectangle is a local copy: growing the caller's own rectangle made a second
        // frame on it land outside the area the caller had filled.
        auto frame = area;

        if (! inside)
            frame = { frame.getX() - thickness, frame.getY() - thickness,
                      juce::jmax (0, frame.getWidth() + 2 * thickness),
                      juce::jmax (0, frame.getHeight() + 2 * thickness) };

        drawBevel (g, frame.getX(), frame.getY(), frame.getWidth(), frame.getHeight(), thickness,
                   topLeft, bottomRight, true, sharpEdgeOnOutside);
    }
}
