#pragma once

#include <juce_core/juce_core.h>

namespace ZvLib::SkinDb
{
    /** Names the colour groups a plug-in's skin covers; name is appended to "Appearance" to form its properties key. */
    struct ColourGroupSet
    {
        juce::Identifier id;
        juce::String name;
        juce::Array<juce::Identifier> groups;
    };
}
