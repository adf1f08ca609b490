#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace ZvLib
{
    /** Threads nobody waits for: work that may block in a system call for as long as the system
        likes (a folder or a file on a share that stopped answering, a name server that never
        replies), where neither the message thread, nor the framework's shut-down, nor a host
        unloading the plug-in may wait for it.

        Each task holds nothing of whoever started it but what it owns, and runs at a lower
        priority than the message thread. Finished threads are joined as new ones start. At
        shut-down each running task is asked to stop and given shutdownGraceMs; those that
        finished are joined, the rest are let go, and the shared object holding this code is kept
        mapped until the process ends, so a thread that wakes later never runs unloaded code. */
    class UnwaitedThreads : private juce::DeletedAtShutdown
    {
    public:
        /** How long the framework's shut-down gives running tasks after asking them to stop. */
        static constexpr int shutdownGraceMs = 50;

        /** Runs task on a new thread of that name. stop, when given, is called at shut-down to
            ask the task to end soon (it must not block); both may be called from any thread. */
        static bool start (const juce::String& name, std::function<void()> task, std::function<void()> stop = {});

        /** Waits until every thread has ended; false when the time ran out. */
        static bool waitForAll (int timeoutMs);

        /** Waits until every thread of that name has ended; false when the time ran out. */
        static bool waitFor (const juce::String& name, int timeoutMs);

        /** The threads that have not ended yet. */
        static int getNumRunning();

        /** The threads of that name that have not ended yet. */
        static int getNumRunning (const juce::String& name);

        ~UnwaitedThreads() override;

        JUCE_DECLARE_SINGLETON (UnwaitedThreads, false)

    private:
        UnwaitedThreads() = default;

        struct Running
        {
            juce::String name;
            std::shared_ptr<std::atomic<bool>> done;
            std::function<void()> stop;
            std::thread thread;
        };

        /** Under the lock. A finished thread is about to return: joining it is quick. */
        int joinFinished();

        /** Keeps the shared object holding this code mapped until the process ends. */
        static void keepCodeLoaded();

        juce::CriticalSection lock;
        std::vector<Running> threads;

        JUCE_DECLARE_NON_COPYABLE (UnwaitedThreads)
    };
}
