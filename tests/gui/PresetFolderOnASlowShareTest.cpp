/*
 * Checks that a preset folder on a share that holds each lookup and create for 0.9 s never draws a
 * "not answering" warning while a factory install, with an editor opened meanwhile, and then a
 * save are still getting on. The slow-share library's controls are found in the process with
 * dlsym, and the test is skipped unless all four are present. It points the share at a temporary
 * folder, times each step against the box's not-answering limit and counts matching warnings. The
 * controls object sets the wait back to 0 and clears the prefix when it goes.
 */
#include "gui/PluginPresetBox.h"
#include "model/PresetFolderWorker.h"
#include "model/UnwaitedThreads.h"
#include "processor/TestProcessor.h"
#include "support/TestEnvironment.h"

#include "../../scripts/tools/slowshare/SlowShare.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>

#include <dlfcn.h>

// Run with the slow-share library preloaded (the "PresetFolderOnASlowShare" test does it); they
// are skipped without it.

using ZvLib::PluginPresetBox;

namespace
{
    /** The slow-share library's controls, found in this process when it was preloaded. The share
        answers at once again when this goes. */
    struct SlowShareControls
    {
        // Each pointer is null when its symbol is not in the process, so isLoaded must be checked
        // before any call through them.
        SlowShareControls()
            : setPrefix (reinterpret_cast<void (*) (const char*)> (::dlsym (RTLD_DEFAULT, "veq2share_set_prefix"))),
              setHold (reinterpret_cast<int (*) (const char*)> (::dlsym (RTLD_DEFAULT, "veq2share_set_hold"))),
              setWait (reinterpret_cast<void (*) (long)> (::dlsym (RTLD_DEFAULT, "veq2share_set_wait"))),
              getCounts (reinterpret_cast<void (*) (Veq2ShareCounts*)> (::dlsym (RTLD_DEFAULT, "veq2share_get_counts")))
        {
        }

        ~SlowShareControls()
        {
            if (isLoaded())
            {
                setWait (0);
                setPrefix (nullptr);
            }
        }

        bool isLoaded() const { return setPrefix != nullptr && setHold != nullptr && setWait != nullptr && getCounts != nullptr; }

        // Fills a zeroed counts struct through the library and returns only its create count.
        long creates() const
        {
            Veq2ShareCounts counts {};
            getCounts (&counts);
            return counts.creates;
        }

        void (*const setPrefix) (const char*);
        int (*const setHold) (const char*);
        void (*const setWait) (long);
        void (*const getCounts) (Veq2ShareCounts*);
    };

    // Reads warningMessages under messageLock and counts only warnings that start with the exact
    // not-answering text.
    int countNotAnswering (ZvLib::ZVAudioProcessor& p)
    {
        const juce::ScopedLock sl (p.messageLock);
        int n = 0;
        for (const auto& w : p.warningMessages)
            n += w.startsWith ("The preset folder is not answering:\n") ? 1 : 0;
        return n;
    }

    // Takes a start from the same high-resolution millisecond counter, so a start 1500 ms ago
    // gives 1.5.
    double secondsSince (double startMs)
    {
        return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    }
}

TEST (PresetFolderOnASlowShare, WorkGettingOnIsNeverSaidNotToAnswer)
{
    // The factory install and a save noted no progress between their calls on the folder: on a
    // share answering each call in 0.9 s, an editor opened while the install ran, and a save,
    // were said not to answer while they were getting on.
    SlowShareControls share;
    if (! share.isLoaded())
        GTEST_SKIP() << "the slow-share library is not preloaded";

    const auto shareFolder = ZvTest::makeTemporaryFolder ("slow-share");
    const auto folder = shareFolder.getChildFile ("Presets");
    ASSERT_TRUE (folder.createDirectory());

    ZvTest::ProcessorWithParameter p;
    for (auto* name : { "Warm", "Bright", "Flat" })
        p.factoryPresets.add ({ name, juce::MemoryBlock (name, std::strlen (name)) });
    p.getPluginProperties()->propertiesFile->removeValue ("FactoryPresetHash");
    ZvTest::hostPrepare (p, 48000.0, 512);

    share.setPrefix (shareFolder.getFullPathName().toRawUTF8());
    // A return of 0 means the hold list was accepted; otherwise the waits below would not apply.
    ASSERT_EQ (share.setHold ("lookups,creates"), 0);
    share.setWait (900);

    const auto worker = ZvLib::PresetFolderWorker::forFolder (folder);
    std::unique_ptr<PluginPresetBox> box;
    {
        SCOPED_TRACE ("an editor opened while the install runs");
        const auto start = juce::Time::getMillisecondCounterHiRes();
        p.installPresets (folder, "tpr", false);
        PluginPresetBox::Options options;
        // The box is given a sleeper that returns at once.
        options.sleeper = [] (int) {};
        box = std::make_unique<PluginPresetBox> (&p, options);

        // Polls the box's list and the worker with zero timeouts while pumping messages, for up to
        // 120 s.
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return box->waitForList (0) && worker->waitUntilIdle (0); }, 120000));
        // The extra 300 ms lets any late warning be posted before the count is read.
        ZvTest::pumpMessages (300);
        const auto landed = secondsSince (start);
        std::cout << "install at 0.9 s a call with an editor open: listed in " << juce::String (landed, 1) << " s, "
                  << countNotAnswering (p) << " warnings" << std::endl;

        EXPECT_TRUE (folder.getChildFile ("Factory Presets/Warm.tpr").existsAsFile());
        EXPECT_GT (landed, PluginPresetBox::notAnsweringMs / 1000.0);   // long enough to be taken as stuck
        EXPECT_EQ (countNotAnswering (p), 0);
    }

    {
        SCOPED_TRACE ("a save");
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Counts are taken before the save so only the save's own creates and warnings are
        // compared.
        const auto createsBefore = share.creates();
        const int warningsBefore = countNotAnswering (p);
        box->presetNameInput.getTextEditor().setText ("slow");
        // Command 1 starts a save under the name just typed.
        box->handleCommandMessage (1);
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! box->isBusy(); }, 60000));
        ZvTest::pumpMessages (300);
        const auto landed = secondsSince (start);
        std::cout << "save at 0.9 s a call: landed in " << juce::String (landed, 1) << " s, "
                  << countNotAnswering (p) - warningsBefore << " warnings" << std::endl;

        EXPECT_TRUE (folder.getChildFile ("slow.tpr").existsAsFile());
        EXPECT_GE (share.creates() - createsBefore, 3);   // the share held its calls
        EXPECT_EQ (countNotAnswering (p), warningsBefore);
    }

    // The wait is dropped before the box goes so the worker's remaining calls are not held.
    share.setWait (0);
    box.reset();
    // Waits up to 10 s for the worker's thread, named by threadName, to finish.
    EXPECT_TRUE (ZvLib::UnwaitedThreads::waitFor (ZvLib::PresetFolderWorker::threadName, 10000));
}
