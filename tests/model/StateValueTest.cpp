#include "dsp/AudioSampleBufferZv.h"
#include "dsp/StateValue.h"
#include "model/ConvChannelMixLayout.h"
#include "model/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ZvLib::StateValue;

TEST (StateValue, ConversionsClampBeforeConverting)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();
    constexpr auto intMax = std::numeric_limits<int>::max();
    constexpr auto intMin = std::numeric_limits<int>::min();
    constexpr auto int64Max = std::numeric_limits<juce::int64>::max();
    constexpr auto int64Min = std::numeric_limits<juce::int64>::min();
    constexpr auto floatMax = std::numeric_limits<float>::max();

    struct Case { juce::var value; int asInt; juce::int64 asInt64; float asFloat; };

    const Case cases[] = {
        { 3.7,                     3,      3,        3.7f },
        { -3.7,                    -3,     -3,       -3.7f },
        { nan,                     -7,     -7,       -7.0f },
        { inf,                     intMax, int64Max - 1023, floatMax },
        { -inf,                    intMin, int64Min, -floatMax },
        { 1.0e300,                 intMax, int64Max - 1023, floatMax },
        { -1.0e300,                intMin, int64Min, -floatMax },
        { 9.3e18,                  intMax, int64Max - 1023, 9.3e18f },
        { (juce::int64) 1 << 40,   intMax, (juce::int64) 1 << 40, (float) ((juce::int64) 1 << 40) },
        { -((juce::int64) 1 << 40), intMin, -((juce::int64) 1 << 40), -(float) ((juce::int64) 1 << 40) },
        { 12,                      12,     12,       12.0f },
        { true,                    1,      1,        1.0f },
        { "42",                    42,     42,       42.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value.toString().toStdString());
        EXPECT_EQ (StateValue::toInt (c.value, -7), c.asInt);
        EXPECT_EQ (StateValue::toInt64 (c.value, -7), c.asInt64);
        EXPECT_FLOAT_EQ (StateValue::toFloat (c.value, -7.0f), c.asFloat);
    }
}

TEST (StateValue, TreeReadersSurviveExtremeNumbers)
{
    ZvLib::Settings settings ("S");
    juce::ValueTree tree ("S");
    tree.setProperty ("big", 1.0e300, nullptr);
    tree.setProperty ("nan", std::nan (""), nullptr);
    settings.replaceState (tree, false);

    EXPECT_EQ (settings.getInt ("big", 5), std::numeric_limits<int>::max());
    EXPECT_EQ (settings.getInt ("nan", 5), 5);
    EXPECT_EQ (settings.getFloat ("big", 5.0f), std::numeric_limits<float>::max());
    EXPECT_EQ (settings.getFloat ("nan", 5.0f), 5.0f);

    // Setting the value a NaN holds still counts as a change.
    const auto before = settings.getChangeCounter();
    settings.setInt ("nan", 5);
    EXPECT_GT (settings.getChangeCounter(), before);
    EXPECT_EQ (settings.getInt ("nan", 0), 5);

    const auto item = ZvLib::convChannelMixItemFromTree (juce::ValueTree ("ConvChannelMixItem", { { "In", 1.0e300 }, { "IR", -1.0e300 }, { "Out", std::nan ("") } }));
    EXPECT_EQ (item.In, std::numeric_limits<int>::max());
    EXPECT_EQ (item.IR, std::numeric_limits<int>::min());
    EXPECT_EQ (item.Out, -1);

    juce::MemoryBlock samples (8, true);
    const ZvLib::AudioSampleBufferZv buffer (juce::ValueTree ("AudioData", { { "NumChannels", 1.0e300 }, { "NumSamples", 2 },
                                                                             { "SampleData", juce::var (samples) }, { "SampleRate", 48000.0 } }));
    EXPECT_EQ (buffer.getNumChannels(), 0);
}
