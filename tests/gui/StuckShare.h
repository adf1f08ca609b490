#pragma once

#include "gui/FakePlatformServices.h"
#include "model/PresetFolderWorker.h"
#include "model/UnwaitedThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace ZvTest
{
    /** A preset folder on a share that stopped answering, through the platform services: each
        directory read waits until the share opens (30 s at most) and keeps the share busy
        meanwhile, so a preset written or deleted there waits for the read, as the system's lock
        on a folder being listed makes it. Preset file reads wait too, when asked for. When it
        goes it opens and waits for the threads that used it. */
    struct StuckShare
    {
        struct State
        {
            juce::WaitableEvent opened { true };
            std::mutex busy;
            std::atomic<int> listings { 0 }, listingsInside { 0 }, listingsDone { 0 }, fileReadsInside { 0 };
        };

        explicit StuckShare (bool stuckListings = true, bool stuckFileReads = false)
        {
            services.setDirectoryReader ([s = state, stuckListings] (int fd, const auto& take, const auto& system)
            {
                ++s->listings;
                const std::lock_guard<std::mutex> busy (s->busy);
                ++s->listingsInside;
                if (stuckListings)
                    s->opened.wait (30000);
                system (fd, take);
                --s->listingsInside;
                ++s->listingsDone;
            });

            services.setFileAccess ([s = state, stuckFileReads] (const juce::String& operation, const juce::File&)
            {
                if (operation != "read")
                {
                    const std::lock_guard<std::mutex> busy (s->busy);
                }
                else if (stuckFileReads)
                {
                    ++s->fileReadsInside;
                    s->opened.wait (30000);
                    --s->fileReadsInside;
                }
            });
        }

        ~StuckShare()
        {
            open();
            EXPECT_TRUE (ZvLib::UnwaitedThreads::waitFor (ZvLib::PresetFolderWorker::threadName, 10000));
        }

        void open() { state->opened.signal(); }
        bool isOpen() { return state->opened.wait (0); }

        std::shared_ptr<State> state = std::make_shared<State>();
        ZvTest::FakePlatformServices services;
    };
}
