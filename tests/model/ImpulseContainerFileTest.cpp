#include "model/ImpulseContainerFile.h"
#include "model/ImpulseLimits.h"
#include "model/ImpulseTestWriters.h"

#include "support/AllocationGuard.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

using namespace ImpulseTest;
using ZvLib::ImpulseContainerFile;

namespace
{
    struct ReadResult
    {
        bool ok = false;
        int status = 0;
        juce::String log, errorText, pictureText;
        std::unique_ptr<ZvLib::AudioSampleBufferZv> buffer;
    };

    ReadResult readFile (const juce::File& file)
    {
        ImpulseContainerFile reader;
        ReadResult r;
        r.ok = reader.load (file.getFullPathName());
        r.status = reader.getStatus();
        r.log = reader.getLog();
        r.errorText = reader.getErrorText();
        r.pictureText = reader.getPictureText();
        r.buffer = reader.takeBuffer();
        return r;
    }

    ReadResult readBytes (const juce::MemoryBlock& bytes, const juce::String& name = "impulse.nuv")
    {
        static const auto folder = ZvTest::makeTemporaryFolder ("nuv");
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return readFile (file);
    }

    int numChannelsOf (const ReadResult& r)  { return r.buffer != nullptr ? r.buffer->getNumChannels() : -1; }
    int numSamplesOf (const ReadResult& r)   { return r.buffer != nullptr ? r.buffer->buffer.getNumSamples() : -1; }
}

TEST (ImpulseContainerFile, ReadsBlockLayout)
{
    const auto r = readBytes (twoChannelContainer());
    EXPECT_TRUE (r.ok);
    EXPECT_EQ (r.status, 1);
    ASSERT_EQ (numChannelsOf (r), 2);
    EXPECT_EQ (numSamplesOf (r), 100);
    EXPECT_FLOAT_EQ (r.buffer->buffer.getSample (0, 5), 0.105f);
    EXPECT_NEAR (r.buffer->buffer.getSample (1, 99), -0.001f, 1.0e-6f);
    EXPECT_DOUBLE_EQ (r.buffer->getSampleRate(), 48000.0);
    EXPECT_TRUE (r.log.startsWith ("Read HeaderVersion > 2.0\nPosition "));
    EXPECT_TRUE (r.log.endsWith ("NumChannels 2\nNumSamples 100\n"));
}

TEST (ImpulseContainerFile, LoadSetsFilenameAndStatus)
{
    const auto folder = ZvTest::makeTemporaryFolder ("nuvload");
    const auto file = folder.getChildFile ("upper.NUV");
    const auto bytes = twoChannelContainer();
    file.replaceWithData (bytes.getData(), bytes.getSize());

    ImpulseContainerFile reader;
    EXPECT_EQ (reader.getStatus(), 0);
    EXPECT_EQ (reader.getHeaderCopy()->getStringAttribute ("version"), "2.1");
    EXPECT_TRUE (reader.load (file.getFullPathName()));
    EXPECT_EQ (reader.getHeaderCopy()->getStringAttribute ("filename"), file.getFullPathName());
    EXPECT_EQ (reader.getStatus(), 1);

    const auto missing = folder.getChildFile ("missing.nuv").getFullPathName();
    EXPECT_FALSE (reader.load (missing));
    EXPECT_EQ (reader.getErrorText(), "File not found: " + missing);
    EXPECT_EQ (reader.getStatus(), 3);
}

TEST (ImpulseContainerFile, ConsistencyCheckAgainstHeader)
{
    struct Case { const char* name; NuvHeader header; bool expected; const char* logLine; };
    NuvHeader threeChannels;  threeChannels.number = 3;
    NuvHeader noPool;         noPool.withPool = false;
    NuvHeader wrongLength;    wrongLength.numSamples = { 100, 90 };

    const Case cases[] = {
        { "matching",       {},            true,  "" },
        { "three channels", threeChannels, false, "channels in xml (3 != channels in blocks (2)\n" },
        { "no pool",        noPool,        false, "keinen IRSamplePool\n" },
        { "wrong length",   wrongLength,   false, "samples in xml (90) != samples in blocks (100)\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto r = readBytes (twoChannelContainer (c.header));
        EXPECT_EQ (r.ok, c.expected);
        EXPECT_EQ (numChannelsOf (r), 2);     // the samples are delivered either way
        EXPECT_EQ (numSamplesOf (r), 100);
        EXPECT_TRUE (r.log.contains (c.logLine));
    }
}

TEST (ImpulseContainerFile, CompatibilityLayoutWithoutVersion)
{
    NuvHeader h;
    h.version = {};
    NuvWriter w;
    w.header (h.toXml());
    w.string ("SOMETHING").string ("ignored");
    w.compatibilityAudio ("0", "100", ramp (100, 0.2f));
    w.compatibilityAudio ("1", "100", ramp (100, 0.3f));

    const auto r = readBytes (w.data());
    EXPECT_TRUE (r.ok);
    EXPECT_TRUE (r.log.contains ("Kompatiblitaesmodus 2.0\n"));
    ASSERT_EQ (numChannelsOf (r), 2);
    EXPECT_FLOAT_EQ (r.buffer->buffer.getSample (1, 0), 0.3f);
}

TEST (ImpulseContainerFile, HighChannelGrowsBufferWithSilence)
{
    NuvHeader h;
    h.number = 4;
    h.numSamples = {};
    NuvWriter w;
    w.header (h.toXml());
    w.block (NuvWriter::audioPayload (3, ramp (10, 1.0f)));

    const auto r = readBytes (w.data());
    EXPECT_TRUE (r.ok);
    ASSERT_EQ (numChannelsOf (r), 4);
    ASSERT_EQ (numSamplesOf (r), 10);

    for (int c = 0; c < 3; ++c)
        EXPECT_EQ (r.buffer->buffer.getMagnitude (c, 0, 10), 0.0f);

    EXPECT_FLOAT_EQ (r.buffer->buffer.getSample (3, 0), 1.0f);
}

TEST (ImpulseContainerFile, CompressedHeader)
{
    NuvHeader inner;
    NuvWriter good;
    good.header (compressedHeaderXml (compressedHeaderValue (inner.toXml())));
    good.block (NuvWriter::audioPayload (0, ramp (100, 0.1f)));
    good.block (NuvWriter::audioPayload (1, ramp (100, 0.1f)));
    const auto r = readBytes (good.data());
    EXPECT_TRUE (r.ok);
    EXPECT_EQ (numChannelsOf (r), 2);

    // A value without the marker decodes to nothing: no header, no buffer.
    auto value = compressedHeaderValue (inner.toXml()).substring (9);
    NuvWriter bad;
    bad.header (compressedHeaderXml (value));
    const auto r2 = readBytes (bad.data());
    EXPECT_FALSE (r2.ok);
    EXPECT_EQ (r2.status, 3);
    EXPECT_EQ (r2.log, "Read HeaderParseError\n");
    EXPECT_EQ (r2.buffer, nullptr);
}

TEST (ImpulseContainerFile, NonDigitLengthEndsBlockLoop)
{
    NuvWriter w;
    w.header (NuvHeader().toXml());
    w.block (NuvWriter::audioPayload (0, ramp (100, 0.1f)));
    w.block (NuvWriter::audioPayload (1, ramp (100, 0.1f)), "12a");

    const auto r = readBytes (w.data());
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (numChannelsOf (r), 1);
    EXPECT_EQ (numSamplesOf (r), 100);
    EXPECT_TRUE (r.log.contains ("read BLOCK-tag\nCan't open Memoryblock\n"));
}

TEST (ImpulseContainerFile, ScrambledSamplesFollowCryptedAttribute)
{
    const struct { const char* value; bool scrambled; } cases[] = {
        { "true", true }, { "TRUE", true }, { "True", true }, { "yes", false }, { "false", false }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        NuvHeader h;
        h.crypted = c.value;
        NuvWriter w;
        w.header (h.toXml());
        w.block (NuvWriter::audioPayload (0, ramp (100, 0.25f), c.scrambled));
        w.block (NuvWriter::audioPayload (1, ramp (100, 0.5f), c.scrambled));
        const auto r = readBytes (w.data());
        ASSERT_EQ (numChannelsOf (r), 2);
        EXPECT_FLOAT_EQ (r.buffer->buffer.getSample (0, 0), 0.25f);
        EXPECT_FLOAT_EQ (r.buffer->buffer.getSample (1, 10), 0.51f);
    }
}

TEST (ImpulseContainerFile, PictureAndUnknownBlocks)
{
    NuvWriter w;
    w.header (NuvHeader().toXml());
    w.block (NuvWriter::picturePayload ("a picture"));
    w.block (NuvWriter::audioPayload (0, ramp (100, 0.1f)));
    juce::MemoryOutputStream other;
    other.writeString ("COMMENT");
    other.writeString ("x");
    w.block (other.getMemoryBlock());
    w.block (NuvWriter::audioPayload (1, ramp (100, 0.1f)));

    const auto r = readBytes (w.data());
    EXPECT_TRUE (r.ok);
    EXPECT_EQ (r.pictureText, "a picture");
    EXPECT_TRUE (r.log.contains ("Read Picture\n"));
    EXPECT_TRUE (r.log.contains ("unknown Block COMMENT\n"));
}

TEST (ImpulseContainerFile, WrapsPlainAudioFile)
{
    const auto folder = ZvTest::makeTemporaryFolder ("nuvwav");
    juce::WavAudioFormat wav;
    const auto file = writeAudioFile (folder.getChildFile ("two.wav"), wav, 2, 300, 44100.0);

    ImpulseContainerFile reader;
    EXPECT_TRUE (reader.load (file.getFullPathName()));
    EXPECT_EQ (reader.getStatus(), 2);
    const auto header = reader.getHeaderCopy();
    EXPECT_EQ (header->getStringAttribute ("version"), "2.1");
    EXPECT_EQ (header->getIntAttribute ("ChannelConf"), 2);
    EXPECT_DOUBLE_EQ (header->getDoubleAttribute ("samplerate"), 44100.0);
    auto* pool = header->getChildByName ("IRSamplePool");
    ASSERT_NE (pool, nullptr);
    EXPECT_EQ (pool->getIntAttribute ("number"), 2);
    EXPECT_EQ (pool->getNumChildElements(), 2);
    EXPECT_EQ (pool->getChildElement (1)->getIntAttribute ("channel"), 1);
    EXPECT_EQ (pool->getChildElement (1)->getIntAttribute ("NumSamples"), 300);
    EXPECT_EQ (pool->getChildElement (1)->getStringAttribute ("OriginalFile"), file.getFullPathName());

    const auto buffer = reader.takeBuffer();
    ASSERT_NE (buffer, nullptr);
    EXPECT_EQ (buffer->buffer.getNumSamples(), 300);
    EXPECT_NEAR (buffer->buffer.getSample (1, 10), 0.5f, 1.0e-4f);
    EXPECT_EQ (reader.takeBuffer(), nullptr);
}

TEST (ImpulseContainerFile, FifoIsRefusedWithoutBlocking)
{
    const auto folder = ZvTest::makeTemporaryFolder ("nuvfifo");
    const auto fifo = folder.getChildFile ("pipe.nuv");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto start = juce::Time::getMillisecondCounter();
    const auto r = readFile (fifo);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.buffer, nullptr);
    EXPECT_TRUE (r.log.contains ("Input Stream konnte nicht erstellt werden\n"));
}

//==============================================================================
// Corrupted files: each is read without a crash, within the limits, with a bounded largest
// allocation.

namespace
{
    juce::MemoryBlock withHeaderAndBody (const juce::String& headerXml, const std::function<void (NuvWriter&)>& body)
    {
        NuvWriter w;
        w.header (headerXml);
        body (w);
        return w.data();
    }

    juce::String deepXml (int depth)
    {
        std::string s;

        for (int i = 0; i < depth; ++i)
            s += "<a>";

        return juce::String (s);
    }

    juce::MemoryBlock zlibBombHeader()
    {
        juce::MemoryOutputStream compressed;

        {
            juce::GZIPCompressorOutputStream zipper (compressed, 9);
            juce::HeapBlock<char> spaces (1 << 20);
            std::memset (spaces.get(), ' ', 1 << 20);
            zipper.write ("<a b='", 6);

            for (int i = 0; i < 20; ++i)
                zipper.write (spaces.get(), 1 << 20);
        }

        const auto value = juce::String (ImpulseContainerFile::compressedHeaderMarker) + compressed.getMemoryBlock().toBase64Encoding();
        NuvWriter w;
        w.header (compressedHeaderXml (value));
        return w.data();
    }
}

TEST (ImpulseContainerFile, CorruptedFilesAreReadSafely)
{
    const auto header = NuvHeader().toXml();
    const auto ramp100 = ramp (100, 0.1f);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        int maxChannels;      // -1: no buffer
        int maxSamples;
    };

    const Case cases[] = {
        { "channel 4000000000", withHeaderAndBody (header, [&] (NuvWriter& w) { w.block (NuvWriter::audioPayload ("4000000000", "100", ramp100)); }), 1, 0 },
        { "channel 64",         withHeaderAndBody (header, [&] (NuvWriter& w) { w.block (NuvWriter::audioPayload ("64", "100", ramp100)); }), 1, 0 },
        { "channel 63",         withHeaderAndBody (header, [&] (NuvWriter& w) { w.block (NuvWriter::audioPayload ("63", "100", ramp100)); }), 64, 100 },
        { "huge count",         withHeaderAndBody (header, [&] (NuvWriter& w) { w.block (NuvWriter::audioPayload ("0", "999999999", ramp100)); }), 1, 0 },
        { "count beyond block", withHeaderAndBody (header, [&] (NuvWriter& w) { w.block (NuvWriter::audioPayload ("0", "101", ramp100)); }), 1, 0 },
        { "negative count",     withHeaderAndBody (header, [&] (NuvWriter& w) { w.block (NuvWriter::audioPayload ("0", "-5", ramp100)); }), 1, 0 },
        { "long digits",        withHeaderAndBody (header, [&] (NuvWriter& w) { w.block (NuvWriter::audioPayload ("0", "0000000000100", ramp100)); }), 1, 0 },
        { "length far beyond",  withHeaderAndBody (header, [&] (NuvWriter& w) { w.block (NuvWriter::audioPayload (0, ramp100), "999999999999"); }), 1, 100 },
        { "cut payload",        withHeaderAndBody (header, [&] (NuvWriter& w) { auto p = NuvWriter::audioPayload (0, ramp100); p.setSize (200); w.block (p, "420"); }), 1, 0 },
        { "header without NUL", [] { juce::MemoryBlock b; b.append ("<NuvImpulseFile version=\"2.1\"/>", 31); return b; }(), 1, 0 },
        { "malformed UTF-8",    [] { juce::MemoryBlock b; b.append ("<a v=\"\xf0\x9f\"/>\0", 13); return b; }(), -1, 0 },
        { "not XML",            withHeaderAndBody ("BLOCK", [&] (NuvWriter& w) { w.block (NuvWriter::audioPayload (0, ramp100)); }), -1, 0 },
        { "deep XML",           withHeaderAndBody (deepXml (100000), [] (NuvWriter&) {}), -1, 0 },
        { "DTD entities",       withHeaderAndBody ("<!DOCTYPE a [<!ENTITY x \"xxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;\">]><a v=\"&y;\"/>", [] (NuvWriter&) {}), -1, 0 },
        { "huge base64 count",  withHeaderAndBody (compressedHeaderXml ("abe6f4214999999999.ABCD"), [] (NuvWriter&) {}), -1, 0 },
        { "base64 count sign",  withHeaderAndBody (compressedHeaderXml ("abe6f4214-5.ABCD"), [] (NuvWriter&) {}), -1, 0 },
        { "garbage zlib",       withHeaderAndBody (compressedHeaderXml ("abe6f42146.ABCDEFGH"), [] (NuvWriter&) {}), -1, 0 },
        { "zlib bomb",          zlibBombHeader(), -1, 0 },
        { "unknown tag",        withHeaderAndBody (header, [&] (NuvWriter& w) { w.string ("BLOCKX"); }), 1, 0 },
        { "compat negative",    withHeaderAndBody ("<a samplerate=\"1\"/>", [&] (NuvWriter& w) { w.compatibilityAudio ("0", "-5", ramp100); }), 1, 0 },
        { "compat too many",    withHeaderAndBody ("<a samplerate=\"1\"/>", [&] (NuvWriter& w) { w.compatibilityAudio ("0", "101", ramp100); }), 1, 0 },
        { "compat channel 99",  withHeaderAndBody ("<a samplerate=\"1\"/>", [&] (NuvWriter& w) { w.compatibilityAudio ("99", "100", ramp100); }), 1, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ZvTest::AllocationGuard guard;
        const auto r = readBytes (c.bytes);

        if (c.maxChannels < 0)
        {
            EXPECT_EQ (r.buffer, nullptr);
            EXPECT_TRUE (r.log.contains ("ParseError\n"));
        }
        else
        {
            ASSERT_NE (r.buffer, nullptr);
            EXPECT_LE (numChannelsOf (r), c.maxChannels);
            EXPECT_LE (numSamplesOf (r), c.maxSamples);
        }

        EXPECT_LT (guard.getLargest(), (size_t) 1 << 22);
    }
}

TEST (ImpulseContainerFile, TruncationAtEveryByte)
{
    NuvHeader h;
    h.numSamples = { 8, 8 };
    NuvWriter blocks;
    blocks.header (h.toXml());
    blocks.block (NuvWriter::audioPayload (0, ramp (8, 0.1f)));
    blocks.block (NuvWriter::audioPayload (1, ramp (8, 0.2f)));

    h.version = "1.0";
    NuvWriter compat;
    compat.header (h.toXml());
    compat.compatibilityAudio ("0", "8", ramp (8, 0.1f));
    compat.compatibilityAudio ("1", "8", ramp (8, 0.2f));

    for (const auto& full : { blocks.data(), compat.data() })
    {
        for (size_t length = 0; length < full.getSize(); ++length)
        {
            juce::MemoryBlock cut (full.getData(), length);
            const auto r = readBytes (cut);
            EXPECT_FALSE (r.ok) << length;
            EXPECT_LE (numChannelsOf (r), 2);
            EXPECT_LE (numSamplesOf (r), 8);
        }

        EXPECT_TRUE (readBytes (full).ok);
    }
}

TEST (ImpulseContainerFile, SeededMutationsAreReadSafely)
{
    NuvHeader h;
    h.numSamples = { 16, 16 };
    NuvWriter w;
    w.header (h.toXml());
    w.block (NuvWriter::audioPayload (0, ramp (16, 0.1f)));
    w.block (NuvWriter::picturePayload ("pic"));
    w.block (NuvWriter::audioPayload (1, ramp (16, 0.2f)));
    const auto original = w.data();

    std::mt19937 random (20171130);

    for (int iteration = 0; iteration < 1500; ++iteration)
    {
        auto bytes = original;
        const auto numMutations = 1 + (int) (random() % 4);

        for (int m = 0; m < numMutations; ++m)
        {
            auto* data = static_cast<unsigned char*> (bytes.getData());
            const auto at = random() % bytes.getSize();

            switch (random() % 4)
            {
                case 0:  data[at] ^= (unsigned char) (1u << (random() % 8)); break;
                case 1:  data[at] = (unsigned char) ('0' + random() % 10); break;
                case 2:  data[at] = 0; break;
                default: bytes.setSize (at + 1); break;
            }
        }

        const auto r = readBytes (bytes);
        EXPECT_LE (numChannelsOf (r), ZvLib::ImpulseLimits::maxChannels);
        EXPECT_LE ((size_t) juce::jmax (0, numSamplesOf (r)), original.getSize() / 4);
    }
}

TEST (ImpulseContainerFile, HostileHeaderTextIsRefused)
{
    // Sequences the framework's own UTF-8 check lets through, or that decode to no character;
    // strings built from them later measure fewer bytes than they copy.
    const std::pair<const char*, std::string> malformed[] = {
        { "overlong 2 bytes",    "\xc1\xbf" },
        { "overlong 3 bytes",    "\xe0\x9f\xbf" },
        { "overlong 4 bytes",    "\xf0\x8f\xbf\xbf" },
        { "overlong NUL",        std::string ("\xc0\x80", 2) },
        { "surrogate",           "\xed\xa0\x80" },
        { "above U+10FFFF",      "\xf4\x90\x80\x80" },
        { "five-byte form",      "\xf8\x88\x80\x80\x80" },
    };

    const auto repeated = [] (const std::string& s) { std::string r; for (int i = 0; i < 40; ++i) r += s; return r; };

    struct Case { std::string name; juce::MemoryBlock header; };
    std::vector<Case> cases;

    for (const auto& [name, bytes] : malformed)
    {
        // In the compressed header's attribute itself: the marker is cut off the front of it.
        const auto outer = "<NuvImpulseFile cfh_data=\"abe6f4214" + repeated (bytes) + "1.ABCD\"/>";
        cases.push_back ({ std::string (name) + " in the compressed header value", juce::MemoryBlock (outer.data(), outer.size() + 1) });

        // In the text the compressed header inflates to.
        const auto inner = "<NuvImpulseFile version=\"2.1\" Description=\"" + repeated (bytes) + "\"/>";
        const auto value = compressedHeaderValue (inner.data(), inner.size() + 1);
        const auto xml = compressedHeaderXml (value);
        cases.push_back ({ std::string (name) + " inside the compressed header", juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8() + 1) });
    }

    // The framework's reader never returns from a processing instruction inside an element.
    const juce::String instruction ("<a><?x?>b</a>");
    ASSERT_EQ (instruction.getNumBytesAsUTF8(), 13u);
    cases.push_back ({ "processing instruction", juce::MemoryBlock (instruction.toRawUTF8(), 14) });
    const auto wrapped = compressedHeaderXml (compressedHeaderValue (instruction));
    cases.push_back ({ "processing instruction, compressed", juce::MemoryBlock (wrapped.toRawUTF8(), wrapped.getNumBytesAsUTF8() + 1) });
    const juce::String surrogateReference ("<NuvImpulseFile version=\"2.1\" Description=\"&#xD800;\"/>");
    cases.push_back ({ "reference to a surrogate", juce::MemoryBlock (surrogateReference.toRawUTF8(), surrogateReference.getNumBytesAsUTF8() + 1) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        NuvWriter w;
        w.raw (c.header.getData(), c.header.getSize());
        w.block (NuvWriter::audioPayload (0, ramp (4, 0.5f)));

        const auto r = readBytes (w.data());
        EXPECT_FALSE (r.ok);
        EXPECT_EQ (r.status, 3);
        EXPECT_EQ (r.log, "Read HeaderParseError\n");
        EXPECT_EQ (r.buffer, nullptr);
    }
}
