#include "gui/ZVLookAndFeel.h"
#include "gui/ColourHelpers.h"
#include "gui/RenderHelpers.h"

#include <gtest/gtest.h>

using ZvLib::ZVLookAndFeel;

namespace
{
    bool isNear (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance
            && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
    }

    juce::Image paintOnClear (int w, int h, const std::function<void (juce::Graphics&)>& paint)
    {
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        paint (g);
        return image;
    }
}

TEST (ZVLookAndFeel, RoundedRectangleCornersFollowFlags)
{
    // Probe a point just inside each corner: it is covered only when that corner is square.
    const juce::Point<float> probes[] = { { 0.5f, 0.5f }, { 39.5f, 0.5f }, { 0.5f, 19.5f }, { 39.5f, 19.5f } };

    for (int flags = 0; flags < 16; ++flags)
    {
        const bool round[] = { (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0 };
        juce::Path path;
        ZVLookAndFeel::addRoundedRectangle (path, round[0], round[1], round[2], round[3], 0, 0, 40, 20, 6);

        EXPECT_TRUE (path.contains (20, 10));

        for (int corner = 0; corner < 4; ++corner)
            EXPECT_EQ (path.contains (probes[corner]), ! round[corner]) << "flags " << flags << " corner " << corner;

        // Edges stay straight away from the corners.
        EXPECT_TRUE (path.contains (20, 0.5f));
        EXPECT_TRUE (path.contains (0.5f, 10));
        EXPECT_EQ (path.getBounds(), juce::Rectangle<float> (0, 0, 40, 20));
    }

    // A negative corner size rounds the ends fully (radius = half the smaller side).
    juce::Path pill;
    ZVLookAndFeel::addRoundedRectangle (pill, true, true, true, true, 0, 0, 40, 20, -1);
    EXPECT_TRUE (pill.contains (0.5f, 10));
    EXPECT_FALSE (pill.contains (2, 2));
    EXPECT_FALSE (pill.contains (38, 18));
    EXPECT_TRUE (pill.contains (10, 0.5f));
    EXPECT_FALSE (pill.contains (3, 2)); // would be inside with a radius of 6
}

TEST (ZVLookAndFeel, StateColourTable)
{
    const auto muted = juce::Colour (0xff6080a0);
    const float s = muted.getSaturation();

    EXPECT_NEAR (ZVLookAndFeel::getStateColour (muted, true, false, false).getSaturation(), s * 1.3f, 0.01f);
    EXPECT_NEAR (ZVLookAndFeel::getStateColour (muted, false, false, false).getSaturation(), s * 0.9f, 0.01f);
    EXPECT_EQ (ZVLookAndFeel::getStateColour (juce::Colour (0xffff0000), true, false, false), juce::Colour (0xffff0000));

    // Pressed and hovered overlay black on light colours and white on dark ones.
    struct Case { juce::uint32 colour; bool over, down; juce::uint32 expected; };
    const Case cases[] = {
        { 0xffc8c8c8, false, false, 0xffc8c8c8 },
        { 0xffc8c8c8, true,  false, 0xffb4b4b4 }, // 200 * 0.9
        { 0xffc8c8c8, false, true,  0xffa0a0a0 }, // 200 * 0.8
        { 0xffc8c8c8, true,  true,  0xffa0a0a0 }, // pressed wins
        { 0xff282828, true,  false, 0xff3c3c3c }, // 40 + 0.1 * 215
        { 0xff282828, false, true,  0xff535353 }, // 40 + 0.2 * 215
    };

    for (const auto& c : cases)
        EXPECT_TRUE (isNear (ZVLookAndFeel::getStateColour (juce::Colour (c.colour), false, c.over, c.down), juce::Colour (c.expected), 3))
            << std::hex << c.colour << " over " << c.over << " down " << c.down;
}

TEST (ZVLookAndFeel, GlossyShadeStepAndWhiteHighlights)
{
    struct Case { juce::uint32 colour; float step; };
    const Case cases[] = {
        { 0xffffffff, 0.1f },
        { 0xffd3d3d3, 0.1f },  // brightness 0.82745..., the lightest step boundary
        { 0xffd2d2d2, 0.15f },
        { 0xffd3d3d6, 0.15f }, // not a pure grey
        { 0xff808080, 0.15f },
        { 0xff2c7eba, 0.15f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ZVLookAndFeel::getGlossyShades (juce::Colour (c.colour), false).step, c.step) << std::hex << c.colour;

    const auto white = ZVLookAndFeel::getGlossyShades (juce::Colours::white, false);
    EXPECT_EQ (white.rimTop, juce::Colours::white);
    EXPECT_EQ (white.faceTop, juce::Colours::white);
    EXPECT_LT (white.faceBottom.getBrightness(), 1.0f);

    // The shades are lightness offsets of the base colour (a grey, so that none leaves the gamut).
    const auto mid = ZVLookAndFeel::getGlossyShades (juce::Colour (0xff808080), false);
    const ZvLib::LabColour base (juce::Colour (0xff808080));
    const auto L = [] (juce::Colour c) { return ZvLib::LabColour (c).L; };
    EXPECT_NEAR (L (mid.rimTop), base.L + 30, 0.5f);
    EXPECT_NEAR (L (mid.faceBottom), base.L - 15, 0.5f);
    EXPECT_NEAR (L (mid.outline), base.L - 50, 0.5f);
    EXPECT_NEAR (L (mid.shadow), juce::jmax (0.0f, base.L - 70), 0.5f);

    const auto down = ZVLookAndFeel::getGlossyShades (juce::Colour (0xff808080), true);
    EXPECT_NEAR (L (down.rimTop), base.L - 40, 0.5f);
    EXPECT_NEAR (L (down.faceTop), base.L - 40, 0.5f);
    EXPECT_NEAR (L (down.faceBottom), base.L - 20, 0.5f);
}

TEST (ZVLookAndFeel, RimGradientStops)
{
    const auto shades = ZVLookAndFeel::getGlossyShades (juce::Colour (0xff808080), false);

    struct Case { float h; bool down; std::vector<double> stops; };
    const Case cases[] = {
        { 5.0f,  false, { 0.0, 0.5, 1.0 } },
        { 6.0f,  false, { 0.0, 0.5, 0.5, 1.0 } },    // (6 - 4) / (6 - 2)
        { 22.0f, false, { 0.0, 0.5, 0.9, 1.0 } },    // 18 / 20
        { 22.0f, true,  { 0.0, 0.15, 0.9, 1.0 } },
        { 4.0f,  true,  { 0.0, 0.15, 0.9, 1.0 } },
    };

    for (const auto& c : cases)
    {
        const auto gradient = ZVLookAndFeel::makeGlossyRimGradient (shades, 0, 10, c.h, c.down);
        ASSERT_EQ ((size_t) gradient.getNumColours(), c.stops.size()) << c.h << " " << c.down;

        for (int i = 0; i < gradient.getNumColours(); ++i)
            EXPECT_NEAR (gradient.getColourPosition (i), c.stops[(size_t) i], 1.0e-3) << c.h << " stop " << i;

        EXPECT_EQ (gradient.point1.y, 10.0f);
        EXPECT_EQ (gradient.point2.y, 10.0f + c.h);
    }
}

TEST (ZVLookAndFeel, PressedUnoutlinedBackgroundHasNoShadowAndNoFace)
{
    const auto colour = juce::Colour (0xff2c7eba);
    const ZvLib::LabColour lab (colour);
    const auto shadow = ZvLib::shiftLightness (lab, -0.7f);

    const auto draw = [&] (bool down)
    {
        return paintOnClear (40, 20, [&] (juce::Graphics& g)
        {
            ZVLookAndFeel::drawGlossyBackground (g, colour, false, false, false, false, 0, 0, 40, 20, 3, false, down);
        });
    };

    const auto up = draw (false);
    const auto pressed = draw (true);

    // Released: the bottom row is the drop shadow, the middle is the face (the colour itself).
    EXPECT_TRUE (isNear (up.getPixelAt (20, 19), shadow, 3));
    EXPECT_TRUE (isNear (up.getPixelAt (20, 10), colour, 6));

    // Pressed: the rim reaches the bottom row instead (lighter than the shadow), there is no
    // shadow anywhere, and the middle shows the rim's pressed shade, not a face.
    EXPECT_FALSE (isNear (pressed.getPixelAt (20, 19), shadow, 6));
    EXPECT_GT (ZvLib::LabColour (pressed.getPixelAt (20, 19)).L, ZvLib::LabColour (shadow).L + 10);
    EXPECT_TRUE (isNear (pressed.getPixelAt (20, 10), ZvLib::shiftLightness (lab, -0.1f), 3));
    EXPECT_EQ (pressed.getPixelAt (20, 0).getAlpha(), 0); // rim starts at y + 1
}

TEST (ZVLookAndFeel, ConnectedSidesHaveSquareCorners)
{
    struct Case { bool left, right, top, bottom; bool tl, tr, bl, br; };
    const Case cases[] = {
        { false, false, false, false, false, false, false, false },
        { true,  true,  true,  true,  true,  true,  true,  true  },
        { true,  false, false, false, true,  false, true,  false },
        { false, true,  false, false, false, true,  false, true  },
        { false, false, false, true,  false, false, true,  true  },
    };

    for (const auto& c : cases)
    {
        const auto image = paintOnClear (30, 20, [&] (juce::Graphics& g)
        {
            ZVLookAndFeel::drawGlossyBackground (g, juce::Colour (0xffd4d4d4), true, c.left, c.right, c.top,
                                                 0, 0, 30, 20, 3, c.bottom, false);
        });

        // Outlined: the outline fills the whole rectangle, so a square corner is covered.
        const auto cornerIs = [&image] (int x, int y, bool square)
        {
            const int alpha = image.getPixelAt (x, y).getAlpha();
            return square ? alpha >= 240 : alpha < 128;
        };
        EXPECT_TRUE (cornerIs (0, 0, c.tl));
        EXPECT_TRUE (cornerIs (29, 0, c.tr));
        EXPECT_TRUE (cornerIs (0, 19, c.bl));
        EXPECT_TRUE (cornerIs (29, 19, c.br));
    }
}

TEST (ZVLookAndFeel, SoftPanelNeedsMoreThanMinimumSize)
{
    struct Case { float w, h; bool drawn; };
    const Case cases[] = { { 10, 10, false }, { 11, 10, false }, { 11, 11, true }, { 30, 20, true } };

    for (const auto& c : cases)
    {
        const auto image = paintOnClear (32, 32, [&] (juce::Graphics& g)
        {
            ZVLookAndFeel::drawSoftPanel (g, juce::Colour (0xff2c7eba), false, false, false, false,
                                          0, 0, c.w, c.h, 10, 2, 8, false);
        });
        EXPECT_EQ (image.getPixelAt (5, 5).getAlpha() == 255, c.drawn) << c.w << "x" << c.h;
    }

    // The face gradient eases from the lighter shade at the top to the colour at its height.
    const auto colour = juce::Colour (0xff2c7eba);
    const auto image = paintOnClear (32, 32, [&] (juce::Graphics& g)
    {
        ZVLookAndFeel::drawSoftPanel (g, colour, true, true, true, true, 0, 0, 32, 32, 0, 0, 16, false);
    });
    const auto light = ZvLib::LabColour (colour).withLightnessOffset (0.25f).toColour();
    EXPECT_TRUE (isNear (image.getPixelAt (10, 0), light, 8));
    EXPECT_TRUE (isNear (image.getPixelAt (10, 8), light.interpolatedWith (colour, 0.64645f), 6));
    EXPECT_TRUE (isNear (image.getPixelAt (10, 24), colour, 1));
}

TEST (ZVLookAndFeel, HiddenFileExtensions)
{
    ZVLookAndFeel lnf;
    EXPECT_EQ (lnf.getNameWithoutHiddenExtension ("Foo.ext"), "Foo.ext");

    lnf.addHiddenFileExtension ("ext");
    lnf.addHiddenFileExtension ("ext");

    struct Case { const char* name; const char* shown; };
    const Case cases[] = {
        { "Foo.ext", "Foo" },
        { "Foo.EXT", "Foo" },
        { "Foo.ext.bak", "Foo.ext.bak" },
        { "Foo.ext.ext", "Foo.ext" },
        { "Fooext", "Fooext" },
        { ".ext", "" },
        { "My Preset.Ext", "My Preset" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lnf.getNameWithoutHiddenExtension (c.name), juce::String (c.shown)) << c.name;
}

TEST (ZVLookAndFeel, TabOverlapFromDepth)
{
    ZVLookAndFeel lnf;
    const std::pair<int, int> cases[] = { { 0, 1 }, { 2, 1 }, { 3, 2 }, { 24, 9 }, { 30, 11 } };

    for (auto [depth, overlap] : cases)
        EXPECT_EQ (lnf.getTabButtonOverlap (depth), overlap) << depth;
}

TEST (ZVLookAndFeel, RotaryStyleSwitchesAtThirtyTwoPixels)
{
    ZVLookAndFeel lnf;
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);

    const auto countBlue = [] (const juce::Image& image)
    {
        return ZvTest::countPixels (image, image.getBounds(), [] (juce::Colour c)
        {
            return c.getBlue() > c.getRed() + 40;
        });
    };

    struct Case { int size; bool enabled; bool small; };
    const Case cases[] = { { 31, true, true }, { 32, true, false }, { 64, true, false }, { 31, false, true } };

    for (const auto& c : cases)
    {
        slider.setEnabled (c.enabled);
        const auto image = ZvTest::paintWith (lnf, c.size, c.size, juce::Colours::white, [&] (juce::Graphics& g, juce::Component&)
        {
            lnf.drawRotarySlider (g, 0, 0, c.size, c.size, 0.5f, -2.5f, 2.5f, slider);
        });

        const auto centre = image.getPixelAt (c.size / 2, c.size / 2 + 3);
        if (c.small && c.enabled)
            EXPECT_GT (countBlue (image), 20) << c.size;
        else
            EXPECT_EQ (countBlue (image), 0) << c.size;

        if (! c.small)
        {
            // Large style: grey body, black outline at the radius, pointer straight up at 0.5.
            EXPECT_TRUE (isNear (centre, juce::Colour::greyLevel (0.83f), 12)) << c.size;
            const int r = c.size / 2 - 3;
            EXPECT_LT (image.getPixelAt (c.size / 2, c.size / 2 - (int) (0.8f * (float) r)).getBrightness(), 0.3f);
        }
    }
}

TEST (ZVLookAndFeel, DisabledButtonIsHalfTransparent)
{
    ZVLookAndFeel lnf;
    juce::TextButton button ("B");
    button.setSize (40, 20);

    for (bool enabled : { true, false })
    {
        button.setEnabled (enabled);
        const auto image = paintOnClear (40, 20, [&] (juce::Graphics& g)
        {
            lnf.drawButtonBackground (g, button, juce::Colour (0xffd4d4d4), false, false);
        });
        // Outline, rim and face are each drawn at half opacity: 1 - 0.5^3 of cover in the middle.
        EXPECT_NEAR (image.getPixelAt (20, 10).getAlpha(), enabled ? 255 : 224, 1);
    }
}

TEST (ZVLookAndFeel, ShadowBehindFrontTabSitsOnContentSide)
{
    ZVLookAndFeel lnf;

    struct Case { juce::TabbedButtonBar::Orientation orientation; juce::Point<int> line, far; };
    const Case cases[] = {
        { juce::TabbedButtonBar::TabsAtTop,    { 50, 29 }, { 50, 2 } },
        { juce::TabbedButtonBar::TabsAtBottom, { 50, 0 },  { 50, 27 } },
        { juce::TabbedButtonBar::TabsAtLeft,   { 99, 15 }, { 2, 15 } },
        { juce::TabbedButtonBar::TabsAtRight,  { 0, 15 },  { 97, 15 } },
    };

    for (const auto& c : cases)
    {
        juce::TabbedButtonBar bar (c.orientation);
        const auto image = paintOnClear (100, 30, [&] (juce::Graphics& g)
        {
            lnf.drawTabAreaBehindFrontButton (bar, g, 100, 30);
        });

        EXPECT_GE (image.getPixelAt (c.line.x, c.line.y).getAlpha(), 128) << (int) c.orientation;
        EXPECT_EQ (image.getPixelAt (c.far.x, c.far.y).getAlpha(), 0) << (int) c.orientation;
    }
}
