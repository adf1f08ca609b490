#pragma once

#include "gui/Fader.h"

namespace ZvLib
{
    /** A fader whose thumb shows the current value with its unit. */
    class FaderWithDisplay : public Fader
    {
    public:
        FaderWithDisplay (const FaderStyle& style, FaderScale* scale);
        ~FaderWithDisplay() override;

    protected:
        void drawThumb (juce::Graphics& g, juce::Rectangle<int> thumb) override;
        void drawBackground (juce::Graphics& g) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaderWithDisplay)
    };
}
