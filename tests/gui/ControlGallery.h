#pragma once

#include "gui/RenderHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ZvTest
{
    /** The colours of the product's built-in skin that plain framework controls are given in
        the galleries (the look-and-feels read the rest from the skin store themselves). */
    namespace ProductSkin
    {
        const juce::Colour surfaceTop (0xff000000);       // FlatDesign__Surface_Gradient_1
        const juce::Colour surfaceBottom (0xff88b3ed);    // FlatDesign__Surface_Gradient_2
        const juce::Colour surfaceText (0xffffffff);      // FlatDesign__Surface_Text
        const juce::Colour button (0xffd4d4d4);           // FlatDesign__Surface_Button_1
        const juce::Colour buttonText (0xff000000);       // FlatDesign__Surface_Button_1_Text
        const juce::Colour buttonActive (0xffffffff);     // FlatDesign__Surface_Button_1_Active
        const juce::Colour tab (0xffd9d9d9);              // FlatDesign__Surface_Button_3
        const juce::Colour comboBackground (0xffd3d3d3);  // FlatDesign_Combo_Box_Background
        const juce::Colour comboButton (0xffadd8e6);      // FlatDesign_Combo_Box_Button
        const juce::Colour comboText (0xff000000);        // FlatDesign_Combo_Box_Text
        const juce::Colour thumb (0xffbfbfbf);            // FlatDesign__Surface_Button_2

        /** Sets the skin's colours on a control and all its children. */
        void apply (juce::Component& component);
    }

    /** A component that paints through a callback; for drawing calls that need a state a live
        control cannot be put in headlessly (pressed, hovered, dragged). */
    class Painter : public juce::Component
    {
    public:
        using Callback = std::function<void (juce::Graphics&, Painter&)>;
        explicit Painter (Callback callback) : paintCallback (std::move (callback)) {}
        void paint (juce::Graphics& g) override { paintCallback (g, *this); }

    private:
        Callback paintCallback;
    };

    /** A sheet with every control a look-and-feel of this product draws, in all its states, in
        the product's skin colours. The look-and-feel is set on the sheet (and so on every
        control on it) and must outlive it. */
    std::unique_ptr<GallerySheet> makeControlGallery (const juce::String& title, juce::LookAndFeel& lookAndFeel);
}
