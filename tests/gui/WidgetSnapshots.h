#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Writes pictures of widgets as PNG files under <build>/gallery for inspection.
namespace WidgetSnapshots
{
    inline juce::Image render (juce::Component& c)
    {
        return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
    }

    inline juce::File write (const juce::Image& image, const juce::String& name)
    {
        auto folder = juce::File (VEQ2_BINARY_DIR).getChildFile ("gallery");
        folder.createDirectory();
        auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;

        if (! out.openedOk() || ! png.writeImageToStream (image, out))
            return {};

        return file;
    }

    inline juce::File write (juce::Component& c, const juce::String& name)
    {
        return write (render (c), name);
    }
}
