#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace ZvLib
{
    /** Threads nobody waits for: work that may block in a system call for as long as the system
        likes (a folder or a file on a share that stopped answering, a name server that never
        replies), where neither the message thread, nor the framework's shut-down, nor a host
        unloading the plug-in may wait for it.

        Each task holds nothing of whoever started it but what it owns, and runs at a lower
        priority than the message thread. Finished threads are joined as new ones start.

        The list of threads lives as long as the process (it is never deleted), so a start from
        any thread at any time finds it whole. Shutting down is left to a small DeletedAtShutdown
        object, made when the first thread starts and again after each shut-down: it asks each
        running task to stop and gives them shutdownGraceMs; those that finished are joined, the
        rest are let go, and the shared object holding this code is kept mapped until the process
        ends, so a thread that wakes later never runs unloaded code. A thread started while that
        shut-down runs is left running (and keeps the code mapped too); the next shut-down after
        a later start takes care of it. */
    class UnwaitedThreads
    {
    public:
        /** How long the framework's shut-down gives running tasks after asking them to stop. */
        static constexpr int shutdownGraceMs = 50;

        /** Runs task on a new thread of that name. stop, when given, is called at shut-down to
            ask the task to end soon (it must not block); both may be called from any thread.
            False when no thread could be made: then neither task nor stop is ever called. */
        static bool start (const juce::String& name, std::function<void()> task, std::function<void()> stop = {});

        /** Waits until the threads of that name have ended; false when the time ran out. */
        static bool waitFor (const juce::String& name, int timeoutMs);

        /** The threads that have not ended yet. */
        static int getNumRunning();

        /** The threads of that name that have not ended yet. */
        static int getNumRunning (const juce::String& name);

        /** For tests: while one lives, starting a thread of that name (any, when empty) fails
            as if the system refused a new thread. */
        class ScopedStartFailure
        {
        public:
            explicit ScopedStartFailure (const juce::String& name = {});
            ~ScopedStartFailure();

        private:
            const juce::String name;

            JUCE_DECLARE_NON_COPYABLE (ScopedStartFailure)
        };

        UnwaitedThreads() = delete;
    };
}
