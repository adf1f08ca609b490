#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace ZvLib
{
    /** All file work on one preset folder in this process. Listings, saves, deletes, the factory
        presets' installation and showing the folder run in order on one thread (an
        UnwaitedThreads thread, started when work arrives and ended when there is none); nobody
        waits for it. Reads of chosen presets run beside that queue, on at most maxReadThreads
        threads of their own: a read depends on nothing queued, so a listing or a save that never
        answers keeps no choice from being read. Choices of one file share one read, so a file
        that never answers holds one read thread however often it is chosen; only while the
        reads of maxReadThreads different files are all stuck does a new read wait, until one of
        them answers. A waiting read nobody wants any more is forgotten, unread. A folder thus
        never has more than 1 + maxReadThreads threads.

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

        /** Reads a file's bytes into data; false on failure. */
        using ReadBytes = std::function<bool (juce::MemoryBlock& data)>;
        /** Takes a read's outcome, on the read's thread. */
        using TakeBytes = std::function<void (bool readOk, const std::shared_ptr<const juce::MemoryBlock>& data)>;

        /** Reads a chosen preset file beside the queue (see above) and hands the bytes to take.
            While a read of the same file waits or runs, this one joins it: read is not used and
            take gets that read's bytes. stillWanted is asked, under a lock, while the read waits
            and when it starts; it must be quick. A taker nobody wants by then is dropped, and a
            read left with none is not done. False when no thread could be started for it:
            nothing was queued. */
        bool addRead (const juce::File& file, ReadBytes read, TakeBytes take, std::function<bool()> stillWanted);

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
        struct Taker
        {
            TakeBytes take;
            std::function<bool()> stillWanted;
        };

        /** One file's read and everyone waiting for its bytes. */
        struct Read
        {
            juce::File file;
            ReadBytes read;
            std::vector<Taker> takers;
        };

        void runJobs();
        void runReads (std::shared_ptr<Read> first);
        /** Under the lock. */
        void updateIdle();
        /** Under the lock: drops the takers nobody wants; true when any is left. */
        static bool keepWanted (Read& read);

        const juce::File folder;
        mutable juce::CriticalSection lock;
        juce::WaitableEvent idle { true };
        std::deque<Job> queue;
        std::deque<std::shared_ptr<Read>> readsWaiting;
        std::vector<std::shared_ptr<Read>> readsRunning;
        std::function<void()> stopRunning;
        bool running = false;
        int readThreads = 0;
        std::atomic<juce::uint32> lastProgress { 0 };

        JUCE_DECLARE_NON_COPYABLE (PresetFolderWorker)
    };
}
