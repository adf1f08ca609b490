#include "gui/FakePlatformServices.h"
#include "gui/PluginPresetBox.h"
#include "gui/VEQ2AudioProcessorEditor.h"
#include "model/PresetFolderReads.h"
#include "model/PresetFolderScanner.h"
#include "model/PresetFolderWorker.h"
#include "model/UnwaitedThreads.h"
#include "processor/TestProcessor.h"
#include "processor/VEQ2AudioProcessor.h"
#include "support/TestEnvironment.h"
#include "support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using ZvLib::PluginPresetBox;
using ZvLib::PresetFolderScanner;
using ZvTest::ProcessorWithParameter;

namespace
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

    /** Holds a processor's callback lock on a thread of its own, which keeps the preset thread
        from applying a state until it is released. */
    struct CallbackLockHolder
    {
        explicit CallbackLockHolder (juce::AudioProcessor& p)
            : thread ([this, &p]
              {
                  const juce::ScopedLock sl (p.getCallbackLock());
                  locked.signal();
                  released.wait (10000);
                  juce::Thread::sleep (delayMs.load());
              })
        {
            locked.wait (10000);
        }

        ~CallbackLockHolder()
        {
            released.signal();
            thread.join();
        }

        /** Lets go of the lock the given time after this call. */
        void releaseAfter (int ms)
        {
            delayMs = ms;
            released.signal();
        }

        juce::WaitableEvent locked, released;
        std::atomic<int> delayMs { 0 };
        std::thread thread;
    };

    /** A processor with a preset folder of its own, prepared at 48 kHz in blocks of 512, and
        a preset box over it whose waits around a load are recorded instead of slept. */
    struct PresetBoxFixture : ::testing::Test
    {
        PresetBoxFixture()
            : folder (ZvTest::makeTemporaryFolder ("presets"))
        {
            processor.installPresets (folder, "tpr", false);
            processor.storeInitialState();
            ZvTest::hostPrepare (processor, 48000.0, 512);
        }

        /** Writes a preset holding the given gain (an empty file for a negative gain). */
        juce::File write (const juce::String& relativePath, float gain = 0.5f)
        {
            auto file = folder.getChildFile (relativePath);
            file.getParentDirectory().createDirectory();

            if (gain < 0.0f)
            {
                file.deleteFile();
                file.create();
                return file;
            }

            ProcessorWithParameter source;
            source.getParameters()[0]->setValue (gain);
            juce::MemoryBlock state;
            source.writeState (state);
            file.replaceWithData (state.getData(), state.getSize());
            return file;
        }

        /** A box whose waits around a load are recorded (and passed to onSleep) instead of slept. */
        std::unique_ptr<PluginPresetBox> makeUnreadBox()
        {
            PluginPresetBox::Options options;
            options.sleeper = [this] (int ms)
            {
                sleeps.push_back (ms);
                if (onSleep != nullptr)
                    onSleep (ms);
            };
            auto box = std::make_unique<PluginPresetBox> (&processor, options);
            box->setSize (300, 400);
            return box;
        }

        std::unique_ptr<PluginPresetBox> makeBox()
        {
            auto box = makeUnreadBox();
            EXPECT_TRUE (box->waitForList (5000));   // the folder is read on a thread of its own
            box->handleUpdateNowIfNeeded();
            return box;
        }

        /** Waits until the box's loads, saves and deletes are done and handled on the message
            thread, then rebuilds its rows. */
        static bool settle (PluginPresetBox& box)
        {
            const bool done = ZvTest::pumpMessagesUntil ([&] { return ! box.isBusy() && ! box.getWaitIndicator().isVisible(); },
                                                         5000);
            box.handleUpdateNowIfNeeded();
            return done;
        }

        static bool waitForLoad (PluginPresetBox& box) { return settle (box); }

        /** Reads the folder again and waits for the list. */
        static void reread (PluginPresetBox& box)
        {
            box.startListRead();
            EXPECT_TRUE (box.waitForList (5000));
        }

        static bool isSpinning (const PluginPresetBox& box)
        {
            for (auto* child : box.getWaitIndicator().getChildren())
                if (auto* button = dynamic_cast<const ZvLib::RefreshButton*> (child))
                    return button->isSpinning();
            return false;
        }

        float gain() { return processor.getParameters()[0]->getValue(); }

        /** The output level: the last sample of a block of ones after the given number of blocks. */
        float levelAfter (int blocks)
        {
            float level = -1.0f;
            for (int b = 0; b < blocks; ++b)
            {
                juce::AudioBuffer<float> block (2, 512);
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0f, 512);
                ZvTest::hostBlock (processor, block);
                level = block.getSample (0, 511);
            }
            return level;
        }

        juce::StringArray names (PluginPresetBox& box)
        {
            juce::StringArray result;
            for (int i = 0; i < box.getNumPresets(); ++i)
                result.add (box.getPresetName (i));
            return result;
        }

        juce::StringArray warnings()
        {
            const juce::ScopedLock sl (processor.messageLock);
            return processor.warningMessages;
        }

        ProcessorWithParameter processor;
        juce::File folder;
        std::vector<int> sleeps;
        std::function<void (int)> onSleep;
    };
}

TEST_F (PresetBoxFixture, ListsInOrderOfGroupsAndNames)
{
    for (auto* name : { "b.tpr", "a.tpr", "Default.tpr", "Pad 2.tpr", "Pad.tpr", "Pad 10.tpr", "Pad 9.tpr",
                        "Snapshots/s1.tpr", "Factory Presets/Zeta.tpr", "Factory Presets/Default.tpr",
                        "drums/k.tpr", "Bass/x.tpr", "notes.txt" })
        write (name);

    auto box = makeBox();

    EXPECT_EQ (names (*box), juce::StringArray ({ "a.tpr", "b.tpr", "Default.tpr", "Pad.tpr", "Pad 2.tpr",
                                                  "Pad 9.tpr", "Pad 10.tpr", "Bass/x.tpr", "drums/k.tpr",
                                                  "Factory Presets/Default.tpr", "Factory Presets/Zeta.tpr",
                                                  "Snapshots/s1.tpr" }));

    EXPECT_EQ (box->getPresetGroup (0), "");
    EXPECT_EQ (box->getPresetGroup (9), "Factory Presets");
    EXPECT_EQ (box->getPresetFileName (7), "x");
    EXPECT_EQ (box->getPresetFileName (99), "");
    EXPECT_TRUE (box->isFactoryPreset (10));
    EXPECT_FALSE (box->isFactoryPreset (11));

    // Rows: a header for each group, including none before the folder's own presets.
    EXPECT_EQ (box->items.size(), 12);
    juce::StringArray headers;
    for (auto* header : box->groupItems)
        headers.add (header->text);
    EXPECT_EQ (headers, juce::StringArray ({ "Bass", "drums", "Factory Presets", "Snapshots" }));
    EXPECT_EQ (box->content.getHeight(), PluginPresetBox::rowPitch * 16);
    EXPECT_EQ (box->items[0]->getBounds(), juce::Rectangle<int> (5, 5, box->content.getWidth() - 10, 25));
}

TEST_F (PresetBoxFixture, OrderRulesForPairsOfFiles)
{
    struct Case { const char* first; const char* second; };
    const Case cases[] = {
        { "z.tpr", "Snapshots/a.tpr" },                          // snapshots last
        { "Factory Presets/z.tpr", "Snapshots/a.tpr" },
        { "z/a.tpr", "Factory Presets/a.tpr" },                  // factory before snapshots only
        { "Factory Presets/Default.tpr", "Factory Presets/A.tpr" },
        { "a.tpr", "Default.tpr" },                               // "Default." first only in factory
        { "x/z.tpr", "Y/a.tpr" },                                 // groups ignoring case
        { "Pad.tpr", "Pad 2.tpr" },                               // prefix
        { "Pad 9.tpr", "Pad 10.tpr" },                            // natural order
        { "apple.tpr", "Banana.tpr" },                            // ignoring case
    };

    for (const auto& c : cases)
    {
        const auto a = folder.getChildFile (c.first), b = folder.getChildFile (c.second);
        EXPECT_LT (PluginPresetBox::compare (a, b, folder), 0) << c.first << " / " << c.second;
        EXPECT_GT (PluginPresetBox::compare (b, a, folder), 0) << c.first << " / " << c.second;
    }
}

TEST_F (PresetBoxFixture, SavedNamesAreEscapedAndUnique)
{
    write ("x.tpr");
    auto box = makeBox();

    struct Case { const char* typed; const char* written; const char* shown; };
    const Case cases[] = {
        { "A/B", "A__slash__B.tpr", "A/B" },
        { "C\\D", "C__backslash__D.tpr", "C\\D" },
        { "Snapshots", "Snapshots (1).tpr", "Snapshots (1)" },
        { "FACTORY PRESETS", "FACTORY PRESETS (1).tpr", "FACTORY PRESETS (1)" },
        { "x", "x (1).tpr", "x (1)" },
        { "x", "x (2).tpr", "x (2)" },
        { "X ", "X  (1).tpr", "X  (1)" },   // the name test ignores case and outer blanks
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        processor.activePresetModified = true;
        box->presetNameInput.getTextEditor().setText (c.typed);
        box->handleCommandMessage (1);
        ASSERT_TRUE (settle (*box));

        EXPECT_TRUE (folder.getChildFile (c.written).existsAsFile());

        // The preset written becomes the current one: its row is ticked and shows its name.
        EXPECT_EQ (processor.getActivePreset(), c.written);
        EXPECT_FALSE (processor.activePresetModified.load());
        const int index = box->findPreset (c.written);
        ASSERT_GE (index, 0);
        EXPECT_TRUE (box->items[index]->isCurrent());
        EXPECT_EQ (box->items[index]->getText(), c.shown);
    }

    EXPECT_TRUE (warnings().isEmpty());
    EXPECT_EQ (box->addButton.getButtonText(), "add  Preset");
}

TEST_F (PresetBoxFixture, AFailedSaveChangesNothingAndWarns)
{
    processor.setActivePreset ("before.tpr");
    processor.activePresetModified = true;

    // Every numbered name of "A/B" taken: the original is not overwritten.
    const auto original = write ("A__slash__B.tpr", 0.1f);
    for (int k = 1; k <= 99; ++k)
        write ("A__slash__B (" + juce::String (k) + ").tpr", 0.1f);
    const auto originalSize = original.getSize();

    auto box = makeBox();

    struct Case { const char* what; std::function<void()> save; };
    const Case cases[] = {
        { "empty name", [&] { box->presetNameInput.getTextEditor().setText (""); box->handleCommandMessage (1); } },
        { "dot", [&] { box->presetNameInput.getTextEditor().setText (".."); box->handleCommandMessage (1); } },
        { "numbers run out", [&] { box->presetNameInput.getTextEditor().setText ("A/B"); box->handleCommandMessage (1); } },
        { "too long", [&] { box->presetNameInput.getTextEditor().setText (juce::String::repeatedString ("n", 300)); box->handleCommandMessage (1); } },
        { "snapshot folder not creatable", [&]
          {
              folder.getChildFile ("Snapshots").replaceWithText ("a file in the way");
              box->snapshotNameInput.getTextEditor().setText ("s");
              box->handleCommandMessage (2);
          } },
    };

    int expectedWarnings = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int before = box->getNumPresets();
        c.save();
        ASSERT_TRUE (settle (*box));
        ++expectedWarnings;

        EXPECT_EQ (processor.getActivePreset(), "before.tpr");
        EXPECT_TRUE (processor.activePresetModified.load());
        EXPECT_EQ (warnings().size(), expectedWarnings);
        EXPECT_EQ (box->getNumPresets(), before);
        reread (*box);
        EXPECT_EQ (box->getNumPresets(), before);
    }

    EXPECT_EQ (original.getSize(), originalSize);
    EXPECT_TRUE (warnings()[0].startsWith ("The preset could not be saved"));

    // "Snapshots" in the root with no presets at all: nothing written (nothing blocks the name).
    processor.installPresets (ZvTest::makeTemporaryFolder ("nopresets"), "tpr", false);
    auto fresh = makeBox();
    ASSERT_EQ (fresh->getNumPresets(), 0);
    fresh->presetNameInput.getTextEditor().setText ("Snapshots");
    fresh->handleCommandMessage (1);
    ASSERT_TRUE (settle (*fresh));
    EXPECT_EQ (fresh->getNumPresets(), 0);
    EXPECT_EQ (processor.getActivePreset(), "before.tpr");
    EXPECT_EQ (warnings().size(), expectedWarnings + 1);
}

TEST_F (PresetBoxFixture, SnapshotsGoIntoTheirGroupAndSignal)
{
    write ("a.tpr");
    auto box = makeBox();

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    box->changeBroadcaster.addChangeListener (&counter);

    for (int i = 0; i < 2; ++i)
    {
        box->snapshotNameInput.getTextEditor().setText ("shot");
        box->handleCommandMessage (2);
        ASSERT_TRUE (settle (*box));
    }

    box->handleCommandMessage (3);
    ZvTest::pumpMessages (20);
    box->changeBroadcaster.removeChangeListener (&counter);

    EXPECT_TRUE (folder.getChildFile ("Snapshots/shot.tpr").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("Snapshots/shot (1).tpr").existsAsFile());
    EXPECT_EQ (processor.getActivePreset(), "");   // snapshots do not become the current preset
    EXPECT_GE (counter.count, 1);
}

TEST_F (PresetBoxFixture, DeletesTheClickedRowsFileOnly)
{
    write ("a.tpr");
    const auto b = write ("b.tpr");
    const auto factory = write ("Factory Presets/f.tpr");
    auto box = makeBox();

    // Factory rows have no delete button; user rows do.
    EXPECT_TRUE (box->items[0]->deleteButton.isVisible());
    EXPECT_FALSE (box->items[2]->deleteButton.isVisible());

    // The list is re-read before the rows are rebuilt: the row of b.tpr still deletes b.tpr.
    write ("0.tpr");
    reread (*box);
    auto* rowOfB = box->items[1];
    ASSERT_EQ (rowOfB->getPresetName(), "b.tpr");
    rowOfB->handleMenuResult (0);   // dismissed
    EXPECT_FALSE (box->isBusy());
    EXPECT_TRUE (b.existsAsFile());
    rowOfB->handleMenuResult (1);
    ASSERT_TRUE (settle (*box));
    EXPECT_FALSE (b.existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("0.tpr").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("a.tpr").existsAsFile());

    box->handleUpdateNowIfNeeded();
    EXPECT_EQ (names (*box), juce::StringArray ({ "0.tpr", "a.tpr", "Factory Presets/f.tpr" }));

    // Refused: factory presets, names outside the list or the folder.
    const auto outside = folder.getParentDirectory().getChildFile ("outside.tpr");
    outside.replaceWithText ("x");
    for (auto* name : { "Factory Presets/f.tpr", "../outside.tpr", "missing.tpr" })
        EXPECT_FALSE (box->deletePreset (name)) << name;

    EXPECT_TRUE (factory.existsAsFile());
    EXPECT_TRUE (outside.existsAsFile());
}

TEST_F (PresetBoxFixture, SavesAndDeletesNeverWaitForTheFoldersReadAndAreKept)
{
    // While the box's read of the folder is held by the share, a save or a delete there would
    // wait for the read: on the message thread, the editor stood still for as long (1.7 s with a
    // share taking 2 s, 9.7 s with 10 s, 30.1 s with 30 s).
    write ("a.tpr");
    write ("b.tpr");
    auto box = makeBox();
    processor.setActivePreset ("a.tpr");
    folder.getChildFile ("Snapshots").replaceWithText ("a file in the way");

    StuckShare share;
    box->startListRead();
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.state->listingsInside.load() == 1; }, 5000));

    struct Step { const char* what; std::function<void()> act; };
    const Step steps[] = {
        { "save", [&] { box->presetNameInput.getTextEditor().setText ("c"); box->handleCommandMessage (1); } },
        { "delete", [&] { EXPECT_TRUE (box->deletePreset ("b.tpr")); } },
        { "failing save", [&] { box->snapshotNameInput.getTextEditor().setText ("s"); box->handleCommandMessage (2); } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();

        // Returned while the read still holds the folder; the work waits on its own thread.
        EXPECT_FALSE (share.isOpen());
        EXPECT_EQ (share.state->listingsInside.load(), 1);
        EXPECT_TRUE (box->isBusy());
        EXPECT_TRUE (box->getWaitIndicator().isVisible());
    }

    EXPECT_EQ (names (*box), juce::StringArray ({ "a.tpr", "b.tpr" }));
    EXPECT_TRUE (warnings().isEmpty());

    // The read's list, with the save and the delete made meanwhile, each counted once; the
    // failed save warns and changes nothing.
    share.open();
    ASSERT_TRUE (box->waitForList (5000));
    ASSERT_TRUE (settle (*box));
    EXPECT_EQ (names (*box), juce::StringArray ({ "a.tpr", "c.tpr" }));
    EXPECT_TRUE (folder.getChildFile ("c.tpr").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("b.tpr").exists());
    EXPECT_EQ (processor.getActivePreset(), "c.tpr");
    EXPECT_EQ (warnings(), juce::StringArray ("The preset could not be saved:\n\"s\""));
}

TEST_F (PresetBoxFixture, BoxesOnAStuckFolderShareOneReadThatStopsWhenNobodyWantsIt)
{
    // Each opening of the editor started a read of its own and left the last one blocked: 150
    // openings on a share that never answers left 150 reader threads.
    write ("a.tpr");
    write ("Sub/b.tpr");

    {
        SCOPED_TRACE ("150 boxes, three kept");
        StuckShare share;
        std::vector<std::unique_ptr<PluginPresetBox>> kept;
        int mostThreads = 0, mostReads = 0;

        for (int i = 0; i < 150; ++i)
        {
            auto box = makeUnreadBox();
            if (i == 0)
                ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.state->listings.load() > 0; }, 5000));

            mostThreads = juce::jmax (mostThreads, ZvLib::UnwaitedThreads::getNumRunning (ZvLib::PresetFolderWorker::threadName));
            mostReads = juce::jmax (mostReads, ZvLib::PresetFolderReads::getNumReads());

            if (i % 50 == 25)
                kept.push_back (std::move (box));
        }

        EXPECT_EQ (mostThreads, 1);
        EXPECT_EQ (mostReads, 1);
        EXPECT_EQ (share.state->listings.load(), 1);

        // Taken up again by the boxes that came later: each one still open gets the list.
        share.open();
        for (auto& box : kept)
        {
            ASSERT_TRUE (box->waitForList (5000));
            EXPECT_EQ (names (*box), juce::StringArray ({ "a.tpr", "Sub/b.tpr" }));
        }

        // Each folder read once.
        const int folders = 1 + folder.findChildFiles (juce::File::findDirectories, true).size();
        EXPECT_EQ (share.state->listings.load(), folders);
    }

    {
        SCOPED_TRACE ("nobody left");
        StuckShare share;
        auto box = makeUnreadBox();
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.state->listings.load() > 0; }, 5000));
        box.reset();

        // Told to stop while blocked: once the share answers, no further folder is read.
        share.open();
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ZvLib::UnwaitedThreads::getNumRunning (ZvLib::PresetFolderWorker::threadName) == 0; },
                                                5000));
        EXPECT_EQ (share.state->listings.load(), 1);
        EXPECT_EQ (ZvLib::PresetFolderReads::getNumReads(), 0);
    }
}

TEST_F (PresetBoxFixture, LoadReadsThenFadesOutAppliesAndFadesIn)
{
    write ("a.tpr", 0.8f);
    auto box = makeBox();
    EXPECT_EQ (levelAfter (1), 1.0f);

    // While the message thread waits, the audio runs on: after the fade-out the state has not
    // been applied yet; after the fade-in it is. The name shows once the state plays.
    struct Wait { int ms; float levelAfterwards, gainMeanwhile; };
    std::vector<Wait> waits;
    onSleep = [&] (int ms) { waits.push_back ({ ms, levelAfter (30), gain() }); };

    box->selectPresetAt (0);
    EXPECT_EQ (processor.getActivePreset(), "");
    ASSERT_TRUE (waitForLoad (*box));
    EXPECT_EQ (processor.getActivePreset(), "a.tpr");

    ASSERT_EQ (waits.size(), 2u);
    EXPECT_EQ (waits[0].ms, 100 + 21);            // 0.1 s plus two blocks of 512 at 48 kHz
    EXPECT_EQ (waits[0].levelAfterwards, 0.0f);
    EXPECT_FLOAT_EQ (waits[0].gainMeanwhile, 0.25f);
    EXPECT_EQ (waits[1].ms, 300 + 10);            // 0.3 s plus one block
    EXPECT_EQ (waits[1].levelAfterwards, 1.0f);
    EXPECT_FLOAT_EQ (waits[1].gainMeanwhile, 0.8f);
    EXPECT_FLOAT_EQ (gain(), 0.8f);
}

TEST_F (PresetBoxFixture, WaitIndicatorShowsWhileTheThreadLoads)
{
    write ("a.tpr", 0.8f);
    auto box = makeBox();

    {
        CallbackLockHolder holder (processor);
        box->selectPresetAt (0);
        EXPECT_TRUE (box->isBusy());
        EXPECT_TRUE (box->getWaitIndicator().isVisible());
        EXPECT_TRUE (isSpinning (*box));
        EXPECT_EQ (box->getWaitIndicator().getBounds(), box->getLocalBounds());
    }

    ASSERT_TRUE (waitForLoad (*box));
    EXPECT_FALSE (isSpinning (*box));
}

TEST_F (PresetBoxFixture, TheLastChoiceWinsAndNothingChangesBeforeItIsRead)
{
    // A choice was refused while another was loading, and the box showed the chosen preset as
    // current while the old state played.
    write ("a.tpr", 0.8f);
    write ("b.tpr", 0.6f);
    write ("c.tpr", 0.4f);
    auto box = makeBox();
    processor.setActivePreset ("b.tpr");
    processor.activePresetModified = true;

    {
        StuckShare share (false, true);
        box->selectPresetAt (0);
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.state->fileReadsInside.load() == 1; }, 5000));

        box->selectPresetAt (1);
        box->selectNextPreset (true);   // steps from the latest choice, b

        // Nothing heard or shown changed while the first read is held.
        EXPECT_TRUE (box->isBusy());
        EXPECT_TRUE (box->getWaitIndicator().isVisible());
        EXPECT_EQ (processor.getActivePreset(), "b.tpr");
        EXPECT_TRUE (processor.activePresetModified.load());
        EXPECT_FLOAT_EQ (gain(), 0.25f);
        EXPECT_EQ (levelAfter (30), 1.0f);
        EXPECT_TRUE (sleeps.empty());
    }

    ASSERT_TRUE (waitForLoad (*box));
    EXPECT_FLOAT_EQ (gain(), 0.4f);
    EXPECT_EQ (processor.getActivePreset(), "c.tpr");
    EXPECT_EQ (sleeps.size(), 2u);   // one fade-out and one fade-in: the older reads were dropped
    EXPECT_TRUE (warnings().isEmpty());
}

TEST_F (PresetBoxFixture, APresetThatCannotBeReadChangesNothingAudible)
{
    write ("a.tpr", 0.8f);
    folder.getChildFile ("broken.tpr").replaceWithText ("not a state");
    write ("empty.tpr", -1.0f);
    write ("gone.tpr");
    auto box = makeBox();
    processor.setActivePreset ("a.tpr");
    folder.getChildFile ("gone.tpr").deleteFile();   // listed, then gone

    for (auto* name : { "broken.tpr", "empty.tpr", "gone.tpr" })
    {
        SCOPED_TRACE (name);
        const auto before = warnings().size();
        box->selectPresetAt (box->findPreset (name));
        ASSERT_TRUE (waitForLoad (*box));

        EXPECT_TRUE (sleeps.empty());
        EXPECT_EQ (levelAfter (30), 1.0f);
        EXPECT_FLOAT_EQ (gain(), 0.25f);
        EXPECT_EQ (processor.getActivePreset(), "a.tpr");
        ASSERT_EQ (warnings().size(), before + 1);
        EXPECT_EQ (warnings()[before], "The preset could not be loaded:\n\"" + juce::String (name) + "\"");
    }
}

TEST_F (PresetBoxFixture, ClosingDuringALoadWaitsForNothingAndStillFadesIn)
{
    // Closing the editor waited for the load: 9.9 s with a preset file that took 10 s to read.
    write ("a.tpr", 0.8f);

    struct Case { const char* what; bool fileReadHeld; };
    const Case cases[] = {
        { "the file read held by the share", true },
        { "the state's apply held by the audio callback", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor.getParameters()[0]->setValue (0.25f);
        EXPECT_EQ (levelAfter (40), 1.0f);

        StuckShare share (false, c.fileReadHeld);
        std::unique_ptr<CallbackLockHolder> holder;
        auto box = makeBox();

        if (! c.fileReadHeld)
            holder = std::make_unique<CallbackLockHolder> (processor);

        box->selectPresetAt (0);
        ASSERT_TRUE (box->isBusy());

        if (c.fileReadHeld)
            ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.state->fileReadsInside.load() == 1; }, 5000));

        box.reset();

        // The box went while the load was still held.
        if (c.fileReadHeld)
            EXPECT_EQ (share.state->fileReadsInside.load(), 1);
        EXPECT_FLOAT_EQ (gain(), 0.25f);

        share.open();
        if (holder != nullptr)
            holder->releaseAfter (0);

        // The load ends by itself: the state applied, and never left silent.
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return std::abs (gain() - 0.8f) < 1.0e-6f; }, 5000));
        ZvTest::pumpMessages (20);
        EXPECT_EQ (levelAfter (30), 1.0f);
    }
}

TEST (PresetBoxLoad, DeletingTheInstanceDuringALoadWaitsForNeitherTheFileNorTheLoad)
{
    // The host deletes the instance right after its editor while a preset file is still read
    // from a share: neither waits, and the load, once the file arrives, touches nothing of it.
    auto processor = std::make_unique<ProcessorWithParameter>();
    const auto folder = ZvTest::makeTemporaryFolder ("presets-gone");
    processor->installPresets (folder, "tpr", false);
    ZvTest::hostPrepare (*processor, 48000.0, 512);
    folder.getChildFile ("a.tpr").replaceWithText ("not a state, never applied");

    StuckShare share (false, true);
    PluginPresetBox::Options options;
    options.sleeper = [] (int) {};
    auto box = std::make_unique<PluginPresetBox> (processor.get(), options);
    ASSERT_TRUE (box->waitForList (5000));
    box->selectPresetAt (0);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.state->fileReadsInside.load() == 1; }, 5000));

    box.reset();
    processor.reset();
    EXPECT_EQ (share.state->fileReadsInside.load(), 1);   // both gone while the file was still read

    share.open();
    EXPECT_TRUE (ZvLib::UnwaitedThreads::waitFor (ZvLib::PresetFolderWorker::threadName, 10000));
    ZvTest::pumpMessages (20);
}

TEST_F (PresetBoxFixture, SteppingWrapsBothWaysAndStartsAtTheFirst)
{
    for (auto* name : { "a.tpr", "b.tpr", "c.tpr" })
        write (name);
    auto box = makeBox();

    struct Step { bool forward; const char* expected; };
    const Step steps[] = {
        { true, "a.tpr" },    // no current preset: the first, and no step further
        { false, "c.tpr" },   // backward from the first: the last
        { true, "a.tpr" },    // forward from the last: the first
        { true, "b.tpr" },
        { false, "a.tpr" },
    };

    for (const auto& s : steps)
    {
        box->selectNextPreset (s.forward);
        ASSERT_TRUE (waitForLoad (*box));
        EXPECT_EQ (processor.getActivePreset(), s.expected);
    }

    // An unknown current preset: nothing happens.
    processor.setActivePreset ("gone.tpr");
    box->selectNextPreset (true);
    EXPECT_FALSE (box->isBusy());
    EXPECT_EQ (processor.getActivePreset(), "gone.tpr");
}

TEST_F (PresetBoxFixture, EmptyDefaultRestoresTheInitialState)
{
    write ("Default.tpr", -1.0f);
    write ("Factory Presets/Default.tpr", 0.7f);
    auto box = makeBox();

    processor.getParameters()[0]->setValue (0.9f);
    box->selectPresetAt (box->findPreset ("Default.tpr"));
    ASSERT_TRUE (waitForLoad (*box));
    EXPECT_FLOAT_EQ (gain(), 0.25f);
    EXPECT_EQ (processor.getActivePreset(), "Default.tpr");
    EXPECT_TRUE (sleeps.empty());

    // A Default file with content is an ordinary preset.
    box->selectPresetAt (box->findPreset ("Factory Presets/Default.tpr"));
    ASSERT_TRUE (waitForLoad (*box));
    EXPECT_FLOAT_EQ (gain(), 0.7f);
}

TEST_F (PresetBoxFixture, ModifiedMarkIsHeldBackForAWhileAfterChoosing)
{
    write ("a.tpr", 0.8f);
    auto box = makeBox();

    box->selectPresetAt (0);
    ASSERT_TRUE (waitForLoad (*box));
    box->handleUpdateNowIfNeeded();

    processor.activePresetModified = true;   // e.g. set by the load itself
    EXPECT_EQ (box->items[0]->getText(), "a");
    EXPECT_TRUE (box->isTimerRunning());

    box->timerCallback();   // three seconds later
    box->handleUpdateNowIfNeeded();
    EXPECT_FALSE (processor.activePresetModified.load());
    processor.activePresetModified = true;
    EXPECT_EQ (box->items[0]->getText(), "a*");
}

TEST_F (PresetBoxFixture, AddButtonProposesTheCurrentNameAndFolderButtonRevealsTheFolder)
{
    ZvTest::FakePlatformServices services;
    write ("A__slash__B.tpr");
    write ("Sub/z.tpr");
    auto box = makeBox();
    box->resized();

    EXPECT_TRUE (box->folderButton.isVisible());
    EXPECT_EQ (box->folderButton.getBounds(), juce::Rectangle<int> (250, 0, 50, 25));
    EXPECT_EQ (box->addButton.getBounds(), juce::Rectangle<int> (0, 0, 250, 25));
    EXPECT_EQ (box->viewport.getBounds(), juce::Rectangle<int> (0, 25, 300, 375));

    box->buttonClicked (&box->addButton);
    EXPECT_EQ (box->presetNameInput.getTextEditor().getText(), "new Preset");

    processor.setActivePreset ("A__slash__B.tpr");
    box->buttonClicked (&box->addButton);
    EXPECT_EQ (box->presetNameInput.getTextEditor().getText(), "A/B");
    box->presetNameInput.getDialogContainer().getDialog()->setVisible (false);

    box->buttonClicked (&box->folderButton);
    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));
    ASSERT_EQ (services.revealed.size(), 1);
    EXPECT_EQ (services.revealed[0].getParentDirectory(), folder);
}

namespace
{
    double messageThreadCpuMs()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return 1.0e3 * double (ts.tv_sec) + 1.0e-6 * double (ts.tv_nsec);
    }

    /** The most processor time the message thread spent between two ticks of a 1 ms timer:
        the longest the loop was kept from turning, leaving out time lost to other processes. */
    struct StallMeter : juce::Timer
    {
        StallMeter()                   { reset(); startTimer (1); }
        ~StallMeter() override         { stopTimer(); }

        void reset()
        {
            last = messageThreadCpuMs();
            longest = 0.0;
        }

        void timerCallback() override
        {
            const auto now = messageThreadCpuMs();
            longest = juce::jmax (longest, now - last);
            last = now;
            ++ticks;
        }

        double last = 0.0, longest = 0.0;
        int ticks = 0;
    };

   #if defined (__SANITIZE_THREAD__)
    constexpr double timeScale = 25.0;  // the editor's first paint alone takes 0.4-0.6 s there
   #elif defined (__SANITIZE_ADDRESS__)
    constexpr double timeScale = 5.0;   // sanitizers slow everything down several times
   #else
    constexpr double timeScale = 1.0;
   #endif
}

namespace
{
    /** The product's processor and a way to open its editor, with the one-time costs of the
        first editor paid before the test. */
    struct ProductEditor
    {
        ProductEditor()
        {
            processor.setRateAndBufferSizeDetails (48000.0, 480);
            processor.prepareToPlay (48000.0, 480);

            // The first editor of the process pays for fonts and the display.
            usePresetFolder (ZvTest::makeTemporaryFolder ("warm-up"));
            auto editor = open();
            ZvTest::pumpMessages (200);
            editor.reset();

            // The longest turn an editor over an empty folder takes by itself (its first paint,
            // more on a busy machine): the turns measured below may take a frame more.
            StallMeter meter;
            editor = open();
            ZvTest::pumpMessages (300);
            editorTurnMs = meter.longest;
        }

        /** The longest a turn of the loop may take with the preset box at work. */
        double allowedTurnMs() const { return editorTurnMs + frameMs; }

        std::unique_ptr<VEQ2AudioProcessorEditor> open()
        {
            auto editor = std::make_unique<VEQ2AudioProcessorEditor> (processor);
            editor->addToDesktop (0);
            editor->setVisible (true);
            return editor;
        }

        void usePresetFolder (const juce::File& folder)
        {
            processor.installPresets (folder, extension, false);
        }

        /** One frame of the message thread's time. */
        static constexpr double frameMs = 40.0 * timeScale;

        /** Opens the editor, which must take less than a frame of the message thread's time. */
        std::unique_ptr<VEQ2AudioProcessorEditor> openWithinAFrame()
        {
            const auto start = messageThreadCpuMs();
            auto editor = open();
            EXPECT_LT (messageThreadCpuMs() - start, frameMs);
            return editor;
        }

        static void closeWithinAFrame (std::unique_ptr<VEQ2AudioProcessorEditor>& editor)
        {
            const auto start = messageThreadCpuMs();
            editor.reset();
            EXPECT_LT (messageThreadCpuMs() - start, frameMs);
        }

        VEQ2AudioProcessor processor;
        const juce::String extension = processor.getPresetFileExtension();
        double editorTurnMs = 0.0;
    };
}

TEST (PresetBoxInTheEditor, AwkwardFoldersNeitherStallTheEditorNorLeadOutside)
{
    // One frame of the editor: neither opening it nor any later turn of the message loop may
    // take longer. Before, the folder was read and the rows made while the editor opened:
    // 0.5 s and more for 10,000 presets, and no end at all with a link to "/".
    const double frameMs = ProductEditor::frameMs;

    ProductEditor product;
    const auto extension = product.extension;

    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> setUp;
        int expectedPresets;
        bool truncated;
    };

    const auto link = [] (const juce::File& target, const juce::File& at) { ASSERT_TRUE (target.createSymbolicLink (at, true)); };

    const Case cases[] = {
        { "link to /", [&] (const juce::File& folder) { link (juce::File ("/"), folder.getChildFile ("root")); }, 1, false },
        { "link to /usr", [&] (const juce::File& folder) { link (juce::File ("/usr"), folder.getChildFile ("usr")); }, 1, false },
        { "link cycle", [&] (const juce::File& folder)
          {
              folder.getChildFile ("loop/inner." + extension).create();
              link (folder, folder.getChildFile ("loop/back"));
          }, 2, false },
        { "10,000 presets", [&] (const juce::File& folder)
          {
              for (int i = 0; i < 10000; ++i)
                  folder.getChildFile ("Preset " + juce::String (i) + "." + extension).replaceWithText ("x");
          }, ZvLib::PresetFolderScanner::maxFiles, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = ZvTest::makeTemporaryFolder ("awkward");
        product.usePresetFolder (folder);
        folder.getChildFile ("Mine." + extension).replaceWithText ("x");
        folder.getChildFile ("loop").createDirectory();
        c.setUp (folder);

        StallMeter meter;
        const auto start = messageThreadCpuMs();
        auto editor = product.open();
        EXPECT_LT (messageThreadCpuMs() - start, frameMs);

        auto& box = editor->getFrame().getPresetBox();
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return box.waitForList (0); }, 20000));
        ZvTest::pumpMessages (300);
        EXPECT_LT (meter.longest, product.allowedTurnMs());

        // Only presets inside the folder, each once; the product never shows the panel, so no
        // rows were made for it.
        EXPECT_EQ (box.getNumPresets(), c.expectedPresets);
        EXPECT_EQ (box.isListTruncated(), c.truncated);
        juce::StringArray names;
        for (int i = 0; i < box.getNumPresets(); ++i)
        {
            EXPECT_TRUE (box.getPresetFile (i).isAChildOf (folder)) << box.getPresetName (i);
            EXPECT_TRUE (box.getPresetFile (i).getLinkedTarget().getFullPathName().startsWith (folder.getFullPathName()));
            names.add (box.getPresetName (i));
        }
        names.removeDuplicates (false);
        EXPECT_EQ (names.size(), box.getNumPresets());
        EXPECT_TRUE (names.contains ("Mine." + extension));
        EXPECT_TRUE (box.items.isEmpty());
        EXPECT_TRUE (box.areRowsDeferred());

        // Shown, the rows follow a few at a time.
        editor->getFrame().getSwitcher().showPage (&editor->getFrame().getPresetPanel());
        editor->getFrame().getSwitcher().timerCallback();
        meter.reset();
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return box.items.size() == box.getNumPresets() && ! box.isBuildingRows(); },
                                                60000));
        EXPECT_LT (meter.longest, product.allowedTurnMs());

        const auto closeStart = messageThreadCpuMs();
        editor.reset();
        EXPECT_LT (messageThreadCpuMs() - closeStart, 10 * frameMs);
    }
}

TEST (PresetBoxInTheEditor, AFolderThatListsSlowlyHoldsNeitherOpeningNorClosing)
{
    // A share that takes 30 s to list a folder: opening the editor once waited for all of it,
    // and closing it for the reader thread until that was killed.
    ProductEditor product;
    const auto folder = ZvTest::makeTemporaryFolder ("slow");
    product.usePresetFolder (folder);
    folder.getChildFile ("Mine." + product.extension).replaceWithText ("x");

    StuckShare share;
    StallMeter meter;
    auto editor = product.openWithinAFrame();
    EXPECT_EQ (share.state->listingsDone.load(), 0);   // opened without waiting for the read

    // The loop keeps turning while the read is held.
    auto& box = editor->getFrame().getPresetBox();
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.state->listingsInside.load() > 0; }, 5000));
    meter.ticks = 0;
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return meter.ticks >= 10; }, 20000));
    EXPECT_EQ (share.state->listingsInside.load(), 1);
    EXPECT_EQ (box.getNumPresets(), 0);

    ProductEditor::closeWithinAFrame (editor);

    // Closed while the read was still held; it outlived the box and ends by itself once the
    // folder answers.
    EXPECT_EQ (share.state->listingsInside.load(), 1);
    EXPECT_FALSE (share.isOpen());
    EXPECT_EQ (ZvLib::UnwaitedThreads::getNumRunning (ZvLib::PresetFolderWorker::threadName), 1);
    share.open();
    EXPECT_TRUE (ZvLib::UnwaitedThreads::waitFor (ZvLib::PresetFolderWorker::threadName, 10000));

    editor = product.open();
    auto& reopened = editor->getFrame().getPresetBox();
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return reopened.waitForList (0); }, 10000));
    EXPECT_EQ (reopened.getPresetName (0), "Mine." + product.extension);
}

TEST (PresetBoxInTheEditor, AHugeFolderHoldsNeitherOpeningNorSavingNorDeleting)
{
    // 100,000 presets: the folder was read and sorted whole while the editor opened, and again
    // at each save and delete (the benchmark takes 300,000 and more).
    const double frameMs = ProductEditor::frameMs;

    ProductEditor product;
    const auto folder = ZvTest::makeTemporaryFolder ("huge");
    product.usePresetFolder (folder);

    const auto path = folder.getFullPathName() + "/Preset ";
    for (int i = 0; i < 100000; ++i)
    {
        const int fd = ::open ((path + juce::String (i) + "." + product.extension).toRawUTF8(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE (fd, 0);
        ::close (fd);
    }

    StallMeter meter;
    auto editor = product.openWithinAFrame();

    auto& box = editor->getFrame().getPresetBox();
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return box.waitForList (0); }, 20000));
    ZvTest::pumpMessages (300);
    EXPECT_LT (meter.longest, product.allowedTurnMs());
    EXPECT_EQ (box.getNumPresets(), PresetFolderScanner::maxFiles);
    EXPECT_TRUE (box.isListTruncated());

    struct Step { const char* what; std::function<void()> act; int presetsAfter; };
    const Step steps[] = {
        { "save", [&] { box.presetNameInput.getTextEditor().setText ("Saved"); box.handleCommandMessage (1); },
          PresetFolderScanner::maxFiles + 1 },
        { "delete", [&] { EXPECT_TRUE (box.deletePreset ("Saved." + product.extension)); },
          PresetFolderScanner::maxFiles },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto stepStart = messageThreadCpuMs();
        step.act();
        EXPECT_LT (messageThreadCpuMs() - stepStart, frameMs);

        // The file work ends on its own thread; its result costs the message loop no turn
        // longer than a frame either.
        meter.reset();
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! box.isBusy(); }, 20000));
        box.handleUpdateNowIfNeeded();
        EXPECT_LT (meter.longest, product.allowedTurnMs());
        EXPECT_EQ (box.getNumPresets(), step.presetsAfter);
    }

    EXPECT_EQ (box.findPreset ("Saved." + product.extension), -1);
    EXPECT_FALSE (folder.getChildFile ("Saved." + product.extension).exists());

    ProductEditor::closeWithinAFrame (editor);

    std::error_code ignored;
    std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
}

namespace
{
    /** Threads of this process whose names start with prefix. */
    int countThreadsNamed (const juce::String& prefix)
    {
        int n = 0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().startsWith (prefix))
                ++n;
        return n;
    }

    /** Holds a folder's worker with a job that waits until released (10 s at most). */
    struct HeldWorker
    {
        explicit HeldWorker (const juce::File& folder)
        {
            auto gate = released;
            auto in = entered;
            EXPECT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->add ([gate, in] { in->signal(); gate->wait (10000); }));
            EXPECT_TRUE (entered->wait (5000));
        }

        ~HeldWorker() { release(); }
        void release() { released->signal(); }

        std::shared_ptr<juce::WaitableEvent> released = std::make_shared<juce::WaitableEvent> (true),
                                             entered = std::make_shared<juce::WaitableEvent> (true);
    };

    /** A processor and a box over a folder, as one instance with its editor open. */
    struct Instance
    {
        explicit Instance (const juce::File& folder)
        {
            processor.installPresets (folder, "tpr", false);
            ZvTest::hostPrepare (processor, 48000.0, 512);
        }

        std::unique_ptr<PluginPresetBox> openBox()
        {
            PluginPresetBox::Options options;
            options.sleeper = [] (int) {};
            return std::make_unique<PluginPresetBox> (&processor, options);
        }

        ProcessorWithParameter processor;
    };

    juce::File writeGain (const juce::File& file, float gain)
    {
        ProcessorWithParameter source;
        source.getParameters()[0]->setValue (gain);
        juce::MemoryBlock state;
        source.writeState (state);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (state.getData(), state.getSize());
        return file;
    }
}

TEST (PresetFolderWork, MakingAnInstanceLeavesTheFolderToItsWorkerWhichInstallsBeforeTheFirstList)
{
    // The product's constructor installed the "Default" preset (exists, createDirectory, writes)
    // on the host's thread: on a share whose lookups never answer, no instance was ever made.
    juce::File folder;
    {
        VEQ2AudioProcessor first;
        folder = first.getPresetFolder();
        ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));
    }
    const auto defaultFile = folder.getChildFile ("Default." + VEQ2AudioProcessor::getPresetFileExtension());
    ASSERT_TRUE (defaultFile.deleteFile());

    HeldWorker held (folder);
    VEQ2AudioProcessor p;
    PluginPresetBox box (&p);
    EXPECT_FALSE (defaultFile.exists());   // made without looking at the folder

    held.release();
    ASSERT_TRUE (box.waitForList (5000));
    EXPECT_TRUE (defaultFile.existsAsFile());
    const int index = box.findPreset (defaultFile.getFileName());   // the first list shows it
    ASSERT_GE (index, 0);
    EXPECT_EQ (box.getPresetFile (index), defaultFile);
}

TEST (PresetFolderWork, TwoInstancesSavingOneNameKeepBothPresets)
{
    // Each box checked that the name was free, then wrote: two saves of "c" at once left one
    // file, while both boxes showed "c" as saved. The instances name one folder by two paths,
    // so each has a worker of its own. Both saves of a name begin together, and the data of
    // each waits until the other's comes too, or the other has gone on to a numbered name.
    const auto base = ZvTest::makeTemporaryFolder ("two-saves");
    const auto real = base.getChildFile ("real/Presets"), alias = base.getChildFile ("alias/Presets");
    ASSERT_TRUE (real.createDirectory());
    ASSERT_EQ (::symlink (real.getParentDirectory().getFullPathName().toRawUTF8(),
                          alias.getParentDirectory().getFullPathName().toRawUTF8()), 0);
    ASSERT_NE (ZvLib::PresetFolderWorker::forFolder (real), ZvLib::PresetFolderWorker::forFolder (alias));

    struct Meeting
    {
        juce::WaitableEvent bothBegan { true }, go { true }, dataGoesOn { true };
        std::atomic<int> began { 0 }, awake { 0 }, writing { 0 };
    };

    // Two saves woken together may still run one after the other by chance (about one time
    // in two on a busy machine): eight names.
    const juce::StringArray names { "c", "d", "e", "f", "g", "h", "i", "j" };
    using Meetings = std::map<juce::String, std::shared_ptr<Meeting>>;
    auto meetings = std::make_shared<Meetings>();
    for (const auto& name : names)
        (*meetings)[name] = std::make_shared<Meeting>();

    ZvTest::FakePlatformServices services;
    services.setFileAccess ([meetings] (const juce::String& operation, const juce::File& file)
    {
        const auto stem = file.getFileNameWithoutExtension();
        const auto found = meetings->find (stem.upToFirstOccurrenceOf (" (", false, false));
        if (found == meetings->end())
            return;

        auto& m = *found->second;
        const bool numbered = stem.contains (" (");

        if (operation == "write" && ! numbered)
        {
            if (++m.began == 2)
                m.bothBegan.signal();
            m.go.wait (10000);

            // Woken a moment apart, the two leave together: each spins until the other is awake.
            ++m.awake;
            for (const auto end = juce::Time::getMillisecondCounter() + 1000;
                 m.awake.load() < 2 && juce::Time::getMillisecondCounter() < end;)
                std::this_thread::yield();
        }
        else if (operation == "write")
        {
            m.dataGoesOn.signal();
        }
        else if (operation == "data" && ! numbered)
        {
            if (++m.writing == 2)
                m.dataGoesOn.signal();
            m.dataGoesOn.wait (10000);
        }
    });

    // Whatever fails below, the saves end before the services go.
    struct SavesEnd
    {
        ~SavesEnd()
        {
            for (auto& [name, m] : *meetings)
            {
                m->go.signal();
                m->dataGoesOn.signal();
            }
            for (const auto& f : folders)
                EXPECT_TRUE (ZvLib::PresetFolderWorker::forFolder (f)->waitUntilIdle (10000));
        }
        std::shared_ptr<Meetings> meetings;
        juce::Array<juce::File> folders;
    } savesEnd { meetings, { real, alias } };

    Instance one (real), two (alias);
    one.processor.getParameters()[0]->setValue (0.1f);
    two.processor.getParameters()[0]->setValue (0.9f);
    auto boxOne = one.openBox(), boxTwo = two.openBox();
    ASSERT_TRUE (boxOne->waitForList (5000));
    ASSERT_TRUE (boxTwo->waitForList (5000));

    // The parameters a state holds (read, not loaded: loading fades).
    const auto parametersOf = [] (const juce::MemoryBlock& state)
    {
        return ZvLib::ZVAudioProcessor::readStateTree (state.getData(), (int) state.getSize()).getChildWithName ("Parameters");
    };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        for (auto* box : { boxOne.get(), boxTwo.get() })
        {
            box->presetNameInput.getTextEditor().setText (name);
            box->handleCommandMessage (1);
        }

        // Both saves wait to begin (so they run on two threads); one signal wakes both.
        auto& m = *meetings->at (name);
        ASSERT_TRUE (m.bothBegan.wait (10000));
        m.go.signal();

        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! boxOne->isBusy() && ! boxTwo->isBusy(); }, 20000));
        ASSERT_TRUE (real.getChildFile (name + ".tpr").existsAsFile());
        ASSERT_TRUE (real.getChildFile (name + " (1).tpr").existsAsFile());

        // Each instance shows the file that holds its own state.
        for (auto* instance : { &one, &two })
        {
            juce::MemoryBlock shown, own;
            ASSERT_TRUE (real.getChildFile (instance->processor.getActivePreset()).loadFileAsData (shown));
            instance->processor.writeState (own);
            ASSERT_TRUE (parametersOf (own).isValid());
            EXPECT_TRUE (parametersOf (shown).isEquivalentTo (parametersOf (own)));
        }
        EXPECT_NE (one.processor.getActivePreset(), two.processor.getActivePreset());
    }
}

TEST (PresetFolderWork, ASaveWhoseDataWaitsOnTheShareShowsNoFileOfItsNameUntilItIsWhole)
{
    // The file was made under its name, then written: while the share held the write, "c.tpr"
    // stood empty in the folder and was listed, and a crash or a dead share left it so.
    const auto folder = ZvTest::makeTemporaryFolder ("held-save");
    const auto c = folder.getChildFile ("c.tpr");
    const auto entries = [&]
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
            names.push_back (entry.path().filename().string());
        std::sort (names.begin(), names.end());
        return names;
    };

    ZvTest::FakePlatformServices services;
    auto writing = std::make_shared<juce::WaitableEvent> (true), shareAnswers = std::make_shared<juce::WaitableEvent> (true);
    services.setFileAccess ([writing, shareAnswers] (const juce::String& operation, const juce::File& file)
    {
        if (operation == "data" && file.getFileName() == "c.tpr")
        {
            writing->signal();
            shareAnswers->wait (20000);
        }
    });

    struct ShareAnswersAtLast
    {
        ~ShareAnswersAtLast()
        {
            answers->signal();
            EXPECT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (10000));
        }
        std::shared_ptr<juce::WaitableEvent> answers;
        juce::File folder;
    } atLast { shareAnswers, folder };

    Instance instance (folder);
    instance.processor.getParameters()[0]->setValue (0.3f);
    auto box = instance.openBox();
    ASSERT_TRUE (box->waitForList (5000));

    const auto listed = [&]
    {
        juce::StringArray names;
        for (const auto& f : PresetFolderScanner::scan (folder, instance.processor.getPresetFileWildcard()).files)
            names.add (f.getRelativePathFrom (folder));
        return names.joinIntoString ("|").toStdString();
    };
    const auto listedBefore = listed();
    auto entriesBefore = entries();

    box->presetNameInput.getTextEditor().setText ("c");
    box->handleCommandMessage (1);
    ASSERT_TRUE (writing->wait (5000));

    std::error_code error;
    EXPECT_FALSE (std::filesystem::exists (std::filesystem::symlink_status (c.getFullPathName().toStdString(), error)));
    EXPECT_EQ (listed(), listedBefore);
    EXPECT_TRUE (box->isBusy());

    shareAnswers->signal();
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! box->isBusy(); }, 5000));

    EXPECT_EQ (instance.processor.getActivePreset(), "c.tpr");
    ProcessorWithParameter reader;
    ASSERT_TRUE (reader.loadPresetFile (c));
    EXPECT_FLOAT_EQ (reader.getParameters()[0]->getValue(), 0.3f);

    entriesBefore.push_back ("c.tpr");
    std::sort (entriesBefore.begin(), entriesBefore.end());
    EXPECT_EQ (entries(), entriesBefore);   // and nothing else left behind
}

TEST (PresetFolderWork, AnEarlierSlowLoadNeverOverridesALaterChoice)
{
    // Every choice loaded on a thread of its own: a slow read chosen in a closed editor applied
    // after a later choice in the next editor, so the earlier preset played while the later
    // one was shown.
    const auto folder = ZvTest::makeTemporaryFolder ("later-choice");
    writeGain (folder.getChildFile ("a.tpr"), 0.8f);
    writeGain (folder.getChildFile ("b.tpr"), 0.6f);

    ZvTest::FakePlatformServices services;
    juce::WaitableEvent aReleased (true);
    std::atomic<int> aReadsInside { 0 };
    services.setFileAccess ([&] (const juce::String& operation, const juce::File& file)
    {
        if (operation == "read" && file.getFileName() == "a.tpr")
        {
            ++aReadsInside;
            aReleased.wait (10000);
            --aReadsInside;
        }
    });

    // Two editors of the instance, both listed; the first chooses a, whose read is slow, and
    // closes; the second chooses b afterwards.
    Instance instance (folder);
    auto first = instance.openBox(), second = instance.openBox();
    ASSERT_TRUE (first->waitForList (5000));
    ASSERT_TRUE (second->waitForList (5000));
    first->selectPresetAt (first->findPreset ("a.tpr"));
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return aReadsInside.load() == 1; }, 5000));
    first.reset();
    second->selectPresetAt (second->findPreset ("b.tpr"));

    // Time for b to be read and applied wherever it does not wait for a; then a's read returns.
    ZvTest::pumpMessages (300);
    aReleased.signal();
    auto& p = instance.processor;
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! second->isBusy(); }, 5000));
    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));
    ZvTest::pumpMessages (50);

    EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.6f);
    EXPECT_EQ (p.getActivePreset(), "b.tpr");
}

TEST (PresetFolderWork, OpeningsSavingOnAShareThatNeverCreatesKeepOneThreadAndNeverHoldTheEditor)
{
    // Each box had a file thread of its own: six openings saving on a dead share left six.
    const auto folder = ZvTest::makeTemporaryFolder ("dead-creates");
    ZvTest::FakePlatformServices services;
    juce::WaitableEvent shareAnswers (true);
    std::atomic<int> writesAnswered { 0 };
    services.setFileAccess ([&] (const juce::String& operation, const juce::File&)
    {
        if (operation == "write")
        {
            shareAnswers.wait (20000);
            ++writesAnswered;
        }
    });

    Instance one (folder), two (folder);
    const int before = countThreadsNamed ("Preset");
    int most = 0;

    for (int opening = 0; opening < 6; ++opening)
    {
        SCOPED_TRACE (opening);
        // The list waits behind the saves before it: the names are numbered when written.
        auto box = (opening % 2 == 0 ? one : two).openBox();

        for (int i = 0; i < 3; ++i)
        {
            box->presetNameInput.getTextEditor().setText ("p" + juce::String (i));
            box->handleCommandMessage (1);
        }

        ZvTest::pumpMessages (20);
        EXPECT_TRUE (box->isBusy());
        most = juce::jmax (most, countThreadsNamed ("Preset") - before);

        // The close returns while the share still holds the save, and waits for nothing on the
        // way: the time this thread spent blocked, however busy the machine.
        const ZvTest::ThreadWaits waits;
        box.reset();
        EXPECT_LT (waits.blockedMs(), 100.0);
        EXPECT_EQ (writesAnswered.load(), 0);
    }

    EXPECT_LE (most, 1);

    // Once the share answers every save lands, none over another.
    shareAnswers.signal();
    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (10000));
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.tpr").size(), 18);
}

TEST (PresetFolderWork, ARepointedLinkListsItsNewFolder)
{
    // Reads were found by the link's path: after the link was pointed at a healthy folder, a
    // new box joined the old share's read and listed nothing until it answered.
    const auto base = ZvTest::makeTemporaryFolder ("repointed");
    const auto stuck = base.getChildFile ("stuck"), healthy = base.getChildFile ("healthy");
    for (int i = 0; i < 3; ++i)
        writeGain (stuck.getChildFile ("s" + juce::String (i) + ".tpr"), 0.5f);
    for (int i = 0; i < 7; ++i)
        writeGain (healthy.getChildFile ("h" + juce::String (i) + ".tpr"), 0.5f);

    const auto link = base.getChildFile ("Presets");
    ASSERT_EQ (::symlink (stuck.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    ZvTest::FakePlatformServices services;
    juce::WaitableEvent stuckAnswers (true);
    std::atomic<int> stuckListings { 0 };
    const auto stuckPath = stuck.getFullPathName();
    services.setDirectoryReader ([&] (int fd, const auto& take, const auto& system)
    {
        if (juce::File ("/proc/self/fd/" + juce::String (fd)).getLinkedTarget().getFullPathName().startsWith (stuckPath))
        {
            ++stuckListings;
            stuckAnswers.wait (20000);
        }
        system (fd, take);
    });

    Instance old (link);
    auto oldBox = old.openBox();
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return stuckListings.load() == 1; }, 5000));

    ASSERT_EQ (::unlink (link.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (healthy.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    Instance repointed (link);
    auto box = repointed.openBox();
    ASSERT_TRUE (box->waitForList (2000));
    EXPECT_EQ (box->getNumPresets(), 7);
    EXPECT_EQ (box->getPresetName (0), "h0.tpr");

    stuckAnswers.signal();
    oldBox.reset();
    ASSERT_TRUE (ZvLib::UnwaitedThreads::waitFor (ZvLib::PresetFolderWorker::threadName, 10000));
}

TEST (PresetFolderWork, TheStateIsAppliedOnTheMessageThreadAtItsPriority)
{
    // The load applied the state on a thread at nice 10, which held the load lock and the
    // callback lock meanwhile: the message thread, the host and the teardown waited behind it.
    struct Recorder : ProcessorWithParameter
    {
        void readProductState (const juce::ValueTree& data) override
        {
            onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            niceness = ::getpriority (PRIO_PROCESS, (id_t) ::gettid());
            ProcessorWithParameter::readProductState (data);
        }

        std::atomic<bool> onMessageThread { false };
        std::atomic<int> niceness { -100 };
    };

    const auto folder = ZvTest::makeTemporaryFolder ("apply-thread");
    writeGain (folder.getChildFile ("a.tpr"), 0.8f);

    Recorder p;
    p.installPresets (folder, "tpr", false);
    ZvTest::hostPrepare (p, 48000.0, 512);
    PluginPresetBox::Options options;
    options.sleeper = [] (int) {};
    PluginPresetBox box (&p, options);
    ASSERT_TRUE (box.waitForList (5000));

    box.selectPresetAt (0);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return p.getActivePreset() == "a.tpr"; }, 5000));
    EXPECT_TRUE (p.onMessageThread.load());
    EXPECT_EQ (p.niceness.load(), ::getpriority (PRIO_PROCESS, (id_t) ::gettid()));
    EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.8f);
}

TEST (PresetFolderWork, AReadLetGoAtTheFrameworksShutDownServesTheNextInstanceWhole)
{
    // The read let go at the shut-down kept its stop for good: a box of a later instance joined
    // it and, once the share answered, listed none of the folder's presets.
    const auto folder = ZvTest::makeTemporaryFolder ("after-shutdown");
    for (int i = 0; i < 21; ++i)
        writeGain (folder.getChildFile ("p" + juce::String (i) + ".tpr"), 0.5f);

    StuckShare share;
    {
        Instance last (folder);
        auto box = last.openBox();
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.state->listingsInside.load() == 1; }, 5000));
    }

    // The last instance of the plug-in shuts the framework down, the read still held.
    juce::DeletedAtShutdown::deleteAll();

    Instance next (folder);
    auto box = next.openBox();
    share.open();
    ASSERT_TRUE (box->waitForList (2000));
    EXPECT_EQ (box->getNumPresets(), 21);
    EXPECT_FALSE (box->isListTruncated());
}

TEST (PresetFolderWork, AThreadThatCannotStartIsAWarningNotACrash)
{
    // A file thread that could not be started threw std::system_error into a mouse callback.
    const auto folder = ZvTest::makeTemporaryFolder ("no-thread");
    writeGain (folder.getChildFile ("a.tpr"), 0.8f);
    Instance instance (folder);
    auto& p = instance.processor;
    auto box = instance.openBox();
    ASSERT_TRUE (box->waitForList (5000));
    ASSERT_TRUE (ZvLib::UnwaitedThreads::waitFor (ZvLib::PresetFolderWorker::threadName, 5000));

    const auto warnings = [&p]
    {
        const juce::ScopedLock sl (p.messageLock);
        return p.warningMessages;
    };

    ZvLib::UnwaitedThreads::ScopedStartFailure refused (ZvLib::PresetFolderWorker::threadName);

    struct Step { const char* what; std::function<void()> act; const char* warning; };
    const Step steps[] = {
        { "choose", [&] { box->selectPresetAt (0); }, "The preset could not be loaded:\n\"a.tpr\"\nno thread could be started." },
        { "save", [&] { box->presetNameInput.getTextEditor().setText ("b"); box->handleCommandMessage (1); },
          "The preset could not be saved:\n\"b\"" },
        { "list", [&] { box->startListRead(); EXPECT_TRUE (box->waitForList (5000)); },
          "The preset folder could not be read:\nno thread could be started." },
        { "install", [&] { p.installPresets (folder, "tpr", true); },
          "The factory presets could not be installed:\nno thread could be started." },
        { "delete", [&] { EXPECT_FALSE (box->deletePreset ("a.tpr")); },
          "The preset could not be deleted:\n\"a.tpr\"\nno thread could be started." },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        ZvTest::pumpMessages (20);

        EXPECT_FALSE (box->isBusy());
        EXPECT_FALSE (box->getWaitIndicator().isVisible());
        ASSERT_FALSE (warnings().isEmpty());
        EXPECT_EQ (warnings().strings.getLast(), step.warning);
        EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.25f);
        EXPECT_EQ (box->getNumPresets(), 1);
    }

    // The folder button as well; its text names the folder.
    box->openPresetFolder();
    ZvTest::pumpMessages (20);
    EXPECT_EQ (warnings().strings.getLast(),
               "The preset folder could not be shown:\n" + folder.getFullPathName() + "\nno thread could be started.");

    EXPECT_FALSE (folder.getChildFile ("b.tpr").exists());
    EXPECT_FALSE (folder.getChildFile ("Default.tpr").exists());
    EXPECT_TRUE (folder.getChildFile ("a.tpr").existsAsFile());
}

TEST (PresetFolderWork, APresetWhoseReadNeverAnswersNeverSilencesTheOutput)
{
    // The box faded out, then read: with the read held, the output stayed silent (282 of 292
    // blocks in 3 s, still after the editor closed) and every other choice was refused.
    const auto folder = ZvTest::makeTemporaryFolder ("never-read");
    const auto extension = VEQ2AudioProcessor::getPresetFileExtension();
    const auto writePreset = [&] (const juce::String& name, float normalisedGain)
    {
        VEQ2AudioProcessor source;
        source.getParameters()[0]->setValue (normalisedGain);
        juce::MemoryBlock state;
        source.writeState (state);
        folder.getChildFile (name + "." + extension).replaceWithData (state.getData(), state.getSize());
    };
    writePreset ("b", 0.6f);
    writePreset ("stuck", 0.7f);

    ZvTest::FakePlatformServices services;
    juce::WaitableEvent shareAnswers (true);
    services.setFileAccess ([&] (const juce::String& operation, const juce::File& file)
    {
        if (operation == "read" && file.getFileNameWithoutExtension() == "stuck")
            shareAnswers.wait (30000);
    });

    VEQ2AudioProcessor p;
    p.installPresets (folder, extension, false);
    ZvTest::hostPrepare (p, 48000.0, 512);
    const float initialGain = p.getParameters()[0]->getValue();

    // A sine at +12 dBFS in blocks of 512; counts the blocks that come out silent.
    double phase = 0.0;
    const auto play = [&] (int blocks)
    {
        int silent = 0;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> block (2, 512);
            for (int i = 0; i < 512; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, 4.0f * (float) std::sin (phase));
            ZvTest::hostBlock (p, block);
            silent += block.getMagnitude (0, 512) < 1.0e-4f ? 1 : 0;
            if (b % 8 == 0)
                ZvTest::pumpMessages (1);
        }
        return silent;
    };

    const auto openBox = [&p]
    {
        PluginPresetBox::Options options;
        options.sleeper = [] (int) {};
        auto box = std::make_unique<PluginPresetBox> (&p, options);
        EXPECT_TRUE (box->waitForList (5000));
        return box;
    };

    play (94);
    auto box = openBox();
    box->selectPresetAt (box->findPreset ("stuck." + extension));
    EXPECT_EQ (play (282), 0);   // 3 s
    EXPECT_TRUE (box->isBusy());
    EXPECT_EQ (p.getActivePreset(), "");

    box.reset();
    EXPECT_EQ (play (94), 0);

    // Another preset chosen later plays, though the first read still has not returned.
    box = openBox();
    box->selectPresetAt (box->findPreset ("b." + extension));
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (p.getActivePreset() != "b." + extension && juce::Time::getMillisecondCounterHiRes() < giveUp)
        play (1);
    EXPECT_EQ (p.getActivePreset(), "b." + extension);
    EXPECT_NE (p.getParameters()[0]->getValue(), initialGain);
    EXPECT_NEAR (p.getParameters()[0]->getValue(), 0.6f, 1.0e-6f);
    EXPECT_LE (countThreadsNamed ("Preset"), 2);   // the folder's worker and the stuck read

    shareAnswers.signal();
    box.reset();
    ASSERT_TRUE (ZvLib::UnwaitedThreads::waitFor (ZvLib::PresetFolderWorker::threadName, 10000));
    ZvTest::pumpMessages (50);
    EXPECT_EQ (p.getActivePreset(), "b." + extension);   // the late read changed nothing
}

namespace
{
    /** Preset files whose reads wait until the share answers (60 s at most), by name prefix. */
    struct HeldReads
    {
        explicit HeldReads (juce::StringArray heldPrefixes)
        {
            services.setFileAccess ([this, prefixes = std::move (heldPrefixes)] (const juce::String& operation, const juce::File& file)
            {
                if (operation != "read")
                    return;

                for (const auto& prefix : prefixes)
                {
                    if (file.getFileName().startsWith (prefix))
                    {
                        ++inside;
                        answers.wait (60000);
                        --inside;
                        return;
                    }
                }
            });
        }

        ~HeldReads()
        {
            answers.signal();
            EXPECT_TRUE (ZvLib::UnwaitedThreads::waitFor (ZvLib::PresetFolderWorker::threadName, 10000));
        }

        juce::WaitableEvent answers { true };
        std::atomic<int> inside { 0 };
        ZvTest::FakePlatformServices services;
    };

    long residentBytes()
    {
        long pages = 0, resident = 0;
        std::ifstream ("/proc/self/statm") >> pages >> resident;
        return resident * ::sysconf (_SC_PAGESIZE);
    }

    const juce::String notAnswering = "The preset folder is not answering:\n";

    int countWarningsStarting (ZvLib::ZVAudioProcessor& p, const juce::String& start)
    {
        const juce::ScopedLock sl (p.messageLock);
        int n = 0;
        for (const auto& w : p.warningMessages)
            n += w.startsWith (start) ? 1 : 0;
        return n;
    }

    void choose (PluginPresetBox& box, const juce::String& name)
    {
        const int index = box.findPreset (name);
        ASSERT_GE (index, 0) << name;
        box.selectPresetAt (index);
    }
}

TEST (PresetFolderWork, StuckReadsHoldUpNeitherALaterChoiceNorTheFoldersOtherWork)
{
    // Only one read could be left behind: after two choices whose reads never answered, a
    // readable one never applied, a new editor listed nothing and a save never landed.
    const auto folder = ZvTest::makeTemporaryFolder ("stuck-reads");
    writeGain (folder.getChildFile ("a.tpr"), 0.8f);
    writeGain (folder.getChildFile ("b.tpr"), 0.7f);
    writeGain (folder.getChildFile ("c.tpr"), 0.6f);
    writeGain (folder.getChildFile ("d.tpr"), 0.3f);
    for (int i = 0; i < 30; ++i)
        writeGain (folder.getChildFile ("s" + juce::String (i) + ".tpr"), 0.1f);

    HeldReads share ({ "a.", "b.", "s" });
    Instance instance (folder);
    auto& p = instance.processor;
    auto box = instance.openBox();
    ASSERT_TRUE (box->waitForList (5000));

    choose (*box, "a.tpr");
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.inside.load() == 1; }, 5000));
    choose (*box, "b.tpr");
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.inside.load() == 2; }, 5000));

    // Applied while both reads before it are still held.
    choose (*box, "c.tpr");
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return p.getActivePreset() == "c.tpr"; }, 8000));
    EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.6f);
    EXPECT_EQ (share.inside.load(), 2);
    EXPECT_FALSE (box->isBusy());

    // The folder's other work goes on: a new editor lists it, a save lands.
    auto other = instance.openBox();
    ASSERT_TRUE (other->waitForList (5000));
    EXPECT_EQ (other->getNumPresets(), 34);
    other->presetNameInput.getTextEditor().setText ("kept");
    other->handleCommandMessage (1);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! other->isBusy(); }, 8000));
    EXPECT_TRUE (folder.getChildFile ("kept.tpr").existsAsFile());

    // Thirty more choices that never answer: the threads and the memory stay bounded, and a
    // readable choice after them applies or the box says the folder is not answering.
    const int threadsBefore = countThreadsNamed ("Preset");
    const long bytesBefore = residentBytes();
    const int most = ZvLib::PresetFolderWorker::maxReadThreads;
    for (int i = 0; i < 30; ++i)
    {
        // One after another, as a user clicks: each read starts while there is a thread for it.
        choose (*box, "s" + juce::String (i) + ".tpr");
        const int held = juce::jmin (3 + i, most);
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.inside.load() == held; }, 5000));
        ZvTest::pumpMessages (5);
    }
    choose (*box, "d.tpr");

    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&]
    {
        return p.getActivePreset() == "d.tpr" || countWarningsStarting (p, notAnswering) > 0;
    }, 8000));
    const int moreThreads = countThreadsNamed ("Preset") - threadsBefore;
    const long moreBytes = residentBytes() - bytesBefore;
    std::cout << "30 more stuck choices: " << moreThreads << " more preset threads, " << moreBytes / 1024 << " KiB more memory"
              << std::endl;
    EXPECT_LE (moreThreads, 8);
    EXPECT_LE (moreBytes, 20L << 20);
    EXPECT_EQ (share.inside.load(), most);
    EXPECT_EQ (countWarningsStarting (p, notAnswering), 1);
    EXPECT_TRUE (box->isBusy());

    // Once the share answers the last choice plays; none of the earlier ones does.
    share.answers.signal();
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return p.getActivePreset() == "d.tpr" && ! box->isBusy(); }, 8000));
    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));
    ZvTest::pumpMessages (50);
    EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.3f);
    EXPECT_EQ (p.getActivePreset(), "d.tpr");
}

TEST (PresetFolderWork, AStuckSaveOrListingHoldsUpNoChoiceAndTheBoxSaysSoOnce)
{
    // A choice queued behind a save or a listing that never answered waited for ever, the box
    // busy and silent.
    struct Case { const char* what; bool save; };
    for (const auto& c : { Case { "a stuck save", true }, Case { "a stuck listing", false } })
    {
        SCOPED_TRACE (c.what);
        const auto folder = ZvTest::makeTemporaryFolder ("stuck-queue");
        writeGain (folder.getChildFile ("c.tpr"), 0.6f);

        ZvTest::FakePlatformServices services;
        juce::WaitableEvent answers (true), entered (true);
        std::atomic<bool> holdListings { false };
        services.setFileAccess ([&] (const juce::String& operation, const juce::File&)
        {
            if (operation == "write")
            {
                entered.signal();
                answers.wait (30000);
            }
        });
        services.setDirectoryReader ([&] (int fd, const auto& take, const auto& system)
        {
            if (holdListings.load())
            {
                entered.signal();
                answers.wait (30000);
            }
            system (fd, take);
        });

        Instance instance (folder);
        auto& p = instance.processor;
        auto box = instance.openBox();
        ASSERT_TRUE (box->waitForList (5000));

        if (c.save)
        {
            box->presetNameInput.getTextEditor().setText ("held");
            box->handleCommandMessage (1);
        }
        else
        {
            holdListings = true;
            box->startListRead();
        }
        ASSERT_TRUE (entered.wait (5000));

        choose (*box, "c.tpr");
        EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return p.getActivePreset() == "c.tpr"; }, 8000));
        EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.6f);

        // Said once, plainly, while the folder still does not answer.
        EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return countWarningsStarting (p, notAnswering) > 0; }, 8000));
        ZvTest::pumpMessages (1000);
        EXPECT_EQ (countWarningsStarting (p, notAnswering), 1);
        EXPECT_FALSE (answers.wait (0));

        answers.signal();
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return box->waitForList (0) && ! box->isBusy(); }, 8000));
        EXPECT_EQ (c.save, folder.getChildFile ("held.tpr").existsAsFile());
        box.reset();
        ASSERT_TRUE (ZvLib::UnwaitedThreads::waitFor (ZvLib::PresetFolderWorker::threadName, 10000));
    }
}

TEST (PresetFolderWork, EveryStateLoadedAfterAChoiceWinsOverIt)
{
    // Only choices in the box were counted: a preset whose read returned after a host state,
    // an A/B switch or the initial state replaced that newer state and was shown as current.
    struct Case { const char* what; std::function<void (ProcessorWithParameter&, PluginPresetBox& other)> act;
                  float gainAfter; const char* presetAfter; };

    juce::MemoryBlock hostState;
    {
        ProcessorWithParameter source;
        source.getParameters()[0]->setValue (0.3f);
        source.writeState (hostState);
    }

    const Case cases[] = {
        { "a host state", [&] (auto& p, auto&) { p.setStateInformation (hostState.getData(), (int) hostState.getSize()); }, 0.3f, "" },
        { "an A/B switch", [] (auto& p, auto&) { p.switchAB(); }, 0.2f, "" },
        { "the initial state", [] (auto& p, auto&) { p.restoreInitialState(); }, 0.35f, "" },
        { "a choice in another editor", [] (auto&, auto& other) { choose (other, "b.tpr"); }, 0.6f, "b.tpr" },
        // Not a newer state: the chosen preset still applies.
        { "a moved control", [] (auto& p, auto&) { p.getParameters()[0]->setValueNotifyingHost (0.1f); }, 0.8f, "slow.tpr" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = ZvTest::makeTemporaryFolder ("newer-state");
        writeGain (folder.getChildFile ("slow.tpr"), 0.8f);
        writeGain (folder.getChildFile ("b.tpr"), 0.6f);

        HeldReads share ({ "slow." });
        Instance instance (folder);
        auto& p = instance.processor;
        p.getParameters()[0]->setValue (0.35f);
        p.storeInitialState();
        p.getParameters()[0]->setValue (0.2f);
        p.copyAB();
        p.getParameters()[0]->setValue (0.25f);

        auto box = instance.openBox(), other = instance.openBox();
        ASSERT_TRUE (box->waitForList (5000));
        ASSERT_TRUE (other->waitForList (5000));

        choose (*box, "slow.tpr");
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.inside.load() == 1; }, 5000));
        c.act (p, *other);

        const bool choiceStands = juce::String (c.presetAfter) == "slow.tpr";
        if (! choiceStands)
        {
            // The box stops showing the choice as pending at once, though its read is still held.
            EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! box->isBusy() && ! other->isBusy(); }, 2000));
            EXPECT_EQ (box->getLatestChoice(), p.getActivePreset());
        }

        share.answers.signal();
        ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! box->isBusy() && ! other->isBusy(); }, 5000));
        ZvTest::pumpMessages (50);

        EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), c.gainAfter);
        EXPECT_EQ (p.getActivePreset(), c.presetAfter);
    }
}

TEST (PresetFolderWork, ASaveShowsWhatItSaved)
{
    // The state was taken at the click, and the file became the current, unmodified preset
    // when it landed, whatever had happened meanwhile.
    struct Case { const char* what; std::function<void (ProcessorWithParameter&, PluginPresetBox&)> act;
                  bool current; bool modified; };

    juce::MemoryBlock hostState;
    {
        ProcessorWithParameter source;
        source.getParameters()[0]->setValue (0.3f);
        source.writeState (hostState);
    }

    const Case cases[] = {
        { "nothing", [] (auto&, auto&) {}, true, false },
        { "a moved control", [] (auto& p, auto&) { p.getParameters()[0]->setValueNotifyingHost (0.1f); }, true, true },
        { "an A/B switch", [] (auto& p, auto&) { p.switchAB(); }, false, false },
        { "a host state", [&] (auto& p, auto&) { p.setStateInformation (hostState.getData(), (int) hostState.getSize()); }, false, false },
        { "a chosen preset applied", [] (auto& p, auto& box)
          {
              choose (box, "b.tpr");
              EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return p.getActivePreset() == "b.tpr"; }, 5000));
          }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = ZvTest::makeTemporaryFolder ("save-shows");
        writeGain (folder.getChildFile ("b.tpr"), 0.6f);

        ZvTest::FakePlatformServices services;
        juce::WaitableEvent answers (true), entered (true);
        services.setFileAccess ([&] (const juce::String& operation, const juce::File& file)
        {
            if (operation == "write" && file.getFileName() == "saved.tpr")
            {
                entered.signal();
                answers.wait (30000);
            }
        });

        Instance instance (folder);
        auto& p = instance.processor;
        p.getParameters()[0]->setValue (0.45f);
        p.activePresetModified = true;
        auto box = instance.openBox();
        ASSERT_TRUE (box->waitForList (5000));

        box->presetNameInput.getTextEditor().setText ("saved");
        box->handleCommandMessage (1);
        ASSERT_TRUE (entered.wait (5000));
        c.act (p, *box);
        const auto playing = p.getParameters()[0]->getValue();

        answers.signal();
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! box->isBusy(); }, 5000));

        const auto saved = folder.getChildFile ("saved.tpr");
        ASSERT_TRUE (saved.existsAsFile());
        ProcessorWithParameter reader;
        ASSERT_TRUE (reader.loadPresetFile (saved));
        EXPECT_FLOAT_EQ (reader.getParameters()[0]->getValue(), 0.45f);   // the state at the click

        EXPECT_EQ (p.getActivePreset() == "saved.tpr", c.current);
        if (c.current)
        {
            EXPECT_EQ (p.activePresetModified.load(), c.modified);
        }

        // Never shown current and unmodified while another state plays.
        if (p.getActivePreset() == "saved.tpr" && ! p.activePresetModified.load())
        {
            EXPECT_FLOAT_EQ (playing, 0.45f);
        }
    }
}

TEST (PresetFolderWork, AnInstallNotYetDoneKeepsTheOldDigest)
{
    // The new digest was kept when the install was queued: an install that never ran on a
    // dead share left the old factory files, which later instances then took as current.
    const auto folder = ZvTest::makeTemporaryFolder ("digest").getChildFile ("Test Presets");
    ZvTest::TestProcessor p;
    p.factoryPresets.add ({ "Warm", juce::MemoryBlock ("abc", 3) });
    p.installPresets (folder, "tpr", false);
    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));

    auto& properties = *p.getPluginProperties()->propertiesFile;
    const auto oldDigest = properties.getValue ("FactoryPresetHash");
    ASSERT_TRUE (oldDigest.isNotEmpty());

    p.factoryPresets.getReference (0).data = juce::MemoryBlock ("xyz", 3);
    {
        HeldWorker held (folder);
        p.installPresets (folder, "tpr", false);
        ZvTest::pumpMessages (50);
        EXPECT_EQ (properties.getValue ("FactoryPresetHash"), oldDigest);
    }

    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));
    EXPECT_NE (properties.getValue ("FactoryPresetHash"), oldDigest);
    EXPECT_EQ (folder.getChildFile ("Factory Presets/Warm.tpr").loadFileAsString(), "xyz");
}

TEST (PresetFolderWork, AFailedDeleteSaysSo)
{
    const auto folder = ZvTest::makeTemporaryFolder ("failed-delete");
    const auto file = writeGain (folder.getChildFile ("gone.tpr"), 0.5f);
    Instance instance (folder);
    auto box = instance.openBox();
    ASSERT_TRUE (box->waitForList (5000));

    ASSERT_TRUE (file.deleteFile());   // another program was first
    EXPECT_TRUE (box->deletePreset ("gone.tpr"));
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! box->isBusy(); }, 5000));
    ZvTest::pumpMessages (20);
    EXPECT_EQ (countWarningsStarting (instance.processor, "The preset could not be deleted:\n\"gone.tpr\""), 1);
}
