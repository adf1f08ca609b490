#include "model/TestKernel.h"
#include "support/AllocationGuard.h"
#include "support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace ZvTest;

namespace
{
    constexpr int maxBlock = 8192;

    /** A transition processor with test kernels, driven the way a host drives it: every block
        with the callback lock held. Channel 0 of every block is kept for the checks. */
    struct Rig
    {
        Rig (int transition, int startDelay, int preRoll, bool startThread = true)
        {
            tkp = std::make_unique<TestProcessor> (&callbackLock, 3, &factory, startThread);

            const juce::ScopedLock sl (callbackLock);
            tkp->setTiming (transition, startDelay, preRoll);
            tkp->ensureScratchSize (2, maxBlock);
            inStore.clear();
        }

        ~Rig()
        {
            tkp.reset();
        }

        void block (int n)
        {
            juce::AudioBuffer<float> out (outStore.getArrayOfWritePointers(), 2, 0, n);
            juce::AudioBuffer<float> in (inStore.getArrayOfWritePointers(), 2, 0, n);

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (out.getWritePointer (c), 5.0f, n);

            {
                const juce::ScopedLock sl (callbackLock);
                tkp->processBlock (out, &in);
            }

            if (record)
                for (int i = 0; i < n; ++i)
                {
                    history.push_back (out.getSample (0, i));
                    ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
                }
        }

        void blocks (int count, int n)
        {
            for (int b = 0; b < count; ++b)
                block (n);
        }

        /** Changes the identity and asks for a kernel the way a settings change does. */
        void change (int identity)
        {
            factory.identity = identity;
            tkp->requestKernel (false);
        }

        /** Waits until the handed-over kernels have reached the audio side with their
            initialisation done: counted by the test kernels, and over as the audio side sees it
            (a kernel's thread counts as running until after it has marked itself done). */
        bool waitForQueued (int count, int initialised)
        {
            return waitUntil ([&] { return tkp->getNumQueuedForAudio() == count
                                           && log.initialised.load() >= initialised
                                           && tkp->getNumRunningInits() == 0; });
        }

        int currentIdentity() const    { return tkp->getCurrentKernel() != nullptr ? tkp->getCurrentKernel()->identity : -1; }

        juce::CriticalSection callbackLock;
        KernelLog log;
        TestKernelFactory factory { log };
        std::unique_ptr<TestProcessor> tkp;
        juce::AudioBuffer<float> inStore { 2, maxBlock }, outStore { 2, maxBlock };
        std::vector<float> history;
        bool record = true;
    };
}

TEST (TransitionKernelProcessor, SilenceWithoutKernelThenFirstKernelWithoutFade)
{
    for (bool immediate : { true, false })
    {
        Rig rig (1000, 100000, 500);
        EXPECT_EQ (rig.tkp->getThreadName(), "ThreadStarter");

        rig.block (64); // no kernel yet: silence, not the buffer's old content

        if (immediate)
        {
            rig.tkp->requestKernel (true);
            EXPECT_EQ (rig.currentIdentity(), 1);
            EXPECT_EQ (rig.tkp->getNumRunningInits(), 0);
        }
        else
        {
            rig.tkp->requestKernel (false);
            ASSERT_TRUE (rig.waitForQueued (1, 1));
        }

        rig.block (37);
        EXPECT_EQ (rig.currentIdentity(), 1) << immediate;
        EXPECT_EQ (rig.tkp->getFadeSamplesLeft(), 0);

        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (rig.history[(size_t) i], 0.0f);
        for (int i = 64; i < 64 + 37; ++i)
            ASSERT_EQ (rig.history[(size_t) i], 1.0f) << "sample " << i;
    }
}

TEST (TransitionKernelProcessor, CrossFadeIsExactOverOddBlockSizes)
{
    constexpr int transition = 1000, preRoll = 100;

    for (int blockSize : { 1, 37, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        Rig rig (transition, 1 << 20, preRoll);
        rig.tkp->requestKernel (true);
        rig.change (2);
        ASSERT_TRUE (rig.waitForQueued (1, 2));

        // The pre-roll takes whole blocks; the new kernel is switched in at the next boundary.
        const int preRollBlocks = (preRoll + blockSize - 1) / blockSize;
        const size_t fadeStart = (size_t) (preRollBlocks * blockSize);
        const size_t fadeEnd = fadeStart + transition;

        while (rig.history.size() < fadeEnd + 50)
            rig.block (blockSize);

        for (size_t s = 0; s < rig.history.size(); ++s)
        {
            const float v = rig.history[s];

            if (s < fadeStart)
                ASSERT_EQ (v, 1.0f) << "sample " << s;
            else if (s < fadeEnd)
                ASSERT_NEAR (v, 1.0 + (double) (s - fadeStart) / transition, 2.0e-6) << "sample " << s;
            else
                ASSERT_EQ (v, 2.0f) << "sample " << s;
        }

        EXPECT_EQ (rig.currentIdentity(), 2);
        EXPECT_EQ (rig.tkp->getPreviousKernel()->identity, 1);
    }
}

TEST (TransitionKernelProcessor, PreRollsTwentyFourBlocksThenFadesOneSecond)
{
    // The product's lengths at 48 kHz: one second of fade, 20 s of start delay, 0.25 s of pre-roll.
    Rig rig (48000, 960000, 12000);
    rig.tkp->requestKernel (true);
    rig.change (2);
    ASSERT_TRUE (rig.waitForQueued (1, 2));

    for (int b = 0; b < 24; ++b)
    {
        rig.block (512);
        ASSERT_TRUE (rig.tkp->hasPendingKernel()) << "block " << b;
        ASSERT_EQ (rig.currentIdentity(), 1);
    }

    EXPECT_EQ (rig.tkp->getPendingKernel()->getSamplesLeft(), 0); // 12,000 samples, the last block partly

    rig.block (512); // promoted at the start of block 24
    EXPECT_FALSE (rig.tkp->hasPendingKernel());
    EXPECT_EQ (rig.currentIdentity(), 2);
    EXPECT_EQ (rig.tkp->getFadeSamplesLeft(), 48000 - 512);

    rig.blocks (93, 512); // up to and including block 117, in which the fade ends
    EXPECT_EQ (rig.tkp->getFadeSamplesLeft(), 0);

    const auto& h = rig.history;
    EXPECT_EQ (h[12287], 1.0f);
    EXPECT_EQ (h[12288], 1.0f);
    EXPECT_GT (h[12289], 1.0f);
    EXPECT_LT (h[60287], 2.0f);
    EXPECT_EQ (h[60288], 2.0f); // block 117, sample 384: the rest of the block has no fade
    EXPECT_EQ (h.back(), 2.0f);
    EXPECT_EQ (h.size(), 118u * 512u);
}

TEST (TransitionKernelProcessor, SameIdentityIsDroppedAtIntakeAndNewestQueuedKernelWins)
{
    {
        Rig rig (1000, 100000, 500);
        rig.tkp->requestKernel (true);
        rig.tkp->requestKernel (false); // nothing changed: same identity
        ASSERT_TRUE (rig.waitForQueued (1, 2));

        rig.block (256);
        EXPECT_FALSE (rig.tkp->hasPendingKernel());
        EXPECT_EQ (rig.log.convolvesBySerial[1].load(), 0); // never pre-rolled
        EXPECT_TRUE (waitUntil ([&] { return rig.log.destroyedOnDeleteThread.load() == 1; }));
    }

    {
        // Kernels initialised on hand-over go straight to the audio queue.
        Rig rig (1000, 0, 500);
        rig.tkp->requestKernel (true);
        rig.tkp->handOver (new TestKernel (rig.log, 2, 2.0f));
        rig.tkp->handOver (new TestKernel (rig.log, 3, 3.0f));
        EXPECT_EQ (rig.tkp->getNumQueuedForAudio(), 2);

        rig.block (256);
        ASSERT_TRUE (rig.tkp->hasPendingKernel());
        EXPECT_EQ (rig.tkp->getPendingKernel()->identity, 3);
        EXPECT_EQ (rig.log.convolvesBySerial[1].load(), 0);
        EXPECT_TRUE (waitUntil ([&] { return rig.log.destroyed.load() == 1; }));

        // A nearly full queue is emptied before the next push: again only the newest stays.
        rig.tkp->handOver (new TestKernel (rig.log, 4, 4.0f));
        rig.tkp->handOver (new TestKernel (rig.log, 5, 5.0f));
        rig.tkp->handOver (new TestKernel (rig.log, 6, 6.0f));
        EXPECT_EQ (rig.tkp->getNumQueuedForAudio(), 1);
    }
}

TEST (TransitionKernelProcessor, ResetEndsFadeAndSwitchesPendingKernelIn)
{
    Rig rig (1000, 100000, 100);
    rig.tkp->requestKernel (true);
    rig.change (2);
    ASSERT_TRUE (rig.waitForQueued (1, 2));

    rig.blocks (2, 128); // pre-roll, then promotion and the first part of the fade
    ASSERT_EQ (rig.tkp->getFadeSamplesLeft(), 1000 - 128);

    rig.tkp->reset();
    EXPECT_EQ (rig.log.resets.load(), 1);
    rig.history.clear();
    rig.block (128);
    for (auto v : rig.history)
        ASSERT_EQ (v, 2.0f);

    // A pending kernel is switched in at once by a reset, without fade.
    rig.tkp->handOver (new TestKernel (rig.log, 3, 3.0f));
    ASSERT_TRUE (rig.waitForQueued (1, 3));
    rig.block (16);
    ASSERT_TRUE (rig.tkp->hasPendingKernel());
    rig.tkp->reset();
    EXPECT_EQ (rig.currentIdentity(), 3);
    rig.history.clear();
    rig.block (16);
    for (auto v : rig.history)
        ASSERT_EQ (v, 3.0f);

    // Switched in while still in its start delay with the initialisation held: silence.
    rig.log.latchOpen = false;
    rig.tkp->handOver (new TestKernel (rig.log, 4, 4.0f));
    ASSERT_TRUE (waitUntil ([&] { return rig.tkp->getNumQueuedForAudio() == 1; }));
    rig.block (16);
    rig.tkp->reset();
    EXPECT_EQ (rig.currentIdentity(), 4);
    rig.history.clear();
    rig.block (16);
    for (auto v : rig.history)
        ASSERT_EQ (v, 0.0f);
    rig.log.latchOpen = true;
}

TEST (TransitionKernelProcessor, RequestsAreRateLimitedByTheCountdown)
{
    Rig rig (48000, 960000, 12000);
    rig.tkp->requestKernel (true);
    EXPECT_EQ (rig.factory.calls.load(), 1);

    // Three changes within half a second: one kernel at once, one when the countdown ends.
    rig.change (2);
    EXPECT_EQ (rig.factory.calls.load(), 2);
    EXPECT_EQ (rig.tkp->getCountdownSamplesLeft(), 48000);
    rig.blocks (16, 512);
    rig.change (3);
    rig.blocks (16, 512);
    rig.change (4);
    EXPECT_EQ (rig.factory.calls.load(), 2);

    rig.blocks (61, 512); // 93 blocks: 47,616 samples, the countdown still runs
    EXPECT_EQ (rig.factory.calls.load(), 2);
    rig.block (512);
    EXPECT_EQ (rig.factory.calls.load(), 3);
    EXPECT_EQ (rig.tkp->getCountdownSamplesLeft(), -1);

    // The last change arrives: identity 4 ends up playing.
    ASSERT_TRUE (waitUntil ([&]
    {
        // Kernels reach the audio side on their own schedule; audio runs faster than real time.
        if (rig.tkp->getNumQueuedForAudio() > 0 || rig.tkp->hasPendingKernel() || rig.tkp->getFadeSamplesLeft() > 0)
            rig.block (512);
        return rig.currentIdentity() == 4 && rig.tkp->getFadeSamplesLeft() == 0;
    }));
    EXPECT_EQ (rig.factory.calls.load(), 3);

    // One change and nothing after it: the countdown's kernel is built and dropped.
    rig.change (5);
    const int serialOfCountdownKernel = rig.log.created.load();
    ASSERT_TRUE (rig.waitForQueued (1, 4));
    rig.blocks (94, 512);
    EXPECT_EQ (rig.factory.calls.load(), 5);
    EXPECT_EQ (rig.log.created.load(), serialOfCountdownKernel + 1);
    EXPECT_EQ (rig.currentIdentity(), 5);
    juce::Thread::sleep (20);
    rig.blocks (100, 512);
    EXPECT_EQ (rig.log.convolvesBySerial[(size_t) serialOfCountdownKernel].load(), 0);
}

TEST (TransitionKernelProcessor, NoAudioMeansNoCountdown)
{
    Rig rig (1000, 100000, 500);
    rig.tkp->requestKernel (true);
    rig.change (2);
    ASSERT_TRUE (rig.waitForQueued (1, 2));

    juce::Thread::sleep (150);
    EXPECT_EQ (rig.tkp->getCountdownSamplesLeft(), 1000);
    EXPECT_EQ (rig.factory.calls.load(), 2);
    EXPECT_EQ (rig.tkp->getNumQueuedForAudio(), 1);
    EXPECT_EQ (rig.currentIdentity(), 1);
}

TEST (TransitionKernelProcessor, ExpiredStartDelayWaitsForTheInitialisationThenProceeds)
{
    Rig rig (1000, 1024, 0);
    rig.tkp->requestKernel (true);
    rig.log.latchOpen = false;
    rig.change (2);
    ASSERT_TRUE (waitUntil ([&] { return rig.tkp->getNumQueuedForAudio() == 1; }));
    EXPECT_EQ (rig.tkp->getNumRunningInits(), 1);

    rig.tkp->setMaxInitWaitSleeps (3);
    rig.blocks (4, 256); // the delay runs out in the fourth block; the wait gives up
    EXPECT_TRUE (rig.tkp->hasPendingKernel());
    EXPECT_EQ (rig.log.convolvesBySerial[1].load(), 0);
    for (auto v : rig.history)
        ASSERT_EQ (v, 1.0f);

    // The next block waits as long as it takes (within the limit), then goes on.
    rig.tkp->setMaxInitWaitSleeps (50001);
    std::thread opener ([&] { juce::Thread::sleep (30); rig.log.latchOpen = true; });
    rig.block (256);
    opener.join();
    EXPECT_EQ (rig.currentIdentity(), 2);
    EXPECT_GT (rig.log.convolvesBySerial[1].load(), 0);

    // The kernel's thread counts itself down after it has marked itself done, which is all the
    // block waited for: the count drops soon after, however busy the machine.
    EXPECT_TRUE (waitUntil ([&] { return rig.tkp->getNumRunningInits() == 0; }, 20000))
        << rig.tkp->getNumRunningInits();
}

TEST (TransitionKernelProcessor, AudioThreadNeverRunsAnInitialisation)
{
    // Without a start delay a hand-over initialises on the calling thread; at the end of a
    // countdown that thread is the audio thread, so there the kernel goes to its own thread.
    Rig rig (1000, 0, 0);
    rig.tkp->requestKernel (true);
    rig.change (2);
    EXPECT_EQ (rig.log.initialised.load(), 2);
    EXPECT_EQ (rig.log.initialisedOnThread.load(), 0);

    rig.factory.identity = 3;
    rig.blocks (4, 256);
    EXPECT_EQ (rig.factory.calls.load(), 3);
    EXPECT_TRUE (waitUntil ([&] { return rig.log.initialisedOnThread.load() == 1; }));
}

TEST (TransitionKernelProcessor, SteadyStateAllocatesNothing)
{
    ZvLib::CreationQueue<TestKernel, juce::CriticalSection> stock (10);
    stock.fill();

    Rig rig (1000, 1 << 20, 300);
    rig.factory.stock = &stock;
    rig.record = false;
    rig.tkp->requestKernel (true);
    rig.change (2);
    ASSERT_TRUE (rig.waitForQueued (1, 2));

    {
        // Intake, pre-roll, promotion, cross-fade and a countdown ending with a stocked kernel.
        AllocationGuard guard;
        rig.blocks (20, 256);
        EXPECT_EQ (guard.getCount(), 0u);
    }
    EXPECT_EQ (rig.currentIdentity(), 2);
    EXPECT_EQ (rig.factory.calls.load(), 3);

    // With the stock empty, the countdown's end builds exactly one kernel on the audio thread.
    size_t perKernel = 0;
    {
        AllocationGuard guard;
        delete new TestKernel();
        perKernel = guard.getCount();
    }
    ASSERT_GT (perKernel, 0u);

    while (auto* k = stock.pop())
        delete k;

    rig.change (3);
    const int createdBefore = rig.log.created.load();
    {
        AllocationGuard guard;
        rig.blocks (4, 256); // 1,024 samples: the countdown of 1,000 ends in the fourth block
        EXPECT_EQ (guard.getCount(), perKernel);
    }
    EXPECT_EQ (rig.log.created.load(), createdBefore + 1);
    EXPECT_EQ (rig.factory.calls.load(), 5);
}

TEST (TransitionKernelProcessor, ClearRetiresKernelsWithoutWaitingForThem)
{
    CapturingLogger logger;
    Rig rig (1000, 100000, 500);
    rig.tkp->requestKernel (true);
    rig.log.latchOpen = false;
    rig.change (2);
    ASSERT_TRUE (waitUntil ([&] { return rig.tkp->getNumQueuedForAudio() == 1; }));
    rig.block (64);
    ASSERT_TRUE (rig.tkp->hasPendingKernel());
    rig.tkp->handOver (new TestKernel (rig.log, 3, 3.0f));
    ASSERT_TRUE (waitUntil ([&] { return rig.tkp->getNumQueuedForAudio() == 1; }));

    // Two initialisations are held; clearing under the callback lock must not wait for them
    // (time lost to other processes on a busy machine is not waiting).
    {
        const ZvTest::ThreadWaits waits;
        const juce::ScopedLock sl (rig.callbackLock);
        rig.tkp->clear();
        EXPECT_LT (waits.blockedMs(), 50.0);
    }
    EXPECT_EQ (rig.currentIdentity(), -1);
    EXPECT_FALSE (rig.tkp->hasPendingKernel());

    // The deletion thread stops and deletes them.
    EXPECT_TRUE (waitUntil ([&] { return rig.log.destroyedOnDeleteThread.load() == 3; }))
        << rig.log.created.load() << " " << rig.log.destroyed.load() << " " << rig.log.destroyedOnDeleteThread.load();
    EXPECT_EQ (rig.tkp->getNumRunningInits(), 0);
    EXPECT_FALSE (logger.contains ("killing"));

    rig.block (32);
    for (size_t i = rig.history.size() - 32; i < rig.history.size(); ++i)
        ASSERT_EQ (rig.history[i], 0.0f);
}

TEST (TransitionKernelProcessor, FullDeletionQueueNeverMakesTheAudioThreadJoinAKernel)
{
    Rig rig (1000, 100000, 500);
    rig.tkp->requestKernel (true);

    // Hold the deletion thread inside a destructor, then fill its queue (99 entries).
    SharedDeleteQueue deletion;
    rig.log.holdDestructors = true;
    ASSERT_TRUE (deletion.queue->push (new TestKernel (rig.log, 100, 0.0f)));
    ASSERT_TRUE (waitUntil ([&] { return rig.log.destructorsHeld.load() == 1; }));

    int queued = 0;
    auto* spare = new TestKernel (rig.log, 101, 0.0f);
    while (deletion.queue->push (spare))
    {
        ++queued;
        spare = new TestKernel (rig.log, 101, 0.0f);
    }
    EXPECT_EQ (queued, 99);

    // A kernel with the same identity, its initialisation held, is retired at intake.
    rig.log.latchOpen = false;
    rig.tkp->requestKernel (false);
    ASSERT_TRUE (waitUntil ([&] { return rig.tkp->getNumQueuedForAudio() == 1; }));
    const int destroyedBefore = rig.log.destroyed.load();

    std::atomic<bool> blockDone { false };
    std::thread audio ([&] { rig.block (64); blockDone = true; });
    const bool returned = waitUntil ([&] { return blockDone.load(); }, 2000);
    EXPECT_TRUE (returned) << "the audio thread waited for a kernel";
    EXPECT_EQ (rig.log.destroyed.load(), destroyedBefore);

    rig.log.holdDestructors = false;
    audio.join();
    delete spare;
    rig.log.latchOpen = true;

    // Everything but the current kernel goes in the end.
    EXPECT_TRUE (waitUntil ([&] { return rig.log.liveKernels() == 1; }));
}
