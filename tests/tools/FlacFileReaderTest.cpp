#include "FlacTestStream.h"

#include "AudioInput.h"
#include "FlacFileReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
    using FlacTest::FlacTestStream;
    using Content = FlacTestStream::Content;
    using Damage = FlacTestStream::Damage;

    struct WrittenFrame
    {
        std::uint64_t at;
        Content content = Content::ramp;
        Damage damage = Damage::none;
        int garbageBefore = 0;
    };

    // What a reader should give: a stretch of silence, or of the ramp a frame numbered
    // `rampFrom` holds.
    struct Stretch
    {
        juce::int64 length;
        bool silence;
        std::uint64_t rampFrom = 0;
    };

    struct ReaderCase
    {
        const char* name;
        std::uint64_t total;   // STREAMINFO's, 0: unknown
        int blockSize;
        std::vector<WrittenFrame> frames;
        std::vector<Stretch> expected;
        juce::int64 damaged;
    };

    void PrintTo (const ReaderCase& c, std::ostream* os)   { *os << c.name; }

    constexpr std::uint64_t block = 4096;

    Stretch ramp (std::uint64_t from, juce::int64 length = (juce::int64) block) { return { length, false, from }; }
    Stretch silence (juce::int64 length = (juce::int64) block)                  { return { length, true }; }

    // A jump in the frames' numbers that the bytes between them cannot have held: libFLAC gives
    // the frame after it as silence, which stays where reading stands; the frame after that
    // follows on.
    ReaderCase jumpCase (const char* name, std::uint64_t total, std::uint64_t to)
    {
        return { name, total, (int) block,
                 { { 0 }, { block }, { to }, { to + block } },
                 { ramp (0, 2 * (juce::int64) block), silence(), ramp (to + block) },
                 (juce::int64) block };
    }

    const std::vector<ReaderCase> readerCases {
        jumpCase ("JumpTo2Pow32UnknownTotal", 0, (std::uint64_t) 1 << 32),
        jumpCase ("JumpTo2Pow32WithinItsTotal", (std::uint64_t) 1 << 33, (std::uint64_t) 1 << 32),
        jumpCase ("JumpTo2Pow32PastItsTotal", 4 * block, (std::uint64_t) 1 << 32),
        jumpCase ("JumpTo2Pow31Plus8192UnknownTotal", 0, ((std::uint64_t) 1 << 31) + 8192),
        jumpCase ("JumpTo300MillionWithinItsTotal", 400000000, 300000000),
        jumpCase ("JumpTo10MillionUnknownTotal", 0, 10000000),
        jumpCase ("JumpTo1MillionUnknownTotal", 0, 1000000),
        // Frames coded as silence in a file of 89 bytes: the frame out of its place still counts.
        { "SilentJumpTo2Pow32UnknownTotal", 0, (int) block,
          { { 0, Content::silence }, { block, Content::silence }, { (std::uint64_t) 1 << 32, Content::silence } },
          { silence (3 * (juce::int64) block) },
          (juce::int64) block },

        // A frame lost where its bytes are: silence in its place, the frame libFLAC found after
        // it given as silence too, and what follows at its time.
        { "LostFrameWithDamagedHeader", 4 * block, (int) block,
          { { 0 }, { block, Content::ramp, Damage::header }, { 2 * block }, { 3 * block } },
          { ramp (0), silence (2 * (juce::int64) block), ramp (3 * block) },
          2 * (juce::int64) block },
        { "LostFrameAsGarbageUnknownTotal", 0, (int) block,
          { { 0 }, { 2 * block, Content::ramp, Damage::none, 8000 }, { 3 * block } },
          { ramp (0), silence (2 * (juce::int64) block), ramp (3 * block) },
          2 * (juce::int64) block },
        // Bytes enough for the jump, but not the total the stream gives.
        { "JumpPastItsTotalOverGarbage", 2 * block, (int) block,
          { { 0 }, { 2 * block, Content::ramp, Damage::none, 8000 } },
          { ramp (0), silence() },
          (juce::int64) block },
        // More frames lost than libFLAC fills in: the whole stretch the bytes could hold.
        { "SixtyShortFramesLost", 0, 256,
          { { 0 }, { 61 * 256, Content::ramp, Damage::none, 31000 }, { 62 * 256 } },
          { ramp (0, 256), silence (61 * 256), ramp (62 * 256, 256) },
          61 * 256 },

        // One frame that fails its check, then frames coded as silence: only the lost one counts.
        { "DamagedFrameThenTrueSilence", 5 * block, (int) block,
          { { 0 }, { block, Content::ramp, Damage::body }, { 2 * block, Content::silence }, { 3 * block, Content::silence }, { 4 * block } },
          { ramp (0), silence (3 * (juce::int64) block), ramp (4 * block) },
          (juce::int64) block },

        { "UnknownTotal", 0, (int) block,
          { { 0 }, { block }, { 2 * block } },
          { ramp (0, 3 * (juce::int64) block) },
          0 },
    };

    juce::File writeCase (const ReaderCase& c, const juce::File& folder)
    {
        FlacTestStream::Info info;
        info.totalSamples = c.total;
        info.minBlockSize = info.maxBlockSize = c.blockSize;
        FlacTestStream stream (info);
        for (const auto& f : c.frames)
            stream.garbage (f.garbageBefore).frame (f.at, c.blockSize, f.content, f.damage);

        const auto file = folder.getChildFile (juce::String (c.name) + ".flac");
        EXPECT_TRUE (stream.writeTo (file));

        // Kept for running through the tools by hand.
        const auto keep = juce::SystemStats::getEnvironmentVariable ("VEQ2_KEEP_FLAC_CASES", {});
        if (keep.isNotEmpty())
            file.copyFileTo (juce::File (keep).getChildFile (file.getFileName()));
        return file;
    }

    class FlacFileReaderTest : public ::testing::TestWithParam<ReaderCase> {};

    TEST_P (FlacFileReaderTest, GivesEachFrameInItsPlaceOrWhereReadingStands)
    {
        const auto& c = GetParam();
        const auto file = writeCase (c, ZvTest::makeTemporaryFolder ("flac"));

        juce::int64 length = 0;
        for (const auto& s : c.expected)
            length += s.length;

        Veq2Tools::FlacFileReader counting (file);
        ASSERT_TRUE (counting.isOpen());
        EXPECT_EQ (counting.decodeToEnd(), length);
        EXPECT_EQ (counting.getDamagedFrames(), c.damaged);
        EXPECT_LE (counting.getLargestBuffer(), c.blockSize);

        // Read from the start in pieces that do not match the frames, and a little past the end.
        Veq2Tools::FlacFileReader reader (file);
        ASSERT_TRUE (reader.isOpen());
        juce::AudioBuffer<float> got (1, (int) length + 100);
        got.clear();
        for (int from = 0; from < got.getNumSamples(); from += 1000)
            ASSERT_TRUE (reader.read (&got, from, juce::jmin (1000, got.getNumSamples() - from), from, true, true));

        int at = 0;
        for (const auto& s : c.expected)
            for (int i = 0; i < (int) s.length; ++i, ++at)
            {
                const auto wanted = s.silence ? 0.0f : (float) FlacTest::rampSample (s.rampFrom + (std::uint64_t) i) / 32768.0f;
                ASSERT_EQ (got.getSample (0, at), wanted) << "at frame " << at;
            }
        for (; at < got.getNumSamples(); ++at)
            ASSERT_EQ (got.getSample (0, at), 0.0f) << "past the end, at frame " << at;
    }

    INSTANTIATE_TEST_SUITE_P (Streams, FlacFileReaderTest, ::testing::ValuesIn (readerCases),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    // What the tools say of a file and how many frames they render.
    struct InputCase
    {
        const char* name;
        juce::int64 frames;
        const char* note;   // after the file's name; empty for none
    };

    TEST (FlacAudioInput, RendersEveryFrameHeldAndSaysWhatWasLost)
    {
        const std::vector<InputCase> cases {
            { "UnknownTotal", 3 * (juce::int64) block, "" },
            { "LostFrameAsGarbageUnknownTotal", 4 * (juce::int64) block,
              " has damaged frames: 8192 of its 16384 frames could not be decoded and play as silence" },
            { "JumpTo10MillionUnknownTotal", 4 * (juce::int64) block,
              " has damaged frames: 4096 of its 16384 frames could not be decoded and play as silence" },
            { "DamagedFrameThenTrueSilence", 5 * (juce::int64) block,
              " has damaged frames: 4096 of its 20480 frames could not be decoded and play as silence" },
            { "JumpTo300MillionWithinItsTotal", 4 * (juce::int64) block,
              " is cut off: it holds 16384 of the 400000000 frames its header gives; rendering those" },
        };

        const auto folder = ZvTest::makeTemporaryFolder ("flacinput");
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto found = std::find_if (readerCases.begin(), readerCases.end(),
                                             [&] (const auto& r) { return juce::String (r.name) == c.name; });
            ASSERT_NE (found, readerCases.end());
            const auto file = writeCase (*found, folder);

            Veq2Tools::AudioInput input (file);
            ASSERT_NE (input.getReader(), nullptr) << input.getError();
            EXPECT_EQ (input.getReader()->lengthInSamples, c.frames);
            EXPECT_EQ (input.getNote(), juce::String (c.note).isEmpty() ? juce::String() : file.getFullPathName() + c.note);

            // The tools read what the reader alone gives, cut at the frames held.
            juce::AudioBuffer<float> rendered (1, (int) c.frames), alone (1, (int) c.frames);
            ASSERT_TRUE (input.getReader()->read (&rendered, 0, (int) c.frames, 0, true, true));
            Veq2Tools::FlacFileReader reader (file);
            ASSERT_TRUE (reader.read (&alone, 0, (int) c.frames, 0, true, true));
            for (int i = 0; i < (int) c.frames; ++i)
                ASSERT_EQ (rendered.getSample (0, i), alone.getSample (0, i)) << "at frame " << i;
        }
    }
}

// A file an encoder wrote (predicted and constant channels, every block full) whose total is then
// set to 0, as a writer to a pipe leaves it: every frame is read, none called damaged or cut off.
TEST (FlacAudioInput, EncodedFileOfUnknownLengthIsReadWhole)
{
    constexpr int length = 100000;
    juce::AudioBuffer<float> signal (2, length);
    for (int i = 0; i < length; ++i)
    {
        const bool quiet = (i / 10000) % 3 == 1;
        signal.setSample (0, i, quiet ? 0.0f : 0.5f * std::sin ((float) i * 0.01f));
        signal.setSample (1, i, quiet ? 0.0f : 0.25f * std::sin ((float) i * 0.003f) + 0.1f * std::sin ((float) i * 0.7f));
    }

    const auto folder = ZvTest::makeTemporaryFolder ("flacencoded");
    const auto file = folder.getChildFile ("encoded.flac");
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (file.createOutputStream().release(), 44100.0, 2, 24, {}, 5));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (signal, 0, length));
    }
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), (size_t) 26);
    auto* streamInfo = static_cast<std::uint8_t*> (bytes.getData()) + 8;
    std::uint64_t total = streamInfo[13] & 0x0fu;
    for (int i = 14; i < 18; ++i)
        total = total << 8 | streamInfo[i];
    ASSERT_EQ (total, (std::uint64_t) length);
    streamInfo[13] &= 0xf0;
    for (int i = 14; i < 18; ++i)
        streamInfo[i] = 0;
    const auto unknown = folder.getChildFile ("unknown.flac");
    ASSERT_TRUE (unknown.replaceWithData (bytes.getData(), bytes.getSize()));

    Veq2Tools::AudioInput input (unknown);
    ASSERT_NE (input.getReader(), nullptr) << input.getError();
    EXPECT_EQ (input.getReader()->lengthInSamples, length);
    EXPECT_EQ (input.getNote(), juce::String());
    EXPECT_EQ (input.framesDamaged, 0);

    juce::AudioBuffer<float> got (2, length);
    ASSERT_TRUE (input.getReader()->read (&got, 0, length, 0, true, true));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR (got.getSample (c, i), signal.getSample (c, i), 1.0e-6f) << "channel " << c << ", frame " << i;
}
