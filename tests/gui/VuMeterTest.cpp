#include "dsp/LevelMeterSource.h"
#include "gui/RenderHelpers.h"
#include "gui/VuMeterArrayComponent.h"
#include "model/Settings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    // Explicit colours, so that the checks do not depend on the skin store's state.
    const juce::Colour testBackground (0xff000000);
    const juce::Colour testGreen (0xff20c040);
    const juce::Colour testYellow (0xfff0e000);
    const juce::Colour testRed (0xffff2010);
    const juce::Colour labelWhite (0xffffffff);
    const juce::Colour scaleBlue (0xff5fb2df);

    void colourMeter (ZvLib::VuMeterComponent& m)
    {
        m.backgroundColour = ZvLib::SkinColourReference ("VuTest_Background", testBackground);
        m.greenColour = ZvLib::SkinColourReference ("VuTest_Green", testGreen);
        m.yellowColour = ZvLib::SkinColourReference ("VuTest_Yellow", testYellow);
        m.redColour = ZvLib::SkinColourReference ("VuTest_Red", testRed);
        m.outlineColour = ZvLib::SkinColourReference ("VuTest_Outline", juce::Colours::transparentBlack);
    }

    struct Names : ZvLib::ChannelNamesCallback
    {
        juce::String getInputChannelName (int i, bool) const override  { return "In" + juce::String (i + 1); }
        juce::String getOutputChannelName (int i, bool) const override { return i == 0 ? "L" : i == 1 ? "R" : juce::String (i + 1); }
    };

    /** The array as the product's editor builds it. */
    std::unique_ptr<ZvLib::VuMeterArrayComponent> makeProductArray (ZvLib::ChannelNamesCallback* names)
    {
        auto array = std::make_unique<ZvLib::VuMeterArrayComponent> (true, 0, 30, juce::Colours::black, true, true,
                                                                      names, true, false);
        array->splitScaleColours = true;
        array->bottomSpacing = 5;
        array->labelColour = ZvLib::SkinColourReference ("VuTest_Label", labelWhite);
        array->scaleColour = ZvLib::SkinColourReference ("VuTest_Scale", scaleBlue);
        array->overZeroColour = ZvLib::SkinColourReference ("VuTest_OverZero", testRed);
        array->updateLabelColours();
        array->setNamesOnTop (true);
        array->setSize (80, 344);
        return array;
    }

    /** Feeds one block of constant levels, one per channel, into a fresh source. */
    void feed (LevelMeterSource& source, const std::vector<float>& levels)
    {
        juce::AudioBuffer<float> block ((int) levels.size(), 64);

        for (int ch = 0; ch < (int) levels.size(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, (i % 2 == 0 ? 1.0f : -1.0f) * levels[(size_t) ch]);

        source.measureBlock (block, (int) levels.size(), 48000.0);
    }

    float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

    enum class Zone { background, green, yellow, red };

    // One letter per row: . g y r
    std::string describe (const std::vector<Zone>& zones)
    {
        std::string text;
        for (auto z : zones)
            text += ".gyr"[(int) z];
        return text;
    }

    Zone classify (juce::Colour c)
    {
        if (c == testGreen)  return Zone::green;
        if (c == testYellow) return Zone::yellow;
        if (c == testRed)    return Zone::red;
        return Zone::background;
    }

    /** The zone of every row of a column of the image, top to bottom. */
    std::vector<Zone> column (const juce::Image& image, int x, int top, int height)
    {
        std::vector<Zone> zones;
        for (int y = top; y < top + height; ++y)
            zones.push_back (classify (image.getPixelAt (x, y)));
        return zones;
    }

    /** Expected column from runs of (zone, rows), top to bottom. */
    std::vector<Zone> runs (std::initializer_list<std::pair<Zone, int>> parts)
    {
        std::vector<Zone> zones;
        for (auto [zone, n] : parts)
            zones.insert (zones.end(), (size_t) n, zone);
        return zones;
    }
}

//==================================================================================================
TEST (VuMeterComponent, FractionToPixelsIsLimitedBeforeConverting)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    // A silent channel: 0 gain is -1e11 dB, about -1.4e9 ranges below the bottom.
    const float silent = (float) ((-1.0e11 + 60.0) / 72.0);

    struct Case { float fraction; int height; bool rounded; int expected; };
    const Case cases[] = {
        { silent, 309, false, 0 },
        { silent, 309, true, 0 },
        { -inf, 309, false, 0 },
        { nan, 309, false, 0 },
        { inf, 309, false, 309 },
        { 1.0e12f, 309, true, 309 },
        { 40.0f / 72.0f, 309, false, 171 },
        { 0.5f, 309, false, 154 },
        { 0.5f, 309, true, 155 },
        { 0.0f, 309, false, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ZvLib::VuMeterComponent::fractionToPixels (c.fraction, c.height, c.rounded), c.expected)
            << c.fraction << " of " << c.height;
}

TEST (VuMeterComponent, ZonesHoldLineAndSilenceOnARenderedMeter)
{
    // One meter of the product's size; rows are sampled near its left edge (the RMS mark's
    // diamond sits in the middle).
    constexpr int H = 309;

    // -12 dB lies 206 rows up; its single-precision height fraction lands a hair below.
    const int g12 = ZvLib::VuMeterComponent::fractionToPixels (1.0f - 24.0f / 72.0f, H, false);
    EXPECT_NEAR (g12, 206, 1);

    constexpr float none = -1000.0f;   // a gain of 0

    struct Case
    {
        const char* name;
        float peakDb, holdDb, rmsDb;
        std::vector<Zone> expected;
    };

    const Case cases[] = {
        // -20 dB: b = (int) (309 * 40 / 72) = 171 rows of green.
        { "-20 dB", -20.0f, none, none, runs ({ { Zone::background, H - 171 }, { Zone::green, 171 } }) },
        // +6 dB: b = 283; green up to -12 dB, yellow, red from 0 dB (257 rows up).
        { "+6 dB", 6.0f, none, none, runs ({ { Zone::background, H - 283 }, { Zone::red, 283 - 257 },
                                             { Zone::yellow, 257 - g12 }, { Zone::green, g12 } }) },
        // A silent channel: no bar, and a hold of 0 gives no line.
        { "silence", none, none, none, runs ({ { Zone::background, H } }) },
        // A hold line of two rows at the hold's height, in the hold's zone.
        { "hold -20 dB", none, -20.0f, none, runs ({ { Zone::background, H - 171 }, { Zone::green, 2 },
                                                     { Zone::background, 169 } }) },
        { "hold -6 dB", none, -6.0f, none, runs ({ { Zone::background, H - 231 }, { Zone::yellow, 2 },
                                                   { Zone::background, 229 } }) },
        { "hold +6 dB", -30.0f, 6.0f, none, runs ({ { Zone::background, H - 283 }, { Zone::red, 2 },
                                                    { Zone::background, 283 - 2 - 128 }, { Zone::green, 128 } }) },
        // A hold at or above the top edge draws no line.
        { "hold at the top", none, 12.0f, none, runs ({ { Zone::background, H } }) },
        { "hold above the top", none, 20.0f, none, runs ({ { Zone::background, H } }) },
        // The RMS mark: a band of three rows around its height.
        { "RMS -20 dB", none, none, -20.0f, runs ({ { Zone::background, H - 171 - 1 }, { Zone::red, 3 },
                                                    { Zone::background, 169 } }) },
        { "RMS at the top", none, none, 12.0f, runs ({ { Zone::background, H } }) },
    };

    for (const auto& c : cases)
    {
        ZvLib::VuMeterComponent meter ("1", true, false, false, -60.0f, 12.0f);
        colourMeter (meter);
        meter.setSize (32, H);

        // Positions as the array sets them, from decibels (0 gain is -1e11 dB).
        const auto decibels = [] (float db) { return db <= none ? -1.0e11 : (double) db; };
        meter.peakPos = (float) meter.getHeightFraction (decibels (c.peakDb));
        meter.holdPos = (float) meter.getHeightFraction (decibels (c.holdDb));
        meter.rmsPos = c.rmsDb <= none ? -std::numeric_limits<float>::infinity()
                                       : (float) meter.getHeightFraction (c.rmsDb);

        const auto image = ZvTest::renderComponent (meter);
        EXPECT_EQ (describe (column (image, 2, 0, H)), describe (c.expected)) << c.name;
    }
}

TEST (VuMeterComponent, ClipBandAndOutline)
{
    ZvLib::VuMeterComponent meter ("1", true, true, false, -60.0f, 12.0f);
    colourMeter (meter);
    meter.outlineColour = ZvLib::SkinColourReference ("VuTest_Outline2", juce::Colour (0xff0000ff));
    meter.setSize (20, 100);
    meter.peakPos = -1.0e9f;
    meter.holdPos = -1.0e9f;
    meter.clip = true;

    const auto image = ZvTest::renderComponent (meter);
    EXPECT_EQ (image.getPixelAt (10, 5), testRed);
    EXPECT_EQ (image.getPixelAt (10, 20), testBackground);
    EXPECT_EQ (image.getPixelAt (0, 50), juce::Colour (0xff0000ff));
    EXPECT_EQ (image.getPixelAt (19, 99), juce::Colour (0xff0000ff));
}

//==================================================================================================
TEST (VuMeterArray, LayoutTable)
{
    struct Case
    {
        const char* name;
        int width, height, channels;
        bool solid, namesOnTop;
        int bottomSpacing;
        std::vector<juce::Rectangle<int>> expected;
    };

    const Case cases[] = {
        // The product's array: two meters 32 wide at x 0 and 48, below a name row of 30.
        { "product stereo", 80, 344, 2, true, true, 5, { { 0, 30, 32, 309 }, { 48, 30, 32, 309 } } },
        { "names below", 80, 344, 2, true, false, 5, { { 0, 0, 32, 309 }, { 48, 0, 32, 309 } } },
        // Three meters: 16 pixels left for the scale, spread to the right edge.
        { "three narrow", 200, 300, 3, true, true, 0, { { 16, 30, 49, 270 }, { 83, 30, 49, 270 }, { 151, 30, 49, 270 } } },
        // Wide arrays keep meters at most 50 wide, 66 apart.
        { "three wide", 600, 100, 3, true, false, 0, { { 16, 0, 50, 70 }, { 82, 0, 50, 70 }, { 148, 0, 50, 70 } } },
        // Framed meters lose a margin.
        { "framed", 80, 344, 2, false, true, 5, { { 2, 31, 28, 307 }, { 50, 31, 28, 307 } } },
        { "one meter", 60, 200, 1, true, true, 0, { { 16, 30, 35, 170 } } },
    };

    for (const auto& c : cases)
    {
        ZvLib::VuMeterArrayComponent array (true, 0, 30, juce::Colours::black, c.solid, true, nullptr, true, false);
        array.bottomSpacing = c.bottomSpacing;
        array.setNamesOnTop (c.namesOnTop);
        array.setSize (c.width, c.height);
        array.setNumMeters (c.channels);

        ASSERT_EQ (array.getNumVisible(), c.channels) << c.name;
        for (int i = 0; i < c.channels; ++i)
            EXPECT_EQ (array.getMeter (i)->getBounds(), c.expected[(size_t) i]) << c.name << " meter " << i;
    }
}

TEST (VuMeterArray, MeterCountFollowsTheSourceUpTo500)
{
    ZvLib::VuMeterArrayComponent array (false, 0, 0, juce::Colours::black, true, false, nullptr, true, false);
    array.setSize (2000, 300);

    // Nothing measured yet: no meters.
    LevelMeterSource none (2);
    array.updateFromSource (none);
    EXPECT_EQ (array.getNumVisible(), 0);

    LevelMeterSource wide (600);
    feed (wide, std::vector<float> (600, 0.25f));
    ASSERT_EQ (wide.getNumMeasured(), 600);
    array.updateFromSource (wide);
    EXPECT_EQ (array.getNumVisible(), 500);
    EXPECT_EQ (array.getNumMeters(), 500);
    EXPECT_EQ (array.getMeter (0)->name, "1");
    EXPECT_EQ (array.getMeter (499)->name, "500");

    // Fewer channels hide the rest but keep them.
    LevelMeterSource stereo (2);
    feed (stereo, { 0.1f, 0.2f });
    array.updateFromSource (stereo);
    EXPECT_EQ (array.getNumVisible(), 2);
    EXPECT_EQ (array.getNumMeters(), 500);
    EXPECT_TRUE (array.getMeter (1)->isVisible());
    EXPECT_FALSE (array.getMeter (2)->isVisible());
    EXPECT_FLOAT_EQ (array.getMeter (1)->peakGain, 0.2f);
}

TEST (VuMeterArray, ScaleMarkSpacing)
{
    // The product: a 16-pixel gap, 309 high, -60 .. +12 dB. 24 steps of 3 dB would be 12 pixels
    // apart, under 2.5 x the font height of 8: halved once to 12 steps, 25 pixels apart.
    const auto product = ZvLib::VuMeterArrayComponent::chooseMarkSpacing (16, 309, -60.0f, 12.0f);
    EXPECT_EQ (product.count, 13);
    EXPECT_FLOAT_EQ (product.fontHeight, 8.0f);
    EXPECT_FLOAT_EQ (72.0f / (float) (product.count - 1), 6.0f);
    EXPECT_EQ (309 / (product.count - 1), 25);

    struct Case { int width, height; float from, to; int count; };
    const Case cases[] = {
        { 16, 1000, -60.0f, 12.0f, 25 },   // room for every 3 dB
        { 16, 100, -60.0f, 12.0f, 4 },     // halved down to three steps
        { 16, 309, -12.0f, 0.0f, 13 },     // spans under 18 dB count single decibels
        { 40, 309, -60.0f, 12.0f, 7 },     // a larger font needs more room
        { 16, 309, 0.0f, 1.0f, 2 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ZvLib::VuMeterArrayComponent::chooseMarkSpacing (c.width, c.height, c.from, c.to).count, c.count)
            << c.width << " x " << c.height << " " << c.from << " .. " << c.to;

    std::vector<int> positions;
    for (int i = 0; i < 13; ++i)
        positions.push_back (ZvLib::VuMeterArrayComponent::markPosition (i, 13, 309));
    EXPECT_EQ (positions, (std::vector<int> { 0, 24, 50, 76, 102, 127, 153, 179, 205, 230, 256, 282, 308 }));

    struct Text { float value; const char* text; };
    for (auto t : { Text { 12.0f, "12" }, Text { -57.0f, "-57" }, Text { -56.5f, "-56.5" }, Text { 0.0f, "0" },
                    Text { -0.25f, "-0.25" } })
        EXPECT_EQ (ZvLib::VuMeterArrayComponent::formatMarkValue (t.value), t.text);
}

TEST (VuMeterArray, ScaleDrawnBetweenAndBesideTheMeters)
{
    Names names;

    // Two meters: ticks at both sides of the gap, the labels between them, marks from 0 dB up
    // in the over-zero colour.
    {
        auto array = makeProductArray (&names);
        array->setNumMeters (2);
        const auto image = ZvTest::renderComponent (*array);

        const int top = 30, h = 309;
        for (int i = 0; i < 13; ++i)
        {
            const int y = top + h - 1 - ZvLib::VuMeterArrayComponent::markPosition (i, 13, h);
            const auto expected = i >= 10 ? testRed : scaleBlue;   // -60 + 6 i >= 0 from mark 10
            EXPECT_EQ (image.getPixelAt (33, y), expected) << "left tick of mark " << i;
            EXPECT_EQ (image.getPixelAt (46, y), expected) << "right tick of mark " << i;
        }

        // The scale stays inside the gap and the meters' height (the labels may reach a few
        // pixels past the ends).
        const auto scale = array->scalePath.getBounds().getUnion (array->overZeroScalePath.getBounds());
        EXPECT_GE (scale.getX(), 31.99f);
        EXPECT_LE (scale.getRight(), 48.01f);
        EXPECT_GE (scale.getY(), 20.0f);
        EXPECT_LE (scale.getBottom(), 345.0f);

        // 0 dB and above only in the over-zero path, in the upper part.
        EXPECT_LT (array->overZeroScalePath.getBounds().getBottom(), (float) (top + h - 256 + 8));
        EXPECT_GT (array->scalePath.getBounds().getBottom(), 330.0f);
    }

    // Three meters: labels left of the first one, full-width lines in each gap.
    {
        ZvLib::VuMeterArrayComponent array (false, 0, 30, juce::Colours::black, true, true, nullptr, true, false);
        array.scaleColour = ZvLib::SkinColourReference ("VuTest_Scale", scaleBlue);
        array.setSize (200, 300);
        array.setNumMeters (3);
        const auto image = ZvTest::renderComponent (array);

        const auto m0 = array.getMeter (0)->getBounds();
        const auto m1 = array.getMeter (1)->getBounds();
        const auto m2 = array.getMeter (2)->getBounds();
        const auto spacing = ZvLib::VuMeterArrayComponent::chooseMarkSpacing (m0.getX(), m0.getHeight(), -60.0f, 12.0f);

        for (int i = 0; i < spacing.count; ++i)
        {
            const int y = m0.getBottom() - 1 - ZvLib::VuMeterArrayComponent::markPosition (i, spacing.count, m0.getHeight());
            for (auto gap : { juce::Range<int> (m0.getRight(), m1.getX()), juce::Range<int> (m1.getRight(), m2.getX()) })
                for (int x = gap.getStart(); x < gap.getEnd(); ++x)
                    ASSERT_EQ (image.getPixelAt (x, y), scaleBlue) << "mark " << i << " at x " << x;
        }

        EXPECT_GT (ZvTest::countPixels (image, { 0, m0.getY(), m0.getX(), m0.getHeight() },
                                        [] (juce::Colour c) { return c.getAlpha() > 0; }), 100);
        EXPECT_LT (array.scalePath.getBounds().getRight(), (float) m2.getX() + 0.01f);
    }
}

TEST (VuMeterArray, ReadoutsShowMinusInfinityAtTheBottomOfTheRange)
{
    ZvLib::VuMeterArrayComponent array (true, 0, 20, juce::Colours::black, true, true, nullptr, false, false);
    array.showReadouts = true;
    array.setSize (100, 300);

    struct Case { float level; const char* peak; };
    const Case cases[] = {
        { 0.0f, "-oo" },
        { 0.0005f, "-oo" },       // -66 dB, below the range
        { 0.5f, "-6.02" },
        { 1.0f, "0.00" },
    };

    for (const auto& c : cases)
    {
        LevelMeterSource source (2);
        feed (source, { c.level, c.level });
        array.updateFromSource (source);
        EXPECT_EQ (array.maxPeakValue.getText(), c.peak) << c.level;

        if (c.level == 0.0f)
        {
            EXPECT_EQ (array.maxRmsValue.getText(), "-oo");
        }
    }

    // The labels sit in the read-out area; the meters start below it.
    EXPECT_EQ (array.maxPeakTitle.getBounds(), juce::Rectangle<int> (0, 0, 50, 22));
    EXPECT_EQ (array.maxRmsValue.getBounds(), juce::Rectangle<int> (50, 22, 50, 22));
    EXPECT_EQ (array.getMeter (0)->getY(), 52);

    // A reset request clears the source's maxima on the next update.
    LevelMeterSource source (2);
    feed (source, { 0.5f, 0.5f });
    array.resetPeakRequested = true;
    array.resetRmsRequested = true;
    array.updateFromSource (source);
    EXPECT_EQ (source.getMaxPeak(), 0.0f);
    EXPECT_EQ (source.getMaxMeanSquare(), 0.0f);
    EXPECT_FALSE (array.resetPeakRequested);
}

TEST (VuMeterArray, RangeMenuIdsTicksAndStoredRange)
{
    ZvLib::Settings settings ("VuSettings");
    const int base = ZvLib::VuMeterArrayComponent::rangeMenuBaseId;
    EXPECT_EQ (base, 500000);

    struct Item { int id; juce::String text; bool ticked; };
    const auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                items.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isTicked });
        return items;
    };

    auto items = itemsOf (ZvLib::VuMeterArrayComponent::buildRangeMenu (settings, base));
    ASSERT_EQ (items.size(), 7u);
    const int ids[] = { 500036, 500060, 500084, 500108, 500132, 501000, 501001 };
    const char* texts[] = { "-36dB <-> +12dB", "-60dB <-> +12dB", "-84dB <-> +12dB", "-108dB <-> +12dB",
                            "-132dB <-> +12dB", "Full-Scale Square Wave", "Full-Scale Sine Wave (+3dB)" };
    const bool ticked[] = { false, true, false, false, false, true, false };

    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].id, ids[i]);
        EXPECT_EQ (items[i].text, texts[i]);
        EXPECT_EQ (items[i].ticked, ticked[i]) << texts[i];
    }

    struct Choice { int result; float from, to; bool sine; };
    const Choice choices[] = {
        { base + 84, -84.0f, 12.0f, false },
        { 0, -84.0f, 12.0f, false },            // dismissed
        { -1, -84.0f, 12.0f, false },
        { base + 700, -84.0f, 12.0f, false },   // not an item
        { base + 1001, -84.0f, 12.0f, true },
        { base + 36, -36.0f, 12.0f, true },
        { base + 1000, -36.0f, 12.0f, false },
    };

    for (const auto& c : choices)
    {
        ZvLib::VuMeterArrayComponent::applyRangeMenuResult (settings, c.result, base);
        EXPECT_EQ (settings.getFloat ("DbRangeIdFrom", 0.0f), c.from) << c.result;
        EXPECT_EQ (settings.getFloat ("DbRangeIdTo", 0.0f), c.to) << c.result;
        EXPECT_EQ (settings.getBool ("SinusWeightedId", false), c.sine) << c.result;
    }

    items = itemsOf (ZvLib::VuMeterArrayComponent::buildRangeMenu (settings, base));
    EXPECT_TRUE (items[0].ticked);
    EXPECT_FALSE (items[1].ticked);
}

TEST (VuMeterArray, FollowsTheStoredRangeAndRefusesAnUnusableOne)
{
    ZvLib::Settings settings ("VuSettings");
    ZvLib::VuMeterArrayComponent array (true, 0, 30, juce::Colours::black, true, true, nullptr, true, false);
    array.setSize (80, 344);
    array.setNumMeters (2);
    array.setSettings (&settings);
    EXPECT_EQ (array.minDb, -60.0f);

    ZvLib::VuMeterArrayComponent::applyRangeMenuResult (settings, 500084, 500000);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return array.minDb == -84.0f; }, 2000));
    EXPECT_EQ (array.maxDb, 12.0f);
    ASSERT_EQ (array.getNumVisible(), 2);
    EXPECT_EQ (array.getMeter (0)->minDb, -84.0f);     // meters rebuilt with the new range
    EXPECT_EQ (array.getMeter (1)->getBounds(), juce::Rectangle<int> (48, 0, 32, 314));

    // A range from a damaged settings tree falls back to the default range.
    struct Bad { float from, to; };
    for (auto bad : { Bad { 12.0f, 12.0f }, Bad { 20.0f, -20.0f }, Bad { std::numeric_limits<float>::quiet_NaN(), 12.0f },
                      Bad { -1.0e30f, 12.0f } })
    {
        ZvLib::VuMeterArrayComponent::setRange (settings, -84.0f, 12.0f);
        ZvTest::pumpMessagesUntil ([&] { return array.minDb == -84.0f; }, 2000);
        ZvLib::VuMeterArrayComponent::setRange (settings, bad.from, bad.to);
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return array.minDb == -60.0f; }, 2000)) << bad.from << " " << bad.to;
        EXPECT_EQ (array.maxDb, 12.0f);
        EXPECT_NO_FATAL_FAILURE (ZvTest::renderComponent (array));
    }

    array.setSettings (nullptr);
}

TEST (VuMeterArray, ClicksSendAChangeMessageOrResetTheReadouts)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    const auto clickAt = [] (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &c, &c, now, pos, now, 1, false);
    };

    ZvLib::VuMeterArrayComponent array (true, 0, 30, juce::Colours::black, true, true, nullptr, true, false);
    array.addChangeListener (&counter);
    array.setSize (80, 344);
    array.setNumMeters (2);

    array.mouseDown (clickAt (array, { 10, 100 }, {}));
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return counter.count == 1; }, 2000));

    // Without settings a modified click is a plain click too.
    array.mouseDown (clickAt (array, { 10, 100 }, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)));
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return counter.count == 2; }, 2000));

    // With read-outs, a click on the read-out area asks for a reset instead.
    array.showReadouts = true;
    array.resized();
    array.mouseDown (clickAt (array, { 40, 10 }, {}));
    EXPECT_TRUE (array.resetPeakRequested);
    EXPECT_TRUE (array.resetRmsRequested);
    ZvTest::pumpMessages (30);
    EXPECT_EQ (counter.count, 2);

    array.removeChangeListener (&counter);
}

TEST (VuMeterArray, ProductArrayPicture)
{
    Names names;
    auto array = makeProductArray (&names);

    // The product's sources measure no mean square, so no RMS mark is drawn.
    LevelMeterSource source (2);
    source.measureMeanSquare = false;
    feed (source, { dbToGain (-20.0f), dbToGain (6.0f) });
    array->updateFromSource (source);
    ASSERT_EQ (array->getNumVisible(), 2);

    for (int i = 0; i < 2; ++i)
        colourMeter (*array->getMeter (i));

    // The editor's surface behind the array.
    struct Backdrop : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (testBackground); }
    } backdrop;
    backdrop.setSize (80, 344);
    backdrop.addAndMakeVisible (*array);
    array->setTopLeftPosition (0, 0);

    const auto image = ZvTest::renderComponent (backdrop);
    const auto file = ZvTest::writePng (image, "vu-meter-array-stereo");
    ASSERT_TRUE (file.existsAsFile());
    std::cout << "picture: " << file.getFullPathName() << std::endl;

    // Left: -20 dB, 171 rows of green from the bottom of the meter (y 30 .. 338).
    EXPECT_EQ (describe (column (image, 16, 30, 309)), describe (runs ({ { Zone::background, 309 - 171 }, { Zone::green, 171 } })));

    // Right: +6 dB, red from 0 dB, yellow from -12 dB, green below.
    const int g12 = ZvLib::VuMeterComponent::fractionToPixels (array->getMeter (1)->minus12Pos, 309, false);
    EXPECT_EQ (describe (column (image, 64, 30, 309)),
               describe (runs ({ { Zone::background, 309 - 283 }, { Zone::red, 283 - 257 },
                                 { Zone::yellow, 257 - g12 }, { Zone::green, g12 } })));

    // Names above the meters, the scale between them.
    EXPECT_GT (ZvTest::countPixels (image, { 0, 0, 32, 30 }, [] (juce::Colour c) { return c.getBrightness() > 0.5f; }), 5);
    EXPECT_GT (ZvTest::countPixels (image, { 48, 0, 32, 30 }, [] (juce::Colour c) { return c.getBrightness() > 0.5f; }), 5);
    EXPECT_GT (ZvTest::countPixels (image, { 32, 30, 16, 309 }, [] (juce::Colour c) { return c == scaleBlue; }), 50);
    EXPECT_GT (ZvTest::countPixels (image, { 32, 30, 16, 80 }, [] (juce::Colour c) { return c == testRed; }), 10);

    backdrop.removeChildComponent (array.get());
}
