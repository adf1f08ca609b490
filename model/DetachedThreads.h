#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace ZvLib
{
    /** Threads that may outlive whoever started them, for work that can block in a system call
        (a folder on a slow share, say) where the starter must never wait. Each runs a task that
        holds nothing of its starter's and ends by itself, at a lower priority than the message
        thread's. A finished thread is joined when the next one starts; those still running are
        asked to stop and joined when the framework shuts down, so none outlives the code it runs. */
    class DetachedThreads : private juce::DeletedAtShutdown
    {
    public:
        /** Runs task on a new thread of that name. stop, called at shut-down, asks the task to
            end soon; both may be called from any thread. */
        static void start (const juce::String& name, std::function<void()> task, std::function<void()> stop);

        /** Waits until every thread has ended; false when the time ran out. */
        static bool waitForAll (int timeoutMs);

        /** The threads that have not ended yet. */
        static int getNumRunning();

        ~DetachedThreads() override;

        JUCE_DECLARE_SINGLETON (DetachedThreads, false)

    private:
        DetachedThreads() = default;

        struct Running
        {
            std::shared_ptr<std::atomic<bool>> done;
            std::function<void()> stop;
            std::thread thread;
        };

        /** Under the lock. A finished thread is about to return: joining it is quick. */
        int joinFinished();

        juce::CriticalSection lock;
        std::vector<Running> threads;

        JUCE_DECLARE_NON_COPYABLE (DetachedThreads)
    };
}
