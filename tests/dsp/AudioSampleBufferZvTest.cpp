/*
 * Tests the buffer wrapper that carries a sample rate with its samples: its constructors, how it
 * is read back from a ValueTree, how it refuses data of the wrong size, and its auto-gain
 * estimate. A tree holds a channel count, a sample count, raw float bytes and an optional rate. It
 * is accepted only when the byte size equals channels x samples x 4. The helpers fill blocks with
 * known ramp values, so every sample read back can be checked by its index.
 */
#include "dsp/AudioSampleBufferZv.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // A void sampleRate leaves the SampleRate property out, which lets the test for a missing rate
    // build such a tree.
    juce::ValueTree makeTree (const juce::var& numChannels, const juce::var& numSamples, const juce::var& data,
                              const juce::var& sampleRate = juce::var (48000.0))
    {
        juce::ValueTree tree ("Impulse");
        tree.setProperty ("NumChannels", numChannels, nullptr);
        tree.setProperty ("NumSamples", numSamples, nullptr);
        tree.setProperty ("SampleData", data, nullptr);
        if (! sampleRate.isVoid())
            tree.setProperty ("SampleRate", sampleRate, nullptr);
        return tree;
    }

    // Float i holds i x 0.125, a value float stores exactly, so the reads can be compared with
    // EXPECT_EQ.
    juce::MemoryBlock floatBlock (int numFloats)
    {
        juce::MemoryBlock block ((size_t) numFloats * sizeof (float));
        auto* f = static_cast<float*> (block.getData());
        for (int i = 0; i < numFloats; ++i)
            f[i] = (float) i * 0.125f;
        return block;
    }
}

TEST (AudioSampleBufferZv, ConstructorsSetSizeAndRate)
{
    ZvLib::AudioSampleBufferZv empty;
    EXPECT_EQ (empty.getNumChannels(), 0);
    EXPECT_EQ (empty.buffer.getNumSamples(), 0);
    // A default buffer reports rate 1.0, while a tree without a rate gives 0.0 (see the test
    // further down).
    EXPECT_EQ (empty.getSampleRate(), 1.0);
    EXPECT_TRUE (empty.formatName.isEmpty());

    ZvLib::AudioSampleBufferZv sized (3, 100, 44100.0);
    EXPECT_EQ (sized.getNumChannels(), 3);
    EXPECT_EQ (sized.buffer.getNumSamples(), 100);
    EXPECT_EQ (sized.getSampleRate(), 44100.0);

    juce::AudioBuffer<float> source (2, 5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 5; ++i)
            source.setSample (ch, i, (float) (ch * 10 + i));

    ZvLib::AudioSampleBufferZv copy (source, 96000.0);
    // Clearing the source after construction shows the copy has its own samples: channel 1, sample
    // 4 is still 10 + 4 = 14.
    source.clear();
    ASSERT_EQ (copy.getNumChannels(), 2);
    EXPECT_EQ (copy.buffer.getSample (1, 4), 14.0f);
    EXPECT_EQ (copy.getSampleRate(), 96000.0);
    copy.setSampleRate (22050.0);
    EXPECT_EQ (copy.getSampleRate(), 22050.0);
}

TEST (AudioSampleBufferZv, TreeFormReadsChannelAfterChannel)
{
    // Twenty floats fill 2 x 10 channel by channel, so channel 1, sample 0 is float 10, which is
    // 1.25.
    ZvLib::AudioSampleBufferZv fromTree (makeTree (2, 10, floatBlock (20)));
    ASSERT_EQ (fromTree.getNumChannels(), 2);
    ASSERT_EQ (fromTree.buffer.getNumSamples(), 10);
    EXPECT_EQ (fromTree.buffer.getSample (0, 3), 3 * 0.125f);
    EXPECT_EQ (fromTree.buffer.getSample (1, 0), 10 * 0.125f);
    EXPECT_EQ (fromTree.buffer.getSample (1, 9), 19 * 0.125f);
    EXPECT_EQ (fromTree.getSampleRate(), 48000.0);
}

TEST (AudioSampleBufferZv, TreeFormRefusesDataOfTheWrongSize)
{
    struct Case { const char* what; juce::var channels; juce::var samples; juce::var data; };
    juce::MemoryBlock bytes79 (79);
    // Each case must end with an empty buffer. A plain int product of channels, samples and 4
    // bytes would accept some of them: -1 x -1 x 4 equals the 4 bytes of one float. The counts
    // therefore have to be checked for sign and multiplied without wrapping.
    const Case cases[] = {
        { "one byte short",         2, 10, juce::var (bytes79) },
        { "one float too many",     2, 10, juce::var (floatBlock (21)) },
        { "negative counts",       -1, -1, juce::var (floatBlock (1)) },           // -1 x -1 x 4 = 4
        { "negative channels",     -2, -5, juce::var (floatBlock (10)) },
        { "product overflows int", 65536, 65536, juce::var (juce::MemoryBlock()) }, // 2^34 wraps to 0
        { "product overflows to 4", 1073741825, 4, juce::var (floatBlock (1)) },   // 4 x 4 x (2^30+1) wraps to 16
        { "not binary",             1, 1, juce::var ("abcd") },
        { "missing data",           1, 1, juce::var() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ZvLib::AudioSampleBufferZv buffer (makeTree (c.channels, c.samples, c.data));
        // On refusal the buffer stays 0 x 0, yet the SampleRate property is still read.
        EXPECT_EQ (buffer.getNumChannels(), 0);
        EXPECT_EQ (buffer.buffer.getNumSamples(), 0);
        EXPECT_EQ (buffer.getSampleRate(), 48000.0); // the rate is taken all the same
    }
}

TEST (AudioSampleBufferZv, TreeFormWithoutRateHasRateZero)
{
    // Passing a void var as the rate leaves the property out, and the rate then reads as 0.
    ZvLib::AudioSampleBufferZv buffer (makeTree (1, 4, floatBlock (4), juce::var()));
    EXPECT_EQ (buffer.buffer.getNumSamples(), 4);
    EXPECT_EQ (buffer.getSampleRate(), 0.0);

    // Braces rather than parentheses, so this declares an object and not a function taking a
    // ValueTree.
    ZvLib::AudioSampleBufferZv invalid { juce::ValueTree() };
    EXPECT_EQ (invalid.getNumChannels(), 0);
    EXPECT_EQ (invalid.getSampleRate(), 0.0);
}

TEST (AudioSampleBufferZv, EstimateAutoGain)
{
    struct Case { const char* what; std::vector<std::vector<float>> channels; float expected; };
    // A channel counts only if its peak reaches 0.001, and the result is 1 when no channel counts.
    // In the last case the third channel peaks at 0.0005 and is dropped. The expected 2.1770464 is
    // then (3.4 + 0.9540927) / 2, the mean of the single-spike value and the flat-channel value.
    // The sign of a sample makes no difference, as the two single-sample cases show.
    const Case cases[] = {
        { "no channels",              {},                                     1.0f },
        { "no samples",               { {} },                                 1.0f },
        { "silence",                  { { 0, 0, 0 }, { 0, 0, 0 } },           1.0f },
        { "every peak below 0.001",   { { 0.0009f, -0.0005f }, { 0.0001f, 0 } }, 1.0f },
        { "single half sample",       { { 0, 0.5f, 0, 0 } },                  3.4f },
        { "negative single sample",   { { 0, -0.5f, 0, 0 } },                 3.4f },
        { "flat channel",             { { 1, 1, 1, 1 } },                     0.9540927f }, // 0.25^0.41666666 x 1.7
        { "mean of kept channels",    { { 0, 0.5f, 0, 0 }, { 1, -1, 1, 1 }, { 0.0005f, 0, 0, 0 } }, 2.1770464f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // An empty channel list gives a 0 x 0 buffer, and one empty channel gives 1 x 0; both
        // expect a gain of 1.
        const int numSamples = c.channels.empty() ? 0 : (int) c.channels[0].size();
        ZvLib::AudioSampleBufferZv buffer ((int) c.channels.size(), numSamples, 48000.0);
        // Every sample starts at zero, so only the values in the table contribute.
        buffer.buffer.clear();
        for (size_t ch = 0; ch < c.channels.size(); ++ch)
            for (size_t i = 0; i < c.channels[ch].size(); ++i)
                buffer.buffer.setSample ((int) ch, (int) i, c.channels[ch][i]);

        EXPECT_NEAR (buffer.estimateAutoGain(), c.expected, 2.0e-6f);
    }
}
