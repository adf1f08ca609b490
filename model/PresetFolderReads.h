#pragma once

#include "model/PresetListing.h"

#include <functional>
#include <memory>

namespace ZvLib
{
    /** The reads of preset folders in this process: at most one read of a folder is queued or
        runs at a time, on the folder's PresetFolderWorker, and every box that wants that folder
        meanwhile shares it. Reads are found by the folder the path leads to.

        A read that nobody wants any more is told to stop: it opens, reads and looks into no
        directory after it noticed. A read told to stop that is still blocked in the system (a
        share that does not answer) is taken up again by the next request for its folder rather
        than a second one being queued, so any number of editors opened over a stuck share
        leave one read behind. The framework's shut-down stops a read the same way, and a request
        after it takes the read up again. Nobody ever waits for a read: a request lets go at once. */
    class PresetFolderReads
    {
    public:
        class Read;

        /** One wish for a folder's listing, made and dropped on one thread (the message thread). */
        class Request
        {
        public:
            /** Lets go: the read is told to stop when no other request wants it. */
            ~Request();

            /** True once the listing is ready. */
            bool isDone() const;

            /** Blocks the calling thread until the listing is ready; false when the time ran out. */
            bool waitUntilDone (int timeoutMs) const;

            /** True when the read could not be started (no thread): the listing is empty. */
            bool couldNotStart() const;

            /** The listing, once ready (an empty one before). */
            PresetListing getListing() const;

        private:
            friend class PresetFolderReads;
            friend class PresetFolderReads::Read;

            Request (std::shared_ptr<Read> read, std::function<void()> whenDone);

            std::shared_ptr<Read> read;
            std::function<void()> whenDone;

            JUCE_DECLARE_NON_COPYABLE (Request)
        };

        /** Asks for a folder's listing: joins the read of that folder in flight (the same folder,
            wildcard and order), else starts one that reads through reader. whenDone is called once
            on the read's thread when the listing is ready, unless the request went first; it must
            not block. */
        static std::unique_ptr<Request> request (const juce::File& folder, const juce::String& wildcard,
                                                 const PresetListing::Order& order,
                                                 PresetFolderScanner::DirectoryReader reader,
                                                 std::function<void()> whenDone);

        /** The reads in flight, stopped or not. */
        static int getNumReads();
    };
}
