#pragma once

#include <juce_core/juce_core.h>

namespace ZvLib
{
    /** One button of a dialog: shown or not, its text, the code it answers with, its width. */
    struct ButtonDefinition
    {
        ButtonDefinition() = default;
        ButtonDefinition (bool isVisible, const juce::String& buttonText, int code, int widthInPixels)
            : visible (isVisible), text (buttonText), returnCode (code), width (widthInPixels) {}

        ButtonDefinition (const ButtonDefinition&) = default;
        ButtonDefinition& operator= (const ButtonDefinition&) = default;
        virtual ~ButtonDefinition() = default;

        bool visible = false;
        juce::String text;
        int returnCode = 0;
        int width = 80;
    };
}
