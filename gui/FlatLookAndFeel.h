#pragma once

#include "gui/ZVLookAndFeel.h"
#include "model/SkinColourReference.h"

namespace ZvLib
{
    /** The look-and-feel the product's windows use: the glossy style flattened, without
        outlines, with tabs as connected segments and a rotary knob in skin colours. */
    class FlatLookAndFeel : public ZVLookAndFeel
    {
    public:
        FlatLookAndFeel();
        ~FlatLookAndFeel() override;

        //==============================================================================
        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void drawButtonText (juce::Graphics&, juce::TextButton&,
                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                          bool ticked, bool isEnabled,
                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                           int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

        void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                    float sliderPos, float minSliderPos, float maxSliderPos,
                                    juce::Slider::SliderStyle, juce::Slider&) override;

        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

        void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

        void drawStretchableLayoutResizerBar (juce::Graphics&, int w, int h, bool isVerticalBar,
                                              bool isMouseOver, bool isMouseDragging) override;

        int getTabButtonSpaceAroundImage() override;
        int getTabButtonOverlap (int tabDepth) override;
        void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
        void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;

        //==============================================================================
        /** The box a text button's caption is fitted into (caption one pixel lower while pressed);
            empty when there is no room. */
        static juce::Rectangle<int> getButtonTextArea (int width, int height, float fontHeight,
                                                       bool connectedLeft, bool connectedRight, bool isDown);

        /** The connected-edge flags (juce::Button::ConnectedOnLeft ...) of a tab: connected towards
            its neighbours along the bar. */
        static int getTabConnectedEdges (juce::TabbedButtonBar::Orientation, int tabIndex, int numTabs);

    private:
        SkinColourReference sliderColour { "FlatDesign__Slider" };
        SkinColourReference sliderIndicatorColour { "FlatDesign__Slider_Indicator" };
        SkinColourReference sliderMarkerColour { "FlatDesign__Slider_Marker" };
        juce::SharedResourcePointer<SkinDb::SkinStoreInternal> skinStore;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlatLookAndFeel)
    };
}
