#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ZvLib
{
    /** A colour in CIE 1976 L*a*b* with the D65 reference white; L runs 0..100, alpha 0..1. */
    struct LabColour
    {
        float L = 0.0f;
        float a = 0.0f;
        float b = 0.0f;
        float alpha = 1.0f;

        LabColour() = default;
        LabColour (float lightness, float aValue, float bValue, float alphaValue);
        LabColour (const juce::Colour& colour);

        juce::Colour toColour() const;

        /** The same colour with L raised by 100 * amount, clamped to 0..100. */
        LabColour withLightnessOffset (float amount) const;
    };
}
