#pragma once

#include "model/SkinColourReference.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /**
        One vertical level meter: the decaying peak as a bar (green, yellow above -12 dB, red
        above 0 dB), a line at the peak hold, optionally a mark at the RMS level and a red band
        while the hold is above full scale. Levels are kept as height fractions of the decibel
        range: 0 is the bottom edge, 1 the top edge.
    */
    class VuMeterComponent : public juce::Component
    {
    public:
        VuMeterComponent (const juce::String& name, bool solidBackground, bool clipIndicator,
                          bool zeroCentred, float minDb, float maxDb);
        ~VuMeterComponent() override;

        void paint (juce::Graphics& g) override;

        /** The height fraction of a decibel value. */
        double getHeightFraction (double decibels) const noexcept;

        /** Pixels of a meter height covered by a height fraction, within 0 .. height (a fraction
            that is not a number covers nothing). */
        static int fractionToPixels (float fraction, int height, bool rounded) noexcept;

        juce::String name;
        bool solidBackground;
        bool clipIndicator;
        bool zeroCentred;
        float minDb, maxDb;
        float range;
        float zeroPos;
        float minus12Pos;
        float peakGain = 0.0f, holdGain = 0.0f;
        float peakPos = 0.0f, holdPos = 0.0f, rmsPos = 0.0f;
        bool clip = false;
        bool sineWeighted = false;

        SkinColourReference backgroundColour { "FlatDesign_Level_Meter_Background" };
        SkinColourReference greenColour { "FlatDesign_Level_Meter_Green" };
        SkinColourReference yellowColour { "FlatDesign_Level_Meter_Yellow" };
        SkinColourReference redColour { "FlatDesign_Level_Meter_Red" };
        SkinColourReference outlineColour { "FlatDesign_Level_Meter_Outline" };

    private:
        void paintBar (juce::Graphics& g, int w, int h) const;
        void paintHold (juce::Graphics& g, int w, int h) const;
        void paintRms (juce::Graphics& g, int w, int h) const;
        static void paintInnerShadow (juce::Graphics& g, int w, int h);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeterComponent)
    };
}
