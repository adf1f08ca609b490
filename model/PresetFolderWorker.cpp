#include "model/PresetFolderWorker.h"
#include "model/UnwaitedThreads.h"

#include <map>

namespace ZvLib
{
    namespace
    {
        /** The workers by folder. Never deleted: a worker let go at the framework's shut-down
            still finds it when its folder answers. */
        struct Registry
        {
            juce::CriticalSection lock;
            std::map<juce::String, std::shared_ptr<PresetFolderWorker>> workers;
        };

        Registry& getRegistry()
        {
            static auto* registry = new Registry();
            return *registry;
        }
    }

    PresetFolderWorker::PresetFolderWorker (const juce::File& resolvedFolder) : folder (resolvedFolder)
    {
        idle.signal();
    }

    juce::File PresetFolderWorker::resolve (const juce::File& path)
    {
        // Reading a link is local; its target is never looked at here.
        auto resolved = path;
        for (int i = 0; i < 16; ++i)
        {
            const auto next = resolved.getLinkedTarget();
            if (next == resolved)
                break;
            resolved = next;
        }
        return resolved;
    }

    std::shared_ptr<PresetFolderWorker> PresetFolderWorker::forFolder (const juce::File& path)
    {
        const auto resolved = resolve (path);
        auto& registry = getRegistry();
        const juce::ScopedLock sl (registry.lock);

        auto& worker = registry.workers[resolved.getFullPathName()];
        if (worker == nullptr)
            worker = std::make_shared<PresetFolderWorker> (resolved);

        return worker;
    }

    bool PresetFolderWorker::add (Job job)
    {
        {
            const juce::ScopedLock sl (lock);
            queue.push_back (std::move (job));
            idle.reset();

            if (running)
                return true;

            running = true;
        }

        auto self = shared_from_this();
        const bool started = UnwaitedThreads::start (threadName, [self] { self->runJobs(); },
                                                     [self]
                                                     {
                                                         const juce::ScopedLock sl (self->lock);
                                                         if (self->stopRunning != nullptr)
                                                             self->stopRunning();
                                                     });
        if (started)
            return true;

        // Nothing ran since: only this job was queued.
        const juce::ScopedLock sl (lock);
        queue.clear();
        running = false;
        idle.signal();
        return false;
    }

    void PresetFolderWorker::runJobs()
    {
        for (;;)
        {
            Job job;
            {
                const juce::ScopedLock sl (lock);

                if (queue.empty())
                {
                    running = false;
                    stopRunning = nullptr;
                    idle.signal();
                    return;
                }

                job = std::move (queue.front());
                queue.pop_front();

                stopRunning = job.stop;
            }

            if (job.run != nullptr)
                job.run();

            const juce::ScopedLock sl (lock);
            stopRunning = nullptr;
        }
    }

    bool PresetFolderWorker::isBusy() const
    {
        const juce::ScopedLock sl (lock);
        return running;
    }

    bool PresetFolderWorker::waitUntilIdle (int timeoutMs) const
    {
        return idle.wait (timeoutMs);
    }
}
