#include "gui/FakePlatformServices.h"
#include "gui/PluginPresetBox.h"
#include "gui/StuckShare.h"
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
using ZvTest::StuckShare;

namespace
{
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
            {
                ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.state->listings.load() > 0; }, 5000));
            }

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
        {
            ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return share.state->fileReadsInside.load() == 1; }, 5000));
        }

        box.reset();

        // The box went while the load was still held.
        if (c.fileReadHeld)
        {
            EXPECT_EQ (share.state->fileReadsInside.load(), 1);
        }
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

    /** The most processor time the message thread spent in one turn of its loop, leaving out
        time lost to other processes. A 1 ms timer takes samples; a sample that finds work done
        since the last posts the next one straight behind what is queued, so work that posts
        itself again (rows made a few at a time) is measured turn by turn even when a busy
        machine runs the timer's thread late. */
    struct StallMeter : juce::Timer,
                        juce::AsyncUpdater
    {
        StallMeter()                   { reset(); startTimer (1); }
        ~StallMeter() override         { stopTimer(); cancelPendingUpdate(); }

        void reset()
        {
            last = messageThreadCpuMs();
            longest = 0.0;
            triggerAsyncUpdate();
        }

        void timerCallback() override       { sample(); }
        void handleAsyncUpdate() override   { sample(); }

        void sample()
        {
            const auto now = messageThreadCpuMs();
            longest = juce::jmax (longest, now - last);

            // Only this sample ran since the last: the queue is empty, the timer takes over.
            if (now - last > idleTurnMs)
                triggerAsyncUpdate();

            last = now;
            ++ticks;
        }

        static constexpr double idleTurnMs = 0.05;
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

    /** How long the folder's worker may take to list or change a huge folder: on a busy machine
        it gets a fraction of a processor. Only the message thread's turns are bounded tightly. */
    constexpr int folderWorkMs = 120000;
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

        /** What an editor over a folder holding one preset costs the message thread: opening it,
            and the longest turn of the loop while it lists the folder and shows its preset page. */
        struct Control
        {
            double openMs = 0.0, longestTurnMs = 0.0;
        };

        /** The same steps as a test's, over a plain folder: measured right before and after a
            case, under whatever else the machine does then. */
        Control measureControl()
        {
            const auto folder = ZvTest::makeTemporaryFolder ("control");
            folder.getChildFile ("Mine." + extension).replaceWithText ("x");
            usePresetFolder (folder);

            Control control;
            StallMeter meter;
            const auto start = messageThreadCpuMs();
            auto editor = open();
            control.openMs = messageThreadCpuMs() - start;

            auto& box = editor->getFrame().getPresetBox();
            EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return box.waitForList (0); }, folderWorkMs));
            ZvTest::pumpMessages (300);
            editor->getFrame().getSwitcher().showPage (&editor->getFrame().getPresetPanel());
            editor->getFrame().getSwitcher().timerCallback();
            EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return box.items.size() == box.getNumPresets() && ! box.isBuildingRows(); },
                                                    folderWorkMs));
            ZvTest::pumpMessages (100);
            control.longestTurnMs = meter.longest;
            editor.reset();
            return control;
        }

        /** Bounds against the controls before and after: a generous multiple of the larger (a
            busy machine's share of a processor changes from one moment to the next), and a
            frame more. */
        static double allowedMs (double before, double after)
        {
            return 3.0 * juce::jmax (before, after) + frameMs;
        }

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

namespace
{
    /** Counts the reads of preset folders, and those made on the thread that made this (the
        message thread). */
    struct FolderReadsByThread
    {
        FolderReadsByThread()
        {
            services.setDirectoryReader ([this] (int fd, const auto& take, const auto& system)
            {
                ++reads;
                if (std::this_thread::get_id() == messageThread)
                    ++readsOnMessageThread;
                system (fd, take);
            });
        }

        ~FolderReadsByThread()
        {
            EXPECT_TRUE (ZvLib::UnwaitedThreads::waitFor (ZvLib::PresetFolderWorker::threadName, 10000));
        }

        const std::thread::id messageThread = std::this_thread::get_id();
        std::atomic<int> reads { 0 }, readsOnMessageThread { 0 };
        ZvTest::FakePlatformServices services;
    };

    /** The most rows a preset box made in one turn of the message loop until all its rows are
        made. Each sample posts the next behind what is queued, and each turn that makes rows
        posts the one after it, so the two take turns and every sample sees one turn's rows. */
    struct RowsPerTurn : juce::AsyncUpdater
    {
        explicit RowsPerTurn (ZvLib::PresetBox& b) : box (b), last (b.items.size())   { triggerAsyncUpdate(); }
        ~RowsPerTurn() override                                                         { cancelPendingUpdate(); }

        void handleAsyncUpdate() override
        {
            const int now = box.items.size();
            most = juce::jmax (most, now - last);
            last = now;

            if (box.isBuildingRows() || now != box.getNumPresets())
                triggerAsyncUpdate();
        }

        ZvLib::PresetBox& box;
        int last = 0, most = 0;
    };
}

TEST (PresetBoxInTheEditor, AwkwardFoldersNeitherStallTheEditorNorLeadOutside)
{
    // Before, the folder was read and the rows made while the editor opened: 0.5 s and more for
    // 10,000 presets, and no end at all with a link to "/". No folder is read on the message
    // thread and no turn of it makes more rows than one turn's worth (counted), and neither
    // opening the editor nor any turn takes much longer than over a plain folder right before
    // and after (timed, against those controls).
    ProductEditor product;
    const auto extension = product.extension;
    FolderReadsByThread folderReads;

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

    auto controlBefore = product.measureControl();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = ZvTest::makeTemporaryFolder ("awkward");
        folder.getChildFile ("Mine." + extension).replaceWithText ("x");
        folder.getChildFile ("loop").createDirectory();
        c.setUp (folder);
        product.usePresetFolder (folder);
        folderReads.reads = 0;
        folderReads.readsOnMessageThread = 0;

        StallMeter meter;
        const auto start = messageThreadCpuMs();
        auto editor = product.open();
        const auto openMs = messageThreadCpuMs() - start;

        auto& box = editor->getFrame().getPresetBox();
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return box.waitForList (0); }, folderWorkMs));
        ZvTest::pumpMessages (300);
        const auto longestListing = meter.longest;
        EXPECT_GT (folderReads.reads.load(), 0);
        EXPECT_EQ (folderReads.readsOnMessageThread.load(), 0);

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
        {
            RowsPerTurn rows (box);
            ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return box.items.size() == box.getNumPresets() && ! box.isBuildingRows(); },
                                                    folderWorkMs));
            ZvTest::pumpMessages (20);
            EXPECT_LE (rows.most, ZvLib::PresetBox::rowsPerTurn);
        }
        const auto longestRows = meter.longest;

        const auto closeStart = messageThreadCpuMs();
        editor.reset();
        const auto closeMs = messageThreadCpuMs() - closeStart;

        const auto controlAfter = product.measureControl();
        const auto allowedTurnMs = ProductEditor::allowedMs (controlBefore.longestTurnMs, controlAfter.longestTurnMs);
        const auto controls = "controls: opened in " + std::to_string (controlBefore.openMs) + " and "
                              + std::to_string (controlAfter.openMs) + " ms, longest turn "
                              + std::to_string (controlBefore.longestTurnMs) + " and "
                              + std::to_string (controlAfter.longestTurnMs) + " ms";
        EXPECT_LT (openMs, ProductEditor::allowedMs (controlBefore.openMs, controlAfter.openMs)) << controls;
        EXPECT_LT (longestListing, allowedTurnMs) << controls;
        EXPECT_LT (longestRows, allowedTurnMs) << controls;
        EXPECT_LT (closeMs, 10 * ProductEditor::frameMs);
        controlBefore = controlAfter;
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
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return box.waitForList (0); }, folderWorkMs));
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
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! box.isBusy(); }, folderWorkMs));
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
