/*
 * Tests the reader that turns a binary value tree into impulse content, and the validator that
 * screens such bytes before they are parsed. The built-in resource is checked for its exact node
 * and property layout, a byte-for-byte rewrite, a rerun of its generator and its frequency
 * response. readTreeImpulse is fed partial and odd trees, and its file wrapper gets empty, valid,
 * pipe and oversized files. The validator gets trees written by the framework, hand-built
 * malformed streams, truncated and randomly mutated bytes, and trees at and one past each work
 * cap. An AllocationGuard checks that refused input never leads to a large allocation.
 */
#include "model/BinaryTreeValidator.h"
#include "model/ImpulseLimits.h"
#include "model/ImpulseTestWriters.h"
#include "model/TreeImpulseContent.h"

#include "support/AllocationGuard.h"
#include "support/TestEnvironment.h"

#include <VEQ2Resources.h>

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace ImpulseTest;

namespace
{
    // The embedded resource as a pointer and a byte count, shared by the built-in tests and the
    // validator test.
    const void* builtinData()  { return VEQ2Resources::VEQ2_20171130_nuv3; }
    size_t builtinSize()       { return (size_t) VEQ2Resources::VEQ2_20171130_nuv3Size; }

    // Wraps readTreeImpulse for a MemoryBlock: audio is asked for and the image is not, unless the
    // caller says otherwise.
    std::unique_ptr<ZvLib::TreeImpulseContent> read (const juce::MemoryBlock& bytes, bool wantAudio = true, bool wantImage = false)
    {
        return ZvLib::readTreeImpulse (bytes.getData(), bytes.getSize(), wantAudio, wantImage, nullptr);
    }
}

TEST (BuiltinImpulse, HasTheExactStructure)
{
    // readTreeFromMemory gives an invalid tree when it refuses the bytes, so the validity check
    // must pass before any child is read.
    const auto tree = ZvLib::readTreeFromMemory (builtinData(), builtinSize());
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "NuvoctalImpulseFormat");
    EXPECT_EQ (tree.getNumProperties(), 0);
    ASSERT_EQ (tree.getNumChildren(), 2);

    const auto audio = tree.getChild (0);
    EXPECT_EQ (audio.getType().toString(), "AudioData");
    // The names are checked by index, so the test fixes the order of the properties as well as
    // their names.
    ASSERT_EQ (audio.getNumProperties(), 4);
    EXPECT_EQ (audio.getPropertyName (0).toString(), "NumChannels");
    EXPECT_EQ (audio.getPropertyName (1).toString(), "NumSamples");
    EXPECT_EQ (audio.getPropertyName (2).toString(), "SampleData");
    EXPECT_EQ (audio.getPropertyName (3).toString(), "SampleRate");
    EXPECT_TRUE (audio["NumChannels"].isInt());
    EXPECT_EQ ((int) audio["NumChannels"], 4);
    EXPECT_EQ ((int) audio["NumSamples"], 96022);
    ASSERT_TRUE (audio["SampleData"].isBinaryData());
    // 4 channels × 96,022 samples × 4 bytes per float = 1,536,352 bytes, so the data holds exactly
    // the stated samples with nothing left over.
    EXPECT_EQ (audio["SampleData"].getBinaryData()->getSize(), (size_t) 1536352);
    EXPECT_TRUE (audio["SampleRate"].isDouble());
    EXPECT_EQ ((double) audio["SampleRate"], 192000.0);

    const auto attributes = tree.getChild (1);
    EXPECT_EQ (attributes.getType().toString(), "ImpulseFileAttributes");
    ASSERT_EQ (attributes.getNumProperties(), 3);
    EXPECT_TRUE (attributes["Description"].isString());
    EXPECT_EQ (attributes["Description"].toString(), "");
    EXPECT_TRUE (attributes["HDIR"].isBool());
    EXPECT_FALSE ((bool) attributes["HDIR"]);
    EXPECT_TRUE (attributes["Changeable"].isBool());
    EXPECT_TRUE ((bool) attributes["Changeable"]);
    // The resource has no Image child, which is why the read below gets an empty image.
    EXPECT_FALSE (tree.getChildWithName ("Image").isValid());

    // The resource is exactly what the framework writes for this tree.
    const auto rewritten = treeBytes (tree);
    // A size match and a zero memcmp mean the resource equals the framework's own output for this
    // tree, with no extra or missing bytes.
    ASSERT_EQ (rewritten.getSize(), builtinSize());
    EXPECT_EQ (std::memcmp (rewritten.getData(), builtinData(), builtinSize()), 0);
}

TEST (BuiltinImpulse, ReadsAsFourChannelsAt192k)
{
    const auto content = ZvLib::readTreeImpulse (builtinData(), builtinSize(), true, false, nullptr);
    ASSERT_NE (content, nullptr);
    // Audio was asked for and the AudioData child exists, so the buffer must be present. The image
    // stays empty because wantImage is false.
    ASSERT_NE (content->buffer, nullptr);
    EXPECT_EQ (content->buffer->getNumChannels(), 4);
    EXPECT_EQ (content->buffer->buffer.getNumSamples(), 96022);
    EXPECT_EQ (content->buffer->getSampleRate(), 192000.0);
    EXPECT_EQ (content->image.getSize(), (size_t) 0);

    // An equaliser, not a level change: direct paths near unity at 1 kHz, a quiet cross-feed,
    // and the tail has died away long before the end.
    const auto& b = content->buffer->buffer;
    // A single-bin DFT: it sums x[n]·e^(−j2πfn/192000) over every sample and returns the magnitude
    // in dB. A unit impulse at n = 0 gives a sum of 1, so 0 dB at any frequency.
    auto gainAt = [&b] (int channel, double frequency)
    {
        std::complex<double> sum;

        for (int n = 0; n < b.getNumSamples(); ++n)
            sum += (double) b.getSample (channel, n) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency * n / 192000.0);

        return juce::Decibels::gainToDecibels (std::abs (sum));
    };

    // Each expectation allows ±1 dB: about 0 dB at 1 kHz, about +3 dB at 30 Hz and about +2 dB at
    // 16 kHz on the direct channel.
    EXPECT_NEAR (gainAt (0, 1000.0), 0.0, 1.0);
    EXPECT_NEAR (gainAt (0, 30.0), 3.0, 1.0);
    EXPECT_NEAR (gainAt (0, 16000.0), 2.0, 1.0);
    // Channel 1 is the cross-feed, which has to stay below −25 dB at 100 Hz.
    EXPECT_LT (gainAt (1, 100.0), -25.0);
    // Samples 48,000 to 48,021 of channel 0 start a quarter of a second in at 192 kHz. Their peak
    // must already be below 1e-5.
    EXPECT_LT (b.getMagnitude (0, 48000, 48022), 1.0e-5f);

    // Channels 0 and 3 must match sample for sample, not just within a tolerance.
    for (int n = 0; n < b.getNumSamples(); ++n)
        ASSERT_EQ (b.getSample (0, n), b.getSample (3, n));
}

TEST (BuiltinImpulse, GeneratorIsDeterministic)
{
    // The generator is found under the build directory. It writes its output to the path passed as
    // its only argument.
    const auto generator = juce::File (VEQ2_BINARY_DIR).getChildFile ("veq2_impulsegen");
    ASSERT_TRUE (generator.existsAsFile());
    const auto output = ZvTest::makeTemporaryFolder ("impulsegen").getChildFile ("again.nuv3");

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { generator.getFullPathName(), output.getFullPathName() }));
    // A 30-second limit stops a hung generator from stalling the suite. Exit code 0 is checked
    // before the output is compared.
    ASSERT_TRUE (process.waitForProcessToFinish (30000));
    EXPECT_EQ (process.getExitCode(), 0u);

    juce::MemoryBlock again;
    ASSERT_TRUE (output.loadFileAsData (again));
    // Same size and same bytes: running the generator again reproduces the embedded resource
    // exactly.
    ASSERT_EQ (again.getSize(), builtinSize());
    EXPECT_EQ (std::memcmp (again.getData(), builtinData(), builtinSize()), 0);
}

TEST (TreeImpulseContent, ReadsWhatWasAskedFor)
{
    // The root has another type but holds an AudioData child, and the reader still returns that
    // child's audio.
    juce::ValueTree otherRoot ("SomethingElse");
    otherRoot.appendChild (audioDataTree ({ ramp (10, 0.1f), ramp (10, 0.2f) }, 44100.0), nullptr);
    const auto other = read (treeBytes (otherRoot));
    ASSERT_NE (other, nullptr);
    ASSERT_NE (other->buffer, nullptr);
    EXPECT_EQ (other->buffer->getNumChannels(), 2);
    EXPECT_FLOAT_EQ (other->buffer->buffer.getSample (1, 3), 0.203f);
    EXPECT_EQ (other->buffer->getSampleRate(), 44100.0);

    juce::ValueTree imageOnly ("NuvoctalImpulseFormat");
    juce::ValueTree image ("Image");
    image.setProperty ("Data", juce::MemoryBlock ("png", 3), nullptr);
    imageOnly.appendChild (image, nullptr);
    // An image-only tree read without wantImage gives nullptr, because nothing that was asked for
    // was found. Asking for the image gives content with a null buffer and the three image bytes.
    EXPECT_EQ (read (treeBytes (imageOnly)), nullptr);
    const auto withImage = read (treeBytes (imageOnly), true, true);
    ASSERT_NE (withImage, nullptr);
    EXPECT_EQ (withImage->buffer, nullptr);
    EXPECT_EQ (withImage->image, juce::MemoryBlock ("png", 3));

    // Sample data of the wrong size still counts as found, with an empty buffer.
    juce::ValueTree wrong ("NuvoctalImpulseFormat");
    auto audio = audioDataTree ({ ramp (10, 0.1f), ramp (10, 0.2f) }, 48000.0);
    // Two channels of ten floats need 80 bytes. 79 is one short, so the reader gives a buffer with
    // zero channels rather than nullptr.
    audio.setProperty ("SampleData", juce::MemoryBlock (79, true), nullptr);
    wrong.appendChild (audio, nullptr);
    const auto empty = read (treeBytes (wrong));
    ASSERT_NE (empty, nullptr);
    ASSERT_NE (empty->buffer, nullptr);
    EXPECT_EQ (empty->buffer->getNumChannels(), 0);
}

TEST (TreeImpulseContent, FileReaderMessages)
{
    const auto folder = ZvTest::makeTemporaryFolder ("nuv3");
    const auto emptyFile = folder.getChildFile ("empty.nuv3");
    // A zero-length file. The reader has to fail on it with the message checked below.
    emptyFile.create();

    juce::String messages;
    EXPECT_EQ (ZvLib::readTreeImpulseFile (emptyFile.getFullPathName(), messages, true, false, nullptr), nullptr);
    // The message is the fixed text, a line break and the full path. The string is cleared before
    // the next read so that this check stays separate.
    EXPECT_EQ (messages, "Couldn't read file: \n" + emptyFile.getFullPathName());

    const auto good = folder.getChildFile ("good.nuv3");
    const auto bytes = treeImpulse ({ ramp (5, 0.5f) }, 48000.0);
    good.replaceWithData (bytes.getData(), bytes.getSize());
    messages.clear();
    const auto content = ZvLib::readTreeImpulseFile (good.getFullPathName(), messages, true, false, nullptr);
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->buffer->buffer.getNumSamples(), 5);
    EXPECT_TRUE (messages.isEmpty());

    const auto fifo = folder.getChildFile ("pipe.nuv3");
    // A named pipe with no writer. An open or read that waits for data would hang, so the 2-second
    // bound shows the reader refuses it without blocking.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_EQ (ZvLib::readTreeImpulseFile (fifo.getFullPathName(), messages, true, false, nullptr), nullptr);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
}

TEST (TreeImpulseContent, FileLargerThanAnyAllowedImpulseIsNotRead)
{
    // A sparse file one byte above the cap: refused from its size, nothing is read into memory.
    const auto huge = ZvTest::makeTemporaryFolder ("nuv3-huge").getChildFile ("huge.nuv3");
    ASSERT_TRUE (huge.create());
    // truncate extends the file to maxTreeFileSize + 1 bytes without writing data, so the test
    // needs no real disk space.
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) ZvLib::ImpulseLimits::maxTreeFileSize + 1), 0);

    juce::String messages;
    size_t largest = 0;

    {
        ZvTest::AllocationGuard guard;
        EXPECT_EQ (ZvLib::readTreeImpulseFile (huge.getFullPathName(), messages, true, false, nullptr), nullptr);
        // getLargest records the biggest single allocation. Staying under 1 MiB shows the file was
        // refused by its size and not loaded.
        largest = guard.getLargest();
    }

    EXPECT_EQ (messages, "Couldn't read file: \n" + huge.getFullPathName());
    EXPECT_LT (largest, (size_t) 1 << 20);
    huge.deleteFile();
}

//==============================================================================
namespace
{
    // Builds raw streams by hand: writeString appends the text and a NUL, and writeCompressedInt
    // writes a length byte, with 0x80 marking a negative, followed by little-endian bytes. A node
    // is its type, a property count, name/size/value for each property, then a child count.
    struct RawTree
    {
        juce::MemoryOutputStream out;
        RawTree& str (const char* s)      { out.writeString (s); return *this; }
        RawTree& byte (int b)             { out.writeByte ((char) b); return *this; }
        RawTree& count (int n)            { out.writeCompressedInt (n); return *this; }
        // Writes each value as one raw byte, for markers and hand-made counts the builder methods
        // can't produce.
        RawTree& bytes (std::initializer_list<int> list) { for (auto b : list) byte (b); return *this; }
        juce::MemoryBlock data() const    { return out.getMemoryBlock(); }
    };
}

TEST (BinaryTreeValidator, AcceptsWhatTheFrameworkWrites)
{
    juce::ValueTree root ("Root");
    root.setProperty ("int", 42, nullptr);
    root.setProperty ("negative", -7, nullptr);
    root.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("double", 0.5, nullptr);
    root.setProperty ("true", true, nullptr);
    root.setProperty ("false", false, nullptr);
    root.setProperty ("string", "text with ümlauts", nullptr);
    root.setProperty ("empty", "", nullptr);
    root.setProperty ("binary", juce::MemoryBlock ("\0\1\2", 3), nullptr);
    root.setProperty ("void", juce::var(), nullptr);
    root.setProperty ("undefined", juce::var::undefined(), nullptr);
    juce::Array<juce::var> inner { 1, "two", juce::Array<juce::var> { 3.0, false } };
    root.setProperty ("array", inner, nullptr);
    juce::ValueTree child ("Child");
    child.appendChild (juce::ValueTree ("Grandchild"), nullptr);
    root.appendChild (child, nullptr);
    root.appendChild (juce::ValueTree ("Second"), nullptr);

    const auto bytes = treeBytes (root);
    // A tree with every value kind, including nested arrays and a grandchild, has to pass the
    // validator and read back equivalent to the original.
    EXPECT_TRUE (ZvLib::BinaryTreeValidator::isValid (bytes.getData(), bytes.getSize()));
    const auto back = ZvLib::readTreeFromMemory (bytes.getData(), bytes.getSize());
    EXPECT_TRUE (back.isEquivalentTo (root));
    // The built-in resource has to pass as well, since it is read through the same path.
    EXPECT_TRUE (ZvLib::BinaryTreeValidator::isValid (builtinData(), builtinSize()));
}

TEST (BinaryTreeValidator, RefusesCraftedStreams)
{
    // Each pass writes a node with no properties and one child, giving 10,000 levels of nesting.
    RawTree deep;
    for (int i = 0; i < 10000; ++i)
        deep.str ("a").count (0).count (1);

    RawTree deepArray;
    // One property named p. Each later group {1, 100, 7, 1, 1} is a size of 100, the array marker
    // and a count of one, so every array opens another one inside it.
    deepArray.str ("a").count (1).str ("p");
    for (int i = 0; i < 10000; ++i)
        deepArray.bytes ({ 1, 100, 7, 1, 1 });

    // Each case must be refused by the validator, by readTreeFromMemory and by read, and none may
    // allocate 4,096 bytes or more. For example, {4, ff, ff, ff, 7f} is a four-byte count of
    // 2,147,483,647.
    const struct { const char* name; juce::MemoryBlock bytes; } cases[] = {
        { "empty",               {} },
        { "empty type",          RawTree().str ("").count (0).count (0).data() },
        { "huge child count",    RawTree().str ("a").count (0).bytes ({ 4, 0xff, 0xff, 0xff, 0x7f }).data() },
        { "huge property count", RawTree().str ("a").bytes ({ 4, 0xff, 0xff, 0xff, 0x7f }).data() },
        { "negative count",      RawTree().str ("a").count (0).bytes ({ 0x81, 5 }).data() },
        { "five-byte count",     RawTree().str ("a").count (0).bytes ({ 5, 1, 0, 0, 0, 0 }).data() },
        { "huge binary",         RawTree().str ("a").count (1).str ("p").bytes ({ 4, 0xff, 0xff, 0xff, 0x7f, 8 }).data() },
        { "binary past end",     RawTree().str ("a").count (1).str ("p").count (10).bytes ({ 8, 1, 2 }).data() },
        { "short int",           RawTree().str ("a").count (1).str ("p").count (2).bytes ({ 1, 0 }).count (0).data() },
        { "string without NUL",  RawTree().str ("a").count (1).str ("p").count (3).bytes ({ 5, 'x', 'y' }).count (0).data() },
        { "unknown marker",      RawTree().str ("a").count (1).str ("p").count (1).bytes ({ 42 }).count (0).data() },
        { "empty name",          RawTree().str ("a").count (1).str ("").count (0).count (0).data() },
        { "repeated name",       RawTree().str ("a").count (2).str ("p").count (1).bytes ({ 8 })
                                              .str ("p").count (1).bytes ({ 8 }).count (0).data() },
        { "malformed UTF-8 type", RawTree().bytes ({ 0xc3, 0 }).count (0).count (0).data() },
        { "malformed UTF-8 value", RawTree().str ("a").count (1).str ("p").count (4).bytes ({ 5, 0xe2, 0x82, 0 }).count (0).data() },
        { "type without NUL",    [] { juce::MemoryBlock b; b.append ("abc", 3); return b; }() },
        { "deep nesting",        deep.data() },
        { "deep arrays",         deepArray.data() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new guard for each case, so the largest allocation is measured per stream.
        ZvTest::AllocationGuard guard;
        EXPECT_FALSE (ZvLib::BinaryTreeValidator::isValid (c.bytes.getData(), c.bytes.getSize()));
        EXPECT_FALSE (ZvLib::readTreeFromMemory (c.bytes.getData(), c.bytes.getSize()).isValid());
        EXPECT_EQ (read (c.bytes), nullptr);
        EXPECT_LT (guard.getLargest(), (size_t) 4096);
    }
}

TEST (BinaryTreeValidator, TruncationAndMutationOfAValidTree)
{
    juce::ValueTree root ("NuvoctalImpulseFormat");
    root.appendChild (audioDataTree ({ ramp (4, 0.1f), ramp (4, 0.2f) }, 48000.0), nullptr);
    juce::ValueTree attributes ("ImpulseFileAttributes");
    attributes.setProperty ("Description", "d", nullptr);
    attributes.setProperty ("HDIR", false, nullptr);
    root.appendChild (attributes, nullptr);
    const auto full = treeBytes (root);

    // Every proper prefix of the valid bytes, from empty to one byte short, has to give nullptr.
    for (size_t length = 0; length < full.getSize(); ++length)
        EXPECT_EQ (read (juce::MemoryBlock (full.getData(), length)), nullptr) << length;

    // A fixed seed makes the 5,000 mutations the same on every run.
    std::mt19937 random (1130);

    for (int iteration = 0; iteration < 5000; ++iteration)
    {
        auto bytes = full;
        auto* data = static_cast<unsigned char*> (bytes.getData());

        // Overwrites one to three bytes at random positions with random values.
        for (int m = 1 + (int) (random() % 3); --m >= 0;)
            data[random() % bytes.getSize()] = (unsigned char) random();

        ZvTest::AllocationGuard guard;
        const auto content = read (bytes);

        if (content != nullptr && content->buffer != nullptr)
        {
            // If a mutated stream still reads, its buffer can't exceed the original 2 channels × 4
            // samples = 8 samples. A mutated size field must not make the buffer grow.
            EXPECT_LE (content->buffer->buffer.getNumSamples() * content->buffer->getNumChannels(), 8);
        }

        // Whether a mutated stream is refused or read, no single allocation may reach 4,096 bytes.
        EXPECT_LT (guard.getLargest(), (size_t) 4096);
    }
}

// The framework's reader searches a node's properties for each one it sets and inserts each new
// name into a sorted process-wide list: both cost the square of their number. Each cap is
// accepted exactly at its value and refused one past it.
TEST (BinaryTreeValidator, RefusesTreesBeyondTheReadersWorkCaps)
{
    using V = ZvLib::BinaryTreeValidator;

    // Gives names such as p0, p1 and so on.
    const auto name = [] (const char* prefix, size_t i) { return juce::Identifier (prefix + juce::String ((int) i)); };

    const auto propertiesInOneNode = [&] (size_t n) {
        juce::ValueTree root ("Root");
        for (size_t i = 0; i < n; ++i)
            root.setProperty (name ("p", i), (int) i, nullptr);
        return root;
    };

    // Full nodes sharing their names, the last one holding the rest.
    const auto propertiesInAll = [&] (size_t n) {
        // Fills children up to maxPropertiesPerNode each and reuses the names p0, p1 and so on, so
        // the total reaches n while no node passes its own cap and few names are used.
        juce::ValueTree root ("Root");
        for (size_t done = 0; done < n;)
        {
            juce::ValueTree child ("Child");
            for (size_t i = 0; i < V::maxPropertiesPerNode && done < n; ++i, ++done)
                child.setProperty (name ("p", i), 1, nullptr);
            root.appendChild (child, nullptr);
        }
        return root;
    };

    // The root plus n − 1 children, n nodes in all.
    const auto nodes = [] (size_t n) {
        juce::ValueTree root ("Root");
        for (size_t i = 1; i < n; ++i)
            root.appendChild (juce::ValueTree ("c"), nullptr);
        return root;
    };

    // An array of arrays of ten elements: the nested elements count as well.
    const auto arrayElements = [] (size_t n) {
        juce::Array<juce::var> outer;
        size_t count = 0;
        while (count < n)
        {
            juce::Array<juce::var> inner;
            // Each inner array counts as one element plus up to ten ints. For n = 23 the counts go
            // 11, 22, then a third, empty inner array brings the total to 23.
            ++count;
            for (int i = 0; i < 10 && count < n; ++i, ++count)
                inner.add (i);
            outer.add (inner);
        }
        juce::ValueTree root ("Root");
        root.setProperty ("array", outer, nullptr);
        return root;
    };

    // Node types and property names alike; the root's type is one of them.
    const auto distinctNames = [&] (size_t n) {
        juce::ValueTree root ("Root");
        // count starts at 1 for the root's type. Each child adds its type and, if there is room,
        // one property name. For n = 4 this gives Root, t0, p0 and t1.
        for (size_t i = 0, count = 1; count < n; ++i)
        {
            juce::ValueTree child (name ("t", i));
            if (++count < n)
            {
                child.setProperty (name ("p", i), 1, nullptr);
                ++count;
            }
            root.appendChild (child, nullptr);
        }
        return root;
    };

    // Pairs each builder with the validator's cap for that kind of work.
    const struct { const char* name; std::function<juce::ValueTree (size_t)> make; size_t cap; } cases[] = {
        { "properties of one node", propertiesInOneNode, V::maxPropertiesPerNode },
        { "properties in all",      propertiesInAll,     V::maxProperties },
        { "nodes",                  nodes,               V::maxNodes },
        { "array elements",         arrayElements,       V::maxArrayElements },
        { "distinct names",         distinctNames,       V::maxDistinctNames },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The same builder is used at the cap and one past it, so the two byte streams differ only
        // in the one extra item being counted.
        const auto atCap = treeBytes (c.make (c.cap));
        const auto beyond = treeBytes (c.make (c.cap + 1));

        EXPECT_TRUE (V::isValid (atCap.getData(), atCap.getSize()));
        // At the cap the tree must pass and read back equivalent. One past it, the validator and
        // readTreeFromMemory must both refuse.
        EXPECT_TRUE (ZvLib::readTreeFromMemory (atCap.getData(), atCap.getSize()).isEquivalentTo (c.make (c.cap)));
        EXPECT_FALSE (V::isValid (beyond.getData(), beyond.getSize()));
        EXPECT_FALSE (ZvLib::readTreeFromMemory (beyond.getData(), beyond.getSize()).isValid());
    }
}
