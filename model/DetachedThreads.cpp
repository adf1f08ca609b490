#include "model/DetachedThreads.h"

#include <sys/resource.h>
#include <unistd.h>

namespace ZvLib
{
    JUCE_IMPLEMENT_SINGLETON (DetachedThreads)

    namespace
    {
        /** Nobody waits for these threads: on a shared core the message thread goes first. */
        void lowerPriority()
        {
            ::setpriority (PRIO_PROCESS, (id_t) ::gettid(), 10);
        }
    }

    DetachedThreads::~DetachedThreads()
    {
        std::vector<Running> left;
        {
            const juce::ScopedLock sl (lock);
            left = std::move (threads);
        }

        for (auto& running : left)
            if (running.stop != nullptr)
                running.stop();

        for (auto& running : left)
            running.thread.join();

        clearSingletonInstance();
    }

    void DetachedThreads::start (const juce::String& name, std::function<void()> task, std::function<void()> stop)
    {
        auto& self = *getInstance();
        auto done = std::make_shared<std::atomic<bool>> (false);

        const juce::ScopedLock sl (self.lock);
        self.joinFinished();
        self.threads.push_back ({ done, std::move (stop),
                                  std::thread ([name, done, task = std::move (task)]
                                               {
                                                   juce::Thread::setCurrentThreadName (name);
                                                   lowerPriority();
                                                   task();
                                                   *done = true;
                                               }) });
    }

    bool DetachedThreads::waitForAll (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (getNumRunning() > 0)
        {
            if (juce::Time::getMillisecondCounterHiRes() >= end)
                return false;

            juce::Thread::sleep (2);
        }

        return true;
    }

    int DetachedThreads::getNumRunning()
    {
        auto& self = *getInstance();
        const juce::ScopedLock sl (self.lock);
        return self.joinFinished();
    }

    int DetachedThreads::joinFinished()
    {
        for (auto it = threads.begin(); it != threads.end();)
        {
            if (it->done->load())
            {
                it->thread.join();
                it = threads.erase (it);
            }
            else
            {
                ++it;
            }
        }

        return (int) threads.size();
    }
}
