#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ZvLib::SkinDb
{
    /** One named skin colour: its default and, when set, the user's colour. */
    struct ColourEntry
    {
        juce::Identifier id;
        juce::Identifier group { "none" };
        bool hasUserColour = false;
        juce::Colour defaultColour { 0x00000000u };
        juce::Colour userColour { 0x00000000u };
        int useCount = 0;
    };
}
