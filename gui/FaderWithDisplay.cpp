#include "gui/FaderWithDisplay.h"

namespace ZvLib
{
    FaderWithDisplay::FaderWithDisplay (const FaderStyle& s, FaderScale* scaleToOwn) : Fader (s, scaleToOwn) {}
    FaderWithDisplay::~FaderWithDisplay() = default;

    void FaderWithDisplay::drawThumb (juce::Graphics& g, juce::Rectangle<int> thumb)
    {
        const auto r = thumb.toFloat();
        g.setColour (juce::Colours::red);
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (juce::Colours::white);
        g.fillRoundedRectangle (r.reduced (2.0f), 2.0f);

        g.setColour (juce::Colours::black);
        g.setFont (juce::Font (12.0f));
        g.drawText (getScale().getValueText (getProportion(), true), thumb.reduced (4),
                    juce::Justification::centred, true);
    }

    void FaderWithDisplay::drawBackground (juce::Graphics&) {}
}
