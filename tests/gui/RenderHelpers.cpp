#include "gui/RenderHelpers.h"

#include <cstdlib>

namespace ZvTest
{
    juce::File getRenderFolder()
    {
        auto folder = juce::File (VEQ2_BINARY_DIR).getChildFile ("gallery");
        folder.createDirectory();
        return folder;
    }

    juce::Image renderComponent (juce::Component& component, float scale)
    {
        // A software image, so that pixel reads do not depend on a native back end.
        auto snapshot = component.createComponentSnapshot (component.getLocalBounds(), true, scale);
        return snapshot.convertedToFormat (juce::Image::ARGB);
    }

    juce::File writePng (const juce::Image& image, const juce::String& name)
    {
        auto file = getRenderFolder().getChildFile (name + ".png");
        file.deleteFile();

        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;

        if (! out.openedOk() || ! png.writeImageToStream (image, out))
            return {};

        return file;
    }

    juce::File renderToPng (juce::Component& component, const juce::String& name, float scale)
    {
        return writePng (renderComponent (component, scale), name);
    }

    juce::Image readPng (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return {};

        juce::PNGImageFormat png;
        return png.decodeImage (in);
    }

    int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                     const std::function<bool (juce::Colour)>& predicate)
    {
        area = area.getIntersection (image.getBounds());
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (predicate (image.getPixelAt (x, y)))
                    ++count;

        return count;
    }

    bool anyPixelDiffers (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        return countPixels (image, area, [colour, tolerance] (juce::Colour c)
        {
            return std::abs (c.getRed() - colour.getRed()) > tolerance
                || std::abs (c.getGreen() - colour.getGreen()) > tolerance
                || std::abs (c.getBlue() - colour.getBlue()) > tolerance
                || std::abs (c.getAlpha() - colour.getAlpha()) > tolerance;
        }) > 0;
    }

    juce::Image paintWith (juce::LookAndFeel& lookAndFeel, int width, int height, juce::Colour background,
                           const std::function<void (juce::Graphics&, juce::Component&)>& paint)
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        juce::Component scratch;
        scratch.setSize (width, height);
        scratch.setLookAndFeel (&lookAndFeel);
        {
            juce::Graphics g (image);
            g.fillAll (background);
            paint (g, scratch);
        }
        scratch.setLookAndFeel (nullptr);
        return image;
    }

    //==============================================================================
    namespace
    {
        constexpr int margin = 12;
        constexpr int gap = 14;
        constexpr int captionHeight = 16;
        constexpr int headingHeight = 20;
        constexpr int titleHeight = 26;
    }

    GallerySheet::GallerySheet (const juce::String& t, juce::Colour bg, juce::Colour text)
        : title (t), background (bg), backgroundBottom (bg), textColour (text)
    {
        setOpaque (true);
    }

    void GallerySheet::setBackgroundGradient (juce::Colour top, juce::Colour bottom)
    {
        background = top;
        backgroundBottom = bottom;
    }

    void GallerySheet::addRow (const juce::String& heading)
    {
        rows.push_back ({ heading, {} });
    }

    void GallerySheet::addCell (std::unique_ptr<juce::Component> component, const juce::String& caption,
                                int width, int height)
    {
        if (rows.empty())
            addRow ({});

        addAndMakeVisible (*component);
        rows.back().cells.push_back ({ std::move (component), caption, width, height });
    }

    void GallerySheet::layOut()
    {
        texts.clear();
        texts.push_back ({ { margin, margin, 2000, titleHeight }, title, juce::Font (17.0f, juce::Font::bold) });

        int y = margin + titleHeight;
        int maxRight = 0;

        for (auto& row : rows)
        {
            if (row.heading.isNotEmpty())
            {
                texts.push_back ({ { margin, y, 2000, headingHeight }, row.heading, juce::Font (13.0f, juce::Font::bold) });
                y += headingHeight;
            }

            int x = margin;
            int rowHeight = 0;

            for (auto& cell : row.cells)
            {
                const int cellWidth = juce::jmax (cell.width, 70);
                texts.push_back ({ { x, y, cellWidth, captionHeight }, cell.caption, juce::Font (11.0f) });
                cell.component->setBounds (x, y + captionHeight, cell.width, cell.height);
                x += cellWidth + gap;
                rowHeight = juce::jmax (rowHeight, captionHeight + cell.height);
            }

            maxRight = juce::jmax (maxRight, x);
            y += rowHeight + gap;
        }

        setSize (juce::jmax (maxRight + margin, 320), y + margin);
    }

    void GallerySheet::paint (juce::Graphics& g)
    {
        g.setGradientFill (juce::ColourGradient::vertical (background, 0.0f, backgroundBottom, (float) getHeight()));
        g.fillAll();
        g.setColour (textColour);

        for (const auto& text : texts)
        {
            g.setFont (text.font);
            g.drawText (text.text, text.area, juce::Justification::centredLeft, true);
        }
    }
}
