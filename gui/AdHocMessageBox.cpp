#include "gui/AdHocMessageBox.h"

namespace ZvLib
{
    AdHocMessageBox::AdHocMessageBox() = default;

    AdHocMessageBox::~AdHocMessageBox()
    {
        animator.cancelAllAnimations (false);
    }

    void AdHocMessageBox::setText (const juce::String& newText)
    {
        text = newText;
        repaint();
    }

    juce::Rectangle<int> AdHocMessageBox::getTextArea() const
    {
        return { 20, 20, juce::jmax (getWidth() - 40, 0), juce::jmax (getHeight() - 40, 0) };
    }

    void AdHocMessageBox::mouseDown (const juce::MouseEvent&)
    {
        animator.fadeOut (this, fadeMs);
    }

    void AdHocMessageBox::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::white.withAlpha (0.9f));
        g.drawRect (getLocalBounds(), 1);

        juce::AttributedString attributed (text);
        attributed.setJustification (juce::Justification::centred);
        attributed.setLineSpacing (15.0f);
        attributed.draw (g, getTextArea().toFloat());
    }
}
