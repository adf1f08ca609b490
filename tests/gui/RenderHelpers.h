#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// Headless rendering for GUI tests: components are painted into images with
// createComponentSnapshot and written as PNG files below the build folder, where
// scripts/render-gallery.sh finds them. Run under xvfb-run (ctest already does).
namespace ZvTest
{
    /** The folder rendered pictures are written to: <build>/gallery, created on demand. */
    juce::File getRenderFolder();

    /** Paints the component (and its children) into a new ARGB image of its own size. */
    juce::Image renderComponent (juce::Component& component, float scale = 1.0f);

    /** Writes the image as <render folder>/<name>.png and returns the file (invalid on failure). */
    juce::File writePng (const juce::Image& image, const juce::String& name);

    /** Renders the component and writes it as <name>.png. */
    juce::File renderToPng (juce::Component& component, const juce::String& name, float scale = 1.0f);

    /** Reads a PNG back (a null image when it cannot be read). */
    juce::Image readPng (const juce::File& file);

    /** Counts the pixels of the area (clipped to the image) for which the predicate holds. */
    int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                     const std::function<bool (juce::Colour)>& predicate);

    /** Whether any pixel of the area differs from the colour by more than tolerance per channel. */
    bool anyPixelDiffers (const juce::Image& image, juce::Rectangle<int> area,
                          juce::Colour colour, int tolerance = 0);

    /** Paints a single look-and-feel drawing call into a fresh image: a scratch component of the
        given size, with the look-and-feel set, is passed to the callback with a Graphics. */
    juce::Image paintWith (juce::LookAndFeel& lookAndFeel, int width, int height, juce::Colour background,
                           const std::function<void (juce::Graphics&, juce::Component&)>& paint);

    /** A sheet of labelled cells for picture galleries. Cells are laid out in rows; each holds a
        caption above the component. The sheet owns the components added to it. */
    class GallerySheet : public juce::Component
    {
    public:
        GallerySheet (const juce::String& title, juce::Colour background, juce::Colour textColour);

        /** Paints the sheet with a vertical gradient instead of the plain background colour. */
        void setBackgroundGradient (juce::Colour top, juce::Colour bottom);

        /** Starts a new row with a heading. */
        void addRow (const juce::String& heading);

        /** Adds a component of the given size to the current row, with a caption above it. */
        template <typename ComponentType>
        ComponentType& add (std::unique_ptr<ComponentType> component, const juce::String& caption,
                            int width, int height)
        {
            auto& ref = *component;
            addCell (std::move (component), caption, width, height);
            return ref;
        }

        /** Lays the cells out and sets the sheet's size to fit them. */
        void layOut();

        void paint (juce::Graphics& g) override;

    private:
        struct Cell
        {
            std::unique_ptr<juce::Component> component;
            juce::String caption;
            int width, height;
        };

        struct Row
        {
            juce::String heading;
            std::vector<Cell> cells;
        };

        void addCell (std::unique_ptr<juce::Component> component, const juce::String& caption, int width, int height);

        juce::String title;
        juce::Colour background, backgroundBottom, textColour;
        std::vector<Row> rows;
        struct Text
        {
            juce::Rectangle<int> area;
            juce::String text;
            juce::Font font;
        };

        std::vector<Text> texts;
    };
}
