#include "TestProcessor.h"

#include "processor/AudioProcessorParameterDB.h"
#include "support/AllocationGuard.h"
#include "support/TestEnvironment.h"
#include "support/ThreadWaits.h"

#include "model/PresetFolderWorker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace ZvTest;
using ZvLib::ZVAudioProcessor;

TEST (ZVAudioProcessorState, WrittenStateReadsBackIdentically)
{
    ProcessorWithParameter p;
    p.getParameters()[0]->setValue (0.75f);
    p.state.setInt ("someKey", 42);
    p.setTopBarVisible (false);

    const auto first = stateOf (p);
    const auto tree = treeOf (first);
    ASSERT_TRUE (tree.hasType ("Data"));
    EXPECT_EQ (tree.getChild (0).getType().toString(), "ZVAudioProcessorData");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "Parameters");
    EXPECT_FLOAT_EQ ((float) tree.getChild (1).getProperty ("p0"), 0.75f);
    EXPECT_TRUE (tree.getChild (0).getChildWithName ("PermanentData").isValid());

    ProcessorWithParameter q;
    q.setStateInformation (first.getData(), (int) first.getSize());
    EXPECT_FLOAT_EQ (q.getParameters()[0]->getValue(), 0.75f);
    EXPECT_EQ (q.state.getInt ("someKey", 0), 42);
    EXPECT_EQ (stateOf (q), first);
}

TEST (ZVAudioProcessorState, PermanentDataComesFromTheFirstHostStateOnly)
{
    ProcessorWithParameter source;
    source.setTopBarVisible (false);
    const auto hidden = stateOf (source);
    source.setTopBarVisible (true);
    const auto shown = stateOf (source);

    struct Case { const char* what; int loader; bool expectedTopBar; };
    // loader 0: host state, 1: preset file, 2: readState without the permanent part (A/B)
    const Case cases[] = {
        { "preset leaves the bars alone", 1, true },
        { "A/B leaves the bars alone", 2, true },
        { "host state applies them", 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorWithParameter p;

        if (c.loader == 0)
        {
            p.setStateInformation (hidden.getData(), (int) hidden.getSize());
        }
        else if (c.loader == 1)
        {
            auto file = ZvTest::makeTemporaryFolder ("preset").getChildFile ("p.test");
            file.replaceWithData (hidden.getData(), hidden.getSize());
            EXPECT_TRUE (p.loadPresetFile (file));
        }
        else
        {
            p.readState (hidden.getData(), (int) hidden.getSize(), false);
        }

        EXPECT_EQ (p.getPermanentDataInt ("topBarVisible", true), c.expectedTopBar ? 1 : 0);
    }

    // A second host state no longer changes the permanent part.
    ProcessorWithParameter p;
    p.setStateInformation (hidden.getData(), (int) hidden.getSize());
    p.setStateInformation (shown.getData(), (int) shown.getSize());
    EXPECT_EQ (p.getPermanentDataInt ("topBarVisible", true), 0);
}

TEST (ZVAudioProcessorState, MissingParameterFallsBackToDefault)
{
    ProcessorWithParameter p;
    p.getParameters()[0]->setValue (0.9f);

    auto tree = treeOf (stateOf (p));
    tree.getChildWithName ("Parameters").removeProperty ("p0", nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);

    p.setStateInformation (out.getData(), (int) out.getDataSize());
    EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.25f);
}

TEST (ZVAudioProcessorState, ActiveChannelsFromState)
{
    struct Case { juce::var stored; int expected; };
    const Case cases[] = {
        { 2, 2 },          // fixed automatically before: the state's count wins
        { -1, 2 },         // automatic keeps the automatic count
        { 0, 2 },          // invalid: unchanged
        { 99, 2 },         // above the maximum: unchanged
        { "abc", 2 },      // not a number: unchanged
    };

    for (const auto& c : cases)
    {
        TestProcessor p;
        hostPrepare (p, 48000.0, 64);
        ASSERT_EQ (p.getActiveAudioChannelsSetting(), 2);

        auto tree = treeOf (stateOf (p));
        tree.getChildWithName ("ZVAudioProcessorData").setProperty ("activeAudioChannels", c.stored, nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        p.setStateInformation (out.getData(), (int) out.getDataSize());

        EXPECT_EQ (p.getActiveAudioChannelsSetting(), c.expected) << c.stored.toString();
    }

    // A count fixed to 1 before any audio ran takes the state's 2.
    TestProcessor mono;
    mono.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } });
    hostPrepare (mono, 48000.0, 64);
    ASSERT_EQ (mono.getActiveAudioChannelsSetting(), 1);
    auto tree = treeOf (stateOf (mono));
    tree.getChildWithName ("ZVAudioProcessorData").setProperty ("activeAudioChannels", -1, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    mono.setStateInformation (out.getData(), (int) out.getDataSize());
    EXPECT_EQ (mono.getActiveAudioChannelsSetting(), -1);
}

TEST (ZVAudioProcessorState, SwitchABTwiceReturnsToTheStart)
{
    ProcessorWithParameter p;
    p.storeInitialState();
    p.copyAB();

    p.getParameters()[0]->setValue (0.6f);
    EXPECT_TRUE (p.isStateAActive());

    p.switchAB();
    EXPECT_FALSE (p.isStateAActive());
    EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.25f);

    p.switchAB();
    EXPECT_TRUE (p.isStateAActive());
    EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.6f);

    p.restoreInitialState();
    EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.25f);
}

TEST (ZVAudioProcessorState, CorruptBlocksChangeNothing)
{
    ProcessorWithParameter p;
    p.getParameters()[0]->setValue (0.6f);
    p.state.setInt ("someKey", 7);
    const auto good = stateOf (p);

    const auto check = [&] (const void* data, size_t size, const char* what)
    {
        p.state.setInt ("someKey", 7);
        size_t largest = 0;
        {
            ZvTest::AllocationGuard guard;
            p.setStateInformation (data, (int) size);
            largest = guard.getLargest();
        }
        ASSERT_LT (largest, (size_t) 1 << 20) << what << " " << size;
        ASSERT_EQ (p.state.getInt ("someKey", 0), 7) << what << " " << size;
    };

    // Truncated at every byte: a shorter block is either refused or a smaller valid tree.
    for (size_t n = 0; n < good.getSize(); ++n)
        check (good.getData(), n, "truncated");

    // Huge counts and deep nesting.
    juce::MemoryBlock huge;
    huge.append ("Data\0", 5);
    const unsigned char hugeCount[] = { 4, 0xff, 0xff, 0xff, 0x7f };
    huge.append (hugeCount, sizeof (hugeCount));
    check (huge.getData(), huge.getSize(), "huge property count");

    juce::MemoryBlock deep;
    for (int i = 0; i < 5000; ++i)
    {
        const unsigned char node[] = { 'D', 0, 1, 0, 1, 1 };
        deep.append (node, sizeof (node));
    }
    check (deep.getData(), deep.getSize(), "deep nesting");

    std::mt19937 random (1234);
    for (int round = 0; round < 300; ++round)
    {
        juce::MemoryBlock noise (1 + random() % 600);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) (random() & 0xff);
        check (noise.getData(), noise.getSize(), "random bytes");

        // Mutations of a real state may be valid states: they only must not crash.
        auto mutated = good;
        for (int k = 0; k < 4; ++k)
            mutated[random() % mutated.getSize()] = (char) (random() & 0xff);
        p.setStateInformation (mutated.getData(), (int) mutated.getSize());
    }

    EXPECT_FLOAT_EQ ((float) p.getParameters().size(), 1.0f);
}

TEST (ZVAudioProcessorState, PresetsInstallOnce)
{
    TestProcessor p;
    juce::MemoryBlock presetData ("abc", 3);
    p.factoryPresets.add ({ "Warm", presetData });
    p.factoryPresets.add ({ "../Escape", presetData });
    p.factoryPresets.add ({ "remove__Old", presetData });

    const auto folder = ZvTest::makeTemporaryFolder ("presets").getChildFile ("Test Presets");
    p.installPresets (folder, "tpr", true);
    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));

    const auto factory = folder.getChildFile ("Factory Presets");
    EXPECT_EQ (p.getPresetFolder(), folder);
    EXPECT_EQ (p.getPresetFileWildcard(), "*.tpr");
    EXPECT_TRUE (factory.getChildFile ("Warm.tpr").existsAsFile());
    EXPECT_TRUE (factory.getChildFile ("..__slash__Escape.tpr").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("Escape.tpr").exists());
    EXPECT_FALSE (factory.getChildFile ("remove__Old.tpr").exists());
    EXPECT_TRUE (folder.getChildFile ("Default.tpr").existsAsFile());

    // A user's edit survives a second install with unchanged presets; a missing default returns.
    factory.getChildFile ("Warm.tpr").replaceWithText ("edited");
    folder.getChildFile ("Default.tpr").deleteFile();
    p.installPresets (folder, "tpr", true);
    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));
    EXPECT_EQ (factory.getChildFile ("Warm.tpr").loadFileAsString(), "edited");
    EXPECT_TRUE (folder.getChildFile ("Default.tpr").existsAsFile());

    // Changed factory presets replace the old files.
    p.factoryPresets.getReference (0).data = juce::MemoryBlock ("xyz", 3);
    p.installPresets (folder, "tpr", true);
    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));
    EXPECT_EQ (factory.getChildFile ("Warm.tpr").loadFileAsString(), "xyz");

    // Without a properties object nothing is installed.
    TestProcessor::Options o;
    o.withProperties = false;
    TestProcessor none (o);
    const auto other = ZvTest::makeTemporaryFolder ("presets-none");
    none.installPresets (other.getChildFile ("X"), "tpr", true);
    EXPECT_FALSE (other.getChildFile ("X").exists());
}

TEST (ZVAudioProcessorState, PresetFileLoading)
{
    ProcessorWithParameter source;
    source.getParameters()[0]->setValue (0.8f);
    const auto block = stateOf (source);
    const auto folder = ZvTest::makeTemporaryFolder ("load");

    ProcessorWithParameter p;
    EXPECT_FALSE (p.loadPresetFile (folder.getChildFile ("missing.tpr")));

    auto big = folder.getChildFile ("big.tpr");
    {
        juce::FileOutputStream out (big);
        juce::MemoryBlock chunk (1024 * 1024, true);
        for (int i = 0; i < 17; ++i)
            out.write (chunk.getData(), chunk.getSize());
    }
    EXPECT_FALSE (p.loadPresetFile (big));

    auto good = folder.getChildFile ("good.tpr");
    good.replaceWithData (block.getData(), block.getSize());
    EXPECT_TRUE (p.loadPresetFile (good));
    EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.8f);
}

// A preset file is read through the same checks as a host state: one whose node holds 100,000
// properties (1.4 MB, within the preset size cap) is refused before the framework's reader
// spends seconds on it, and changes nothing. Bound: 100 ms beyond a small preset's load, ten
// times that in sanitizer builds.
TEST (ZVAudioProcessorState, PresetFileOfManyPropertiesIsRefusedQuickly)
{
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    constexpr double boundMs = 1000.0;
   #else
    constexpr double boundMs = 100.0;
   #endif

    juce::MemoryOutputStream out;
    out.writeString ("Data");
    out.writeCompressedInt (0);
    out.writeCompressedInt (1);
    out.writeString ("Parameters");
    out.writeCompressedInt (100001);
    out.writeString ("p0");
    juce::var (0.3).writeToStream (out);
    for (int i = 0; i < 100000; ++i)
    {
        out.writeString ("x" + juce::String (i));
        juce::var (i).writeToStream (out);
    }
    out.writeCompressedInt (0);
    out.writeCompressedInt (0);

    const auto file = ZvTest::makeTemporaryFolder ("huge").getChildFile ("huge.tpr");
    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
    ASSERT_GT (file.getSize(), 1000000);

    // A preset load fades out and in around the change whatever it reads: the time of a small
    // preset's load is the baseline.
    ProcessorWithParameter p;
    p.getParameters()[0]->setValue (0.6f);
    const auto small = file.getSiblingFile ("small.tpr");
    const auto state = stateOf (p);
    ASSERT_TRUE (small.replaceWithData (state.getData(), state.getSize()));

    // Time lost to other processes on a busy machine is left out.
    const auto timeOfLoad = [&] (const juce::File& preset) {
        const ZvTest::ThreadWaits waits;
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (p.loadPresetFile (preset));
        return juce::Time::getMillisecondCounterHiRes() - t0 - waits.queuedMs();
    };

    const auto baseline = timeOfLoad (small);
    EXPECT_LT (timeOfLoad (file) - baseline, boundMs);
    EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.6f);
}

TEST (ZVAudioProcessorState, VersionText)
{
    TestProcessor p;
    EXPECT_EQ (p.getVersionText(), "v1.0.019 R 64  plugin J v" + juce::String (JUCE_MAJOR_VERSION) + "."
                                       + juce::String (JUCE_MINOR_VERSION) + "." + juce::String (JUCE_BUILDNUMBER));
    EXPECT_EQ (ZVAudioProcessor::getWrapperSuffix (juce::AudioProcessor::wrapperType_LV2), " LV2");
    EXPECT_EQ (ZVAudioProcessor::getWrapperSuffix (juce::AudioProcessor::wrapperType_VST3), " VST3");
    EXPECT_EQ (ZVAudioProcessor::getWrapperSuffix (juce::AudioProcessor::wrapperType_Standalone), " StandAlone");
}

TEST (ZVAudioProcessorState, AuxSendActivationParkingAndRestore)
{
    auto a = std::make_unique<TestProcessor>();
    TestProcessor b;
    hostPrepare (*a, 48000.0, 256);

    a->activateAuxSend ("Bass");
    b.activateAuxSend ("bass");
    EXPECT_EQ (a->getAuxSendName(), "Bass");
    EXPECT_EQ (b.getAuxSendName(), "bass (1)");
    ASSERT_NE (a->getActiveAuxSend(), nullptr);
    EXPECT_EQ (a->getActiveAuxSend()->getBufferSize(), 768);

    // An active send stays as it is.
    const auto id = a->getActiveAuxSend()->id;
    a->activateAuxSend ("Other");
    EXPECT_EQ (a->getAuxSendName(), "Bass");

    // Parked, then renamed and reactivated with the same id.
    a->parkAuxSend();
    EXPECT_EQ (a->getActiveAuxSend(), nullptr);
    EXPECT_EQ (a->getAuxSendName(), "Bass");
    a->activateAuxSend ("Sub");
    EXPECT_EQ (a->getActiveAuxSend()->id, id);
    EXPECT_EQ (a->getAuxSendName(), "Sub");

    a->parkAuxSend();
    const auto parkedState = stateOf (*a);
    const auto stored = treeOf (parkedState).getChildWithName ("ZVAudioProcessorData")
                            .getChildWithName ("PermanentData").getChildWithName ("AuxSendState");
    EXPECT_FALSE ((bool) stored.getProperty ("AuxSendIsActive"));
    EXPECT_EQ ((juce::int64) stored.getProperty ("id"), id);

    // A second instance loading the same state is refused the id while the first holds it.
    TestProcessor c;
    c.setStateInformation (parkedState.getData(), (int) parkedState.getSize());
    EXPECT_EQ (c.getAuxSendName(), "");

    // Once the first is gone, the send comes back parked, with its id and name.
    a.reset();
    TestProcessor d;
    d.setStateInformation (parkedState.getData(), (int) parkedState.getSize());
    EXPECT_EQ (d.getActiveAuxSend(), nullptr);
    ASSERT_NE (d.getParkedAuxSend(), nullptr);
    EXPECT_EQ (d.getParkedAuxSend()->id, id);
    EXPECT_EQ (d.getAuxSendName(), "Sub");
}

TEST (ZVAudioProcessorState, PresetFilesMustBeRegularFiles)
{
    ProcessorWithParameter source;
    source.getParameters()[0]->setValue (0.8f);
    const auto block = stateOf (source);
    const auto folder = ZvTest::makeTemporaryFolder ("hostile-presets");

    const auto good = folder.getChildFile ("good.tpr");
    ASSERT_TRUE (good.replaceWithData (block.getData(), block.getSize()));
    const auto fifo = folder.getChildFile ("pipe.tpr");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = folder.getChildFile ("zero.tpr");
    ASSERT_EQ (::symlink ("/dev/zero", zero.getFullPathName().toRawUTF8()), 0);
    const auto linkToGood = folder.getChildFile ("link.tpr");
    ASSERT_EQ (::symlink (good.getFullPathName().toRawUTF8(), linkToGood.getFullPathName().toRawUTF8()), 0);

    struct Case { const char* what; juce::File file; bool loads; };
    const Case cases[] = {
        { "FIFO",                   fifo,       false },
        { "link to /dev/zero",      zero,       false },
        { "folder",                 folder,     false },
        { "link to a preset file",  linkToGood, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorWithParameter p;
        size_t largest = 0;
        const auto start = juce::Time::getMillisecondCounter();
        {
            ZvTest::AllocationGuard guard;
            EXPECT_EQ (p.loadPresetFile (c.file), c.loads);
            largest = guard.getLargest();
        }
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
        EXPECT_LT (largest, (size_t) 1 << 20);
        EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), c.loads ? 0.8f : 0.25f);
    }
}

TEST (ZVAudioProcessorState, NothingIsCreatedThroughALinkInThePresetFolder)
{
    const auto folder = ZvTest::makeTemporaryFolder ("preset-links").getChildFile ("Test Presets");
    const auto outside = ZvTest::makeTemporaryFolder ("preset-link-targets");

    TestProcessor p;
    p.factoryPresets.add ({ "Warm", juce::MemoryBlock ("abc", 3) });
    p.installPresets (folder, "tpr", true);
    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));

    // The default file and a factory preset become dangling links; installing again with
    // unchanged factory presets must create neither target.
    const auto defaultFile = folder.getChildFile ("Default.tpr");
    const auto factoryFile = folder.getChildFile ("Factory Presets/Warm.tpr");
    const auto defaultTarget = outside.getChildFile ("created-by-default");
    const auto factoryTarget = outside.getChildFile ("created-by-factory");

    for (const auto& [file, target] : { std::pair (defaultFile, defaultTarget), std::pair (factoryFile, factoryTarget) })
    {
        ASSERT_TRUE (file.deleteFile());
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    }

    p.installPresets (folder, "tpr", true);
    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));

    EXPECT_FALSE (defaultTarget.exists());
    EXPECT_FALSE (factoryTarget.exists());
    EXPECT_TRUE (defaultFile.isSymbolicLink());
    EXPECT_TRUE (factoryFile.isSymbolicLink());
}

TEST (ZVAudioProcessorState, ChangedFactoryPresetsTouchNothingThroughALinkedFactoryFolder)
{
    const auto folder = ZvTest::makeTemporaryFolder ("factory-link").getChildFile ("Test Presets");
    const auto outside = ZvTest::makeTemporaryFolder ("factory-link-target");
    const auto keptTop = outside.getChildFile ("Mine.tpr");
    const auto keptDeep = outside.getChildFile ("deeper/Other.tpr");
    ASSERT_TRUE (keptTop.replaceWithText ("mine"));
    ASSERT_TRUE (keptDeep.getParentDirectory().createDirectory());
    ASSERT_TRUE (keptDeep.replaceWithText ("other"));

    TestProcessor p;
    p.factoryPresets.add ({ "Warm", juce::MemoryBlock ("abc", 3) });
    p.installPresets (folder, "tpr", true);
    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));

    const auto factoryFolder = folder.getChildFile ("Factory Presets");
    ASSERT_TRUE (factoryFolder.deleteRecursively());
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), factoryFolder.getFullPathName().toRawUTF8()), 0);

    // New factory presets: the old ones would be cleared and the new written, but not through the link.
    p.factoryPresets.add ({ "Cold", juce::MemoryBlock ("def", 3) });
    p.installPresets (folder, "tpr", true);
    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (folder)->waitUntilIdle (5000));

    EXPECT_EQ (keptTop.loadFileAsString(), "mine");
    EXPECT_EQ (keptDeep.loadFileAsString(), "other");
    EXPECT_FALSE (outside.getChildFile ("Warm.tpr").exists());
    EXPECT_FALSE (outside.getChildFile ("Cold.tpr").exists());
    EXPECT_TRUE (factoryFolder.isSymbolicLink());
    EXPECT_TRUE (folder.getChildFile ("Default.tpr").existsAsFile());
}

TEST (ZVAudioProcessorState, RestoredNumbersOutOfRangeTakeDefaults)
{
    struct Case { juce::var p0; float expected; };
    const Case cases[] = {
        { 0.75,                                     0.75f },
        { std::numeric_limits<double>::quiet_NaN(), 0.25f },
        { std::numeric_limits<double>::infinity(),  0.25f },
        { 1.0e300,                                  0.25f },
        { 5.0,                                      0.25f },
        { -1.0,                                     0.25f },
    };

    for (const auto& c : cases)
    {
        ProcessorWithParameter p;
        p.getParameters()[0]->setValue (0.6f);
        auto tree = treeOf (stateOf (p));
        tree.getChildWithName ("Parameters").setProperty ("p0", c.p0, nullptr);

        // A channel count far outside any integer's range is refused, not converted.
        tree.getChildWithName ("ZVAudioProcessorData").setProperty ("activeAudioChannels", 1.0e300, nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream (out);

        p.setStateInformation (out.getData(), (int) out.getDataSize());
        EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), c.expected) << c.p0.toString();
        EXPECT_EQ (p.getActiveAudioChannelsSetting(), -1);
    }
}

namespace
{
    /** Records the values the processor announces to its listeners (the host wrappers), with
        the thread each arrived on. */
    struct AnnouncementRecorder : public juce::AudioProcessorListener
    {
        struct Announcement { float value; bool onMessageThread; std::thread::id thread; };

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            if (index == 0)
                announcements.push_back ({ value, juce::MessageManager::existsAndIsCurrentThread(),
                                           std::this_thread::get_id() });
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        size_t count()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return announcements.size();
        }

        std::vector<Announcement> take()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return std::exchange (announcements, {});
        }

        std::mutex mutex;
        std::vector<Announcement> announcements;
    };
}

TEST (ZVAudioProcessorState, LoadedValuesReachTheHostOnTheRightThread)
{
    ProcessorWithParameter source;
    source.getParameters()[0]->setValue (0.7f);
    const auto saved = stateOf (source);
    const auto folder = ZvTest::makeTemporaryFolder ("announce");
    const auto presetFile = folder.getChildFile ("seventy.tpr");
    presetFile.replaceWithData (saved.getData(), saved.getSize());

    enum class Load { hostState, preset, switchAB, initialState };
    struct Case { const char* what; Load load; bool onLoadingThread; bool fromMessageThread; };
    // A host's own load is announced within its call, on its thread (the VST3 wrapper tells
    // its controller there without an edit); the others on the message thread, never on a
    // worker's thread, where the VST3 wrapper would hand them to the audio callback.
    const Case cases[] = {
        { "host state on a host thread",            Load::hostState,    true,  false },
        { "host state on the message thread",       Load::hostState,    false, true },
        { "preset file on the preset box's thread", Load::preset,       true,  true },
        { "preset file on the message thread",      Load::preset,       false, true },
        { "A/B switch on the message thread",       Load::switchAB,     false, true },
        { "initial state on a worker thread",       Load::initialState, true,  true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProcessorWithParameter p;
        p.getParameters()[0]->setValue (0.7f);
        p.storeInitialState();
        p.copyAB();
        p.getParameters()[0]->setValue (0.1f);

        AnnouncementRecorder recorder;
        p.addListener (&recorder);
        p.activePresetModified = false;

        const auto load = [&]
        {
            switch (c.load)
            {
                case Load::hostState:    p.setStateInformation (saved.getData(), (int) saved.getSize()); break;
                case Load::preset:       p.loadPresetFile (presetFile); break;
                case Load::switchAB:     p.switchAB(); break;
                case Load::initialState: p.restoreInitialState(); break;
            }
        };

        std::thread::id loader = std::this_thread::get_id();
        if (c.onLoadingThread)
        {
            std::thread worker (load);
            loader = worker.get_id();
            worker.join();
        }
        else
        {
            load();
        }

        auto heard = recorder.take();
        if (c.fromMessageThread && c.onLoadingThread)
        {
            EXPECT_TRUE (heard.empty()) << "announced on the loading thread";
            ZvTest::pumpMessagesUntil ([&] { return recorder.count() > 0; }, 2000);
            heard = recorder.take();
        }

        ASSERT_EQ (heard.size(), 1u);
        EXPECT_FLOAT_EQ (heard[0].value, 0.7f);
        EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.7f);
        EXPECT_EQ (heard[0].onMessageThread, c.fromMessageThread);
        if (! c.fromMessageThread)
        {
            EXPECT_EQ (heard[0].thread, loader);
        }

        // Once only, and not taken for a user's change of the preset.
        ZvTest::pumpMessages (30);
        EXPECT_TRUE (recorder.take().empty());
        EXPECT_FALSE (p.activePresetModified.load());
        p.removeListener (&recorder);
    }
}

namespace
{
    /** Runs a call on a thread of its own, as a host's thread would, and waits for it. */
    void onHostThread (const std::function<void()>& call)
    {
        std::thread host (call);
        host.join();
    }

    /** The output level after a quarter second of full-scale input in host blocks: the fades
        take 0.2 s, and a suspended processor is silent. */
    float outputLevelAfterFades (TestProcessor& p)
    {
        juce::AudioBuffer<float> block (2, 480);
        for (int i = 0; i < 25; ++i)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 1.0f, 480);
            hostBlock (p, block);
        }
        return block.getSample (0, 479);
    }
}

// Fade scopes nest across threads: an A/B switch fades on the message thread, a re-prepare
// (a host's state or offline switch) suspends on the host's thread. Whichever scope ends last,
// on whichever thread, the output comes back once a scope of the nesting has faded out; a
// fading scope inside a non-fading one still fades out.
TEST (ZVAudioProcessorState, FadeScopesNestAndTheLastEndBringsTheFadeIn)
{
    enum Step { beginAB, endAB, beginHost, endHost, beginHostFade, endHostFade };
    struct Case { const char* what; std::vector<std::pair<Step, float>> steps; };   // each step, then the level
    const Case cases[] = {
        { "A/B, re-prepare inside; A/B ends first, the host's end is the last",
          { { beginAB, 0.0f }, { beginHost, 0.0f }, { endAB, 0.0f }, { endHost, 1.0f } } },
        { "re-prepare, A/B inside; the re-prepare ends first",
          { { beginHost, 0.0f }, { beginAB, 0.0f }, { endHost, 0.0f }, { endAB, 1.0f } } },
        { "re-prepare, A/B inside; A/B ends first",
          { { beginHost, 0.0f }, { beginAB, 0.0f }, { endAB, 0.0f }, { endHost, 1.0f } } },
        { "a fading scope on a host thread (no fade there), A/B inside; the host's end is the last",
          { { beginHostFade, 1.0f }, { beginAB, 0.0f }, { endAB, 0.0f }, { endHostFade, 1.0f } } },
        { "A/B inside A/B",
          { { beginAB, 0.0f }, { beginAB, 0.0f }, { endAB, 0.0f }, { endAB, 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestProcessor p;
        hostPrepare (p, 48000.0, 480);
        ASSERT_EQ (outputLevelAfterFades (p), 1.0f);

        int index = 0;
        for (const auto& [step, level] : c.steps)
        {
            switch (step)
            {
                case beginAB:       p.beginFadeScope (true); break;
                case endAB:         p.endFadeScope(); break;
                case beginHost:     onHostThread ([&] { p.beginSuspend(); }); break;
                case endHost:       onHostThread ([&] { p.endSuspend(); }); break;
                case beginHostFade: onHostThread ([&] { p.beginFadeScope (true); }); break;
                case endHostFade:   onHostThread ([&] { p.endFadeScope(); }); break;
            }

            EXPECT_EQ (outputLevelAfterFades (p), level) << "after step " << index;
            ++index;
        }

        EXPECT_FALSE (p.isSuspended());
    }
}

namespace
{
    /** A state of the test processor: parameter 0 and a mark in the product's part. */
    juce::MemoryBlock stateWith (float p0, int mark)
    {
        ProcessorWithParameter source;
        source.getParameters()[0]->setValue (p0);
        source.state.setInt ("mark", mark);
        return stateOf (source);
    }

    /** The mark of a state whose parameter and product part came from one state, else -1. */
    int markOfWholeState (float p0, int mark)
    {
        const std::pair<float, int> states[] = { { 0.5f, 0 }, { 0.1f, 1 }, { 0.9f, 2 } };
        for (const auto& [value, m] : states)
            if (m == mark && std::abs (p0 - value) < 1.0e-6f)
                return mark;
        return -1;
    }

    int markOfWholeState (const juce::MemoryBlock& block)
    {
        const auto tree = treeOf (block);
        return markOfWholeState ((float) tree.getChildWithName ("Parameters").getProperty ("p0", -1.0f),
                                 (int) tree.getChildWithName ("TestState").getProperty ("mark", -1));
    }

    /** Holds the first product-state read after arming until released (or a minute passed,
        so a failing test ends). */
    struct GatedProcessor : public ProcessorWithParameter
    {
        void readProductState (const juce::ValueTree& data) override
        {
            if (armed.exchange (false))
            {
                entered.signal();
                release.wait (60000);
            }
            ProcessorWithParameter::readProductState (data);
        }

        std::atomic<bool> armed { false };
        juce::WaitableEvent entered, release;
    };

    /** A call on a thread of its own whose thread can be seen asleep (blocked) in it. */
    struct WatchedCall
    {
        explicit WatchedCall (std::function<void()> call)
            : thread ([this, call] { id = (pid_t) syscall (SYS_gettid); call(); done = true; })
        {
        }

        ~WatchedCall()  { if (thread.joinable()) thread.join(); }

        bool isAsleep() const
        {
            if (id.load() == 0)
                return false;
            std::ifstream stat ("/proc/self/task/" + std::to_string (id.load()) + "/stat");
            std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
            const auto end = text.rfind (") ");
            return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
        }

        /** Finished, or found asleep in the call on 50 looks a millisecond apart. */
        void waitUntilDoneOrBlocked() const
        {
            for (int asleep = 0; ! done.load() && asleep < 50;)
            {
                asleep = isAsleep() ? asleep + 1 : 0;
                juce::Thread::sleep (1);
            }
        }

        std::atomic<pid_t> id { 0 };
        std::atomic<bool> done { false };
        std::thread thread;
    };
}

// A host state is held in the middle of its load (its product part not read yet) while a
// preset block, an A/B switch and a host's save start on other threads: none of them gets
// through before the first load is whole, and each state, the one in the A/B slot and the
// saved one included, has its parameters and its product part from one state.
TEST (ZVAudioProcessorState, LoadsApplyWholeOneAfterAnother)
{
    GatedProcessor p;
    p.getParameters()[0]->setValue (0.5f);
    p.state.setInt ("mark", 0);
    p.copyAB();

    const auto first = stateWith (0.1f, 1);
    const auto second = stateWith (0.9f, 2);

    p.armed = true;
    WatchedCall host ([&] { p.setStateInformation (first.getData(), (int) first.getSize()); });
    ASSERT_TRUE (p.entered.wait (10000));

    juce::MemoryBlock saved;
    WatchedCall preset ([&] { p.readState (second.getData(), (int) second.getSize(), false); });
    WatchedCall ab ([&] { p.switchAB(); });
    WatchedCall save ([&] { p.getStateInformation (saved); });

    for (auto* call : { &preset, &ab, &save })
        call->waitUntilDoneOrBlocked();

    EXPECT_FALSE (preset.done.load()) << "a preset got through a held load";
    EXPECT_FALSE (ab.done.load()) << "an A/B switch got through a held load";
    EXPECT_FALSE (save.done.load()) << "a save got through a held load";
    EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.1f);

    p.release.signal();
    for (auto* call : { &host, &preset, &ab, &save })
        call->thread.join();

    const auto current = markOfWholeState (p.getParameters()[0]->getValue(), p.state.getInt ("mark", -1));
    EXPECT_GE (current, 0) << "parameter " << p.getParameters()[0]->getValue() << " with mark " << p.state.getInt ("mark", -1);
    EXPECT_GE (markOfWholeState (saved), 0) << "the saved state";

    p.switchAB();
    const auto inSlot = markOfWholeState (p.getParameters()[0]->getValue(), p.state.getInt ("mark", -1));
    EXPECT_GE (inSlot, 0) << "the A/B slot: parameter " << p.getParameters()[0]->getValue() << " with mark "
                          << p.state.getInt ("mark", -1);
    ZvTest::pumpMessages (20);
}

namespace
{
    /** A test processor with a plain parameter and a decibel parameter. */
    struct TwoParameterProcessor : public TestProcessor
    {
        TwoParameterProcessor()
        {
            addHostedParameter (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("gain", 1), "gain",
                                                                             0.0f, 1.0f, 0.25f));
            auto level = std::make_unique<ZvLib::AudioProcessorParameterDB> ("Level", -120.0, 24.0, 0.0);
            decibels = level.get();
            addHostedParameter (std::move (level));
        }

        ZvLib::AudioProcessorParameterDB* decibels = nullptr;
    };

    struct ChangeCounter : public juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override   { ++count; }
        int count = 0;
    };
}

// The parameters change together under the callback lock that the audio thread waits for:
// there only the values are stored. Keys, reading and checking the stored values come before,
// the decibel parameter's change message after; no load allocates while it holds the lock.
TEST (ZVAudioProcessorState, ParameterSwapOnlyStoresUnderTheCallbackLock)
{
    TwoParameterProcessor source;
    source.getParameters()[0]->setValue (0.75f);
    source.getParameters()[1]->setValue (0.5f);
    const auto loud = stateOf (source);
    const auto loudFile = ZvTest::makeTemporaryFolder ("swap").getChildFile ("loud.tpr");
    ASSERT_TRUE (loudFile.replaceWithData (loud.getData(), loud.getSize()));

    enum class Load { hostState, presetBlock, presetFile, switchAB, initialState };
    const std::pair<const char*, Load> cases[] = {
        { "host state", Load::hostState },   { "preset block", Load::presetBlock },
        { "preset file", Load::presetFile }, { "A/B switch", Load::switchAB },
        { "initial state", Load::initialState },
    };

    for (const auto& [what, load] : cases)
    {
        SCOPED_TRACE (what);
        TwoParameterProcessor p;
        hostPrepare (p, 48000.0, 256);
        p.setStateInformation (loud.getData(), (int) loud.getSize());
        p.storeInitialState();
        p.copyAB();
        p.getParameters()[0]->setValue (0.1f);
        p.getParameters()[1]->setValue (0.9f);
        ZvTest::pumpMessages (10);

        ChangeCounter changes;
        p.decibels->addChangeListener (&changes);

        size_t allocations = 0;
        {
            ZvTest::LockHeldAllocationGuard guard (p.getCallbackLock());
            switch (load)
            {
                case Load::hostState:    p.setStateInformation (loud.getData(), (int) loud.getSize()); break;
                case Load::presetBlock:  p.readState (loud.getData(), (int) loud.getSize(), false); break;
                case Load::presetFile:   EXPECT_TRUE (p.loadPresetFile (loudFile)); break;
                case Load::switchAB:     p.switchAB(); break;
                case Load::initialState: p.restoreInitialState(); break;
            }
            allocations = guard.getCount();
        }

        EXPECT_EQ (allocations, 0u);
        EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.75f);
        EXPECT_FLOAT_EQ (p.getParameters()[1]->getValue(), 0.5f);
        EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return changes.count > 0; }, 2000)) << "no change message";
        p.decibels->removeChangeListener (&changes);
    }
}
