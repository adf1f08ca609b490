#include "gui/PaintInfoBackground.h"

namespace ZvLib
{
    void paintInfoBackground (juce::Graphics& g, juce::Rectangle<int> area, juce::Drawable& logo,
                              const juce::String& text)
    {
        const int w = area.getWidth(), h = area.getHeight();

        const auto top = juce::Colour (33, 162, 255).brighter (0.4f).withAlpha (0.9f);
        const auto bottom = juce::Colour (33, 0, 255).brighter (0.4f).withAlpha (0.9f);
        g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) h, false));
        g.fillRect (0, 0, w, h);
        g.drawRect (0, 0, w, h, 1);

        logo.drawWithin (g, { 0.125f * (float) w, 0.0f, 0.75f * (float) w, (float) (h / 3) },
                         juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid, 1.0f);

        const int c = h - h / 3 - h / 4;
        g.setColour (juce::Colours::white);
        g.setFont ((float) c / 10.0f);
        g.drawFittedText (text, 0, h / 4, w, c, juce::Justification::centred, 0, 0.0f);
    }
}
