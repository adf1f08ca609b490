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

    PresetFolderWorker::PresetFolderWorker (const juce::File& f) : folder (f)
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

    void PresetFolderWorker::updateIdle()
    {
        if (! running && queue.empty() && readThreads == 0 && readsWaiting.empty())
            idle.signal();
        else
            idle.reset();
    }

    //==============================================================================================
    bool PresetFolderWorker::add (Job job)
    {
        const juce::ScopedLock sl (lock);
        queue.push_back (std::move (job));

        if (running)
            return true;

        // The clock of isStuck starts now, not at whenever the last job ran.
        running = true;
        lastProgress = juce::Time::getMillisecondCounter();
        updateIdle();

        auto self = shared_from_this();
        if (UnwaitedThreads::start (threadName, [self] { self->runJobs(); },
                                    [self]
                                    {
                                        const juce::ScopedLock stopLock (self->lock);
                                        if (self->stopRunning != nullptr)
                                            self->stopRunning();
                                    }))
            return true;

        // Nothing ran since: only this job was queued.
        queue.clear();
        running = false;
        updateIdle();
        return false;
    }

    void PresetFolderWorker::runJobs()
    {
        for (;;)
        {
            Job job;
            {
                const juce::ScopedLock sl (lock);
                stopRunning = nullptr;

                if (queue.empty())
                {
                    running = false;
                    updateIdle();
                    return;
                }

                job = std::move (queue.front());
                queue.pop_front();
                stopRunning = job.stop;
                lastProgress = juce::Time::getMillisecondCounter();
            }

            if (job.run != nullptr)
                job.run();
        }
    }

    void PresetFolderWorker::noteProgress() noexcept
    {
        lastProgress = juce::Time::getMillisecondCounter();
    }

    bool PresetFolderWorker::isStuck (int ms) const
    {
        {
            const juce::ScopedLock sl (lock);
            if (! running)
                return false;
        }

        return juce::Time::getMillisecondCounter() - lastProgress.load() >= (juce::uint32) ms;
    }

    //==============================================================================================
    bool PresetFolderWorker::addRead (std::function<void()> read, std::function<bool()> stillWanted)
    {
        const juce::ScopedLock sl (lock);

        if (readThreads >= maxReadThreads)
        {
            // Every read thread is held: this read waits for one, and those waiting that nobody
            // wants any more are forgotten.
            for (auto i = readsWaiting.begin(); i != readsWaiting.end();)
                i = i->stillWanted != nullptr && ! i->stillWanted() ? readsWaiting.erase (i) : std::next (i);

            readsWaiting.push_back ({ std::move (read), std::move (stillWanted) });
            updateIdle();
            return true;
        }

        ++readThreads;
        updateIdle();

        auto self = shared_from_this();
        auto first = std::make_shared<Read> (Read { std::move (read), std::move (stillWanted) });

        if (UnwaitedThreads::start (threadName, [self, first] { self->runReads (std::move (*first)); }))
            return true;

        --readThreads;
        updateIdle();
        return false;
    }

    void PresetFolderWorker::runReads (Read next)
    {
        for (;;)
        {
            if (next.read != nullptr)
                next.read();

            // What the read holds goes outside the lock.
            next = {};
            const juce::ScopedLock sl (lock);

            while (! readsWaiting.empty() && next.read == nullptr)
            {
                auto candidate = std::move (readsWaiting.front());
                readsWaiting.pop_front();

                if (candidate.stillWanted == nullptr || candidate.stillWanted())
                    next = std::move (candidate);
            }

            if (next.read == nullptr)
            {
                --readThreads;
                updateIdle();
                return;
            }
        }
    }

    bool PresetFolderWorker::waitUntilIdle (int timeoutMs) const
    {
        return idle.wait (timeoutMs);
    }
}
