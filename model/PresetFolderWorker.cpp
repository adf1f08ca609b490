#include "model/PresetFolderWorker.h"
#include "model/UnwaitedThreads.h"

#include <algorithm>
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
    bool PresetFolderWorker::keepWanted (Read& read)
    {
        auto& takers = read.takers;
        takers.erase (std::remove_if (takers.begin(), takers.end(),
                                      [] (const Taker& t) { return t.stillWanted != nullptr && ! t.stillWanted(); }),
                      takers.end());
        return ! takers.empty();
    }

    bool PresetFolderWorker::addRead (const juce::File& file, ReadBytes read, TakeBytes take,
                                      std::function<bool()> stillWanted)
    {
        const juce::ScopedLock sl (lock);
        Taker taker { std::move (take), std::move (stillWanted) };

        // A file chosen again while it is read, or waits to be, takes no other thread.
        const auto join = [&] (auto& reads)
        {
            for (auto& r : reads)
            {
                if (r->file == file)
                {
                    r->takers.push_back (std::move (taker));
                    return true;
                }
            }
            return false;
        };

        if (join (readsRunning) || join (readsWaiting))
            return true;

        auto r = std::make_shared<Read> (Read { file, std::move (read), {} });
        r->takers.push_back (std::move (taker));

        if (readThreads >= maxReadThreads)
        {
            // Every read thread is held: this read waits for one, and those waiting that nobody
            // wants any more are forgotten.
            for (auto i = readsWaiting.begin(); i != readsWaiting.end();)
                i = keepWanted (**i) ? std::next (i) : readsWaiting.erase (i);

            readsWaiting.push_back (std::move (r));
            updateIdle();
            return true;
        }

        ++readThreads;
        readsRunning.push_back (r);
        updateIdle();

        auto self = shared_from_this();
        if (UnwaitedThreads::start (threadName, [self, r] { self->runReads (r); }))
            return true;

        readsRunning.pop_back();
        --readThreads;
        updateIdle();
        return false;
    }

    void PresetFolderWorker::runReads (std::shared_ptr<Read> next)
    {
        while (next != nullptr)
        {
            bool wanted;
            {
                // Dropped at once when nobody wants it: no later choice can join it then.
                const juce::ScopedLock sl (lock);
                wanted = keepWanted (*next);
                if (! wanted)
                    readsRunning.erase (std::find (readsRunning.begin(), readsRunning.end(), next));
            }

            if (wanted)
            {
                auto data = std::make_shared<juce::MemoryBlock>();
                const bool readOk = next->read != nullptr && next->read (*data);

                std::vector<Taker> takers;
                {
                    const juce::ScopedLock sl (lock);
                    readsRunning.erase (std::find (readsRunning.begin(), readsRunning.end(), next));
                    takers = std::move (next->takers);
                }

                // Each takes the bytes; the latest choice among them wins where they arrive.
                for (auto& t : takers)
                    if (t.take != nullptr)
                        t.take (readOk, data);
            }

            // What the read holds goes outside the lock.
            next = nullptr;
            const juce::ScopedLock sl (lock);

            while (! readsWaiting.empty() && next == nullptr)
            {
                auto candidate = std::move (readsWaiting.front());
                readsWaiting.pop_front();

                if (keepWanted (*candidate))
                    next = std::move (candidate);
            }

            if (next == nullptr)
            {
                --readThreads;
                updateIdle();
                return;
            }

            readsRunning.push_back (next);
        }
    }

    bool PresetFolderWorker::waitUntilIdle (int timeoutMs) const
    {
        return idle.wait (timeoutMs);
    }
}
