#include "gui/ColourHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using ZvLib::LabColour;

namespace
{
    juce::Image makeClearImage (int w, int h)
    {
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        return image;
    }

    int alphaAt (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getAlpha();
    }
}

TEST (ContrastColour, BlackOrWhiteByBrightness)
{
    struct Case { juce::uint32 argb; juce::uint32 expected; };
    const Case cases[] = {
        { 0xff808080, 0xff000000 }, // brightness 0.50196
        { 0xff7f7f7f, 0xffffffff },
        { 0x00808080, 0xff000000 }, // alpha plays no part
        { 0x207f7f7f, 0xffffffff },
        { 0xffffffff, 0xff000000 },
        { 0xff000000, 0xffffffff },
        { 0xff00ff00, 0xff000000 }, // sqrt (0.691) = 0.83
        { 0xff0000ff, 0xffffffff }, // sqrt (0.068) = 0.26
        { 0xffff0000, 0xffffffff }, // sqrt (0.241) = 0.49
    };

    for (const auto& c : cases)
        EXPECT_EQ (ZvLib::getContrastColour (juce::Colour (c.argb)).getARGB(), c.expected)
            << std::hex << c.argb;
}

TEST (LabColour, WhiteAndBlackRoundTrip)
{
    const LabColour white (juce::Colours::white);
    EXPECT_NEAR (white.L, 100.0f, 0.01f);
    EXPECT_EQ (white.toColour().getARGB(), 0xffffffffu);

    const LabColour black (juce::Colours::black);
    EXPECT_NEAR (black.L, 0.0f, 1.0e-4f);
    EXPECT_NEAR (black.a, 0.0f, 1.0e-4f);
    EXPECT_NEAR (black.b, 0.0f, 1.0e-4f);
    EXPECT_EQ (black.toColour().getARGB(), 0xff000000u);
}

TEST (LabColour, TextbookRed)
{
    const LabColour red (juce::Colour (0xffff0000));
    EXPECT_NEAR (red.L, 53.24f, 0.05f);
    EXPECT_NEAR (red.a, 80.09f, 0.05f);
    EXPECT_NEAR (red.b, 67.20f, 0.05f);
    EXPECT_FLOAT_EQ (red.alpha, 1.0f);
    EXPECT_EQ (red.toColour().getARGB(), 0xffff0000u);
}

TEST (LabColour, EveryDarkAndSampledColourSurvivesRoundTrip)
{
    // Dark channels sit on the linear part of both curves, where truncation is most fragile.
    for (int r = 0; r <= 10; ++r)
        for (int g = 0; g <= 10; ++g)
            for (int b = 0; b <= 10; ++b)
            {
                const juce::Colour c ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b);
                ASSERT_EQ (LabColour (c).toColour().getARGB(), c.getARGB()) << r << " " << g << " " << b;
            }

    // A coarse grid over the whole cube, allowing the one step that truncation may cost.
    int exact = 0, total = 0;
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17)
            {
                const juce::Colour c ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b);
                const auto back = LabColour (c).toColour();
                ASSERT_LE (std::abs (back.getRed() - r), 1);
                ASSERT_LE (std::abs (back.getGreen() - g), 1);
                ASSERT_LE (std::abs (back.getBlue() - b), 1);
                exact += back == c ? 1 : 0;
                ++total;
            }
    EXPECT_GT (exact, total * 9 / 10);
}

TEST (LabColour, AlphaTravelsAndTruncates)
{
    const LabColour half (juce::Colour (0x80336699));
    EXPECT_FLOAT_EQ (half.alpha, 128.0f / 255.0f);
    EXPECT_EQ (half.toColour().getAlpha(), 128);

    // Truncation of v * 255.996: the framework would round 0.5 up to 128.
    EXPECT_EQ (ZvLib::colourFromFloatChannels (0.5f, 0.0f, 1.0f, 0.5f).getARGB(), 0x7f7f00ffu);
    EXPECT_EQ (ZvLib::colourFromFloatChannels (-0.1f, 1.2f, 0.999f, 1.0f).getARGB(), 0xff00ffffu);
    EXPECT_EQ (ZvLib::colourFromFloatChannels (std::nanf (""), 0.0f, 0.0f, 1.0f).getRed(), 0);
}

TEST (LabColour, LightnessOffsetClamps)
{
    const LabColour grey (juce::Colour (0xff808080));
    EXPECT_NEAR (grey.L, 53.6f, 0.1f);

    struct Case { float amount; float expectedL; };
    const Case cases[] = { { 0.1f, grey.L + 10.0f }, { -0.2f, grey.L - 20.0f }, { 0.6f, 100.0f }, { -0.6f, 0.0f } };

    for (const auto& c : cases)
    {
        const auto shifted = grey.withLightnessOffset (c.amount);
        EXPECT_NEAR (shifted.L, c.expectedL, 1.0e-4f) << c.amount;
        EXPECT_EQ (shifted.a, grey.a);
        EXPECT_EQ (shifted.b, grey.b);
        EXPECT_EQ (shifted.alpha, grey.alpha);
    }
}

TEST (ShiftLightness, Table)
{
    const auto red = juce::Colour (0xffff0000);
    const float redL = LabColour (red).L;

    struct Case { juce::uint32 input; float shift; juce::uint32 expected; };
    const Case cases[] = {
        { 0xffffffff, 0.15f, 0xffffffff },
        { 0xff000000, -0.4f, 0xff000000 },
        { 0xff808080, 0.6f, 0xffffffff },       // L' clamped to 100, blended a further 0.68
        { 0xffff0000, 1.2f - redL / 100.0f, 0xffffffff }, // r = 1.2: blend proportion 1
        { 0xffff0000, 0.9f, 0xffffffff },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ZvLib::shiftLightness (LabColour (juce::Colour (c.input)), c.shift).getARGB(), c.expected)
            << std::hex << c.input << " " << c.shift;
}

TEST (ShiftLightness, BlendsTowardsWhiteAboveTheTop)
{
    const LabColour red (juce::Colour (0xffff0000));

    // At exactly L' = 100 nothing is blended yet: the clamped hue at full lightness.
    const float toTop = 1.0f - red.L / 100.0f;
    const auto top = ZvLib::shiftLightness (red, toTop);
    EXPECT_EQ (top, LabColour (100.0f, red.a, red.b, 1.0f).toColour());
    EXPECT_NE (top, juce::Colours::white);

    // Half-way (r = 1.1): half of that shade, half white.
    const auto half = ZvLib::shiftLightness (red, toTop + 0.1f);
    for (auto [got, from] : { std::pair<int, int> { half.getRed(), top.getRed() },
                              std::pair<int, int> { half.getGreen(), top.getGreen() },
                              std::pair<int, int> { half.getBlue(), top.getBlue() } })
        EXPECT_NEAR (got, (from + 255) / 2.0, 1.0);

    // Below black the hue stays at L = 0, without any blending.
    EXPECT_EQ (ZvLib::shiftLightness (red, -0.9f), LabColour (0.0f, red.a, red.b, 1.0f).toColour());

    // Alpha is kept.
    EXPECT_EQ (ZvLib::shiftLightness (LabColour (juce::Colour (0x40808080)), 0.1f).getAlpha(), 0x40);
}

TEST (DrawBevel, RingOpacityByThicknessAndStyle)
{
    // The top row of each ring, in white: alpha of the outer ring (i = t-1 .. 0 from inside out).
    struct Case { int thickness; bool gradient; bool sharp; std::vector<int> ringAlpha; };
    const Case cases[] = {
        { 0, true,  true,  {} },
        { 1, true,  false, { 0 } },          // op = i / t = 0: the single ring is transparent
        { 1, true,  true,  { 255 } },
        { 1, false, false, { 255 } },
        { 2, true,  false, { 0, 128 } },     // outer ring 0, inner ring 0.5
        { 2, true,  true,  { 255, 128 } },
        { 4, false, true,  { 255, 255, 255, 255 } },
    };

    for (const auto& c : cases)
    {
        auto image = makeClearImage (20, 20);
        {
            juce::Graphics g (image);
            ZvLib::drawBevel (g, 2, 2, 16, 16, c.thickness, juce::Colours::white, juce::Colours::black,
                              c.gradient, c.sharp);
        }

        for (size_t ring = 0; ring < c.ringAlpha.size(); ++ring)
        {
            const int p = 2 + (int) ring;
            SCOPED_TRACE (testing::Message() << "t=" << c.thickness << " ring " << ring);
            EXPECT_NEAR (alphaAt (image, 10, p), c.ringAlpha[ring], 1);                      // top
            EXPECT_NEAR (alphaAt (image, p, 10), c.ringAlpha[ring] * 0.75, 1.5);             // left
            EXPECT_NEAR (alphaAt (image, 10, 17 - (int) ring), c.ringAlpha[ring], 1);        // bottom
            EXPECT_NEAR (alphaAt (image, 17 - (int) ring, 10), c.ringAlpha[ring] * 0.75, 1.5); // right
        }

        // Nothing inside the bevel, nothing outside the rectangle.
        EXPECT_EQ (alphaAt (image, 2 + c.thickness + 1, 2 + c.thickness + 1), 0) << c.thickness;
        EXPECT_EQ (alphaAt (image, 10, 1), 0);
        EXPECT_EQ (alphaAt (image, 1, 10), 0);

        if (c.thickness == 0)
        {
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x)
                    ASSERT_EQ (alphaAt (image, x, y), 0);
        }
    }
}

TEST (DrawBevel, ColoursSplitBetweenTopLeftAndBottomRight)
{
    auto image = makeClearImage (10, 10);
    {
        juce::Graphics g (image);
        ZvLib::drawBevel (g, 0, 0, 10, 10, 1, juce::Colour (0xffff0000), juce::Colour (0xff0000ff), false, false);
    }

    EXPECT_EQ (image.getPixelAt (5, 0).getARGB(), 0xffff0000u);
    EXPECT_EQ (image.getPixelAt (0, 0).getARGB(), 0xffff0000u); // top row spans the full width
    EXPECT_EQ (image.getPixelAt (5, 9).getARGB(), 0xff0000ffu);
    EXPECT_EQ (image.getPixelAt (9, 9).getARGB(), 0xff0000ffu);
    EXPECT_NEAR (image.getPixelAt (0, 5).getRed(), 255, 3); // side columns at 0.75 alpha
    EXPECT_NEAR (image.getPixelAt (0, 5).getAlpha(), 191, 1);
    EXPECT_NEAR (image.getPixelAt (9, 5).getBlue(), 255, 3);
    EXPECT_NEAR (image.getPixelAt (9, 5).getAlpha(), 191, 1);
}

TEST (DrawBevelFrame, OutsideFrameLiesAroundAreaWhichStaysUnchanged)
{
    // Fill R, then a flat sunken 2-pixel frame around it and a raised 1-pixel frame inside it:
    // the second frame must land on R's own border, not on the grown rectangle.
    auto image = makeClearImage (30, 30);
    const juce::Rectangle<int> area (8, 8, 14, 14);
    auto sameArea = area;
    {
        juce::Graphics g (image);
        g.setColour (juce::Colour (0xff808080));
        g.fillRect (area);
        ZvLib::drawBevelFrame (g, sameArea, 2, false, false, false, true);
        EXPECT_EQ (sameArea, area);
        ZvLib::drawBevelFrame (g, sameArea, 1, true, true, true, false);
        EXPECT_EQ (sameArea, area);
    }

    // Outer frame: ring at distance 2 has op 0, ring at distance 1 has op 0.5 of black 0.4.
    EXPECT_EQ (alphaAt (image, 15, 6), 0);
    EXPECT_NEAR (alphaAt (image, 15, 7), 51, 2);
    EXPECT_NEAR (alphaAt (image, 15, 22), 51, 2); // flat: bottom in the same colour as the top
    EXPECT_EQ (image.getPixelAt (15, 22).getRed(), 0);

    // Inner frame: raised, so R's top row is lightened and its bottom row darkened.
    const auto top = image.getPixelAt (15, 8);
    const auto bottom = image.getPixelAt (15, 21);
    const auto middle = image.getPixelAt (15, 15);
    EXPECT_EQ (middle.getARGB(), 0xff808080u);
    EXPECT_GT (top.getRed(), 0x80 + 40);
    EXPECT_LT (bottom.getRed(), 0x80 - 40);
    EXPECT_EQ (top.getAlpha(), 255);
}

TEST (DrawBevelFrame, RaisedAndSunkenColours)
{
    struct Case { bool raised; bool flat; bool topIsWhite; bool bottomIsWhite; };
    const Case cases[] = {
        { true,  false, true,  false },
        { false, false, false, true  },
        { true,  true,  true,  true  },
        { false, true,  false, false },
    };

    for (const auto& c : cases)
    {
        auto image = makeClearImage (10, 10);
        {
            juce::Graphics g (image);
            ZvLib::drawBevelFrame (g, { 0, 0, 10, 10 }, 1, c.raised, true, true, c.flat);
        }

        const auto top = image.getPixelAt (5, 0);
        const auto bottom = image.getPixelAt (5, 9);
        EXPECT_NEAR (top.getAlpha(), 102, 1);
        EXPECT_NEAR (bottom.getAlpha(), 102, 1);
        EXPECT_EQ (top.getRed() > 128, c.topIsWhite) << c.raised << c.flat;
        EXPECT_EQ (bottom.getRed() > 128, c.bottomIsWhite) << c.raised << c.flat;
    }
}
