#include "model/UnwaitedThreads.h"

#include <algorithm>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ZvLib
{
    JUCE_IMPLEMENT_SINGLETON (UnwaitedThreads)

    namespace
    {
        /** Nobody waits for these threads: on a shared core the message thread goes first. */
        void lowerPriority()
        {
            ::setpriority (PRIO_PROCESS, (id_t) ::gettid(), 10);
        }
    }

    UnwaitedThreads::~UnwaitedThreads()
    {
        std::vector<Running> left;
        {
            const juce::ScopedLock sl (lock);
            left = std::move (threads);
        }

        for (auto& running : left)
            if (running.stop != nullptr)
                running.stop();

        const auto allDone = [&left]
        {
            return std::all_of (left.begin(), left.end(), [] (const Running& r) { return r.done->load(); });
        };

        const auto end = juce::Time::getMillisecondCounterHiRes() + shutdownGraceMs;
        while (! allDone() && juce::Time::getMillisecondCounterHiRes() < end)
            juce::Thread::sleep (1);

        bool lettingGo = false;

        for (auto& running : left)
        {
            if (running.done->load())
            {
                running.thread.join();
            }
            else
            {
                if (! lettingGo)
                    keepCodeLoaded();

                lettingGo = true;
                running.thread.detach();
            }
        }

        clearSingletonInstance();
    }

    bool UnwaitedThreads::start (const juce::String& name, std::function<void()> task, std::function<void()> stop)
    {
        auto& self = *getInstance();
        auto done = std::make_shared<std::atomic<bool>> (false);

        const juce::ScopedLock sl (self.lock);
        self.joinFinished();
        self.threads.push_back ({ name, done, std::move (stop),
                                  std::thread ([name, done, task = std::move (task)]
                                               {
                                                   juce::Thread::setCurrentThreadName (name);
                                                   lowerPriority();
                                                   task();
                                                   *done = true;
                                               }) });
        return true;
    }

    bool UnwaitedThreads::waitForAll (int timeoutMs)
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

    bool UnwaitedThreads::waitFor (const juce::String& name, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (getNumRunning (name) > 0)
        {
            if (juce::Time::getMillisecondCounterHiRes() >= end)
                return false;

            juce::Thread::sleep (2);
        }

        return true;
    }

    int UnwaitedThreads::getNumRunning()
    {
        auto& self = *getInstance();
        const juce::ScopedLock sl (self.lock);
        return self.joinFinished();
    }

    int UnwaitedThreads::getNumRunning (const juce::String& name)
    {
        auto& self = *getInstance();
        const juce::ScopedLock sl (self.lock);
        self.joinFinished();
        return (int) std::count_if (self.threads.begin(), self.threads.end(),
                                    [&name] (const Running& r) { return r.name == name; });
    }

    int UnwaitedThreads::joinFinished()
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

    void UnwaitedThreads::keepCodeLoaded()
    {
        // A host that unloads the plug-in then cannot pull the code from under a thread let go.
        Dl_info info {};
        if (::dladdr (reinterpret_cast<void*> (&UnwaitedThreads::keepCodeLoaded), &info) != 0 && info.dli_fname != nullptr)
            ::dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
}
