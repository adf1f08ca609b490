#include "processor/AudioFifoBuffer.h"

#include <gtest/gtest.h>

using ZvLib::AudioFifoBuffer;

namespace
{
    juce::AudioBuffer<float> ramp (int channels, int n, float startValue)
    {
        juce::AudioBuffer<float> b (channels, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                b.setSample (c, i, startValue + (float) i + 1000.0f * (float) c);
        return b;
    }
}

TEST (AudioFifoBuffer, HoldsOneLessThanItsSizeAndWraps)
{
    AudioFifoBuffer fifo (2, 10);
    EXPECT_EQ (fifo.getFreeSpace(), 9);

    EXPECT_FALSE (fifo.write (ramp (2, 10, 0.0f)));
    EXPECT_TRUE (fifo.write (ramp (2, 7, 0.0f)));

    juce::AudioBuffer<float> out (2, 5);
    fifo.read (out);
    EXPECT_EQ (out.getSample (0, 4), 4.0f);
    EXPECT_EQ (out.getSample (1, 0), 1000.0f);

    // Wraps around the end of the ring.
    EXPECT_TRUE (fifo.write (ramp (2, 6, 100.0f)));
    juce::AudioBuffer<float> out2 (2, 8);
    fifo.read (out2);
    EXPECT_EQ (out2.getSample (0, 0), 5.0f);
    EXPECT_EQ (out2.getSample (0, 1), 6.0f);
    EXPECT_EQ (out2.getSample (0, 2), 100.0f);
    EXPECT_EQ (out2.getSample (1, 7), 1105.0f);
}

TEST (AudioFifoBuffer, ChannelLimitAndClearSource)
{
    AudioFifoBuffer fifo (2, 16);
    EXPECT_TRUE (fifo.write (ramp (2, 4, 1.0f), 1));

    juce::AudioBuffer<float> out (3, 4);
    out.clear();
    out.setSample (2, 0, 7.0f);
    fifo.read (out);
    EXPECT_EQ (out.getSample (0, 0), 1.0f);
    EXPECT_EQ (out.getSample (1, 0), 0.0f);
    // Channels above the ring's count are left alone.
    EXPECT_EQ (out.getSample (2, 0), 7.0f);

    juce::AudioBuffer<float> silent (2, 4);
    silent.clear();
    EXPECT_TRUE (fifo.write (silent));
    juce::AudioBuffer<float> out2 = ramp (2, 4, 5.0f);
    fifo.read (out2);
    EXPECT_EQ (out2.getMagnitude (0, 4), 0.0f);
}

TEST (AudioFifoBuffer, DiscardDropsSamples)
{
    AudioFifoBuffer fifo (1, 32);
    fifo.write (ramp (1, 10, 0.0f));
    fifo.discard (4);
    juce::AudioBuffer<float> out (1, 6);
    fifo.read (out);
    EXPECT_EQ (out.getSample (0, 0), 4.0f);
    EXPECT_EQ (fifo.getNumReady(), 0);
}
