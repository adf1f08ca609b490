/*
 * Tests OversamplingManager, which reads the configuration, offline state, sample rate and channel
 * count from an OversamplingHost and builds resampling filters to match. needsUpdate reports
 * whether any remembered value differs from the host. updateFilters rebuilds only in that case and
 * returns whether it did, and forgetPreparedValues forces the next call to rebuild. Linear phase
 * gives FIR filters whose latency is summed into latencySamples at the base rate. Minimum phase
 * gives IIR filters with no reported latency. Out-of-range factors or orders leave filters
 * unbuilt, and bad rates make the update fail.
 */
#include "dsp/OverSamplingConfiguration.h"
#include "dsp/OversamplingManager.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
    // The host's answers are plain fields, so each case changes one input. It starts from the
    // product configuration at 48 kHz with two channels.
    struct FakeHost : ZvLib::OversamplingHost
    {
        ZvLib::OverSamplingConfiguration config { 1, 64, false, 4, 0, 0.93 };
        bool offline = false;
        double rate = 48000.0;
        int channels = 2;

        const ZvLib::OverSamplingConfiguration& getOverSamplingConfiguration() const override { return config; }
        bool isOverSamplingOffline() const override { return offline; }
        double getOverSamplingSampleRate() const override { return rate; }
        int getNumActiveAudioChannels() const override { return channels; }
    };
}

TEST (OversamplingManager, StartValues)
{
    // As the cases below show, the second flag enables the down filter and the third allows
    // partitioned convolution.
    ZvLib::OversamplingManager manager (false, false, false);
    // Factor −1 and rate −1 are starting values no host can match, so the first needsUpdate is
    // true.
    EXPECT_EQ (manager.factor, -1);
    EXPECT_EQ (manager.cutOffNyquist, 0.0);
    EXPECT_EQ (manager.bandlimitFilterSize, 0);
    EXPECT_FALSE (manager.useMinimumPhase);
    EXPECT_EQ (manager.minimumPhaseOrder, 1);
    EXPECT_EQ (manager.numChannels, 0);
    EXPECT_EQ (manager.sampleRate, -1.0);
    EXPECT_EQ (manager.latencySamples, 0);
}

TEST (OversamplingManager, ProductConfigurationBuildsNothing)
{
    FakeHost host;
    ZvLib::OversamplingManager manager (false, false, false);

    EXPECT_TRUE (manager.needsUpdate (host));
    // Factor 1 is remembered, but no filter is built and latency stays 0. A second call finds
    // nothing changed and returns false.
    EXPECT_TRUE (manager.updateFilters (host));
    EXPECT_EQ (manager.factor, 1);
    EXPECT_EQ (manager.latencySamples, 0);
    EXPECT_FALSE (manager.needsUpdate (host));
    EXPECT_FALSE (manager.updateFilters (host));
    EXPECT_EQ (manager.firUp, nullptr);
    EXPECT_EQ (manager.firDown, nullptr);
    EXPECT_EQ (manager.iirUp, nullptr);
    EXPECT_EQ (manager.iirDown, nullptr);
    manager.resetFilters();

    // the prepare step forgets the values, so every prepare rebuilds
    manager.forgetPreparedValues();
    EXPECT_TRUE (manager.updateFilters (host));

    // each remembered value is compared
    const std::function<void (FakeHost&)> changes[] = {
        [] (FakeHost& h) { h.config.factor = 2; },
        [] (FakeHost& h) { h.config.bandlimitFilterSize = 32; },
        [] (FakeHost& h) { h.config.cutOffNyquist = 0.9; },
        [] (FakeHost& h) { h.channels = 3; },
        [] (FakeHost& h) { h.rate = 44100.0; },
        [] (FakeHost& h) { h.config.useMinimumPhase = true; },
        [] (FakeHost& h) { h.config.minimumPhaseOrder = 5; },
    };
    // A fresh manager and host per change ensures exactly one remembered value differs.
    for (auto& change : changes)
    {
        FakeHost changed;
        ZvLib::OversamplingManager m (false, false, false);
        ASSERT_TRUE (m.updateFilters (changed));
        change (changed);
        EXPECT_TRUE (m.needsUpdate (changed));
        EXPECT_TRUE (m.updateFilters (changed));
        EXPECT_FALSE (m.needsUpdate (changed));
    }
}

TEST (OversamplingManager, FirFactorTwoExample)
{
    FakeHost host;
    host.config.factor = 2;
    // Factor 2 at 48 kHz runs the filters at 96 kHz. With partitioning not allowed, they stay
    // direct.
    ZvLib::OversamplingManager manager (true, true, false);

    ASSERT_TRUE (manager.updateFilters (host));
    ASSERT_NE (manager.firUp, nullptr);
    ASSERT_NE (manager.firDown, nullptr);
    EXPECT_EQ (manager.iirUp, nullptr);

    for (auto* fir : { manager.firUp.get(), manager.firDown.get() })
    {
        // Taps are the filter size times the factor, 64 × 2 = 128. The even-length layout applies:
        // a leading zero and latency 64.
        EXPECT_EQ (fir->getImpulse().getNumSamples(), 128);
        EXPECT_EQ (fir->getImpulse().getSample (0, 0), 0.0f);
        EXPECT_EQ (fir->latency, 64);
        EXPECT_FALSE (fir->convolution->isPartitioned());

        // designed for the 2 active channels: a third is cleared
        std::vector<float> x[3] = { std::vector<float> (200, 0.0f), std::vector<float> (200, 0.0f), std::vector<float> (200, 1.0f) };
        x[0][0] = x[1][0] = 1.0f;
        float* ch[] = { x[0].data(), x[1].data(), x[2].data() };
        fir->processInPlace (200, ch, 3);
        EXPECT_EQ (x[0][64], fir->getImpulse().getSample (0, 64));
        EXPECT_EQ (x[1][64], fir->getImpulse().getSample (0, 64));
        EXPECT_EQ (x[2][64], 0.0f);
        EXPECT_FALSE (fir->allowPartitioned);
        // 127 taps designed at 96 kHz with the cut-off at 22,320 Hz: centre tap 2 x 22320 / 96000
        EXPECT_FLOAT_EQ (fir->getImpulse().getSample (0, 64), (float) (2.0 * 22320.0 / 96000.0));
    }
    // Each filter's 64 samples at 96 kHz are 32 at the base rate, and up plus down gives 64.
    EXPECT_EQ (manager.latencySamples, 64);

    // only the enabled filters are built
    ZvLib::OversamplingManager upOnly (true, false, true);
    ASSERT_TRUE (upOnly.updateFilters (host));
    ASSERT_NE (upOnly.firUp, nullptr);
    EXPECT_TRUE (upOnly.firUp->allowPartitioned);
    EXPECT_EQ (upOnly.firDown, nullptr);
    // With only the up filter built, latency is its own 32 base-rate samples.
    EXPECT_EQ (upOnly.latencySamples, 32);

    // back to factor 1: latency 0, the filters are kept but not designed again
    host.config.factor = 1;
    ASSERT_TRUE (manager.updateFilters (host));
    EXPECT_EQ (manager.latencySamples, 0);
}

TEST (OversamplingManager, FactorRangeAndOfflineFactor)
{
    struct Case { int factor; int factorOffline; bool offline; int expectedFactor; int expectedLatency; };
    // Factors outside 1–256 fall back to 1. Offline, a non-zero offline factor replaces the live
    // one. At factor 4 each filter has 256 taps and latency 128 at the raised rate, which is 32 at
    // the base rate and 64 for the pair.
    const Case cases[] = {
        { 300, 0, false, 1, 0 },
        { 0, 0, false, 1, 0 },
        { -2, 0, false, 1, 0 },
        { 2, 4, true, 4, 2 * (64 * 4 / 2 / 4) },
        { 2, 0, true, 2, 64 },
        { 2, 4, false, 2, 64 },
        { 1, 256, true, 256, 64 },
        { 1, 257, true, 1, 0 },
    };

    for (const auto& c : cases)
    {
        FakeHost host;
        host.config.factor = c.factor;
        host.config.factorOffline = c.factorOffline;
        host.offline = c.offline;

        ZvLib::OversamplingManager manager (true, true, false);
        ASSERT_TRUE (manager.updateFilters (host));
        EXPECT_EQ (manager.factor, c.expectedFactor) << c.factor << "/" << c.factorOffline;
        EXPECT_EQ (manager.latencySamples, c.expectedLatency) << c.factor << "/" << c.factorOffline;
        if (c.expectedFactor == 1)
        {
            EXPECT_EQ (manager.firUp, nullptr);
        }
    }
}

TEST (OversamplingManager, IirFiltersAndRefusedDesigns)
{
    FakeHost host;
    host.config.factor = 4;
    host.config.useMinimumPhase = true;
    host.config.minimumPhaseOrder = 8;

    ZvLib::OversamplingManager manager (true, true, false);
    ASSERT_TRUE (manager.updateFilters (host));
    ASSERT_NE (manager.iirUp, nullptr);
    ASSERT_NE (manager.iirDown, nullptr);
    // Minimum phase at factor 4 gives order-8 IIR filters at 4 × 48 kHz = 192 kHz. They cut at
    // 22,320 Hz, which is 0.93 of the 24 kHz base Nyquist, and add no latency.
    EXPECT_EQ (manager.iirUp->getOrder(), 8);
    EXPECT_EQ (manager.iirUp->getSampleRate(), 192000.0);
    EXPECT_NEAR (manager.iirUp->getCutOffFrequency(), 22320.0, 1.0e-9);
    EXPECT_EQ (manager.latencySamples, 0);
    EXPECT_EQ (manager.firUp, nullptr);

    // more than 16 channels: no filter, and a reset still works
    host.channels = 17;
    ASSERT_TRUE (manager.updateFilters (host));
    EXPECT_EQ (manager.iirUp, nullptr);
    EXPECT_EQ (manager.iirDown, nullptr);
    manager.resetFilters();

    host.channels = 2;
    // An order of 51 set directly is above the accepted 50, so no IIR filter is built.
    host.config.minimumPhaseOrder = 51;
    ASSERT_TRUE (manager.updateFilters (host));
    EXPECT_EQ (manager.iirUp, nullptr);
}

TEST (OversamplingManager, BadSampleRateOrStoredSizeIsSafe)
{
    // Non-positive and non-finite rates make updateFilters return false and leave the remembered
    // rate at −1.
    for (double rate : { 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        FakeHost host;
        host.rate = rate;
        ZvLib::OversamplingManager manager (true, true, false);
        EXPECT_FALSE (manager.updateFilters (host)) << rate;
        EXPECT_EQ (manager.sampleRate, -1.0);
    }

    // sizes set directly (not through a stored state) are limited when the taps are counted
    FakeHost host;
    host.config.factor = 256;
    // A size set straight on the configuration skips readState's clamp, so the tap count is capped
    // at maxTaps.
    host.config.bandlimitFilterSize = std::numeric_limits<int>::max();
    ZvLib::OversamplingManager manager (true, false, false);
    ASSERT_TRUE (manager.updateFilters (host));
    EXPECT_EQ (manager.firUp->getImpulse().getNumSamples(), ZvLib::FirBandLimitFilter::maxTaps);

    // Size 0 gives the single unit tap: the output equals the input, with no latency.
    host.config.bandlimitFilterSize = 0;
    ASSERT_TRUE (manager.updateFilters (host));
    EXPECT_EQ (manager.firUp->getImpulse().getNumSamples(), 1);
    EXPECT_EQ (manager.firUp->getImpulse().getSample (0, 0), 1.0f);
    EXPECT_EQ (manager.latencySamples, 0);
}
