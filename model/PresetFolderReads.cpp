#include "model/PresetFolderReads.h"
#include "model/PresetFolderWorker.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

namespace ZvLib
{
    namespace
    {
        /** The reads in flight by folder, wildcard and order. Never deleted: a read left running
            when the plug-in unloads still finds it. */
        struct Registry
        {
            juce::CriticalSection lock;
            std::map<juce::String, std::shared_ptr<PresetFolderReads::Read>> reads;
        };

        Registry& getRegistry()
        {
            static auto* registry = new Registry();
            return *registry;
        }

        juce::String makeKey (const juce::File& folder, const juce::String& wildcard, const PresetListing::Order& order)
        {
            return folder.getFullPathName() + "\n" + wildcard + "\n" + order.factoryGroup + "\n" + order.snapshotGroup;
        }
    }

    //==============================================================================================
    /** One read of a folder, shared by its thread, the registry and the requests that want it.
        Everything but the stop flags is guarded by the registry's lock. */
    class PresetFolderReads::Read
    {
    public:
        Read (const juce::String& k, const juce::File& f, const juce::String& w, const PresetListing::Order& o,
              PresetFolderScanner::DirectoryReader r)
            : key (k), folder (f), wildcard (w), order (o), reader (std::move (r))
        {
        }

        /** On the read's thread; noteProgress is called as entries are read. */
        void run (const std::function<void()>& noteProgress)
        {
            auto& registry = getRegistry();

            for (;;)
            {
                bool sawStop = false;
                auto listing = PresetListing::read (folder, wildcard, order, [this, &sawStop, &noteProgress]
                                                    {
                                                        sawStop = sawStop || stopped.load();
                                                        noteProgress();
                                                        return sawStop;
                                                    },
                                                    reader);

                const juce::ScopedLock sl (registry.lock);

                // Wanted again after it had noticed the stop (a box let go of it, or the framework
                // shut down meanwhile): read once more, on this thread.
                if (sawStop && ! requests.empty())
                {
                    stopped = false;
                    continue;
                }

                finish (std::move (listing));
                return;
            }
        }

        /** Under the registry's lock. */
        void finish (PresetListing listing)
        {
            auto& registry = getRegistry();
            result = std::move (listing);
            done = true;

            const auto entry = registry.reads.find (key);
            if (entry != registry.reads.end() && entry->second.get() == this)
                registry.reads.erase (entry);

            for (auto* r : requests)
                if (r->whenDone != nullptr)
                    r->whenDone();

            finished.signal();
        }

        const juce::String key;
        const juce::File folder;
        const juce::String wildcard;
        const PresetListing::Order order;
        const PresetFolderScanner::DirectoryReader reader;

        std::atomic<bool> stopped { false };
        std::vector<Request*> requests;
        bool done = false, notStarted = false;
        PresetListing result;
        juce::WaitableEvent finished { true };
    };

    //==============================================================================================
    PresetFolderReads::Request::Request (std::shared_ptr<Read> r, std::function<void()> w)
        : read (std::move (r)), whenDone (std::move (w))
    {
    }

    PresetFolderReads::Request::~Request()
    {
        const juce::ScopedLock sl (getRegistry().lock);
        auto& requests = read->requests;
        requests.erase (std::remove (requests.begin(), requests.end(), this), requests.end());

        if (requests.empty() && ! read->done)
            read->stopped = true;
    }

    bool PresetFolderReads::Request::isDone() const
    {
        const juce::ScopedLock sl (getRegistry().lock);
        return read->done;
    }

    bool PresetFolderReads::Request::waitUntilDone (int timeoutMs) const
    {
        return read->finished.wait (timeoutMs);
    }

    bool PresetFolderReads::Request::couldNotStart() const
    {
        const juce::ScopedLock sl (getRegistry().lock);
        return read->notStarted;
    }

    PresetListing PresetFolderReads::Request::getListing() const
    {
        const juce::ScopedLock sl (getRegistry().lock);
        return read->done ? read->result : PresetListing();
    }

    //==============================================================================================
    std::unique_ptr<PresetFolderReads::Request> PresetFolderReads::request (const juce::File& folder,
                                                                            const juce::String& wildcard,
                                                                            const PresetListing::Order& order,
                                                                            PresetFolderScanner::DirectoryReader reader,
                                                                            std::function<void()> whenDone)
    {
        auto& registry = getRegistry();
        auto worker = PresetFolderWorker::forFolder (folder);
        const auto key = worker->getFolder().getFullPathName() + "\n" + makeKey (folder, wildcard, order);
        std::shared_ptr<Read> started;
        std::unique_ptr<Request> request;

        {
            const juce::ScopedLock sl (registry.lock);
            auto& read = registry.reads[key];

            if (read == nullptr)
            {
                read = std::make_shared<Read> (key, folder, wildcard, order, std::move (reader));
                started = read;
            }

            // A read told to stop goes on for this request if it has not noticed yet, and reads
            // again if it has.
            read->stopped = false;
            request.reset (new Request (read, std::move (whenDone)));
            read->requests.push_back (request.get());
        }

        if (started != nullptr
            && ! worker->add ({ [started, w = worker.get()] { started->run ([w] { w->noteProgress(); }); },
                                [started] { started->stopped = true; } }))
        {
            const juce::ScopedLock sl (registry.lock);
            started->notStarted = true;
            PresetListing nothing;
            nothing.truncated = true;
            started->finish (std::move (nothing));
        }

        return request;
    }

    int PresetFolderReads::getNumReads()
    {
        auto& registry = getRegistry();
        const juce::ScopedLock sl (registry.lock);
        return (int) registry.reads.size();
    }
}
