#pragma once

#include "gui/LabColour.h"
#include "gui/XYZColour.h"

#include <juce_graphics/juce_graphics.h>

namespace ZvLib
{
    /** Opaque black or white, whichever reads better on the background (alpha is ignored). */
    juce::Colour getContrastColour (juce::Colour background);

    /** The shade of a colour with its lightness moved by amount (1 = the whole L range). Shades
        below black keep L = 0; shades above white fade towards white over the next fifth. */
    juce::Colour shiftLightness (const LabColour& lab, float amount);

    /** A bevel of the given thickness drawn inside the rectangle: top and left rows in
        topLeftColour, bottom and right rows in bottomRightColour (the side columns at 75 %). */
    void drawBevel (juce::Graphics& g, int x, int y, int width, int height, int bevelThickness,
                    juce::Colour topLeftColour, juce::Colour bottomRightColour,
                    bool useGradient, bool sharpEdgeOnOutside);

    /** A raised or sunken frame of translucent white and black. With inside false the frame is
        drawn around area (grown by the thickness on each side); area itself is left as it is, so
        a caller may draw a second frame on the same rectangle. */
    void drawBevelFrame (juce::Graphics& g, const juce::Rectangle<int>& area, int thickness,
                         bool raised, bool inside, bool sharpEdgeOnOutside, bool flat);
}
