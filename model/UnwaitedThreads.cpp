#include "model/UnwaitedThreads.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ZvLib
{
    namespace
    {
        class ShutDown;

        struct Running
        {
            juce::String name;
            std::shared_ptr<std::atomic<bool>> done;
            std::function<void()> stop;
            std::thread thread;
        };

        /** The threads started and not yet joined. Never deleted: a start racing the framework's
            shut-down, or coming after it, still finds it whole. */
        struct State
        {
            juce::CriticalSection lock;
            std::list<Running> threads;

            /** The object that handles the next shut-down; null until a thread starts. */
            ShutDown* shutDown = nullptr;

            /** True while a shut-down handles the threads it took. */
            bool shuttingDown = false;

            /** The names whose threads a test has the start refuse; an empty one stands for all. */
            juce::StringArray refused;
        };

        State& getState()
        {
            static auto* state = new State();
            return *state;
        }

        /** Nobody waits for these threads: on a shared core the message thread goes first. */
        void lowerPriority()
        {
            ::setpriority (PRIO_PROCESS, (id_t) ::gettid(), 10);
        }

        /** Keeps the shared object holding this code mapped until the process ends. */
        void keepCodeLoaded()
        {
            // A host that unloads the plug-in then cannot pull the code from under a thread let go.
            Dl_info info {};
            if (::dladdr (reinterpret_cast<void*> (&keepCodeLoaded), &info) != 0 && info.dli_fname != nullptr)
                ::dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }

        /** Under the lock. A finished thread is about to return: joining it is quick. */
        void joinFinished (State& state)
        {
            for (auto it = state.threads.begin(); it != state.threads.end();)
            {
                if (it->done->load())
                {
                    it->thread.join();
                    it = state.threads.erase (it);
                }
                else
                {
                    ++it;
                }
            }
        }

        bool isRefused (State& state, const juce::String& name)
        {
            const juce::ScopedLock sl (state.lock);
            return state.refused.contains (name) || state.refused.contains (juce::String());
        }

        /** Deleted by the framework's shut-down: stops, joins or lets go the running threads. */
        class ShutDown : private juce::DeletedAtShutdown
        {
        public:
            ShutDown() = default;

            ~ShutDown() override
            {
                auto& state = getState();
                std::list<Running> left;
                {
                    const juce::ScopedLock sl (state.lock);
                    if (state.shutDown == this)
                        state.shutDown = nullptr;

                    state.shuttingDown = true;
                    left.splice (left.end(), state.threads);
                }

                for (auto& running : left)
                    if (running.stop != nullptr)
                        running.stop();

                const auto allDone = [&left]
                {
                    return std::all_of (left.begin(), left.end(), [] (const Running& r) { return r.done->load(); });
                };

                const auto end = juce::Time::getMillisecondCounterHiRes() + UnwaitedThreads::shutdownGraceMs;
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

                const juce::ScopedLock sl (state.lock);
                state.shuttingDown = false;
            }

            JUCE_DECLARE_NON_COPYABLE (ShutDown)
        };
    }

    bool UnwaitedThreads::start (const juce::String& name, std::function<void()> task, std::function<void()> stop)
    {
        auto& state = getState();

        // Everything that may fail comes before the thread exists; a task never run is dropped
        // here, outside the lock.
        std::list<Running> entry;

        try
        {
            auto done = std::make_shared<std::atomic<bool>> (false);
            entry.push_back ({ name, done, std::move (stop), {} });

            if (isRefused (state, name))
                throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));

            entry.back().thread = std::thread ([name, done, task = std::move (task)]
                                               {
                                                   juce::Thread::setCurrentThreadName (name);
                                                   lowerPriority();
                                                   task();
                                                   *done = true;
                                               });
        }
        catch (const std::system_error&)
        {
            return false;
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }

        bool duringShutDown = false;
        {
            const juce::ScopedLock sl (state.lock);
            joinFinished (state);
            state.threads.splice (state.threads.end(), entry);

            // A shut-down object made while one is deleted would be missed by that deletion.
            duringShutDown = state.shuttingDown;

            if (state.shutDown == nullptr && ! duringShutDown)
            {
                try
                {
                    state.shutDown = new ShutDown();
                }
                catch (const std::bad_alloc&)
                {
                    // The next start tries again.
                }
            }
        }

        if (duringShutDown)
            keepCodeLoaded();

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
        auto& state = getState();
        const juce::ScopedLock sl (state.lock);
        joinFinished (state);
        return (int) state.threads.size();
    }

    int UnwaitedThreads::getNumRunning (const juce::String& name)
    {
        auto& state = getState();
        const juce::ScopedLock sl (state.lock);
        joinFinished (state);
        return (int) std::count_if (state.threads.begin(), state.threads.end(),
                                    [&name] (const Running& r) { return r.name == name; });
    }

    UnwaitedThreads::ScopedStartFailure::ScopedStartFailure (const juce::String& n) : name (n)
    {
        auto& state = getState();
        const juce::ScopedLock sl (state.lock);
        state.refused.add (name);
    }

    UnwaitedThreads::ScopedStartFailure::~ScopedStartFailure()
    {
        auto& state = getState();
        const juce::ScopedLock sl (state.lock);
        state.refused.remove (state.refused.indexOf (name));
    }
}
