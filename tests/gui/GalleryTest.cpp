#include "gui/ControlGallery.h"
#include "gui/FlatLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    void renderGallery (juce::LookAndFeel& lnf, const juce::String& title, const juce::String& fileName)
    {
        auto sheet = ZvTest::makeControlGallery (title, lnf);
        const auto image = ZvTest::renderComponent (*sheet);
        const auto file = ZvTest::writePng (image, fileName);

        ASSERT_TRUE (file.existsAsFile());
        EXPECT_TRUE (ZvTest::readPng (file).isValid());

        // Every cell drew something over the sheet's background.
        for (auto* child : sheet->getChildren())
        {
            const auto area = child->getBounds();
            int painted = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (image.getPixelAt (x, y) != image.getPixelAt (area.getX() - 2, y))
                        ++painted;

            // The two knobs below the minimum size of the flat look-and-feel may stay empty.
            if (area.getWidth() != 19)
            {
                EXPECT_GT (painted, 0) << child->getComponentID() << " at " << area.toString();
            }
        }

        sheet->setLookAndFeel (nullptr);
        std::cout << "gallery: " << file.getFullPathName() << std::endl;
    }
}

TEST (Gallery, ZVLookAndFeel)
{
    ZvLib::ZVLookAndFeel lnf;
    lnf.addHiddenFileExtension ("prst");
    renderGallery (lnf, "ZVLookAndFeel", "gallery-zv-look-and-feel");
}

TEST (Gallery, FlatLookAndFeel)
{
    ZvLib::FlatLookAndFeel lnf;
    lnf.addHiddenFileExtension ("prst");
    renderGallery (lnf, "FlatLookAndFeel", "gallery-flat-look-and-feel");
}
