#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>
#include <memory>

namespace ZvLib
{
    /** All file work on one preset folder in this process: listings, preset reads, saves,
        deletes, the factory presets' installation, runs in order on one thread "Preset folder"
        (an UnwaitedThreads thread, started when work arrives and ended when there is none).

        A folder on a share that stopped answering holds that thread only: however many editors,
        saves and choices queue behind it, the process keeps one thread per folder, and nobody
        waits for it. One exception: when work arrives while the running job is one that may be
        left behind (reading a chosen preset, which may be stuck on a file that does not answer),
        a new thread takes the queue over and the old one ends by itself once its read returns;
        at most one such thread is left behind per folder at a time, so a folder never has more
        than two. A job hands its result on itself,
        through a link that dies with whoever wants it (to the message thread, say).

        Workers are found by the folder a path names: a link to the preset folder is read (the
        link only, locally, never anything it leads to), so pointing the link elsewhere gives the new
        folder a worker of its own while the old one may still be stuck. */
    class PresetFolderWorker : public std::enable_shared_from_this<PresetFolderWorker>
    {
    public:
        struct Job
        {
            /** The work, on the worker's thread. */
            std::function<void()> run;
            /** Asks a running job to end soon, at the framework's shut-down; must not block. */
            std::function<void()> stop;
            /** A job that nothing after it depends on (reading a chosen preset): when other work
                arrives while it runs, it may be left to end on its own thread. */
            bool mayBeLeftBehind = false;
        };

        /** The worker of the folder that path leads to. */
        static std::shared_ptr<PresetFolderWorker> forFolder (const juce::File& folder);

        /** The folder a path names for finding its worker: a link is read (the link itself, one
            level), nothing it leads to is touched. */
        static juce::File resolve (const juce::File& folder);

        /** Queues a job. False when no thread could be started for it: the job is dropped. */
        bool add (Job job);
        bool add (std::function<void()> run)              { return add (Job { std::move (run), {} }); }

        /** Blocks the calling thread until no job is queued or running; false when the time ran out. */
        bool waitUntilIdle (int timeoutMs) const;

        /** The folder this worker serves, links resolved. */
        const juce::File& getFolder() const noexcept     { return folder; }

        /** The name of the workers' threads. */
        static constexpr const char* threadName = "Preset folder";

        explicit PresetFolderWorker (const juce::File& resolvedFolder);

    private:
        /** Under the lock: a thread that runs the queue as this generation. */
        bool startThread();
        void runJobs (int myGeneration);

        const juce::File folder;
        mutable juce::CriticalSection lock;
        juce::WaitableEvent idle { true };
        std::deque<Job> queue;
        std::function<void()> stopRunning;
        bool currentMayBeLeftBehind = false;
        int generation = 0;
        bool running = false, abandonedAlive = false;

        JUCE_DECLARE_NON_COPYABLE (PresetFolderWorker)
    };
}
