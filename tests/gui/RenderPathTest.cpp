#include "gui/RenderHelpers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    struct Probe : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff204060));
            g.setColour (juce::Colour (0xffff8000));
            g.fillRect (10, 10, 20, 10);
            g.setColour (juce::Colours::white);
            g.setFont (16.0f);
            g.drawText ("Headless", 0, 30, getWidth(), 30, juce::Justification::centred);
        }
    };
}

TEST (RenderPath, SnapshotWrittenAsPngAndReadBack)
{
    Probe probe;
    probe.setSize (120, 64);

    const auto image = ZvTest::renderComponent (probe);
    ASSERT_EQ (image.getWidth(), 120);
    ASSERT_EQ (image.getHeight(), 64);
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xff204060u);
    EXPECT_EQ (image.getPixelAt (15, 15).getARGB(), 0xffff8000u);

    // Text is drawn: a font was found without any desktop session.
    EXPECT_GT (ZvTest::countPixels (image, { 0, 30, 120, 30 },
                                    [] (juce::Colour c) { return c.getRed() > 200 && c.getBlue() > 200; }), 40);

    const auto file = ZvTest::writePng (image, "render-path-probe");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.isAChildOf (juce::File (VEQ2_BINARY_DIR)));

    const auto back = ZvTest::readPng (file);
    ASSERT_TRUE (back.isValid());
    EXPECT_FALSE (ZvTest::anyPixelDiffers (back, { 10, 10, 20, 10 }, juce::Colour (0xffff8000)));
    for (int y = 0; y < 64; y += 7)
        for (int x = 0; x < 120; x += 3)
            ASSERT_EQ (back.getPixelAt (x, y), image.getPixelAt (x, y)) << x << "," << y;
}

TEST (RenderPath, RunsInTemporaryHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (home, ZvTest::getTemporaryHome());
    EXPECT_TRUE (home.getFullPathName().startsWith ("/tmp/"));
}

TEST (RenderPath, GallerySheetLaysOutCellsInRows)
{
    ZvTest::GallerySheet sheet ("Sheet", juce::Colours::black, juce::Colours::white);
    sheet.addRow ("First");
    auto& a = sheet.add (std::make_unique<juce::Component>(), "a", 100, 40);
    auto& b = sheet.add (std::make_unique<juce::Component>(), "b", 50, 80);
    sheet.addRow ("Second");
    auto& c = sheet.add (std::make_unique<juce::Component>(), "c", 30, 30);
    sheet.layOut();

    EXPECT_EQ (a.getY(), b.getY());
    EXPECT_GT (b.getX(), a.getRight());
    EXPECT_GT (c.getY(), b.getBottom());
    EXPECT_TRUE (sheet.getLocalBounds().contains (b.getBounds()));
    EXPECT_TRUE (sheet.getLocalBounds().contains (c.getBounds()));
}
