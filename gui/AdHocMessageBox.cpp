#include "gui/AdHocMessageBox.h"

namespace ZvLib
{
    AdHocMessageBox::~AdHocMessageBox()
    {
        animator.cancelAllAnimations (false);
    }

    void AdHocMessageBox::mouseDown (const juce::MouseEvent&)
    {
        animator.fadeOut (this, 500);
    }

    void AdHocMessageBox::paint (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight();

        g.fillAll (juce::Colours::white.withAlpha (0.9f));
        g.drawRect (0, 0, w, h, 1);

        juce::AttributedString attributed;
        attributed.setJustification (juce::Justification::centred);
        attributed.setLineSpacing (15.0f);
        attributed.append (text);
        attributed.draw (g, juce::Rectangle<int> (20, 20, juce::jmax (0, w - 40), juce::jmax (0, h - 40)).toFloat());
    }
}
