#include "support/AllocationGuard.h"
#include "support/TestEnvironment.h"
#include "support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

TEST (TestSupport, HomeIsTemporaryFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (home, ZvTest::getTemporaryHome());
    EXPECT_TRUE (home.getFullPathName().startsWith ("/tmp/veq2-test-home-"));
}

TEST (TestSupport, AllocationGuardCountsOnlyThisThread)
{
    ZvTest::AllocationGuard guard;
    std::thread other ([] { auto v = std::make_unique<std::vector<int>> (100); });
    other.join();
    const auto before = guard.getCount();
    auto p = std::make_unique<int> (3);
    // Clang leaves out an allocation that nothing outside sees; this one is seen.
    [[maybe_unused]] static int* volatile seen = nullptr;
    seen = p.get();
    EXPECT_EQ (guard.getCount(), before + 1);
    EXPECT_GE (guard.getLargest(), sizeof (int));
}

TEST (TestSupport, MessageLoopRunsAsyncCalls)
{
    bool called = false;
    juce::MessageManager::callAsync ([&] { called = true; });
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return called; }, 2000));
}

TEST (TestSupport, ThreadWaitsCountsWaitingAsBlockedAndWorkAsNot)
{
    // Checks that prove "never waits" rest on this: a sleep or a wait counts, work does not, even
    // where other processes keep the thread waiting for a processor (time queued is not blocked).
    const auto spin = []
    {
        // 200 ms of this thread's own processor time, however long a busy machine makes that.
        const auto processorMs = []
        {
            timespec t {};
            clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
            return 1.0e3 * (double) t.tv_sec + 1.0e-6 * (double) t.tv_nsec;
        };
        volatile double sink = 0.0;
        for (const auto start = processorMs(); processorMs() - start < 200.0;)
            for (int i = 0; i < 1000; ++i)
                sink = sink + 1.0;
    };

    struct Case { const char* name; std::function<void()> act; bool blocks; };
    const Case cases[] = {
        { "a sleep", [] { std::this_thread::sleep_for (std::chrono::milliseconds (200)); }, true },
        { "a wait on an event nobody signals", [] { juce::WaitableEvent().wait (200); }, true },
        { "a wait on an event signalled later", []
          {
              juce::WaitableEvent event;
              std::thread signaller ([&] { std::this_thread::sleep_for (std::chrono::milliseconds (200)); event.signal(); });
              event.wait (10000);
              signaller.join();
          }, true },
        { "a wait on a lock held elsewhere", []
          {
              std::mutex lock;
              juce::WaitableEvent held;
              std::thread holder ([&]
              {
                  const std::lock_guard<std::mutex> hold (lock);
                  held.signal();
                  std::this_thread::sleep_for (std::chrono::milliseconds (200));
              });
              held.wait (10000);
              const std::lock_guard<std::mutex> take (lock);
              holder.join();
          }, true },
        { "a busy spin", spin, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto wallStart = std::chrono::steady_clock::now();
        const ZvTest::ThreadWaits waits;
        c.act();
        const auto blocked = waits.blockedMs();
        const auto wall = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - wallStart).count();
        std::cout << c.name << ": " << blocked << " ms blocked of " << wall << " ms" << std::endl;

        if (c.blocks)
        {
            // Most of the 200 ms (a waiting thread that has been woken may still queue).
            EXPECT_GE (blocked, 150.0);
            EXPECT_GE (waits.voluntarySwitches(), 1);
        }
        else
        {
            // Work counts as nothing, give or take a scheduler tick or two.
            EXPECT_LT (blocked, 100.0);
        }
        EXPECT_LE (blocked, wall + 1.0);
    }
}
