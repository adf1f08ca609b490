#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** Colours shared by the small drawn buttons: the face comes from the text-button colour ids
        looked up on the button (falling back to its look-and-feel), the symbol from the text
        colour ids, at half alpha while the button is disabled. */
    namespace ButtonColours
    {
        inline juce::Colour getBackground (const juce::Button& button, bool on)
        {
            return button.findColour (on ? juce::TextButton::buttonOnColourId
                                         : juce::TextButton::buttonColourId);
        }

        inline juce::Colour getSymbol (const juce::Button& button, bool on)
        {
            return button.findColour (on ? juce::TextButton::textColourOnId
                                         : juce::TextButton::textColourOffId)
                         .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
        }

        /** Lets the current look-and-feel draw the face of the button. */
        inline void drawBackground (juce::Graphics& g, juce::Button& button, bool on,
                                    bool isMouseOver, bool isButtonDown)
        {
            button.getLookAndFeel().drawButtonBackground (g, button, getBackground (button, on),
                                                          isMouseOver, isButtonDown);
        }
    }
}
