/*
 * Tests for the two scoped listener types, driven by pumping the message loop through
 * ZvTest::pumpMessages. A callback runs only for changes from the source it was added for, and
 * callbacks on one source run in the order they were added. addAndCallNow calls at once only on
 * the message thread. Nothing runs after the listener is destroyed or emptied, not even for a
 * message already pending.
 */
#include "model/ScopedChangeListener.h"
#include "model/ScopedValueListener.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

TEST (ScopedChangeListener, DispatchByBroadcasterInOrder)
{
    juce::ChangeBroadcaster a, b, unrelated;
    std::vector<std::string> calls;

    ZvLib::ScopedChangeListener listener;
    listener.add (a, [&] { calls.push_back ("a1"); });
    // add takes a pointer as well as a reference, and both forms register the source.
    listener.add (&b, [&] { calls.push_back ("b"); });
    listener.add (a, [&] { calls.push_back ("a2"); });

    // Another object sharing the listener registration with an unrelated source.
    unrelated.addChangeListener (&listener);

    a.sendChangeMessage();
    ZvTest::pumpMessages (10);
    // Both callbacks on a run once each, in the order they were added, and b's callback is not
    // touched.
    EXPECT_EQ (calls, (std::vector<std::string> { "a1", "a2" }));

    calls.clear();
    unrelated.sendChangeMessage();
    ZvTest::pumpMessages (10);
    // The listener does receive this message, but it has no callback for that source, so nothing
    // runs.
    EXPECT_TRUE (calls.empty());

    calls.clear();
    b.sendChangeMessage();
    ZvTest::pumpMessages (10);
    EXPECT_EQ (calls, (std::vector<std::string> { "b" }));

    // listener was declared after unrelated and is destroyed first, so this registration made by
    // hand is undone here.
    unrelated.removeChangeListener (&listener);
}

TEST (ScopedChangeListener, AddAndCallNowRunsOnlyOnTheMessageThread)
{
    juce::ChangeBroadcaster source;
    ZvLib::ScopedChangeListener listener;

    int onMessageThread = 0;
    // The test body runs on the message thread, so the callback is registered and also called
    // once: the count goes to 1.
    listener.addAndCallNow (source, [&] { ++onMessageThread; });
    EXPECT_EQ (onMessageThread, 1);

    std::atomic<int> fromOtherThread { 0 };
    std::atomic<bool> added { false };
    std::thread other ([&] {
        // Holding the lock lets this thread use the listener, but it is still not the message
        // thread, so the callback is only registered.
        const juce::MessageManagerLock mml;
        listener.addAndCallNow (source, [&] { ++fromOtherThread; });
        added = true;
    });

    // The main thread has to keep pumping while it waits, because a MessageManagerLock is granted
    // only once the message thread handles its request.
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return added.load(); }, 5000));
    other.join();
    EXPECT_EQ (fromOtherThread.load(), 0);

    source.sendChangeMessage();
    ZvTest::pumpMessages (10);
    // One later change reaches both callbacks: the first goes from 1 to 2, the second from 0 to 1.
    EXPECT_EQ (onMessageThread, 2);
    EXPECT_EQ (fromOtherThread.load(), 1);
}

TEST (ScopedChangeListener, NothingReachedAfterDestructionOrRemoveAll)
{
    juce::ChangeBroadcaster source;
    int calls = 0;

    {
        auto listener = std::make_unique<ZvLib::ScopedChangeListener>();
        listener->add (source, [&] { ++calls; });
        listener->add (source, [&] { ++calls; });
        // The message is delivered asynchronously, so it is still queued when reset destroys the
        // listener.
        source.sendChangeMessage(); // pending while the listener dies
        listener.reset();
    }

    ZvTest::pumpMessages (10);
    source.sendChangeMessage();
    ZvTest::pumpMessages (10);
    EXPECT_EQ (calls, 0);

    ZvLib::ScopedChangeListener listener;
    listener.add (source, [&] { ++calls; });
    // After removeAll the listener has no callbacks, so the next message reaches nothing.
    listener.removeAll();
    source.sendChangeMessage();
    ZvTest::pumpMessages (10);
    EXPECT_EQ (calls, 0);
}

TEST (ScopedValueListener, MatchesTheSameSource)
{
    juce::Value v1, v2;
    // The alias shares v1's underlying value, so a change made through it comes from the same
    // source as v1.
    juce::Value v1Alias (v1);
    std::vector<std::string> calls;

    {
        ZvLib::ScopedValueListener listener;
        listener.add (v1, [&] { calls.push_back ("v1"); });
        listener.add (v2, [&] { calls.push_back ("v2"); });

        v1Alias = 3;
        ZvTest::pumpMessages (10);
        EXPECT_EQ (calls, (std::vector<std::string> { "v1" }));

        calls.clear();
        v2 = 4;
        ZvTest::pumpMessages (10);
        EXPECT_EQ (calls, (std::vector<std::string> { "v2" }));

        // This change is still queued when the listener leaves scope, and the pump below must not
        // reach its callback.
        v1 = 5; // pending while the listener dies
    }

    calls.clear();
    ZvTest::pumpMessages (10);
    v2 = 6;
    ZvTest::pumpMessages (10);
    EXPECT_TRUE (calls.empty());
}
