#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** Paints the shared information background at the graphics origin in the size of area: a
        blue gradient, the logo in the top third and the text in white below it, one line per
        line of the text. */
    void paintInfoBackground (juce::Graphics& g, juce::Rectangle<int> area, juce::Drawable& logo,
                              const juce::String& text);
}
