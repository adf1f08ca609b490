/*
 * Tests LevelMeterSource, which tracks per-channel peak, held peak and mean square over measured
 * blocks, plus running maxima across channels. measureBlock takes a buffer, a channel count and a
 * sample rate. The rate sets the per-block decay factors and the hold length in samples, and an
 * invalid rate leaves every value as it was. The tests trace the decay and hold arithmetic block
 * by block, the clamp at the peak limit, buffers flagged clear, and that measuring allocates
 * nothing while another thread reads and resets the values.
 */
#include "dsp/LevelMeterSource.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    // Every sample is zero except the middle one. That sample is peakValue on even channels and
    // its negative on odd ones, so measuring must take magnitudes.
    juce::AudioBuffer<float> makeBlock (int channels, int samples, float peakValue)
    {
        juce::AudioBuffer<float> b (channels, samples);
        b.clear();
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, samples / 2, (ch % 2 == 0) ? peakValue : -peakValue);
        return b;
    }
}

TEST (LevelMeterSource, StartValues)
{
    LevelMeterSource source (16);
    EXPECT_EQ (source.getNumChannels(), 16);
    // Until a block is measured, the rate reads 1 and the block size and all three coefficients
    // read −1. The hold is 88,200 samples, which is 2 s at 44.1 kHz.
    EXPECT_EQ (source.getSampleRate(), 1.0);
    EXPECT_EQ (source.getBlockSize(), -1);
    EXPECT_EQ (source.getPeakDecay(), -1.0f);
    EXPECT_EQ (source.getHoldDecay(), -1.0f);
    EXPECT_EQ (source.getMeanSquareCoefficient(), -1.0f);
    EXPECT_EQ (source.getHoldSamples(), 88200);
    EXPECT_EQ (source.getHoldSeconds(), 2.0f);
    EXPECT_EQ (source.getPeakLimit(), 10.0f);
    EXPECT_EQ (source.getNumMeasured(), 0);
    EXPECT_TRUE (source.measureMeanSquare.load());
    EXPECT_EQ (LevelMeterSource::meanSquareDecayPerSecond, 0.1 * 0.1);
    // Channels −1 and 16 lie outside the 16 channels and must read as zero.
    for (int ch = -1; ch <= 16; ++ch)
    {
        EXPECT_EQ (source.getPeak (ch), 0.0f);
        EXPECT_EQ (source.getHold (ch), 0.0f);
        EXPECT_EQ (source.getMeanSquare (ch), 0.0f);
    }
}

TEST (LevelMeterSource, CoefficientsAndHoldTimingAt48kHz)
{
    LevelMeterSource source (2);
    source.measureMeanSquare = false;
    source.measureBlock (makeBlock (2, 480, 0.5f), 2, 48000.0);

    // A 480-sample block at 48 kHz lasts 0.01 s. Each block therefore scales the peak by 0.1^0.01,
    // which is −20 dB per second, and a released hold by 0.5^0.01. The mean square coefficient is
    // per sample: 0.01^(1/48000).
    EXPECT_EQ (source.getPeakDecay(), (float) std::pow (0.1, 0.01));
    EXPECT_EQ (source.getHoldDecay(), (float) std::pow (0.5, 0.01));
    EXPECT_NEAR (source.getPeakDecay(), 0.97724f, 1.0e-5f);
    EXPECT_NEAR (source.getHoldDecay(), 0.99309f, 1.0e-5f);
    // The 2-second hold is now 96,000 samples at the new rate.
    EXPECT_EQ (source.getHoldSamples(), 96000);
    EXPECT_EQ (source.getMeanSquareCoefficient(), (float) std::pow (0.01, 1.0 / 48000.0));
    EXPECT_EQ (source.getPeak (0), 0.5f);
    EXPECT_EQ (source.getHold (1), 0.5f);

    const auto silence = makeBlock (2, 480, 0.0f);
    float expectedPeak = 0.5f;
    // The hold counter gains 480 per silent block. After 199 blocks it stands at 95,520, still
    // short of 96,000, so the hold stays at 0.5 while the peak decays by exact float
    // multiplication.
    for (int block = 1; block < 200; ++block)
    {
        source.measureBlock (silence, 2, 48000.0);
        expectedPeak *= source.getPeakDecay();
        ASSERT_EQ (source.getHold (0), 0.5f) << "block " << block;
        ASSERT_EQ (source.getPeak (0), expectedPeak) << "block " << block;
    }
    source.measureBlock (silence, 2, 48000.0); // block 200: the counter reaches 96000
    EXPECT_EQ (source.getHoldCounter (0), 96000);
    // The block that brings the counter to the hold length already applies one hold decay factor.
    EXPECT_EQ (source.getHold (0), 0.5f * source.getHoldDecay());
    source.measureBlock (silence, 2, 48000.0); // and it keeps falling at every later block
    EXPECT_EQ (source.getHold (0), 0.5f * source.getHoldDecay() * source.getHoldDecay());

    // a new peak restarts the hold
    source.measureBlock (makeBlock (2, 480, 0.8f), 2, 48000.0);
    EXPECT_EQ (source.getHold (0), 0.8f);
    EXPECT_EQ (source.getHoldCounter (0), 0);
    // Mean square stays zero because measuring it was switched off above.
    EXPECT_EQ (source.getMeanSquare (0), 0.0f);
    EXPECT_EQ (source.getMaxMeanSquare(), 0.0f);
}

TEST (LevelMeterSource, ClampClearBufferAndChannelCount)
{
    LevelMeterSource source (16);

    // peak 20: the maximum takes it unclamped, peak and hold stop at the limit
    source.measureBlock (makeBlock (16, 64, 20.0f), 16, 44100.0);
    EXPECT_EQ (source.getMaxPeak(), 20.0f);
    EXPECT_EQ (source.getPeak (3), 10.0f);
    EXPECT_EQ (source.getHold (3), 10.0f);
    EXPECT_EQ (source.getNumMeasured(), 16);

    // a buffer flagged clear counts as peak 0, even if its memory holds something
    juce::AudioBuffer<float> clear (16, 64);
    clear.clear();
    clear.getWritePointer (0)[0] = 99.0f; // getWritePointer marks it not clear; clear it again
    clear.clear();
    source.measureBlock (clear, 16, 44100.0);
    // The clear block decays the peak once from the limit. The hold keeps 10, and its counter
    // reaches 64, one block's worth.
    EXPECT_EQ (source.getPeak (0), 10.0f * source.getPeakDecay());
    EXPECT_EQ (source.getHold (0), 10.0f);
    EXPECT_EQ (source.getHoldCounter (0), 64);

    // 2 requested on a 16-channel source: only 0 and 1 move
    source.resetMaxPeak();
    source.measureBlock (makeBlock (4, 64, 0.25f), 2, 44100.0);
    EXPECT_EQ (source.getNumMeasured(), 2);
    EXPECT_EQ (source.getMaxPeak(), 0.25f);
    // Channel 1's new 0.25 is below its hold of 10, so the hold is not restarted and its counter
    // runs on to 128. Channel 2 is not measured and stays at 64.
    EXPECT_EQ (source.getHoldCounter (1), 128);
    EXPECT_EQ (source.getHoldCounter (2), 64);
    EXPECT_EQ (source.getPeak (2), 10.0f * source.getPeakDecay());

    // more requested than the buffer holds: limited by the buffer
    source.measureBlock (makeBlock (3, 64, 0.25f), 16, 44100.0);
    EXPECT_EQ (source.getNumMeasured(), 3);

    // a block at a rate that is not a finite positive number changes nothing
    const float before = source.getPeak (0);
    source.measureBlock (makeBlock (2, 64, 5.0f), 2, 0.0);
    source.measureBlock (makeBlock (2, 64, 5.0f), 2, -48000.0);
    source.measureBlock (makeBlock (2, 64, 5.0f), 2, std::nan (""));
    EXPECT_EQ (source.getPeak (0), before);
    EXPECT_EQ (source.getSampleRate(), 44100.0);
}

TEST (LevelMeterSource, MeanSquareFollowsTheRecurrence)
{
    LevelMeterSource source (1);
    juce::AudioBuffer<float> b (1, 100);
    for (int i = 0; i < 100; ++i)
        b.setSample (0, i, std::sin (0.3f * (float) i));

    source.measureBlock (b, 1, 1000.0);
    // At 1000 samples per second, this coefficient leaves 1% of the old mean square after one
    // second of samples.
    const float c = (float) std::pow (0.01, 1.0 / 1000.0);
    float m = 0.0f, largest = 0.0f;
    for (int i = 0; i < 100; ++i)
    {
        const float x2 = b.getSample (0, i) * b.getSample (0, i);
        // This is a one-pole smoother towards x². The results are compared for exact equality, so
        // the source must evaluate this same float expression.
        m = x2 + c * (m - x2);
        largest = std::max (largest, m);
    }
    EXPECT_EQ (source.getMeanSquare (0), m);
    EXPECT_EQ (source.getMaxMeanSquare(), largest);
    source.resetMaxMeanSquare();
    EXPECT_EQ (source.getMaxMeanSquare(), 0.0f);
}

TEST (LevelMeterSource, DecayPerSecondDoesNotDependOnBlockSize)
{
    for (int blockSize : { 64, 1024 })
    {
        LevelMeterSource source (1);
        source.measureBlock (makeBlock (1, blockSize, 1.0f), 1, 48000.0);
        const auto silence = makeBlock (1, blockSize, 0.0f);
        for (int done = 0; done < 48000; done += blockSize)
            source.measureBlock (silence, 1, 48000.0);

        // Whole blocks are measured until 48,000 samples are covered: 750 blocks of 64, or 47
        // blocks of 1,024. The second case is 48,128 samples, about 1.0027 s, so the time is taken
        // from the blocks actually run.
        const int blocks = (48000 + blockSize - 1) / blockSize;
        const double seconds = blocks * blockSize / 48000.0;
        const double dbPerSecond = 20.0 * std::log10 (source.getPeak (0)) / seconds;
        // The per-block factors must scale with block length so that both sizes give −20 dB per
        // second.
        EXPECT_NEAR (dbPerSecond, -20.0, 0.01) << blockSize;
    }
}

TEST (LevelMeterSource, MeasuringAllocatesNothingAndReadersMayRunAlongside)
{
    LevelMeterSource source (16);
    const auto block = makeBlock (16, 256, 0.5f);
    source.measureBlock (block, 16, 48000.0);

    std::atomic<bool> done { false };
    // The reader polls every getter and resets both maxima in a loop while the main thread keeps
    // measuring.
    std::thread reader ([&]
    {
        float sink = 0.0f;
        while (! done.load())
        {
            for (int ch = 0; ch < source.getNumMeasured(); ++ch)
                sink += source.getPeak (ch) + source.getHold (ch) + source.getMeanSquare (ch);
            sink += source.getMaxPeak() + source.getMaxMeanSquare();
            source.resetMaxPeak();
            source.resetMaxMeanSquare();
        }
        EXPECT_TRUE (std::isfinite (sink));
    });

    {
        ZvTest::AllocationGuard guard;
        for (int i = 0; i < 2000; ++i)
            source.measureBlock (block, 16, i < 1000 ? 48000.0 : 44100.0);
        EXPECT_EQ (guard.getCount(), 0u);
    }

    done = true;
    reader.join();
}
