/*
 * Checks that the backup buffer's storage only ever grows in each dimension, that views and copies
 * that fit inside it are handed out without touching the heap, and that copies of cleared sources
 * read as zeros even over stale data. The first test reserves storage up front and then takes
 * views and copies under an allocation guard. The second grows the storage through a view. The
 * third dirties the storage before copying silent buffers.
 */
#include "dsp/AudioSampleBufferBackup.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

TEST (AudioSampleBufferBackup, StorageOnlyGrowsAndSmallerViewsDoNotAllocate)
{
    ZvLib::AudioSampleBufferBackup backup;
    // Each dimension keeps its larger request: 2 channels from the first call and 1024 samples
    // from the second.
    backup.ensureSize (2, 512);
    backup.ensureSize (1, 1024);
    EXPECT_EQ (backup.getStorage().getNumChannels(), 2);
    EXPECT_EQ (backup.getStorage().getNumSamples(), 1024);

    juce::AudioBuffer<float> source (2, 700);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 700; ++i)
            source.setSample (ch, i, (float) (ch + 1) * (float) i);

    // The channels are listed in reverse so the pointer copy can be told apart: row 0 reads source
    // channel 1, whose values are 2 x i.
    const float* raw[] = { source.getReadPointer (1), source.getReadPointer (0) };

    // From here to the count check, everything must fit the 2 x 1024 storage already reserved, so
    // any allocation shows as a nonzero count.
    ZvTest::AllocationGuard guard;

    auto& view = backup.getView (1, 256);
    EXPECT_EQ (view.getNumChannels(), 1);
    EXPECT_EQ (view.getNumSamples(), 256);
    EXPECT_EQ (view.getReadPointer (0), backup.getStorage().getReadPointer (0));

    auto& copy = backup.makeCopyOf (source);
    EXPECT_EQ (copy.getNumSamples(), 700);
    // Channel 1 holds 2 x i, so sample 699 is 1398.
    EXPECT_EQ (copy.getSample (1, 699), 1398.0f);
    EXPECT_FALSE (copy.hasBeenCleared());

    auto& swapped = backup.makeCopyOf (raw, 2, 300);
    EXPECT_EQ (swapped.getNumSamples(), 300);
    // Row 0 came from source channel 1, so sample 10 is 2 x 10 = 20.
    EXPECT_EQ (swapped.getSample (0, 10), 20.0f);
    EXPECT_EQ (swapped.getSample (1, 10), 10.0f);

    EXPECT_EQ (guard.getCount(), 0u);
    EXPECT_EQ (backup.getStorage().getNumSamples(), 1024);
}

TEST (AudioSampleBufferBackup, GrowingMovesTheView)
{
    ZvLib::AudioSampleBufferBackup backup;
    backup.getView (1, 16);
    auto& view = backup.getView (3, 4096);
    EXPECT_EQ (view.getNumChannels(), 3);
    EXPECT_EQ (view.getNumSamples(), 4096);
    EXPECT_EQ (backup.getStorage().getNumChannels(), 3);
    EXPECT_EQ (view.getWritePointer (2), backup.getStorage().getReadPointer (2));
    view.clear();
    EXPECT_EQ (view.getSample (2, 4095), 0.0f);
}

TEST (AudioSampleBufferBackup, ClearSourceGivesZeros)
{
    ZvLib::AudioSampleBufferBackup backup;
    auto& dirty = backup.getView (2, 128);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            dirty.setSample (ch, i, 7.0f);

    juce::AudioBuffer<float> silent (2, 128);
    silent.clear();
    ASSERT_TRUE (silent.hasBeenCleared());

    auto& copy = backup.makeCopyOf (silent);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (copy.getSample (ch, i), 0.0f);

    // Cleared through the view, then handed out again larger over old data: still zeros.
    copy.clear();
    juce::AudioBuffer<float> silentLonger (2, 256);
    silentLonger.clear();
    // This writes past the earlier 128-sample copy, so the 256-sample copy must zero its whole
    // length instead of relying on the earlier clear.
    backup.getView (2, 256).setSample (1, 200, 5.0f);
    auto& longer = backup.makeCopyOf (silentLonger);
    EXPECT_EQ (longer.getSample (1, 200), 0.0f);
}
