/*
 * Checks how ComponentContainer places its content and paints its frame, by building containers
 * through one helper and reading back content bounds or rendered pixels. The table test covers
 * aspect fitting, border margins and caption space. The ownership test covers owned, borrowed,
 * deleted and absent content. Two rendering tests sample single pixels of the bevelled style and
 * of a caption band, and the last one writes every frame style in three colours to a PNG sheet for
 * inspection by eye.
 */
#include "gui/ComponentContainer.h"
#include "gui/RenderHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Default colour for every container built by makeContainer; the bevel test compares rendered
    // pixels against it directly.
    const juce::Colour grey (0xff808080);

    // Fixes every other constructor argument to a constant, so table cases differ only in the
    // values passed here; owns defaults to false so stack-allocated content is never handed over
    // for deletion.
    std::unique_ptr<ZvLib::ComponentContainer> makeContainer (juce::Component* content, bool keepAspect,
                                                              int outer, int inner, double aspect,
                                                              float captionHeight, int style = 0,
                                                              const juce::String& caption = {},
                                                              juce::Colour colour = grey,
                                                              bool owns = false)
    {
        return std::make_unique<ZvLib::ComponentContainer> (owns, content, keepAspect,
                                                            juce::BorderSize<int> (outer), juce::BorderSize<int> (inner),
                                                            aspect, 10.0f, captionHeight, style,
                                                            ZvLib::SkinColourReference ("__unregistered_test_colour__", colour),
                                                            caption, juce::Justification::centred);
    }
}

TEST (ComponentContainer, ContentBoundsTable)
{
    // keep and aspect select aspect fitting, outer and inner are uniform border widths, caption is
    // the caption height, w by h is the container size and expected is the content bounds it
    // should produce.
    struct Case { bool keep; double aspect; int outer, inner; float caption; int w, h; juce::Rectangle<int> expected; };
    // Case 2 trace: the 400 x 100 box fits 200 x 100 at x 100, and the outer 10 plus inner 5
    // margins shrink that to (115, 15, 170, 70). Case 6: width 99 gives height 99 / 1.5 = 66,
    // centred at y (100 - 66) / 2 = 17 after truncation.
    const Case cases[] = {
        { true, 2.0, 0, 0, 0.0f, 400, 100, { 100, 0, 200, 100 } },   // 200 x 100 centred horizontally
        { true, 2.0, 10, 5, 0.0f, 400, 100, { 115, 15, 170, 70 } },  // margins taken from the fitted box
        { true, 2.0, 0, 0, 0.0f, 100, 100, { 0, 25, 100, 50 } },     // narrower: full width, centred vertically
        { true, 0.0, 0, 0, 0.0f, 300, 100, { 100, 0, 100, 100 } },   // ratio 0 becomes 1
        { true, 2.0, 0, 0, 30.0f, 400, 100, { 100, 0, 200, 100 } },  // no caption space with an aspect ratio
        { true, 1.5, 0, 0, 0.0f, 99, 100, { 0, 17, 99, 66 } },       // integer truncation
        { false, 1.0, 10, 20, 20.0f, 300, 105, { 30, 50, 240, 25 } }, // the input box's editor
        { false, 1.0, 1, 2, 20.9f, 100, 100, { 3, 23, 94, 74 } },    // caption height truncated
    };

    // Case 7 has no aspect fitting: x = 10 + 20 = 30, y = 30 + 20 of caption = 50, width 300 - 60
    // = 240, height 105 - 60 - 20 = 25. Case 8 works the same with margins 1 + 2 = 3 and the
    // caption height 20.9 used as 20.
    for (const auto& c : cases)
    {
        // A fresh content component and container for each case, so no bounds carry over from the
        // previous row.
        juce::Component content;
        auto container = makeContainer (&content, c.keep, c.outer, c.inner, c.aspect, c.caption);
        container->setSize (c.w, c.h);
        // The streamed size and aspect identify which row failed, since the table has no other
        // label.
        EXPECT_EQ (content.getBounds(), c.expected) << c.w << "x" << c.h << " aspect " << c.aspect;
    }

    // Zero height with an aspect ratio takes r = 1 and does not divide by zero.
    juce::Component content;
    auto container = makeContainer (&content, true, 0, 0, 2.0, 0.0f);
    container->setSize (100, 0);
    // Width 100 at ratio 2 gives height 50, and centring that in a height of 0 puts its top at
    // -25.
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, -25, 100, 50));
}

TEST (ComponentContainer, OwnershipAndMissingContent)
{
    // Allocated with new because the container is created as owner and is expected to delete it.
    auto owned = new juce::Component();
    // SafePointer clears itself when the component is deleted, which is how the test sees the
    // deletion without touching freed memory.
    juce::Component::SafePointer<juce::Component> watch (owned);
    auto container = makeContainer (owned, false, 0, 0, 1.0, 0.0f, 2, {}, grey, true);
    EXPECT_EQ (owned->getParentComponent(), container.get());
    EXPECT_TRUE (owned->isVisible());
    container.reset();
    EXPECT_EQ (watch.getComponent(), nullptr);

    juce::Component kept;
    // Not owned: resetting the container must leave this stack component alive and only detach it.
    container = makeContainer (&kept, false, 0, 0, 1.0, 0.0f);
    container.reset();
    EXPECT_EQ (kept.getParentComponent(), nullptr);

    // Content deleted first, and no content at all: layout and painting still work.
    auto early = std::make_unique<juce::Component>();
    // Owned content deleted before its container: later layout and painting must not touch it, and
    // the container's own destructor runs afterwards.
    container = makeContainer (early.get(), false, 0, 0, 1.0, 0.0f, 3, "x", grey, true);
    early.reset();
    container->setSize (50, 50);
    EXPECT_NO_FATAL_FAILURE (ZvTest::renderComponent (*container));
    // Null content with aspect fitting on, painted in style 5.
    container = makeContainer (nullptr, true, 0, 0, 1.0, 0.0f, 5);
    container->setSize (50, 50);
    EXPECT_NO_FATAL_FAILURE (ZvTest::renderComponent (*container));
}

TEST (ComponentContainer, BevelledStyleFramesTheFilledRectangle)
{
    // Style 3 with a 10-pixel inner margin on 100 x 60 and no content, so only the frame and fill
    // are painted.
    auto container = makeContainer (nullptr, false, 0, 10, 1.0, 0.0f, 3);
    container->setSize (100, 60);
    const auto image = ZvTest::renderComponent (*container);

    // R = (12, 12, 76, 36), filled with the colour.
    const int midY = 30;
    // Pixel (50, 30) is well inside the filled rectangle, away from the bevel edges, so it carries
    // the exact fill colour.
    EXPECT_EQ (image.getPixelAt (50, midY).getARGB(), grey.getARGB());
    // Inside R: the raised bevel, light at the left edge, dark at the right edge.
    EXPECT_GT (image.getPixelAt (12, midY).getBrightness(), grey.getBrightness() + 0.05f);
    // Column 87 is the last one inside R, since 12 + 76 - 1 = 87.
    EXPECT_LT (image.getPixelAt (87, midY).getBrightness(), grey.getBrightness() - 0.05f);
    // Outside R: the dark frame, translucent black; beyond it nothing.
    const auto frame = image.getPixelAt (11, midY);
    EXPECT_GT (frame.getAlpha(), 0);
    EXPECT_LT (frame.getBrightness(), 0.1f);
    // Columns 9 and 5 lie in the inner margin outside the frame band at column 11, and must stay
    // fully transparent.
    EXPECT_EQ (image.getPixelAt (9, midY).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (5, midY).getAlpha(), 0);
}

TEST (ComponentContainer, CaptionInContrastColourAndStyleGallery)
{
    // Caption height 20 on a 120 x 40 container, style 0, with a dark colour so its contrast
    // colour is light.
    auto dark = makeContainer (nullptr, false, 0, 0, 1.0, 20.0f, 0, "Caption", juce::Colour (0xff202020));
    dark->setSize (120, 40);
    const auto image = ZvTest::renderComponent (*dark);
    // No background (style 0), white caption text on the dark colour's contrast.
    EXPECT_GT (ZvTest::countPixels (image, { 0, 0, 120, 20 }, [] (juce::Colour c) { return c.getAlpha() > 200 && c.getBrightness() > 0.9f; }), 20);
    // Below the caption band nothing at all may be drawn, because style 0 paints no background.
    EXPECT_EQ (ZvTest::countPixels (image, { 0, 20, 120, 20 }, [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);

    juce::Component sheet;
    // Declared after sheet, so these vectors are destroyed first and their components leave the
    // sheet before it goes.
    std::vector<std::unique_ptr<ZvLib::ComponentContainer>> containers;
    std::vector<std::unique_ptr<juce::Label>> labels;
    const int styles[] = { 2, 3, 4, 5 };
    const juce::Colour colours[] = { juce::Colour (0xffd3d3d3), juce::Colour (0xff5fb2df), juce::Colour (0xff404040) };

    for (int row = 0; row < 3; ++row)
    {
        for (int col = 0; col < 4; ++col)
        {
            labels.push_back (std::make_unique<juce::Label> (juce::String(), "content"));
            // A translucent white background on each label keeps the style's fill partly visible
            // through the content area.
            labels.back()->setColour (juce::Label::backgroundColourId, juce::Colours::white.withAlpha (0.6f));
            containers.push_back (makeContainer (labels.back().get(), false, 6, 8, 1.0, 20.0f, styles[col],
                                                 "Style " + juce::String (styles[col]), colours[row]));
            // A 4 by 3 grid of 160 x 100 cells on a 170 x 110 pitch, columns by style and rows by
            // colour.
            containers.back()->setBounds (10 + col * 170, 10 + row * 110, 160, 100);
            sheet.addAndMakeVisible (*containers.back());
        }
    }

    // 10 + 4 * 170 = 690 wide and 10 + 3 * 110 = 340 high, covering the last cell plus its gap.
    sheet.setSize (10 + 4 * 170, 10 + 3 * 110);
    // Only checks that the PNG file was written; judging the styles is left to a person viewing
    // it.
    EXPECT_TRUE (ZvTest::renderToPng (sheet, "container-frame-styles").existsAsFile());
}
