#include "model/UnwaitedThreads.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

using ZvLib::UnwaitedThreads;

namespace
{
    /** Counts the calls of a task or a stop function, and whether its copies are all gone. */
    struct Probe
    {
        std::function<void()> make()
        {
            return [calls = calls, alive = alive] { ++*calls; };
        }

        bool released() const { return alive.use_count() == 1; }

        std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>> (0);
        std::shared_ptr<int> alive = std::make_shared<int> (0);
    };
}

TEST (UnwaitedThreads, ARefusedStartDropsTaskAndStopUnrun)
{
    struct Case { const char* refused; const char* started; bool expectStarted; };
    const Case cases[] = {
        { "", "Refused any", false },
        { "Refused named", "Refused named", false },
        { "Someone else", "Refused other", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.started);
        Probe task, stop;
        bool started = false;
        {
            UnwaitedThreads::ScopedStartFailure failure (c.refused);
            started = UnwaitedThreads::start (c.started, task.make(), stop.make());
        }

        EXPECT_EQ (started, c.expectStarted);
        EXPECT_TRUE (UnwaitedThreads::waitFor (c.started, 10000));
        EXPECT_EQ (task.calls->load(), c.expectStarted ? 1 : 0);
        EXPECT_EQ (stop.calls->load(), 0);
        EXPECT_TRUE (task.released());
        EXPECT_TRUE (stop.released());

        // Once the failure is gone, the same name starts again.
        Probe again;
        EXPECT_TRUE (UnwaitedThreads::start (c.started, again.make()));
        EXPECT_TRUE (UnwaitedThreads::waitFor (c.started, 10000));
        EXPECT_EQ (again.calls->load(), 1);
    }
}

TEST (UnwaitedThreads, WaitForWaitsForThatNameOnly)
{
    juce::WaitableEvent held, quick;
    ASSERT_TRUE (UnwaitedThreads::start ("Held", [&held] { held.wait (30000); }));
    ASSERT_TRUE (UnwaitedThreads::start ("Quick", [&quick] { quick.wait (30000); }));
    EXPECT_EQ (UnwaitedThreads::getNumRunning ("Held"), 1);
    EXPECT_EQ (UnwaitedThreads::getNumRunning ("Quick"), 1);

    quick.signal();
    EXPECT_TRUE (UnwaitedThreads::waitFor ("Quick", 10000));   // while "Held" still runs
    EXPECT_EQ (UnwaitedThreads::getNumRunning ("Held"), 1);
    EXPECT_EQ (UnwaitedThreads::getNumRunning(), 1);
    EXPECT_FALSE (UnwaitedThreads::waitFor ("Held", 20));

    held.signal();
    EXPECT_TRUE (UnwaitedThreads::waitFor ("Held", 10000));
    EXPECT_EQ (UnwaitedThreads::getNumRunning(), 0);
}

TEST (UnwaitedThreads, RunsNamedAtALowerPriority)
{
    std::atomic<int> nice { -100 };
    char name[16] = {};
    ASSERT_TRUE (UnwaitedThreads::start ("Low and named", [&]
    {
        nice = ::getpriority (PRIO_PROCESS, (id_t) ::gettid());
        pthread_getname_np (pthread_self(), name, sizeof (name));
    }));

    ASSERT_TRUE (UnwaitedThreads::waitFor ("Low and named", 10000));
    EXPECT_GE (nice.load(), 10);
    EXPECT_GE (nice.load(), ::getpriority (PRIO_PROCESS, (id_t) ::gettid()));
    EXPECT_STREQ (name, "Low and named");
}

/** The framework's shut-down (the last plug-in instance going) runs while another thread starts
    one: the start works, and a later instance's threads are stopped by the next shut-down. */
TEST (UnwaitedThreads, AStartRacingTheShutDownRunsAndTheNextShutDownStopsIt)
{
    // Each task ends once asked to stop.
    struct Stoppable
    {
        std::function<void()> task() { return [this] { stopped.wait (30000); ran = true; }; }
        std::function<void()> stop() { return [this] { ++stops; stopped.signal(); }; }

        juce::WaitableEvent stopped { true };
        std::atomic<int> stops { 0 };
        std::atomic<bool> ran { false };
    };

    Stoppable first, racing, later;
    juce::WaitableEvent shutDownAsked, racerDone;
    std::atomic<bool> racerStarted { false };

    // The shut-down asks the first task to stop; the racing start comes before that returns.
    ASSERT_TRUE (UnwaitedThreads::start ("First", first.task(), [&]
    {
        first.stop()();
        shutDownAsked.signal();
        racerDone.wait (10000);
    }));

    std::thread racer ([&]
    {
        shutDownAsked.wait (10000);
        racerStarted = UnwaitedThreads::start ("Racing", racing.task(), racing.stop());
        racerDone.signal();
    });

    juce::DeletedAtShutdown::deleteAll();
    racer.join();

    // A task the shut-down let go (a slow sanitizer build) still ends once asked to.
    const auto ends = [] (Stoppable& s) { return ZvTest::pumpMessagesUntil ([&s] { return s.ran.load(); }, 10000); };

    EXPECT_TRUE (racerStarted.load());
    EXPECT_EQ (first.stops.load(), 1);
    EXPECT_TRUE (ends (first));
    EXPECT_EQ (UnwaitedThreads::getNumRunning ("First"), 0);
    EXPECT_EQ (racing.stops.load(), 0);   // started after that shut-down took its threads
    EXPECT_EQ (UnwaitedThreads::getNumRunning ("Racing"), 1);

    // A later instance starts again; the next shut-down stops its thread and the racing one.
    ASSERT_TRUE (UnwaitedThreads::start ("Later", later.task(), later.stop()));
    juce::DeletedAtShutdown::deleteAll();

    EXPECT_EQ (racing.stops.load(), 1);
    EXPECT_EQ (later.stops.load(), 1);
    EXPECT_TRUE (ends (racing));
    EXPECT_TRUE (ends (later));
    EXPECT_EQ (UnwaitedThreads::getNumRunning(), 0);
}
