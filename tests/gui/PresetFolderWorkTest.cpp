#include "gui/FakePlatformServices.h"
#include "gui/PluginPresetBox.h"
#include "gui/StuckShare.h"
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
using ZvTest::ProcessorWithParameter;
using ZvTest::StuckShare;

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
        for (const auto& f : ZvLib::PresetFolderScanner::scan (folder, instance.processor.getPresetFileWildcard()).files)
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
