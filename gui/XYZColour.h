#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ZvLib
{
    /** A colour in CIE XYZ on the D65 scale (Y of white = 100), with alpha 0..1. */
    struct XYZColour
    {
        float X = 0.0f;
        float Y = 0.0f;
        float Z = 0.0f;
        float alpha = 1.0f;

        /** Back to sRGB; channels are clamped and truncated to bytes. */
        juce::Colour toColour() const;
    };

    /** Builds a colour from float channels in 0..1: truncation of v * 255.996, clamped to 0..255
        (the framework rounds, which would shift round trips by one step). */
    juce::Colour colourFromFloatChannels (float red, float green, float blue, float alpha);
}
