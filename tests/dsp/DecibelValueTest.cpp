#include "dsp/DecibelValue.h"

#include <gtest/gtest.h>

TEST (DecibelValue, TextTable)
{
    struct Case { double dB; bool minusInfinity; const char* text; };
    const Case cases[] = {
        { 0.0,        true,  "-oo dB" },
        { 0.0,        false, "0.00dB" },
        { -6.0206,    false, "-6.02dB" },
        { 6.0206,     false, "6.02dB" },
        { 0.125,      false, "0.13dB" },   // exact tie: away from zero
        { -0.125,     false, "-0.13dB" },
        { 0.375,      false, "0.38dB" },
        { -0.004,     false, "0.00dB" },   // no "-0.00"
        { -0.005,     false, "-0.01dB" },
        { -120.0,     false, "-120.00dB" },
        { 24.0,       false, "24.00dB" },
        { 1234.567,   false, "1234.57dB" },
    };

    for (const auto& c : cases)
    {
        ZvLib::DecibelValue v;
        v.dB = c.dB;
        v.minusInfinity = c.minusInfinity;
        EXPECT_EQ (v.toString(), juce::String (c.text)) << c.dB;
    }
}

TEST (DecibelValue, GainConversions)
{
    ZvLib::DecibelValue v;
    v.fromGain (0.0f);
    EXPECT_TRUE (v.isMinusInfinity());
    EXPECT_EQ (v.toGain(), 0.0);
    EXPECT_EQ (v.toString(), "-oo dB");

    EXPECT_EQ (v.fromGain (1.0f).dB, 0.0);
    EXPECT_FALSE (v.isMinusInfinity());
    EXPECT_EQ (v.toString(), "0.00dB");

    v.fromGain (0.5f);
    EXPECT_EQ (v.dB, (double) (20.0f * std::log10 (0.5f))); // single precision, widened
    EXPECT_NEAR (v.dB, -6.0206, 1.0e-4);
    EXPECT_EQ (v.toString(), "-6.02dB");

    EXPECT_NEAR (ZvLib::DecibelValue (24.0f, false).toGain(), 15.848932, 1.0e-6);
    EXPECT_NEAR (ZvLib::DecibelValue (-120.0f, false).toGain(), 1.0e-6, 1.0e-15);
    EXPECT_EQ (ZvLib::DecibelValue (-120.0f, true).toGain(), 0.0);

    ZvLib::DecibelValue copy (3.0f, false);
    copy = v;
    EXPECT_EQ (copy.dB, v.dB);
}

TEST (DecibelValue, GainToDecibels)
{
    EXPECT_EQ (ZvLib::gainToDecibels (0.0), -99999997952.0);
    EXPECT_NEAR (ZvLib::gainToDecibels (2.0), 6.0206, 1.0e-4);
    EXPECT_DOUBLE_EQ (ZvLib::gainToDecibels (0.1), -20.0);
}
