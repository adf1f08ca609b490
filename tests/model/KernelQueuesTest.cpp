#include "model/BackgroundCreationQueue.h"
#include "model/BackgroundDeleteQueue100.h"
#include "model/TestKernel.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace ZvTest;

namespace
{
    struct Stocked
    {
        Stocked()  { ++made; }
        virtual ~Stocked() { ++gone; }

        static inline std::atomic<int> made { 0 };
        static inline std::atomic<int> gone { 0 };
    };

    using DeleteQueue = ZvLib::BackgroundDeleteQueue100<TestKernel, juce::CriticalSection>;
}

TEST (KernelQueues, CreationQueueKeepsNineReadyAndStopsQuickly)
{
    Stocked::made = 0;
    Stocked::gone = 0;

    auto queue = std::make_unique<ZvLib::BackgroundCreationQueue<Stocked, juce::CriticalSection>> (10);
    EXPECT_EQ (queue->getThreadName(), "BackgroundCreationQueue");
    ASSERT_TRUE (waitUntil ([&] { return queue->fifo.getNumReady() == 9; }));
    EXPECT_EQ (Stocked::made.load(), 9);

    delete queue->pop();
    EXPECT_GE (queue->fifo.getNumReady(), 8);
    ASSERT_TRUE (waitUntil ([&] { return queue->fifo.getNumReady() == 9; }));
    EXPECT_EQ (Stocked::made.load(), 10);

    // Deleted while its thread sleeps: returns within a tick and deletes the stock.
    const auto before = juce::Time::getMillisecondCounter();
    queue.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 500u);
    EXPECT_EQ (Stocked::gone.load(), 10);
}

TEST (KernelQueues, SharedDeletionQueueLivesFromFirstAcquireToLastRelease)
{
    ASSERT_EQ (DeleteQueue::getUserCount(), 0);

    auto* first = DeleteQueue::acquire();
    auto* second = DeleteQueue::acquire();
    EXPECT_EQ (first, second);
    EXPECT_EQ (first->getThreadName(), "BackgroundDeleteQueue");
    EXPECT_EQ (first->fifo.getCapacity(), 100);

    KernelLog log;
    ASSERT_TRUE (first->push (new TestKernel (log, 1, 1.0f)));
    EXPECT_TRUE (waitUntil ([&] { return log.destroyedOnDeleteThread.load() == 1; }));

    DeleteQueue::release();
    EXPECT_TRUE (first->isThreadRunning());
    EXPECT_EQ (DeleteQueue::getUserCount(), 1);

    // The last release joins the thread (never kills it), even with a kernel whose
    // initialisation is held queued, and deletes what is left.
    CapturingLogger logger;
    log.latchOpen = false;
    auto* held = new TestKernel (log, 2, 1.0f);
    ASSERT_TRUE (held->start (1000, 0));
    held->startInit();
    first->push (held);

    DeleteQueue::release();
    EXPECT_EQ (DeleteQueue::getUserCount(), 0);
    EXPECT_EQ (log.destroyed.load(), 2);
    EXPECT_FALSE (logger.contains ("killing"));

    auto* third = DeleteQueue::acquire();
    EXPECT_TRUE (third->isThreadRunning());
    DeleteQueue::release();
}

TEST (KernelQueues, DestructionWithKernelsInEveryState)
{
    CapturingLogger logger;

    for (bool threadStarterRuns : { true, false })
    {
        SCOPED_TRACE (threadStarterRuns);
        KernelLog log;
        TestKernelFactory factory (log);
        juce::CriticalSection callbackLock;
        juce::AudioBuffer<float> in (2, 256), out (2, 256);
        in.clear();

        auto tkp = std::make_unique<TestProcessor> (&callbackLock, 3, &factory, threadStarterRuns);
        tkp->setTiming (256, 100000, 256);
        tkp->ensureScratchSize (2, 256);

        auto process = [&] (int blocks)
        {
            for (int b = 0; b < blocks; ++b)
            {
                const juce::ScopedLock sl (callbackLock);
                tkp->processBlock (out, &in);
            }
        };

        // Current and previous: a completed switch. (Without "ThreadStarter" the kernels
        // initialise on hand-over.)
        tkp->requestKernel (true);
        if (! threadStarterRuns)
            tkp->setTiming (256, 0, 256);
        tkp->handOver (new TestKernel (log, 2, 2.0f));
        ASSERT_TRUE (waitUntil ([&] { return tkp->getNumQueuedForAudio() == 1 && log.initialised.load() == 2; }));
        process (4);
        ASSERT_EQ (tkp->getCurrentKernel()->identity, 2);
        ASSERT_NE (tkp->getPreviousKernel(), nullptr);

        // From here every initialisation is held.
        log.latchOpen = false;
        tkp->setTiming (256, 100000, 256);

        // Pending, initialising (or never started).
        tkp->handOver (new TestKernel (log, 3, 3.0f));
        if (threadStarterRuns)
        {
            ASSERT_TRUE (waitUntil ([&] { return tkp->getNumQueuedForAudio() == 1; }));
            process (1);
            ASSERT_TRUE (tkp->hasPendingKernel());

            // Queued for the audio thread, initialising; then two more, so that the first two
            // are retired to the deletion queue while their initialisation still runs.
            tkp->handOver (new TestKernel (log, 4, 4.0f));
            tkp->handOver (new TestKernel (log, 5, 5.0f));
            ASSERT_TRUE (waitUntil ([&] { return tkp->getNumQueuedForAudio() == 2; }));
            tkp->handOver (new TestKernel (log, 6, 6.0f));
            ASSERT_TRUE (waitUntil ([&] { return tkp->getNumQueuedForAudio() == 1; }));
            EXPECT_GE (tkp->getNumRunningInits(), 2);
        }
        else
        {
            // Waiting for a thread that never comes: the start queue holds them.
            tkp->handOver (new TestKernel (log, 4, 4.0f));
            EXPECT_EQ (tkp->getNumQueuedForStart(), 2);
        }

        // A countdown kernel retired on the audio thread, and one kernel sitting in the
        // deletion queue while its initialisation runs.
        factory.identity = threadStarterRuns ? 3 : 2;
        factory.returnNothing = true;
        tkp->requestKernel (false); // starts the countdown, builds nothing
        factory.returnNothing = false;
        process (2);
        EXPECT_EQ (factory.calls.load(), 3);
        auto* retired = new TestKernel (log, 7, 7.0f);
        retired->owner = tkp.get();
        ASSERT_TRUE (retired->start (1000, 0));
        retired->startInit();
        SharedDeleteQueue().queue->push (retired);

        const auto before = juce::Time::getMillisecondCounter();
        tkp.reset();
        EXPECT_LT (juce::Time::getMillisecondCounter() - before, 2000u);

        EXPECT_EQ (log.created.load(), log.destroyed.load());
        EXPECT_EQ (DeleteQueue::getUserCount(), 0);
    }

    EXPECT_FALSE (logger.contains ("killing"));
}

TEST (KernelQueues, DeletionQueueOutlivesInstancesWhileKernelsInitialise)
{
    // Several processors come and go on their own threads, sharing the one deletion queue;
    // kernels are requested, switched, retired and destroyed while others still initialise.
    CapturingLogger logger;
    KernelLog log;
    constexpr int numThreads = 3, instancesPerThread = 6;

    DeleteQueue::acquire(); // keeps the queue alive across the instances

    std::vector<std::thread> threads;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&log, t]
        {
            std::mt19937 random ((unsigned) t + 1);

            for (int instance = 0; instance < instancesPerThread; ++instance)
            {
                TestKernelFactory factory (log);
                juce::CriticalSection callbackLock;
                juce::AudioBuffer<float> in (2, 128), out (2, 128);
                in.clear();

                TestProcessor tkp (&callbackLock, 3, &factory, true);
                tkp.setTiming (512, 2048, 256);
                tkp.ensureScratchSize (2, 128);
                tkp.requestKernel (true);

                for (int step = 0; step < 40; ++step)
                {
                    if (random() % 4 == 0)
                    {
                        factory.identity = (int) (random() % 5);
                        tkp.requestKernel (false);
                    }

                    const int n = 1 + (int) (random() % 128);
                    juce::AudioBuffer<float> outView (out.getArrayOfWritePointers(), 2, 0, n);
                    juce::AudioBuffer<float> inView (in.getArrayOfWritePointers(), 2, 0, n);
                    {
                        const juce::ScopedLock sl (callbackLock);
                        tkp.processBlock (outView, &inView);
                    }

                    if (random() % 16 == 0)
                        tkp.reset();

                    juce::Thread::sleep ((int) (random() % 2));
                }
            }
        });

    for (auto& t : threads)
        t.join();

    DeleteQueue::release();
    EXPECT_EQ (DeleteQueue::getUserCount(), 0);
    EXPECT_EQ (log.created.load(), log.destroyed.load());
    EXPECT_GT (log.destroyedOnDeleteThread.load(), 0);
    EXPECT_FALSE (logger.contains ("killing"));
}
