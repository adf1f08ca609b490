#pragma once

#include "model/SkinStoreInternal.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** The in-house glossy look-and-feel: every shade of a widget is a CIELab lightness shift of
        one base colour. Used through FlatLookAndFeel; its static painters are shared with the
        component containers. */
    class ZVLookAndFeel : public juce::LookAndFeel_V2
    {
    public:
        ZVLookAndFeel();
        ~ZVLookAndFeel() override;

        //==============================================================================
        void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                            bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                            bool isMouseOver, bool isMouseDown) override;

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        void drawFileBrowserRow (juce::Graphics&, int width, int height,
                                 const juce::File& file, const juce::String& filename, juce::Image* icon,
                                 const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                                 bool isDirectory, bool isItemSelected, int itemIndex,
                                 juce::DirectoryContentsDisplayComponent&) override;

        void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;

        void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                    juce::MenuBarComponent&) override;

        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                           int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

        void drawStretchableLayoutResizerBar (juce::Graphics&, int w, int h, bool isVerticalBar,
                                              bool isMouseOver, bool isMouseDragging) override;

        int getTabButtonOverlap (int tabDepth) override;
        void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
        void drawTabButtonText (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
        void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;

        //==============================================================================
        /** File-browser rows show names without this extension (given without the dot). */
        void addHiddenFileExtension (const juce::String& extension);

        /** The name as a file-browser row shows it: cut before the last ".ext" of the first
            registered extension it ends with (case-insensitive). */
        juce::String getNameWithoutHiddenExtension (const juce::String& fileName) const;

        //==============================================================================
        /** Appends a closed rectangle to the path, rounding only the flagged corners. A negative
            corner size stands for half the smaller side. */
        static void addRoundedRectangle (juce::Path& path, bool roundTopLeft, bool roundTopRight,
                                         bool roundBottomLeft, bool roundBottomRight,
                                         float x, float y, float w, float h, float cornerSize);

        /** The face colour for a widget state: saturation up with focus, down without; then a
            contrasting overlay when pressed (0.2) or hovered (0.1). */
        static juce::Colour getStateColour (juce::Colour colour, bool hasFocus, bool isMouseOver, bool isDown);

        /** The glossy button face. Connected sides have square corners. */
        static void drawGlossyBackground (juce::Graphics&, juce::Colour colour, bool outlined,
                                          bool connectedLeft, bool connectedRight, bool connectedTop,
                                          float x, float y, float w, float h, float cornerSize,
                                          bool connectedBottom = false, bool isDown = false);

        /** Turns and moves a tab's text from the origin into its area: upright across the top and
            bottom, turned a quarter towards the bar on the sides. */
        static juce::AffineTransform placeTabText (juce::AffineTransform t, juce::TabbedButtonBar::Orientation,
                                                   juce::Rectangle<float> area);

        /** A combo box's button face: saturation by focus, contrast when pressed, faded when disabled. */
        static juce::Colour getComboBoxButtonColour (juce::ComboBox&, bool isButtonDown);

        /** A combo box's down arrow inside its button, drawn only while the box is enabled. */
        static void drawComboBoxArrow (juce::Graphics&, juce::ComboBox&, int buttonX, int buttonY, int buttonW, int buttonH);

        /** The glossy face of tabs and panels. */
        static void drawGlossyPanel (juce::Graphics&, juce::Colour colour, bool outlined,
                                     bool connectedLeft, bool connectedRight, bool connectedTop,
                                     float x, float y, float w, float h, float cornerSize,
                                     float faceGradientHeight, bool connectedBottom = false,
                                     bool fullFaceGradient = false, bool keepRimBright = false);

        /** A flat panel with a soft gradient from a lighter shade down to the colour. */
        static void drawSoftPanel (juce::Graphics&, juce::Colour colour,
                                   bool connectedLeft, bool connectedRight, bool connectedTop, bool connectedBottom,
                                   float x, float y, float w, float h, float minimumSize, float cornerSize,
                                   float faceGradientHeight, bool fullGradient);

        //==============================================================================
        /** The shades of a glossy background derived from one colour. */
        struct GlossyShades
        {
            float step; // 0.1 for white and light greys, else 0.15
            juce::Colour rimTop, rimMiddle, rimNearBottom, rimBottom;
            juce::Colour faceTop, faceMiddle, faceBottom;
            juce::Colour outline, shadow;
        };

        static GlossyShades getGlossyShades (juce::Colour colour, bool isDown);

        /** The vertical rim gradient of a glossy background from y to y + h. */
        static juce::ColourGradient makeGlossyRimGradient (const GlossyShades&, float x, float y, float h, bool isDown);

    private:
        // Keeps the shared skin store alive as long as any look-and-feel exists.
        juce::SharedResourcePointer<SkinDb::SkinStoreInternal> skinStore;
        juce::StringArray hiddenFileExtensions;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZVLookAndFeel)
    };
}
