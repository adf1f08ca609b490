/*
 * Checks the flat look-and-feel by painting its parts into software images and probing chosen
 * pixels, rows and pixel counts, not by comparing whole pictures. The layout functions for button
 * text areas and tab edges are checked against tables of cases. The drawing functions are painted
 * through helpers on a clear or white background. Tests that attach the look-and-feel to a
 * component detach it again at the end. The knob colour test changes the shared skin store, pumps
 * messages until the drawing follows, then clears the user colours again.
 */
#include "gui/FlatLookAndFeel.h"
#include "gui/ColourHelpers.h"
#include "gui/RenderHelpers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using ZvLib::FlatLookAndFeel;

namespace
{
    // The rotary range runs from -0.75 pi to +0.75 pi, with 0 straight up as the probe below
    // measures it, so a quarter turn around straight down lies outside it.
    constexpr float startAngle = juce::MathConstants<float>::pi * -0.75f;
    constexpr float endAngle = juce::MathConstants<float>::pi * 0.75f;

    // Returns a w by h ARGB image after paint has drawn into it; the true argument clears it
    // first, so every untouched pixel keeps alpha 0.
    juce::Image paintOnClear (int w, int h, const std::function<void (juce::Graphics&)>& paint)
    {
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        paint (g);
        return image;
    }

    // Counts the pixels of area whose colour differs in any way from background, so antialiased
    // edge pixels count too.
    int countDifferent (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
    {
        return ZvTest::countPixels (image, area, [background] (juce::Colour c) { return c != background; });
    }

    /** The first row (from the top) of the area holding a pixel darker than the threshold. */
    int firstDarkRow (const juce::Image& image, juce::Rectangle<int> area, float threshold)
    {
        // Scans rows from the top and pixels from the left within each row, so the first dark
        // pixel found decides; it returns -1 when no pixel is below the threshold.
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < threshold)
                    return y;
        return -1;
    }
}

// Traced for the first case: x 8 and width 64 leave 8 on each side of 80, and y 4 with height 16
// leave 4 above and below 24. A connected left side keeps the right indent at 8 (5 + 67 = 72).
// Width 7 leaves a single pixel of text, and width 6 must give an empty rectangle.
TEST (FlatLookAndFeel, ButtonTextArea)
{
    struct Case { int w, h; float font; bool left, right, down; juce::Rectangle<int> expected; };
    const Case cases[] = {
        { 80, 24, 14.4f, false, false, false, { 8, 4, 64, 16 } },  // indent 2 + 12/2 under 0.6 * font = 9
        { 80, 24, 14.4f, false, false, true,  { 8, 5, 64, 16 } },  // pressed: one pixel lower
        { 80, 24, 14.4f, true,  false, false, { 5, 4, 67, 16 } },  // connected left: 2 + 12/4
        { 80, 24, 14.4f, true,  true,  false, { 5, 4, 70, 16 } },
        { 80, 10, 6.0f,  false, false, false, { 4, 3, 72, 4 } },   // yIndent round (3.0), indent capped by font
        { 80, 40, 16.0f, false, false, false, { 10, 4, 60, 32 } }, // yIndent capped at 4, indent = round (9.6)
        { 7,  24, 14.4f, false, false, false, { 3, 4, 1, 16 } },
        { 6,  24, 14.4f, false, false, false, {} },                // no width left: nothing is drawn
    };

    // The streamed values name the failing case, since the table rows carry no labels.
    for (const auto& c : cases)
        EXPECT_EQ (FlatLookAndFeel::getButtonTextArea (c.w, c.h, c.font, c.left, c.right, c.down), c.expected)
            << c.w << "x" << c.h << " font " << c.font << " L" << c.left << " R" << c.right << " down " << c.down;
}

// Expects each tab to be connected on the sides facing its neighbours: left and right for tabs at
// top or bottom, top and bottom for tabs at left or right. The outer side of the first and last
// tabs stays open, and a lone tab is connected nowhere.
TEST (FlatLookAndFeel, TabConnectedSides)
{
    using TB = juce::TabbedButtonBar;
    using B = juce::Button;

    struct Case { TB::Orientation orientation; int index, count; int edges; };
    const Case cases[] = {
        { TB::TabsAtTop,    0, 3, B::ConnectedOnRight },
        { TB::TabsAtTop,    1, 3, B::ConnectedOnLeft | B::ConnectedOnRight },
        { TB::TabsAtTop,    2, 3, B::ConnectedOnLeft },
        { TB::TabsAtTop,    0, 1, 0 },
        { TB::TabsAtBottom, 0, 2, B::ConnectedOnRight },
        { TB::TabsAtBottom, 1, 2, B::ConnectedOnLeft },
        { TB::TabsAtLeft,   0, 3, B::ConnectedOnBottom },
        { TB::TabsAtLeft,   1, 3, B::ConnectedOnTop | B::ConnectedOnBottom },
        { TB::TabsAtRight,  2, 3, B::ConnectedOnTop },
        { TB::TabsAtRight,  0, 1, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FlatLookAndFeel::getTabConnectedEdges (c.orientation, c.index, c.count), c.edges)
            << (int) c.orientation << " " << c.index << "/" << c.count;

    // Tabs must neither overlap nor leave space around an image.
    FlatLookAndFeel lnf;
    EXPECT_EQ (lnf.getTabButtonOverlap (30), 0);
    EXPECT_EQ (lnf.getTabButtonSpaceAroundImage(), 0);
}

// A 19 pixel knob must draw nothing at all, while a 20 pixel one must change more than 100 pixels,
// so 20 is the smallest size that is drawn.
TEST (FlatLookAndFeel, RotaryMinimumSizeAndValueArc)
{
    FlatLookAndFeel lnf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    const auto white = juce::Colours::white;

    // Each call paints a fresh size by size knob over white at slider position pos, from 0 to 1,
    // across the rotary range above.
    const auto draw = [&] (int size, float pos)
    {
        return ZvTest::paintWith (lnf, size, size, white, [&] (juce::Graphics& g, juce::Component&)
        {
            lnf.drawRotarySlider (g, 0, 0, size, size, pos, startAngle, endAngle, slider);
        });
    };

    EXPECT_EQ (countDifferent (draw (19, 0.5f), { 0, 0, 19, 19 }, white), 0);
    EXPECT_GT (countDifferent (draw (20, 0.5f), { 0, 0, 20, 20 }, white), 100);

    // A knob of 20 pixels has r = 7: its value ring (r + 3) touches the edges, the corners stay clear.
    const auto twenty = draw (20, 1.0f);
    // (10, 1) lies 9 above the centre (10, 10), inside a ring that reaches 10. The corner squares
    // lie further out: (2, 2) is about 11.3 from the centre, so they stay white.
    EXPECT_NE (twenty.getPixelAt (10, 1), white);
    EXPECT_EQ (countDifferent (twenty, { 0, 0, 3, 3 }, white), 0);
    EXPECT_EQ (countDifferent (twenty, { 17, 0, 3, 3 }, white), 0);

    // Value ring of a 60 px knob (r = 27), probed half-way through the ring at several angles.
    const float r = 27.0f, ring = r + 1.5f;
    // Maps an angle to a pixel on a circle of radius ring around (30, 30). Angle 0 is straight up
    // and positive angles turn clockwise, since x grows with sin and y shrinks with cos. For
    // example, angle 1.0 gives (30 + 28.5 × 0.841, 30 − 28.5 × 0.540) ≈ (54, 15).
    const auto probe = [&] (const juce::Image& image, float angle)
    {
        return image.getPixelAt (juce::roundToInt (30.0f + ring * std::sin (angle)),
                                 juce::roundToInt (30.0f - ring * std::cos (angle)));
    };

    const auto empty = draw (60, 0.0f);
    const auto full = draw (60, 1.0f);
    const auto half = draw (60, 0.5f);

    // Every probe angle lies inside the ±2.356 range. At position 0.5 the value sits at angle 0,
    // half-way through the range, so only negative angles must show the indicator. The -0.05
    // margin means the probe exactly at 0 is expected to be unfilled.
    for (float angle : { -2.0f, -1.0f, 0.0f, 1.0f, 2.0f })
    {
        EXPECT_EQ (probe (empty, angle), white) << angle;
        EXPECT_LT (probe (full, angle).getBrightness(), 0.7f) << angle; // indicator 0x7f000000 over white
        EXPECT_EQ (probe (half, angle).getBrightness() < 0.7f, angle < -0.05f) << angle;
    }

    // Outside the rotary range (straight down) the ring stays empty even at 1.
    EXPECT_EQ (probe (full, juce::MathConstants<float>::pi), white);
}

// Draws the tick box on a clear 28 by 28 image for each of the four combinations of enabled and
// ticked.
TEST (FlatLookAndFeel, TickBoxEnabledAndDisabled)
{
    FlatLookAndFeel lnf;
    juce::ToggleButton toggle;
    toggle.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffd4d4d4));

    struct Case { bool enabled, ticked; int boxAlpha; juce::uint32 tick; };
    const Case cases[] = {
        { true,  true,  255, 0xff000000 },
        { false, true,  128, 0xff808080 },
        { true,  false, 255, 0 },
        { false, false, 128, 0 },
    };

    for (const auto& c : cases)
    {
        const auto image = paintOnClear (28, 28, [&] (juce::Graphics& g)
        {
            lnf.drawTickBox (g, toggle, 0, 0, 28, 28, c.ticked, c.enabled, false, false);
        });

        // Box (0, 2, 24, 24): half opacity when disabled; probed away from the tick.
        EXPECT_NEAR (image.getPixelAt (20, 22).getAlpha(), c.boxAlpha, 2) << c.enabled << c.ticked;
        EXPECT_EQ (image.getPixelAt (26, 14).getAlpha(), 0); // right of the box: w - 4

        // The tick's middle point (3, 5.5) scaled by 24 / 7.5 and moved down by 2.
        const auto tick = image.getPixelAt (10, 19);
        // Unticked, the point must be bright: the box face covers it and no dark tick does.
        if (c.ticked)
            EXPECT_EQ (tick.getARGB(), c.tick) << c.enabled;
        else
            EXPECT_GT (tick.getBrightness(), 0.5f);
    }
}

// Paints only the thumb, at value 100 in the range 40 to 160, for each slider style. It expects a
// round thumb at the value for single- and three-value styles, bars for two- and three-value
// horizontal styles, and pointers for two- and three-value vertical ones. LinearBar and Rotary
// must draw none of these.
TEST (FlatLookAndFeel, LinearThumbsByStyle)
{
    FlatLookAndFeel lnf;
    const auto white = juce::Colours::white;

    using S = juce::Slider;
    struct Case { S::SliderStyle style; bool sphere, bars, pointers; };
    const Case cases[] = {
        { S::LinearHorizontal,     true,  false, false },
        { S::TwoValueHorizontal,   false, true,  false },
        { S::ThreeValueHorizontal, true,  true,  false },
        { S::LinearVertical,       true,  false, false },
        { S::TwoValueVertical,     false, false, true  },
        { S::ThreeValueVertical,   true,  false, true  },
        { S::LinearBar,            false, false, false },
        { S::Rotary,               false, false, false },
    };

    for (const auto& c : cases)
    {
        juce::Slider slider (c.style, S::NoTextBox);
        slider.setColour (S::thumbColourId, juce::Colour (0xff4060c0));
        // Only the three linear vertical styles swap the axes; every other style, LinearBar and
        // Rotary included, is painted horizontally.
        const bool vertical = c.style == S::LinearVertical || c.style == S::TwoValueVertical || c.style == S::ThreeValueVertical;
        const int w = vertical ? 40 : 200, h = vertical ? 200 : 40;
        slider.setSize (w, h); // thumb radius 7 + 2

        // Value at 100, range 40 .. 160 along the slider.
        const auto image = ZvTest::paintWith (lnf, w, h, white, [&] (juce::Graphics& g, juce::Component&)
        {
            lnf.drawLinearSliderThumb (g, 0, 0, w, h, 100, 40, 160, c.style, slider);
        });

        // Takes a position along and across the slider, so one set of probes serves both
        // orientations.
        const auto at = [&] (int along, int across) { return vertical ? image.getPixelAt (across, along) : image.getPixelAt (along, across); };
        SCOPED_TRACE ((int) c.style);

        // Probes the middle of the cross axis (20) at the value's position (100).
        EXPECT_EQ (at (100, 20) != white, c.sphere);

        if (! vertical)
        {
            // 7-pixel bars left of the minimum and right of the maximum, full height.
            EXPECT_EQ (at (36, 20) != white, c.bars);
            // The bars span 33 to 40 and 160 to 167, so the probes at 36 and 163 fall inside them,
            // and those at 30 and 170 fall outside.
            EXPECT_EQ (at (163, 2) != white, c.bars);
            EXPECT_EQ (at (30, 20), white);
            EXPECT_EQ (at (170, 20), white);
        }
        else
        {
            // The bands 25 to 45 and 150 to 170 surround the minimum (40) and the maximum (160);
            // more than 20 changed pixels in a band counts as a pointer there.
            EXPECT_EQ (countDifferent (image, { 0, 25, w, 20 }, white) > 20, c.pointers);
            EXPECT_EQ (countDifferent (image, { 0, 150, w, 20 }, white) > 20, c.pointers);
        }
    }
}

// Renders a text button through a parent that carries the look-and-feel, comparing its normal and
// down states and then its disabled look.
TEST (FlatLookAndFeel, PressedButtonHasNoShadowAndLowerCaption)
{
    FlatLookAndFeel lnf;
    const auto colour = juce::Colour (0xffd4d4d4);
    // The expected shadow is the button colour shifted by -0.7 in Lab lightness.
    const auto shadow = ZvLib::shiftLightness (ZvLib::LabColour (colour), -0.7f);

    juce::Component parent;
    parent.setLookAndFeel (&lnf);
    juce::TextButton button ("Tg");
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 80, 24);
    parent.setSize (80, 24);
    button.setColour (juce::TextButton::buttonColourId, colour);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::black);

    // Sets the state and renders the button on its own, so each image shows exactly one state.
    const auto render = [&] (juce::Button::ButtonState state)
    {
        button.setState (state);
        return ZvTest::renderComponent (button);
    };

    const auto up = render (juce::Button::buttonNormal);
    const auto down = render (juce::Button::buttonDown);

    // Row 23 is the bottom row of the 24 pixel button. Pressed, that row must be more than 10 Lab
    // lightness units lighter than the shadow.
    EXPECT_EQ (up.getPixelAt (40, 23).getARGB(), shadow.getARGB());
    EXPECT_GT (ZvLib::LabColour (down.getPixelAt (40, 23)).L, ZvLib::LabColour (shadow).L + 10);
    EXPECT_EQ (up.getPixelAt (0, 12).getAlpha(), 0);  // no outline: the left column stays clear
    EXPECT_EQ (up.getPixelAt (79, 12).getAlpha(), 0);

    // This area holds the "Tg" caption; "dark" here means brightness below 0.25.
    const juce::Rectangle<int> caption (20, 2, 40, 20);
    const int upRow = firstDarkRow (up, caption, 0.25f);
    ASSERT_GE (upRow, 0);
    EXPECT_EQ (firstDarkRow (down, caption, 0.25f), upRow + 1);

    // Disabled: shadow, rim and face each at half opacity, 1 - 0.5^3 of cover in the middle.
    button.setEnabled (false);
    const auto disabled = render (juce::Button::buttonNormal);
    // 1 − 0.5³ = 0.875, and 0.875 × 255 ≈ 223, hence alpha 224 within 2.
    EXPECT_NEAR (disabled.getPixelAt (10, 12).getAlpha(), 224, 2);

    // Leaves no component pointing at lnf when the locals are destroyed.
    parent.setLookAndFeel (nullptr);
}

// Both text colours are pure red so the captions can be found by colour alone, whatever the tab
// faces look like.
TEST (FlatLookAndFeel, FrontTabIsPressedWithLowerCaption)
{
    FlatLookAndFeel lnf;
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.setLookAndFeel (&lnf);
    bar.setSize (180, 28);
    bar.addTab ("Aa", juce::Colour (0xffd9d9d9), -1);
    bar.addTab ("Aa", juce::Colour (0xffd9d9d9), -1);
    bar.setCurrentTabIndex (0, false);
    bar.setColour (juce::TabbedButtonBar::frontTextColourId, juce::Colour (0xffff0000));
    bar.setColour (juce::TabbedButtonBar::tabTextColourId, juce::Colour (0xffff0000));

    const auto image = ZvTest::renderComponent (bar);
    auto* front = bar.getTabButton (0);
    auto* back = bar.getTabButton (1);
    ASSERT_EQ (front->getY(), back->getY());

    // Both tabs are flat (no shadow row), joined at the seam: square corners there.
    const int seam = back->getX();
    // Full alpha one row into the seam column shows a filled, square corner there. The front tab's
    // outer corner pixel must be more than half transparent, which means it is rounded.
    EXPECT_EQ (image.getPixelAt (seam, front->getY() + 1).getAlpha(), 255);
    EXPECT_LT (image.getPixelAt (front->getX() + 1, front->getY() + 1).getAlpha(), 128);

    // The front tab is drawn pressed: its middle is darker than the back tab's.
    const auto frontMiddle = image.getPixelAt (front->getX() + 3, front->getBounds().getCentreY());
    const auto backMiddle = image.getPixelAt (back->getX() + 3, back->getBounds().getCentreY());
    EXPECT_LT (frontMiddle.getBrightness(), backMiddle.getBrightness() - 0.05f);

    // Captions in the bar's text colour, without the alpha factor; the front one a pixel lower.
    const auto firstRedRow = [&image] (juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (ZvTest::countPixels (image, { area.getX(), y, area.getWidth(), 1 },
                                     [] (juce::Colour c) { return c.getRed() > 180 && c.getGreen() < 90; }) > 0)
                return y;
        return -1;
    };

    const int backRow = firstRedRow (back->getBounds());
    ASSERT_GE (backRow, 0);
    EXPECT_EQ (firstRedRow (front->getBounds()), backRow + 1);
    // At least one pixel of the back tab must be exactly opaque red, so the caption colour is
    // drawn without being scaled by alpha.
    EXPECT_EQ (ZvTest::countPixels (image, back->getBounds(), [] (juce::Colour c) { return c == juce::Colour (0xffff0000); }) > 0, true);

    bar.setLookAndFeel (nullptr);
}

// Paints a knob at full value and checks that its body and ring colours follow the shared skin
// store: white by default, the store's colours once set, and white again after they are cleared.
TEST (FlatLookAndFeel, KnobColoursComeFromTheSkin)
{
    // All SharedResourcePointers of one type share a single instance while any of them lives, so
    // this is the store the look-and-feel reads.
    juce::SharedResourcePointer<ZvLib::SkinDb::SkinStoreInternal> store;
    FlatLookAndFeel lnf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);

    const auto draw = [&]
    {
        return ZvTest::paintWith (lnf, 60, 60, juce::Colours::white, [&] (juce::Graphics& g, juce::Component&)
        {
            lnf.drawRotarySlider (g, 0, 0, 60, 60, 1.0f, startAngle, endAngle, slider);
        });
    };

    // The built-in default: a white body.
    EXPECT_GT (draw().getPixelAt (30, 40).getBrightness(), 0.9f);

    store->setColour ("FlatDesign__Slider", juce::Colour (0xff2040a0));
    store->setColour ("FlatDesign__Slider_Indicator", juce::Colour (0xffff0000));

    // The references follow the store's change message.
    juce::Image image;
    // Redraws on each pass until the body darkens or the 2000 limit runs out, keeping the passing
    // image for the checks below.
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { image = draw(); return image.getPixelAt (30, 40).getBrightness() < 0.9f; }, 2000));
    const auto body = image.getPixelAt (30, 40);
    EXPECT_GT (body.getBlue(), body.getRed() + 40);
    // 30 − 28 = 2: two rows from the top, straight above the centre.
    const auto ring = image.getPixelAt (30, 30 - 28); // value ring at the top
    EXPECT_GT (ring.getRed(), 200);
    EXPECT_LT (ring.getGreen(), 60);

    // Clearing hasUserColour on both entries and then calling changed() must bring back the white
    // body, which the last wait expects.
    for (auto id : { "FlatDesign__Slider", "FlatDesign__Slider_Indicator" })
        store->findOrCreate (id).hasUserColour = false;
    store->changed();
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return draw().getPixelAt (30, 40).getBrightness() > 0.9f; }, 2000));
}
