#include "model/PresetFolderWorker.h"
#include "model/UnwaitedThreads.h"

#include <map>

#include <unistd.h>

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
        // Only the link itself is read: it sits in the local settings folder. Where it leads is
        // never looked at here, not even to read a further link, which on a share that stopped
        // answering never returns.
        char target[4096];
        const auto n = ::readlink (path.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);

        if (n <= 0)
            return path;

        const auto text = juce::String::fromUTF8 (target, (int) n);
        return text.startsWithChar ('/') ? juce::File (text) : path.getSiblingFile (text);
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
        const juce::ScopedLock sl (lock);
        queue.push_back (std::move (job));
        idle.reset();

        if (running)
        {
            // New work behind a preset read, which may never return: another thread takes the
            // queue over.
            if (currentMayBeLeftBehind && ! abandonedAlive)
            {
                abandonedAlive = true;
                ++generation;
                currentMayBeLeftBehind = false;
                stopRunning = nullptr;

                if (! startThread())
                {
                    // The read's thread goes on with the queue once the read returns.
                    --generation;
                    abandonedAlive = false;
                }
            }

            return true;
        }

        running = true;
        ++generation;

        if (startThread())
            return true;

        // Nothing ran since: only this job was queued.
        queue.clear();
        running = false;
        idle.signal();
        return false;
    }

    bool PresetFolderWorker::startThread()
    {
        auto self = shared_from_this();
        const int myGeneration = generation;

        return UnwaitedThreads::start (threadName, [self, myGeneration] { self->runJobs (myGeneration); },
                                       [self]
                                       {
                                           const juce::ScopedLock sl (self->lock);
                                           if (self->stopRunning != nullptr)
                                               self->stopRunning();
                                       });
    }

    void PresetFolderWorker::runJobs (int myGeneration)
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
                    currentMayBeLeftBehind = false;
                    idle.signal();
                    return;
                }

                job = std::move (queue.front());
                queue.pop_front();

                stopRunning = job.stop;
                currentMayBeLeftBehind = job.mayBeLeftBehind;
            }

            if (job.run != nullptr)
                job.run();

            const juce::ScopedLock sl (lock);

            // Left behind while this job was stuck: another thread has the queue now.
            if (myGeneration != generation)
            {
                abandonedAlive = false;
                return;
            }

            stopRunning = nullptr;
            currentMayBeLeftBehind = false;
        }
    }

    bool PresetFolderWorker::waitUntilIdle (int timeoutMs) const
    {
        return idle.wait (timeoutMs);
    }
}
