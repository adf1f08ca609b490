#include "model/AudioFileArrangement.h"
#include "model/AudioFileArrangementCache.h"
#include "model/ImpulseFileAttributes.h"
#include "model/ImpulseLimits.h"
#include "model/ImpulseTestWriters.h"
#include "model/TreeImpulseContent.h"

#include "support/AllocationGuard.h"
#include "support/TestEnvironment.h"

#include <VEQ2Resources.h>

#include <gtest/gtest.h>

#include <complex>
#include <sys/stat.h>

using namespace ImpulseTest;
using ZvLib::AudioFileArrangement;

namespace
{
    std::int64_t h (const juce::String& s) { return s.hashCode64(); }

    juce::ValueTree locationTree (const juce::String& absolute, const juce::String& relative,
                                  bool savedOnWindows = false, const juce::String& referenceType = "FakeLibrary")
    {
        juce::ValueTree t ("MultiPlatformFileLocation");
        t.setProperty ("SavedOnWindows", savedOnWindows, nullptr);
        t.setProperty ("AbsolutePath", absolute, nullptr);
        t.setProperty ("RelativePath", relative, nullptr);
        t.setProperty ("ReferencePathType", referenceType, nullptr);
        return t;
    }

    juce::ValueTree itemTree (const juce::String& absolute, int trackNumber, const juce::String& relative = {})
    {
        juce::ValueTree item ("Item");
        item.setProperty ("TrackNumber", trackNumber, nullptr);
        item.appendChild (locationTree (absolute, relative), nullptr);
        return item;
    }

    juce::ValueTree arrangementTree (const juce::String& identifier, std::initializer_list<juce::ValueTree> items)
    {
        juce::ValueTree t ("AudioFileArrangement");
        t.setProperty ("MemoryAccessIdentifier", identifier, nullptr);

        for (auto& i : items)
            t.appendChild (i, nullptr);

        return t;
    }

    struct Fixture : public ::testing::Test
    {
        FakeContentLibrary library;
        juce::Array<ZvLib::FileAccessCallback*> callbacks { &library };
        juce::File folder = ZvTest::makeTemporaryFolder ("arrangement");
    };

    using Arrangement = Fixture;
    using ImpulseLoading = Fixture;
}

TEST_F (Arrangement, ContentHash)
{
    AudioFileArrangement a (callbacks);
    EXPECT_EQ (a.getContentHash(), 0);

    a.readFromTree (arrangementTree ("id", { itemTree ("/p/one.wav", 1, "one.wav"), itemTree ("/p/two.wav", 0) }));
    ASSERT_EQ (a.getNumItems(), 2);
    const auto expected = (std::int64_t) ((std::uint64_t) h ("id")
                                          + 1u * (std::uint64_t) h ("/p/one.wav;one.wav") * 2u
                                          + 2u * (std::uint64_t) h ("/p/two.wav;") * 1u);
    EXPECT_EQ (a.getContentHash(), expected);

    const auto before = a.getContentHash();
    a.readFromTree (arrangementTree ("id", { itemTree ("/p/one.wav", 2, "one.wav"), itemTree ("/p/two.wav", 0) }));
    EXPECT_NE (a.getContentHash(), before);
    a.readFromTree (arrangementTree ("id", { itemTree ("/p/two.wav", 0), itemTree ("/p/one.wav", 1, "one.wav") }));
    EXPECT_NE (a.getContentHash(), before);

    {
        const juce::ScopedLock sl (a.getLock());
        a.clear();
        EXPECT_EQ (a.getContentHash(), 0);
        a.memoryAccessIdentifier = "VEQ2_20171130";
        a.updateHash();
    }

    EXPECT_EQ (a.getContentHash(), h ("VEQ2_20171130"));
}

TEST_F (Arrangement, TreeRoundTripAndCopy)
{
    AudioFileArrangement a (callbacks);
    const auto tree = arrangementTree ("name", { itemTree ("/a/b.wav", 3, "b.wav") });
    a.readFromTree (tree);
    EXPECT_TRUE (a.toTree().isEquivalentTo (tree));

    AudioFileArrangement b (callbacks);
    b.copyFrom (a);
    EXPECT_EQ (b.getContentHash(), a.getContentHash());
    EXPECT_EQ (b.memoryAccessIdentifier, "name");
    EXPECT_EQ (b.getItem (0).trackNumber, 3);
    EXPECT_EQ (b.getItem (0).location.getAbsolutePathText(), "/a/b.wav");

    // Any child counts as an item; an invalid tree gives an empty arrangement.
    a.readFromTree (arrangementTree ({}, { juce::ValueTree ("Other") }));
    EXPECT_EQ (a.getNumItems(), 1);
    a.readFromTree ({});
    EXPECT_EQ (a.getNumItems(), 0);
    EXPECT_EQ (a.getContentHash(), 0);
}

TEST_F (Arrangement, ReadingLocations)
{
    FakeContentLibrary second ("Second");
    const juce::Array<ZvLib::FileAccessCallback*> two { &library, &second };

    const struct
    {
        const char* name;
        juce::ValueTree tree;
        const juce::Array<ZvLib::FileAccessCallback*>* callbackList;
        const char* absolute;
        const char* relative;
        ZvLib::FileAccessCallback* reference;
    } cases[] = {
        { "windows",        locationTree ("C:\\x\\y.wav", "x\\y.wav", true), &callbacks, "C:/x/y.wav", "x/y.wav", &library },
        { "not windows",    locationTree ("/x\\y.wav", "x\\y.wav", false),   &callbacks, "/x\\y.wav", "x\\y.wav", &library },
        { "second library", locationTree ("/x.wav", "x.wav", false, "Second"), &two,     "/x.wav", "x.wav", &second },
        { "unknown library", locationTree ("/x.wav", "x.wav", false, "Nope"), &two,      "/x.wav", "x.wav", &library },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const ZvLib::MultiPlatformFileLocation location (c.tree, *c.callbackList);
        EXPECT_EQ (location.getAbsolutePathText(), c.absolute);
        EXPECT_EQ (location.relativePath, c.relative);
        EXPECT_EQ (location.reference, c.reference);
    }

    const ZvLib::MultiPlatformFileLocation unresolvable (locationTree ("/x.wav", "x.wav"), {});
    EXPECT_TRUE (unresolvable.getAbsolutePathText().isEmpty());
    EXPECT_TRUE (unresolvable.relativePath.isEmpty());
    juce::String error;
    EXPECT_EQ (unresolvable.resolveFile (error), juce::File());
    EXPECT_TRUE (error.isEmpty());
    EXPECT_TRUE (unresolvable.describe().isEmpty());
}

TEST_F (Arrangement, ResolvingFiles)
{
    const auto missing = folder.getChildFile ("missing.wav").getFullPathName();
    const ZvLib::MultiPlatformFileLocation location (locationTree (missing, "lib/missing.wav"), callbacks);
    juce::String error;
    EXPECT_EQ (location.resolveFile (error), juce::File());
    EXPECT_EQ (error, "No files found at:\n" + missing + "\n/lib/missing.wav");

    // Found relative to the library's folder when the absolute path has gone.
    FakeContentLibrary rooted ("FakeLibrary", folder.getFullPathName());
    const auto present = folder.getChildFile ("lib").getChildFile ("here.wav");
    present.create();
    const ZvLib::MultiPlatformFileLocation relative (locationTree ("/gone/here.wav", "lib/here.wav"), { &rooted });
    error.clear();
    EXPECT_EQ (relative.resolveFile (error), present);
    EXPECT_TRUE (error.isEmpty());

    // A FIFO, a folder or a relative path is never taken for a file.
    const auto fifo = folder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& path : { fifo.getFullPathName(), folder.getFullPathName(), juce::String ("relative/x.wav") })
    {
        SCOPED_TRACE (path);
        const ZvLib::MultiPlatformFileLocation odd (locationTree (path, {}), callbacks);
        error.clear();
        EXPECT_EQ (odd.resolveFile (error), juce::File());
        EXPECT_TRUE (error.startsWith ("No files found at:\n" + path + "\n"));
    }
}

TEST_F (Arrangement, CacheBuildsOnlyWhenNeeded)
{
    juce::WavAudioFormat wav;
    const auto file = writeAudioFile (folder.getChildFile ("s.wav"), wav, 2, 64, 48000.0);
    AudioFileArrangement a (callbacks);
    a.readFromTree (arrangementTree ({}, { itemTree (file.getFullPathName(), 0) }));

    ZvLib::AudioFileArrangementCache cache (callbacks);
    juce::String messages;
    const auto first = cache.getBuffer (a, true, messages, 48000.0);
    const auto second = cache.getBuffer (a, true, messages, 48000.0);
    EXPECT_EQ (cache.getNumBuilds(), 1);
    EXPECT_EQ (first, second);

    cache.getBuffer (a, true, messages, 44100.0);
    EXPECT_EQ (cache.getNumBuilds(), 2);
    a.readFromTree (arrangementTree ({}, { itemTree (file.getFullPathName(), 1) }));
    cache.getBuffer (a, true, messages, 44100.0);
    EXPECT_EQ (cache.getNumBuilds(), 3);

    // A failed build leaves no buffer, so the next call builds again.
    a.readFromTree (arrangementTree ("unknown", {}));
    EXPECT_EQ (cache.getBuffer (a, true, messages, 44100.0), nullptr);
    EXPECT_EQ (cache.getBuffer (a, true, messages, 44100.0), nullptr);
    EXPECT_EQ (cache.getNumBuilds(), 5);
}

//==============================================================================
TEST_F (ImpulseLoading, BuiltinImpulseAt48k)
{
    library.entries["VEQ2_20171130"] = juce::MemoryBlock (VEQ2Resources::VEQ2_20171130_nuv3, (size_t) VEQ2Resources::VEQ2_20171130_nuv3Size);
    AudioFileArrangement a (callbacks);
    a.memoryAccessIdentifier = "VEQ2_20171130";

    juce::String messages;
    const auto plain = a.createBuffer (false, messages, 48000.0);
    const auto compensated = a.createBuffer (true, messages, 48000.0);
    ASSERT_NE (compensated, nullptr);
    EXPECT_EQ (compensated->getNumChannels(), 4);
    EXPECT_EQ (compensated->buffer.getNumSamples(), 24005);
    EXPECT_EQ (compensated->getSampleRate(), 48000.0);
    EXPECT_TRUE (messages.isEmpty());

    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR (compensated->buffer.getSample (c, 7), 4.0f * plain->buffer.getSample (c, 7), 1.0e-6f);

    // Compensated, the converted response keeps the original's level in the audible band.
    const auto source = ZvLib::readTreeImpulse (VEQ2Resources::VEQ2_20171130_nuv3, (size_t) VEQ2Resources::VEQ2_20171130_nuv3Size,
                                                true, false, nullptr);
    auto gainAt = [] (const juce::AudioBuffer<float>& b, double rate, double frequency)
    {
        std::complex<double> sum;

        for (int n = 0; n < b.getNumSamples(); ++n)
            sum += (double) b.getSample (0, n) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency * n / rate);

        return juce::Decibels::gainToDecibels (std::abs (sum));
    };

    for (auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto converted = a.createBuffer (true, messages, rate);
        ASSERT_NE (converted, nullptr);

        for (auto frequency : { 100.0, 1000.0, 10000.0 })
            EXPECT_NEAR (gainAt (converted->buffer, rate, frequency), gainAt (source->buffer->buffer, 192000.0, frequency), 0.5)
                << rate << " " << frequency;
    }
}

TEST_F (ImpulseLoading, UnknownOrInvalidProviderImpulse)
{
    AudioFileArrangement a (callbacks);
    a.memoryAccessIdentifier = "nothing";
    juce::String messages;
    EXPECT_EQ (a.createBuffer (true, messages, 48000.0), nullptr);
    EXPECT_TRUE (messages.isEmpty());
    EXPECT_EQ (library.numLookups, 1);

    // A tree without "SampleRate" reads with rate 0: refused with a message, never divided by.
    library.entries["norate"] = treeImpulse ({ ramp (100, 0.1f) }, 0.0);
    a.memoryAccessIdentifier = "norate";
    EXPECT_EQ (a.createBuffer (true, messages, 48000.0), nullptr);
    EXPECT_EQ (messages, "Invalid sample rate or size of impulse: norate\n");

    library.entries["ok"] = treeImpulse ({ ramp (100, 0.1f) }, 48000.0);
    a.memoryAccessIdentifier = "ok";
    messages.clear();
    EXPECT_EQ (a.createBuffer (true, messages, std::numeric_limits<double>::quiet_NaN()), nullptr);
    EXPECT_FALSE (messages.isEmpty());
}

TEST_F (ImpulseLoading, TrackNumbersRouteChannelsAndEachFileIsReadOnce)
{
    juce::WavAudioFormat wav;
    const auto stereo = writeAudioFile (folder.getChildFile ("stereo.wav"), wav, 2, 50, 48000.0).getFullPathName();
    AudioFileArrangement a (callbacks);
    a.readFromTree (arrangementTree ({}, { itemTree (stereo, 1), itemTree (stereo, 0), itemTree (stereo, 5) }));

    juce::String messages;
    const auto result = a.createBuffer (true, messages, 48000.0);
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (a.getNumFileLoads(), 1);
    EXPECT_TRUE (messages.isEmpty());
    ASSERT_EQ (result->getNumChannels(), 3);
    ASSERT_EQ (result->buffer.getNumSamples(), 50);
    EXPECT_NEAR (result->buffer.getSample (0, 10), 0.5f, 1.0e-4f);   // right channel first
    EXPECT_EQ (result->buffer.getSample (0, 0), 0.0f);
    EXPECT_NEAR (result->buffer.getSample (1, 0), 0.5f, 1.0e-4f);
    EXPECT_EQ (result->buffer.getMagnitude (2, 0, 50), 0.0f);         // track 5: silent
}

TEST_F (ImpulseLoading, MissingAndUnreadableFiles)
{
    juce::WavAudioFormat wav;
    const auto good = writeAudioFile (folder.getChildFile ("good.wav"), wav, 1, 20, 48000.0).getFullPathName();
    const auto missing = folder.getChildFile ("missing.wav").getFullPathName();
    const auto junk = folder.getChildFile ("junk.wav");
    junk.replaceWithText ("not audio");
    const auto notTree = folder.getChildFile ("text.nuv3");
    notTree.replaceWithText ("neither tree nor audio");

    AudioFileArrangement a (callbacks);
    a.readFromTree (arrangementTree ({}, { itemTree (missing, 0), itemTree (junk.getFullPathName(), 0),
                                          itemTree (notTree.getFullPathName(), 0), itemTree (good, 0) }));
    juce::String messages;
    const auto result = a.createBuffer (true, messages, 48000.0);
    ASSERT_NE (result, nullptr);
    ASSERT_EQ (result->getNumChannels(), 4);
    EXPECT_EQ (result->buffer.getNumSamples(), 20);
    EXPECT_NEAR (result->buffer.getSample (3, 0), 0.5f, 1.0e-4f);
    EXPECT_EQ (result->buffer.getMagnitude (0, 0, 20), 0.0f);
    EXPECT_EQ (messages, "No files found at:\n" + missing + "\n/\n"
                         + "Could not open file:" + junk.getFullPathName() + "\n"
                         + "Couldn't read file: \n" + notTree.getFullPathName()
                         + "Could not open file:" + notTree.getFullPathName() + "\n");

    // Every item failing still gives a buffer: silent channels of length 0.
    a.readFromTree (arrangementTree ({}, { itemTree (missing, 0) }));
    const auto silent = a.createBuffer (true, messages, 48000.0);
    ASSERT_NE (silent, nullptr);
    EXPECT_EQ (silent->getNumChannels(), 1);
    EXPECT_EQ (silent->buffer.getNumSamples(), 0);
}

TEST_F (ImpulseLoading, FormatsByExtension)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    const auto container = folder.getChildFile ("impulse.NUV");
    const auto containerBytes = twoChannelContainer();
    container.replaceWithData (containerBytes.getData(), containerBytes.getSize());
    const auto tree = folder.getChildFile ("impulse.Nuv3");
    const auto treeData = treeImpulse ({ ramp (30, 0.5f), ramp (30, -0.5f) }, 48000.0);
    tree.replaceWithData (treeData.getData(), treeData.getSize());
    const auto wavInTree = folder.getChildFile ("wave.nuv3");
    writeAudioFile (wavInTree, wav, 2, 40, 48000.0);

    const struct { juce::File file; int numSamples; } cases[] = {
        { container, 100 },
        { tree, 30 },
        { writeAudioFile (folder.getChildFile ("a.wav"), wav, 2, 200, 48000.0), 200 },
        { writeAudioFile (folder.getChildFile ("a.aiff"), aiff, 2, 200, 48000.0), 200 },
        { writeAudioFile (folder.getChildFile ("a.flac"), flac, 2, 200, 48000.0), 200 },
        { writeAudioFile (folder.getChildFile ("a.ogg"), ogg, 2, 4000, 48000.0), 4000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        AudioFileArrangement a (callbacks);
        juce::String messages;
        const auto buffer = a.loadByExtension (c.file, messages);
        ASSERT_NE (buffer, nullptr);
        EXPECT_EQ (buffer->getNumChannels(), 2);
        EXPECT_EQ (buffer->buffer.getNumSamples(), c.numSamples);
        EXPECT_TRUE (messages.isEmpty());
    }

    // Not a tree: the framework's audio formats are tried next, but they go by the extension.
    AudioFileArrangement a (callbacks);
    juce::String messages;
    EXPECT_EQ (a.loadByExtension (wavInTree, messages), nullptr);
    EXPECT_EQ (messages, "Couldn't read file: \n" + wavInTree.getFullPathName());
}

TEST_F (ImpulseLoading, ZeroRateFileIsRefused)
{
    const auto tree = folder.getChildFile ("norate.nuv3");
    const auto treeData = treeImpulse ({ ramp (30, 0.5f) }, 0.0);
    tree.replaceWithData (treeData.getData(), treeData.getSize());

    AudioFileArrangement a (callbacks);
    a.readFromTree (arrangementTree ({}, { itemTree (tree.getFullPathName(), 0) }));
    juce::String messages;
    const auto result = a.createBuffer (true, messages, 48000.0);
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->buffer.getNumSamples(), 0);
    EXPECT_EQ (messages, "Invalid sample rate or size of file:" + tree.getFullPathName() + "\n");
}

TEST_F (ImpulseLoading, FifoInStateIsRefusedAtOnce)
{
    const auto fifo = folder.getChildFile ("state.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    AudioFileArrangement a (callbacks);
    a.readFromTree (arrangementTree ({}, { itemTree (fifo.getFullPathName(), 0) }));

    const auto start = juce::Time::getMillisecondCounter();
    juce::String messages;
    const auto result = a.createBuffer (true, messages, 48000.0);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
    ASSERT_NE (result, nullptr);
    EXPECT_TRUE (messages.startsWith ("No files found at:\n" + fifo.getFullPathName()));
    EXPECT_EQ (a.getNumFileLoads(), 0);
}

TEST_F (ImpulseLoading, AttributesTargetTakesTheImpulsesAttributes)
{
    juce::ValueTree root ("NuvoctalImpulseFormat");
    root.appendChild (audioDataTree ({ ramp (3, 0.1f) }, 48000.0), nullptr);
    juce::ValueTree attributes ("ImpulseFileAttributes");
    attributes.setProperty ("HDIR", true, nullptr);
    root.appendChild (attributes, nullptr);
    const auto bytes = treeBytes (root);

    ZvLib::ImpulseFileAttributes target;
    const auto content = ZvLib::readTreeImpulse (bytes.getData(), bytes.getSize(), true, false, &target);
    ASSERT_NE (content, nullptr);
    EXPECT_TRUE (target.getBool ("HDIR", false));
}

TEST_F (ImpulseLoading, ChannelCountStaysWithinTheLimit)
{
    juce::WavAudioFormat wav;
    const auto mono = writeAudioFile (folder.getChildFile ("mono.wav"), wav, 1, 10, 48000.0).getFullPathName();
    juce::ValueTree tree ("AudioFileArrangement");

    for (int i = 0; i < 100; ++i)
        tree.appendChild (itemTree (mono, 0), nullptr);

    AudioFileArrangement a (callbacks);
    a.readFromTree (tree);
    juce::String messages;
    const auto result = a.createBuffer (true, messages, 48000.0);
    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->getNumChannels(), ZvLib::ImpulseLimits::maxChannels);
    EXPECT_EQ (a.getNumFileLoads(), 1);
    EXPECT_NEAR (result->buffer.getSample (63, 0), 0.5f, 1.0e-4f);
}

TEST_F (ImpulseLoading, CombinedImpulseIsCheckedBeforeItGrows)
{
    // Each file is within the limits, but 64 channels of it hold one sample too many.
    juce::WavAudioFormat wav;
    const auto length = (int) (ZvLib::ImpulseLimits::maxTotalSamples / ZvLib::ImpulseLimits::maxChannels) + 1;
    const auto path = writeAudioFile (folder.getChildFile ("long.wav"), wav, 1, length, 48000.0).getFullPathName();
    juce::ValueTree tree ("AudioFileArrangement");

    for (int i = 0; i < ZvLib::ImpulseLimits::maxChannels; ++i)
        tree.appendChild (itemTree (path, 0), nullptr);

    AudioFileArrangement a (callbacks);
    a.readFromTree (tree);
    juce::String messages;
    std::unique_ptr<ZvLib::AudioSampleBufferZv> result;
    size_t largest = 0;

    {
        ZvTest::AllocationGuard guard;
        result = a.createBuffer (true, messages, 48000.0);
        largest = guard.getLargest();
    }

    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->getNumChannels(), ZvLib::ImpulseLimits::maxChannels);
    EXPECT_EQ (result->buffer.getNumSamples(), 0);
    EXPECT_EQ (messages, "Impulse too large with file:" + path + "\n");
    EXPECT_EQ (a.getNumFileLoads(), 1);
    EXPECT_LT (largest, (size_t) 64 << 20);
}
