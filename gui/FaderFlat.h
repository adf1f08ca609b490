#pragma once

#include "gui/Fader.h"

namespace ZvLib
{
    /** The flat fader: a gradient thumb with a centre line and grip lines, track and scale in the
        skin's marker colour. */
    class FaderFlat : public Fader
    {
    public:
        FaderFlat (const FaderStyle& style, FaderScale* scale);
        ~FaderFlat() override;

    protected:
        void drawThumb (juce::Graphics& g, juce::Rectangle<int> thumb) override;
        void drawTrack (juce::Graphics& g) override;
        void drawScale (juce::Graphics& g) override;
        void drawBackground (juce::Graphics& g) override;

    private:
        SkinColourReference gradient1 { "FlatDesign__Fader_Gradient_1" };
        SkinColourReference gradient2 { "FlatDesign__Fader_Gradient_2" };
        SkinColourReference gradient3 { "FlatDesign__Fader_Gradient_3" };
        SkinColourReference outline { "FlatDesign__Fader_Outline" };
        SkinColourReference spike { "FlatDesign__Fader_Spike" };
        SkinColourReference marker { "FlatDesign__Fader_Marker" };
        SkinColourReference ripple { "FlatDesign__Fader_Ripple" };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaderFlat)
    };
}
