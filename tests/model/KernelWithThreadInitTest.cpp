#include "model/TestKernel.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ZvTest;

namespace
{
    bool allSamplesEqual (const juce::AudioBuffer<float>& b, float v)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (b.getSample (c, i) != v)
                    return false;
        return true;
    }
}

TEST (KernelWithThreadInit, StartWithoutDelayInitialisesOnTheCallingThread)
{
    KernelLog log;
    TestKernel k (log, 1, 0.5f);

    EXPECT_EQ (k.getThreadName(), "KernelWithThreadInit");
    EXPECT_EQ (k.getSamplesLeft(), -2);
    EXPECT_FALSE (k.isInitDone());

    EXPECT_FALSE (k.start (0, 300));
    EXPECT_TRUE (k.isInitDone());
    EXPECT_TRUE (k.ready);
    EXPECT_FALSE (k.isThreadRunning());
    EXPECT_EQ (log.initialisedOnThread.load(), 0);
    EXPECT_EQ (k.getSamplesLeft(), 300);

    k.finish();
    EXPECT_EQ (k.getSamplesLeft(), 0);
}

TEST (KernelWithThreadInit, DelayIsCountedAndDroppedOnceReady)
{
    KernelLog log;
    log.latchOpen = false;
    TestKernel k (log, 1, 0.5f);

    juce::AudioBuffer<float> in (2, 256), out (2, 256);
    in.clear();

    EXPECT_TRUE (k.start (1000, 100));
    EXPECT_EQ (k.getSamplesLeft(), 1100);
    k.startInit();

    // Three blocks inside the delay while the initialisation is held: nothing convolves and
    // the output is silence, not whatever the buffer held before.
    for (int block = 0; block < 3; ++block)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (out.getWritePointer (c), 7.0f, 256);
        k.process (out, &in);
        EXPECT_TRUE (allSamplesEqual (out, 0.0f)) << "block " << block;
    }

    EXPECT_EQ (k.delaySamplesLeft, 232);
    EXPECT_EQ (k.getSamplesLeft(), 332);
    EXPECT_EQ (log.convolvesBySerial[0].load(), 0);

    log.latchOpen = true;
    ASSERT_TRUE (waitUntil ([&] { return k.isInitDone(); }));
    EXPECT_EQ (log.initialisedOnThread.load(), 1);

    // The fourth block drops the rest of the delay and convolves.
    k.process (out, &in);
    EXPECT_EQ (k.delaySamplesLeft, 0);
    EXPECT_EQ (k.transitionSamplesLeft, 0);
    EXPECT_TRUE (allSamplesEqual (out, 0.5f));
}

TEST (KernelWithThreadInit, ExpiredDelayWaitsForTheInitialisation)
{
    KernelLog log;
    log.latchOpen = false;
    TestKernel k (log, 1, 0.25f);
    juce::AudioBuffer<float> in (1, 64), out (1, 64);
    in.clear();

    ASSERT_TRUE (k.start (64, 0));
    k.startInit();

    // The delay runs out in this block: the kernel waits for its initialisation, gives up after
    // the allowed sleeps and plays silence.
    out.clear();
    out.setSample (0, 3, 9.0f);
    EXPECT_FALSE (k.runKernelSequence (out, &in, 3));
    EXPECT_TRUE (allSamplesEqual (out, 0.0f));
    EXPECT_EQ (k.delaySamplesLeft, 0);

    // Opened while the next block waits: the block waits, then convolves.
    std::thread opener ([&] { juce::Thread::sleep (30); log.latchOpen = true; });
    EXPECT_TRUE (k.runKernelSequence (out, &in, 50001));
    opener.join();
    EXPECT_TRUE (k.isInitDone());
    EXPECT_TRUE (allSamplesEqual (out, 0.25f));
}

TEST (KernelWithThreadInit, OutOfMemoryInInitialisationIsCaught)
{
    KernelLog log;
    log.throwOnInit = true;

    // On its own thread: the thread survives, the kernel is marked done, not ready, and plays silence.
    TestKernel threaded (log, 1, 1.0f);
    ASSERT_TRUE (threaded.start (100, 0));
    threaded.startInit();
    ASSERT_TRUE (waitUntil ([&] { return threaded.isInitDone(); }));
    EXPECT_STREQ (threaded.getInitFailure(), "out of memory");
    EXPECT_FALSE (threaded.ready);

    juce::AudioBuffer<float> in (1, 32), out (1, 32);
    in.clear();
    juce::FloatVectorOperations::fill (out.getWritePointer (0), 3.0f, 32);
    threaded.finish();
    threaded.process (out, &in);
    EXPECT_TRUE (allSamplesEqual (out, 0.0f));

    // Synchronously: caught the same way, nothing escapes to the caller.
    TestKernel synchronous (log, 2, 1.0f);
    EXPECT_NO_THROW (synchronous.start (0, 0));
    EXPECT_TRUE (synchronous.isInitDone());
    EXPECT_STREQ (synchronous.getInitFailure(), "out of memory");
}

TEST (KernelWithThreadInit, DeletingAKernelWhoseInitialisationIsHeldStopsItWithoutKill)
{
    CapturingLogger logger;
    KernelLog log;
    log.latchOpen = false;

    auto k = std::make_unique<TestKernel> (log, 1, 1.0f);
    ASSERT_TRUE (k->start (100, 0));
    k->startInit();
    ASSERT_TRUE (waitUntil ([&] { return k->isThreadRunning(); }));

    const auto before = juce::Time::getMillisecondCounter();
    k.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 1000u);
    EXPECT_EQ (log.destroyed.load(), 1);
    EXPECT_EQ (log.initialised.load(), 0);
    EXPECT_FALSE (logger.contains ("killing"));
}
