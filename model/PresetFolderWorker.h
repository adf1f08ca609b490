#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace ZvLib
{
    /** All file work on one preset folder in this process. Listings, saves, deletes, the factory
        presets' installation and showing the folder run in order on one thread (an
        UnwaitedThreads thread, started when work arrives and ended when there is none); nobody
        waits for it. Reads of chosen presets run beside that queue, on at most maxReadThreads
        threads of their own: a read depends on nothing queued and holds nothing up, so a file or
        a listing that never answers never keeps a later choice from being read. When every read
        thread is held, a new read waits for one, and a waiting read nobody wants any more is
        forgotten. A folder thus never has more than 1 + maxReadThreads threads.

        A job hands its result on itself, through a link that dies with whoever wants it (to the
        message thread, say). Whoever waits on a result can ask whether the queue is stuck.

        Workers are found by the folder a path names: a link to the preset folder is read (the
        link only, locally, never anything it leads to), so pointing the link elsewhere gives the
        new folder a worker of its own while the old one may still be stuck. */
    class PresetFolderWorker : public std::enable_shared_from_this<PresetFolderWorker>
    {
    public:
        struct Job
        {
            /** The work, on the worker's thread. */
            std::function<void()> run;
            /** Asks a running job to end soon, at the framework's shut-down; must not block. */
            std::function<void()> stop;
        };

        /** The most threads reading chosen presets of one folder at once. */
        static constexpr int maxReadThreads = 4;

        /** The worker of the folder that path names. */
        static std::shared_ptr<PresetFolderWorker> forFolder (const juce::File& folder);

        /** The folder a path names for finding its worker: a link is read (the link itself, one
            level), nothing it leads to is touched. */
        static juce::File resolve (const juce::File& folder);

        /** Queues a job behind all queued before it. False when no thread could be started for
            it: the job is dropped. */
        bool add (Job job);
        bool add (std::function<void()> run)              { return add (Job { std::move (run), {} }); }

        /** Reads a chosen preset beside the queue (see above). stillWanted is asked, under a
            lock, while the read waits for a thread; it must be quick. False when no thread could
            be started for it: the read is dropped. */
        bool addRead (std::function<void()> read, std::function<bool()> stillWanted);

        /** From the running job: it is getting on. Listings note it between entries; saves and
            the factory install after each call on the folder that returned. */
        void noteProgress() noexcept;

        /** True while the queue runs and at least ms have passed without progress, counted from
            when its thread was started, when each job began and when the running job last noted
            progress. */
        bool isStuck (int ms) const;

        /** Blocks the calling thread until no job or read is queued or running; false when the
            time ran out. */
        bool waitUntilIdle (int timeoutMs) const;

        /** The folder this worker serves, as found. */
        const juce::File& getFolder() const noexcept     { return folder; }

        /** The name of the workers' threads. */
        static constexpr const char* threadName = "Preset folder";

        explicit PresetFolderWorker (const juce::File& folder);

    private:
        struct Read
        {
            std::function<void()> read;
            std::function<bool()> stillWanted;
        };

        void runJobs();
        void runReads (Read first);
        /** Under the lock. */
        void updateIdle();

        const juce::File folder;
        mutable juce::CriticalSection lock;
        juce::WaitableEvent idle { true };
        std::deque<Job> queue;
        std::deque<Read> readsWaiting;
        std::function<void()> stopRunning;
        bool running = false;
        int readThreads = 0;
        std::atomic<juce::uint32> lastProgress { 0 };

        JUCE_DECLARE_NON_COPYABLE (PresetFolderWorker)
    };
}
