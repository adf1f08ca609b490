/*
 * Tests resampleBuffer, which returns a new buffer with the source's channels converted from one
 * sample rate to another. The tests cover output length, impulse timing, what the
 * level-compensation flag does, stop-band rejection, exact copies at equal rates, empty results
 * for refused rates, and matching results across threads. The helpers give reproducible noise from
 * a fixed seed and find the sample of largest magnitude in one channel.
 */
#include "dsp/ResampleBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
    // Seed 42 makes every call return the same samples, uniform in [-0.5, 0.5).
    juce::AudioBuffer<float> noise (int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> b (numChannels, numSamples);
        juce::Random random (42);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, random.nextFloat() - 0.5f);
        return b;
    }

    // Strictly greater keeps the earliest of equal peaks; an empty buffer gives 0.
    int peakPosition (const juce::AudioBuffer<float>& b, int channel)
    {
        int best = 0;
        for (int i = 1; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (channel, i)) > std::abs (b.getSample (channel, best)))
                best = i;
        return best;
    }
}

TEST (ResampleBuffer, OutputLengths)
{
    struct Case { int channels; int samples; double src; double dst; int expected; };
    // Length is samples times dst over src, truncated: 96022 * 48000 / 192000 = 24005.5 gives
    // 24005, and 3 * 48000 / 192000 = 0.75 gives 0. Zero channels or zero samples still give a
    // buffer, not null.
    const Case cases[] = {
        { 2, 96022, 192000.0, 48000.0, 24005 }, // 24005.5 truncated
        { 1, 1000,  44100.0,  48000.0, 1088 },  // 1088.4 truncated
        { 1, 3,     192000.0, 48000.0, 0 },     // not enough for one output sample
        { 0, 1000,  44100.0,  48000.0, 1088 },
        { 2, 0,     44100.0,  48000.0, 0 },
        { 1, 500,   48000.0,  96000.0, 1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.samples) + " at " + juce::String (c.src) + " to " + juce::String (c.dst));
        const auto source = noise (c.channels, c.samples);
        const auto result = ZvLib::resampleBuffer (source, true, c.src, c.dst);
        ASSERT_NE (result, nullptr);
        EXPECT_EQ (result->getNumChannels(), c.channels);
        EXPECT_EQ (result->getNumSamples(), c.expected);
    }
}

TEST (ResampleBuffer, ImpulseStaysInPlace)
{
    struct Case { double src; double dst; int at; int length; };
    // An impulse is expected at at * dst / src. For example, 40000 at 192 kHz to 48 kHz lands at
    // 10000, and 500 at 44.1 kHz to 48 kHz lands near 544.2, so the output must not lag the input.
    const Case cases[] = {
        { 192000.0, 48000.0, 40000, 96022 },
        { 192000.0, 48000.0, 40002, 80000 },
        { 44100.0,  48000.0, 500,   1000 },
        { 44100.0,  48000.0, 4321,  9000 },
        { 44100.0,  48000.0, 8990,  9000 },  // near the end: needs the flushed tail
        { 48000.0,  96000.0, 3000,  6000 },
        { 48000.0,  96000.0, 5,     6000 },  // near the start
        { 48000.0,  44100.0, 7777,  7790 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.src) + " to " + juce::String (c.dst) + " at " + juce::String (c.at));
        juce::AudioBuffer<float> source (2, c.length);
        source.clear();
        source.setSample (0, c.at, 1.0f);
        // Opposite signs on the two channels show the channels are neither mixed nor swapped.
        source.setSample (1, c.at, -0.5f);

        const auto result = ZvLib::resampleBuffer (source, false, c.src, c.dst);
        const auto expected = c.at * c.dst / c.src;
        // Half a sample either way, since a peak can only sit on a whole output index.
        EXPECT_LE (std::abs (peakPosition (*result, 0) - expected), 0.5);
        EXPECT_LE (std::abs (peakPosition (*result, 1) - expected), 0.5);
        EXPECT_LT (result->getSample (1, peakPosition (*result, 1)), 0.0f);
    }
}

TEST (ResampleBuffer, LevelCompensationKeepsSummedGain)
{
    const auto source = noise (2, 96022);
    const auto plain = ZvLib::resampleBuffer (source, false, 192000.0, 48000.0);
    const auto compensated = ZvLib::resampleBuffer (source, true, 192000.0, 48000.0);

    ASSERT_EQ (compensated->getNumSamples(), 24005);
    // Going down by four, compensation scales each output sample by exactly src / dst, here 4, so
    // a sum over the shorter output matches a sum over the source.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 24005; ++i)
            ASSERT_EQ (compensated->getSample (ch, i), 4.0f * plain->getSample (ch, i)) << i;

    // A constant (DC) level is kept by the plain conversion, so the sum is kept by the compensated one.
    juce::AudioBuffer<float> dc (1, 19200);
    for (int i = 0; i < dc.getNumSamples(); ++i)
        dc.setSample (0, i, 0.25f);
    const auto dcPlain = ZvLib::resampleBuffer (dc, false, 192000.0, 48000.0);
    // Sample 2400 is the middle of the 4800 outputs, clear of the edges at both ends.
    EXPECT_NEAR (dcPlain->getSample (0, 2400), 0.25f, 1.0e-5f);
}

TEST (ResampleBuffer, StopBandIsAtLeast120dBDown)
{
    constexpr int n = 192000;
    juce::AudioBuffer<float> sine (1, n);
    // 30 kHz lies above the 24 kHz limit of a 48 kHz rate, so it must be filtered out rather than
    // folded down to 18 kHz.
    for (int i = 0; i < n; ++i)
        sine.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * 30000.0 * i / 192000.0));

    const auto result = ZvLib::resampleBuffer (sine, false, 192000.0, 48000.0);
    ASSERT_EQ (result->getNumSamples(), 48000);

    // The abrupt start and end of the tone are broadband; judge the steady middle.
    float worst = 0.0f;
    for (int i = 4000; i < 44000; ++i)
        worst = std::max (worst, std::abs (result->getSample (0, i)));

    // An amplitude of 1e-6 is 20 * log10(1e-6) = -120 dB against the sine's peak of 1.
    EXPECT_LE (worst, 1.0e-6f); // -120 dB
}

TEST (ResampleBuffer, EqualRatesCopyExactly)
{
    const auto source = noise (3, 5000);
    const auto result = ZvLib::resampleBuffer (source, true, 48000.0, 48000.0);
    ASSERT_EQ (result->getNumChannels(), 3);
    ASSERT_EQ (result->getNumSamples(), 5000);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ (std::memcmp (result->getReadPointer (ch), source.getReadPointer (ch), 5000 * sizeof (float)), 0);
}

TEST (ResampleBuffer, BadRatesAreRefused)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();
    // Zero, negative, NaN, infinite and denormal rates, and ratios of 1e9, must each give the
    // source's channel count with no samples, never null.
    const std::pair<double, double> cases[] = {
        { 0.0, 48000.0 },       // an impulse tree without a sample rate
        { 48000.0, 0.0 },
        { 0.0, 0.0 },
        { -44100.0, 48000.0 },
        { nan, 48000.0 },
        { 48000.0, inf },
        { 1.0, 1.0e9 },         // absurd ratio
        { 1.0e9, 1.0 },
        { 4.9e-324, 48000.0 },
    };

    const auto source = noise (2, 1000);

    for (const auto& [src, dst] : cases)
    {
        SCOPED_TRACE (juce::String (src) + " to " + juce::String (dst));
        const auto result = ZvLib::resampleBuffer (source, true, src, dst);
        ASSERT_NE (result, nullptr);
        EXPECT_EQ (result->getNumChannels(), 2);
        EXPECT_EQ (result->getNumSamples(), 0);
    }

    // A result too long for a buffer is refused rather than overflowing.
    juce::AudioBuffer<float> longSource (1, 8500000);
    longSource.clear();
    // 8,500,000 * 256 = 2,176,000,000 samples exceeds what an int sample count holds, so the
    // result is empty.
    const auto tooLong = ZvLib::resampleBuffer (longSource, false, 1000.0, 256000.0);
    EXPECT_EQ (tooLong->getNumSamples(), 0);
}

TEST (ResampleBuffer, ConcurrentCallsAgree)
{
    const auto source = noise (2, 20000);
    const auto reference = ZvLib::resampleBuffer (source, true, 44100.0, 48000.0);

    std::vector<std::unique_ptr<juce::AudioBuffer<float>>> results (4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back ([&, t] { results[t] = ZvLib::resampleBuffer (source, true, 44100.0, 48000.0); });
    for (auto& t : threads)
        t.join();

    for (const auto& r : results)
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (std::memcmp (r->getReadPointer (ch), reference->getReadPointer (ch),
                                    (size_t) reference->getNumSamples() * sizeof (float)), 0);
}
