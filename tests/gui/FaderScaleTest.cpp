#include "gui/FaderScale.h"

#include <gtest/gtest.h>

#include <clocale>

TEST (FaderScale, BaseScaleTicksLabelsAndPositions)
{
    ZvLib::FaderScale scale;
    EXPECT_TRUE (scale.allPositions.isEmpty());    // never prepared: no ticks, no labels
    EXPECT_TRUE (scale.labels.isEmpty());

    scale.prepare();
    EXPECT_TRUE (scale.prepared);

    const double majors[] = { 0.0, 0.2, 0.4, 0.6, 0.8, 1.0 };
    const char* labels[] = { "0", "0.2", "0.4", "0.6", "0.8", "1.0" };

    ASSERT_EQ (scale.majorPositions.size(), 6);
    ASSERT_EQ (scale.labels.size(), 6);

    for (int i = 0; i < 6; ++i)
    {
        EXPECT_DOUBLE_EQ (scale.majorPositions[i], majors[i]) << i;
        EXPECT_EQ (scale.labels[i], labels[i]) << i;
    }

    // Three minor ticks after each of the first five majors, at single-precision offsets.
    ASSERT_EQ (scale.minorPositions.size(), 15);
    EXPECT_EQ (scale.minorPositions[0], (double) 0.05f);
    EXPECT_EQ (scale.minorPositions[1], (double) 0.1f);
    EXPECT_EQ (scale.minorPositions[5], 0.2 + (double) 0.15f);
    EXPECT_EQ (scale.minorPositions[14], 0.8 + (double) 0.15f);

    // Majors first, then minors; the values equal the positions on the identity scale.
    ASSERT_EQ (scale.allPositions.size(), 21);
    ASSERT_EQ (scale.allValues.size(), 21);

    for (int i = 0; i < 21; ++i)
    {
        const double expected = i < 6 ? scale.majorPositions[i] : scale.minorPositions[i - 6];
        EXPECT_EQ (scale.allPositions[i], expected) << i;
        EXPECT_EQ (scale.allValues[i].value, expected) << i;
        EXPECT_FALSE (scale.allValues[i].marked);
    }

    // A second prepare starts again instead of doubling the ticks.
    scale.prepare();
    EXPECT_EQ (scale.allPositions.size(), 21);
    EXPECT_EQ (scale.labels.size(), 6);
}

TEST (FaderScale, TextsDefaultAndIdentitySnap)
{
    ZvLib::FaderScale scale;

    EXPECT_EQ (scale.getTextForValue ({ 0.25, false }, true), "0.25");
    EXPECT_EQ (scale.getValueText (0.25, true), "0.25");
    EXPECT_EQ (scale.getUnitText(), "");
    EXPECT_EQ (scale.getDefaultValue().value, 0.0);

    for (double v : { 0.0, 0.123456789, 0.5, 1.0, -3.0 })
    {
        const auto snapped = scale.snapValue ({ v, true });
        EXPECT_EQ (snapped.value, v);
        EXPECT_TRUE (snapped.marked);
        EXPECT_EQ (scale.valueAtProportion (v).value, v);
        EXPECT_EQ (scale.proportionOfValue ({ v, false }), v);
    }
}

TEST (FaderScale, GeneralNumberFormat)
{
    // A host may have switched to a locale with a decimal comma; the scale texts keep the point.
    const std::string previous = std::setlocale (LC_NUMERIC, nullptr);
    std::setlocale (LC_NUMERIC, "de_DE.UTF-8");

    const struct { double value; const char* text; } cases[] = {
        { 0.0, "0" }, { 0.2, "0.2" }, { 1.0 / 3.0, "0.333333" }, { 0.25, "0.25" }, { 1.0, "1" },
        { -12.5, "-12.5" }, { 1234567.0, "1.23457e+06" }, { 0.0001, "0.0001" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ZvLib::FaderScale::formatGeneral (c.value), c.text) << c.value;

    std::setlocale (LC_NUMERIC, previous.c_str());
}
