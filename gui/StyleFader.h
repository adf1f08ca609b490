#pragma once

#include "gui/Fader.h"

namespace ZvLib
{
    /** A fader with a pictured thumb in a bevelled groove. */
    class StyleFader : public Fader
    {
    public:
        static constexpr int thumbImageWidth = 40;
        static constexpr int thumbImageHeight = 53;

        StyleFader (const FaderStyle& style, FaderScale* scale);
        ~StyleFader() override;

        /** The thumb picture for a style's thumbImage (2, 4 or any other value), drawn once and
            kept in the image cache. */
        static juce::Image getThumbImage (int which);

    protected:
        void drawThumb (juce::Graphics& g, juce::Rectangle<int> thumb) override;
        void drawTrack (juce::Graphics& g) override;
        void drawBackground (juce::Graphics& g) override;

    private:
        juce::Image thumbPicture;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleFader)
    };
}
