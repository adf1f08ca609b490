#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ZvLib
{
    /** The analyser button: a bar-graph icon, recoloured like the SVG buttons. */
    class AnalyzerButton : public juce::Button
    {
    public:
        AnalyzerButton();
        ~AnalyzerButton() override;

        /** Draws the button in its on colours while set; the owner repaints after changing it. */
        bool highlighted = false;

        juce::Colour getCurrentColour() const noexcept { return currentColour; }

    protected:
        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    private:
        std::unique_ptr<juce::Drawable> drawable;
        std::unique_ptr<juce::Drawable> colouredDrawable;
        juce::Colour currentColour { juce::Colours::black };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyzerButton)
    };
}
