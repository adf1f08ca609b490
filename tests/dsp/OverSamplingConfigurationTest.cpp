/*
 * Tests OverSamplingConfiguration's round trip through a juce::ValueTree. writeState sets six
 * properties with fixed value types, and readState takes them back. Missing keys fall back to the
 * constructor's values, stored values are clamped to the ranges the filter designs take, and
 * change listeners are notified through the message loop.
 */
#include "dsp/OverSamplingConfiguration.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    // Counts the change notifications delivered to it.
    struct ChangeCounter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    };

    ZvLib::OverSamplingConfiguration makeProductConfiguration()
    {
        // The arguments in order are: factor, band-limit filter size, minimum-phase flag,
        // minimum-phase order, offline factor, and cut-off as a fraction of Nyquist.
        return { 1, 64, false, 4, 0, 0.93 };
    }
}

TEST (OverSamplingConfiguration, WritesTheSixKeys)
{
    ZvLib::OverSamplingConfiguration config (3, 32, true, 6, 0, 0.8);
    EXPECT_EQ (config.factorOffline, 0);
    // The offline factor is changed after construction to show that writeState takes the current
    // field value.
    config.factorOffline = 8;

    juce::ValueTree tree ("State");
    config.writeState (tree);
    EXPECT_EQ (tree.getNumProperties(), 6);

    const juce::var expected[][2] = {
        { "OverSamplingFactor", 3 },
        { "OverSamplingFactorOffline", 8 },
        { "OverSamplingCutOffNyquist", 0.8 },
        { "OverSamplingBandlimitFilterSize", 32 },
        { "OverSamplingUseMinimumPhase", true },
        { "OverSamplingMinimumPhaseOrder", 6 },
    };
    for (auto& e : expected)
    {
        const juce::Identifier key (e[0].toString());
        ASSERT_TRUE (tree.hasProperty (key)) << key.toString();
        EXPECT_EQ (tree[key], e[1]) << key.toString();
    }
    // Types are checked as well as values: the cut-off as a double, the phase flag as a bool and
    // the factor as an int.
    EXPECT_TRUE (tree["OverSamplingCutOffNyquist"].isDouble());
    EXPECT_TRUE (tree["OverSamplingUseMinimumPhase"].isBool());
    EXPECT_TRUE (tree["OverSamplingFactor"].isInt());

    ZvLib::OverSamplingConfiguration other (1, 64, false, 4, 0, 0.93);
    other.readState (tree);
    EXPECT_EQ (other.factor, 3);
    EXPECT_EQ (other.factorOffline, 8);
    EXPECT_EQ (other.cutOffNyquist, 0.8);
    EXPECT_EQ (other.bandlimitFilterSize, 32);
    EXPECT_TRUE (other.useMinimumPhase);
    EXPECT_EQ (other.minimumPhaseOrder, 6);
}

TEST (OverSamplingConfiguration, ReadingWithoutKeysRestoresDefaultsAndNotifies)
{
    auto config = makeProductConfiguration();
    ChangeCounter counter;
    config.addChangeListener (&counter);

    config.factor = 4;
    config.factorOffline = 2;
    config.cutOffNyquist = 0.5;
    config.bandlimitFilterSize = 16;
    config.useMinimumPhase = true;
    config.minimumPhaseOrder = 9;

    // A tree with none of the keys resets every field to the constructor's values, not to the
    // values last set.
    config.readState (juce::ValueTree ("Empty"));
    EXPECT_EQ (config.factor, 1);
    EXPECT_EQ (config.factorOffline, 0);
    EXPECT_EQ (config.cutOffNyquist, 0.93);
    EXPECT_EQ (config.bandlimitFilterSize, 64);
    EXPECT_FALSE (config.useMinimumPhase);
    EXPECT_EQ (config.minimumPhaseOrder, 4);

    // The notification comes through the message loop, so messages are pumped until the listener
    // has run once, with 2000 as the wait limit.
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return counter.count == 1; }, 2000));
    config.removeChangeListener (&counter);
}

TEST (OverSamplingConfiguration, StoredValuesAreClampedToWhatTheDesignsTake)
{
    struct Case { juce::var size, cutOff, order; int expectedSize; double expectedCutOff; int expectedOrder; };
    // Size is clamped to 1–1024, cut-off to 0.001–1.0 and order to 1–50. A non-finite cut-off
    // takes the default 0.93, and text that reads as no number ends at the lower bound 1.
    const Case cases[] = {
        { 0, 0.0, 0, 1, 0.001, 1 },
        { -5, -2.0, -3, 1, 0.001, 1 },
        { 1 << 30, 7.5, 51, 1024, 1.0, 50 },
        { 1024, 1.0, 50, 1024, 1.0, 50 },
        { 128, std::numeric_limits<double>::quiet_NaN(), 8, 128, 0.93, 8 },
        { "x", std::numeric_limits<double>::infinity(), "y", 1, 0.93, 1 },
    };

    for (const auto& c : cases)
    {
        auto config = makeProductConfiguration();
        juce::ValueTree tree ("State");
        tree.setProperty ("OverSamplingBandlimitFilterSize", c.size, nullptr);
        tree.setProperty ("OverSamplingCutOffNyquist", c.cutOff, nullptr);
        tree.setProperty ("OverSamplingMinimumPhaseOrder", c.order, nullptr);
        config.readState (tree);
        EXPECT_EQ (config.bandlimitFilterSize, c.expectedSize) << c.size.toString();
        EXPECT_EQ (config.cutOffNyquist, c.expectedCutOff) << c.cutOff.toString();
        EXPECT_EQ (config.minimumPhaseOrder, c.expectedOrder) << c.order.toString();
    }
}
