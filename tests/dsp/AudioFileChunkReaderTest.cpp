/*
 * Checks ZvLib::AudioFileChunkReader and the loading of ZvLib::AudioSampleBufferZv in two ways.
 * Real files of six formats are written through JUCE writers, then read back both chunk by chunk
 * and whole, and compared with the samples that were written. FakeReader stands in for a decoder:
 * it makes up samples from their position, logs each read in a ReadLog the test keeps, and can
 * fail from a given sample. The fake is used to check failure handling, copying to extra channels,
 * bounds, pre-roll and length limits.
 */
#include "dsp/AudioFileChunkReader.h"
#include "dsp/AudioSampleBufferZv.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
    enum class Kind { wav16, wav24, wavFloat, aiff16, flac24, ogg };

    // One row of formatCases: which writer to use, the file extension, the format name the loader
    // must report, and the bits per sample passed to the writer.
    struct FormatCase
    {
        Kind kind;
        const char* extension;
        const char* formatName;
        int bits;
    };

    // The three WAV kinds share one format class. Only FormatCase::bits tells 16-bit, 24-bit and
    // 32-bit float apart.
    std::unique_ptr<juce::AudioFormat> makeFormat (Kind kind)
    {
        switch (kind)
        {
            case Kind::wav16: case Kind::wav24: case Kind::wavFloat: return std::make_unique<juce::WavAudioFormat>();
            case Kind::aiff16: return std::make_unique<juce::AiffAudioFormat>();
            case Kind::flac24: return std::make_unique<juce::FlacAudioFormat>();
            case Kind::ogg: return std::make_unique<juce::OggVorbisAudioFormat>();
        }
        // Reached only for a value outside the listed kinds, and gives a null format.
        return {};
    }

    // Integer test signal, left-justified in 32 bits with only `bits` significant bits.
    int integerSample (int channel, int i, int bits)
    {
        // Example: bits 16, channel 0, i 1 gives range 32768 and v 7919 - 32768 = -24849, which is
        // then shifted left by 16. The cast to uint32 keeps the left shift of a negative value
        // well defined.
        const auto range = 1 << (bits - 1);
        const auto v = (int) (((juce::int64) i * 7919 + channel * 104729) % (2 * range)) - range;
        return (int) ((juce::uint32) v << (32 - bits));
    }

    float smoothSample (int channel, int i)
    {
        // Float-valued signal with amplitude 0.5, rising in frequency with the channel number. It
        // is used where the file stores floats or is lossy, so no integer grid has to be hit.
        return 0.5f * std::sin ((float) i * 0.01f * (float) (channel + 1));
    }

    // Writes a 2-channel file at 44.1 kHz; returns the samples the reader should deliver.
    juce::AudioBuffer<float> writeFile (const juce::File& file, const FormatCase& fc, int numSamples)
    {
        constexpr int numChannels = 2;
        auto format = makeFormat (fc.kind);
        // The same name ("audio16.wav" and so on) is reused for both lengths. Deleting it first
        // keeps the new stream from adding to the previous case's file.
        file.deleteFile();
        auto stream = file.createOutputStream();
        EXPECT_NE (stream, nullptr);

        // A quality option index for the writer. Only the Ogg case passes a nonzero one.
        const int quality = fc.kind == Kind::ogg ? 8 : 0;
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), 44100.0, numChannels,
                                                                                   fc.bits, {}, quality));
        EXPECT_NE (writer, nullptr);
        // On success the writer owns the stream and deletes it. Releasing it keeps the unique_ptr
        // from deleting it a second time.
        stream.release();

        juce::AudioBuffer<float> expected (numChannels, numSamples);

        if (fc.kind == Kind::wavFloat || fc.kind == Kind::ogg)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    expected.setSample (ch, i, smoothSample (ch, i));

            // With no samples nothing is written, so the file holds only a header.
            // EmptyFileLoadsWithoutSamples relies on this.
            if (numSamples > 0)
            {
                EXPECT_TRUE (writer->writeFromAudioSampleBuffer (expected, 0, numSamples));
            }
        }
        else
        {
            std::vector<std::vector<int>> data (numChannels, std::vector<int> ((size_t) numSamples));
            std::vector<const int*> pointers;

            for (int ch = 0; ch < numChannels; ++ch)
            {
                for (int i = 0; i < numSamples; ++i)
                {
                    data[(size_t) ch][(size_t) i] = integerSample (ch, i, fc.bits);
                    // The samples are left-justified, so dividing by 2^31 maps full scale to ±1.
                    // Example: -24849 << 16 becomes -24849 / 32768 ≈ -0.758.
                    expected.setSample (ch, i, (float) data[(size_t) ch][(size_t) i] / 2147483648.0f);
                }
                pointers.push_back (data[(size_t) ch].data());
            }

            // JUCE's integer write() takes a null-terminated array of channel pointers.
            pointers.push_back (nullptr);

            if (numSamples > 0)
            {
                EXPECT_TRUE (writer->write (pointers.data(), numSamples));
            }
        }

        // The writer is destroyed on return, which completes the file before any test reads it.
        return expected;
    }

    const FormatCase formatCases[] = {
        { Kind::wav16,    "wav",  "WAV file",        16 },
        { Kind::wav24,    "wav",  "WAV file",        24 },
        { Kind::wavFloat, "wav",  "WAV file",        32 },
        { Kind::aiff16,   "aiff", "AIFF file",       16 },
        { Kind::flac24,   "flac", "FLAC file",       24 },
        { Kind::ogg,      "ogg",  "Ogg-Vorbis file", 32 },
    };

    // Held through a shared_ptr because the FakeReader itself is handed over to the chunk reader.
    // The test still inspects the log afterwards.
    struct ReadLog
    {
        struct Read { juce::int64 start; int count; };
        std::vector<Read> reads;
    };

    /** A reader that makes up its samples and records every read in a log the test keeps. */
    class FakeReader : public juce::AudioFormatReader
    {
    public:
        // There is no input stream. Samples are generated, and the rate and bit depth are fixed at
        // 96 kHz and 16 bits.
        FakeReader (const juce::String& name, juce::int64 length, int channels, std::shared_ptr<ReadLog> logToUse,
                    juce::int64 failFromSample = -1)
            : juce::AudioFormatReader (nullptr, name), log (std::move (logToUse)), failFrom (failFromSample)
        {
            lengthInSamples = length;
            numChannels = (unsigned int) channels;
            sampleRate = 96000.0;
            bitsPerSample = 16;
        }

        // Mirrors readSamples: (position % 1000) << 16, read as a left-justified int, is divided
        // by 2^31. Example: position 1234 gives 234 / 32768.
        static float expectedSample (juce::int64 position) { return (float) (position % 1000) / 32768.0f; }

        bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int num) override
        {
            log->reads.push_back ({ start, num });
            // A read fails when it ends past failFrom. The failed samples are filled with a
            // non-zero pattern, so any of it left in the target would show up.
            const bool fails = failFrom >= 0 && start + num > failFrom;

            for (int ch = 0; ch < numDest; ++ch)
                if (dest[ch] != nullptr)
                    for (int i = 0; i < num; ++i)
                        dest[ch][offset + i] = fails ? 0x7f7f7f7f : (int) ((start + i) % 1000) << 16;

            return ! fails;
        }

    private:
        std::shared_ptr<ReadLog> log;
        juce::int64 failFrom;
    };
}

TEST (AudioFileChunkReader, FilesOfEveryFormatLoadInChunks)
{
    const auto folder = ZvTest::makeTemporaryFolder ("formats");

    for (const auto& fc : formatCases)
    {
        for (const int length : { 40000, 65536 })
        {
            SCOPED_TRACE (juce::String (fc.formatName) + " " + juce::String (fc.bits) + " bit, " + juce::String (length));
            const auto file = folder.getChildFile ("audio" + juce::String (fc.bits) + "." + fc.extension);
            const auto expected = writeFile (file, fc, length);

            // The chunks a load goes through: 40000 = 32768 + 7232, 65536 = 2 x 32768.
            {
                // Chunks of 0x8000 = 32768 samples.
                ZvLib::AudioFileChunkReader reader (file, 0x8000);
                ASSERT_TRUE (reader.isValid());
                ASSERT_EQ (reader.getLengthInSamples(), length);
                ZvLib::AudioSampleBufferZv target;
                reader.prepareBuffer (target);

                std::vector<int> ends;
                int position = 0;
                bool more = true;

                while (more)
                {
                    // Arguments are target, source position, destination position (advanced by the
                    // call) and total length. The call returns true while more is left to read.
                    more = reader.readNextChunk (target, position, position, reader.getLengthInSamples());
                    ends.push_back (position);
                }

                // For 65536 the second call still returns true, so a third call is made. It leaves
                // the position at 65536 and returns false.
                const std::vector<int> expectedEnds = length == 40000 ? std::vector<int> { 32768, 40000 }
                                                                      : std::vector<int> { 32768, 65536, 65536 };
                EXPECT_EQ (ends, expectedEnds);
            }

            ZvLib::AudioSampleBufferZv loaded;
            ASSERT_TRUE (loaded.loadFromFile (file));
            EXPECT_EQ (loaded.formatName, fc.formatName);
            EXPECT_EQ (loaded.getSampleRate(), 44100.0);
            ASSERT_EQ (loaded.getNumChannels(), 2);
            ASSERT_EQ (loaded.buffer.getNumSamples(), length);

            double maxError = 0.0, sumSquares = 0.0;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                {
                    const auto e = std::abs ((double) loaded.buffer.getSample (ch, i) - (double) expected.getSample (ch, i));
                    maxError = std::max (maxError, e);
                    sumSquares += e * e;
                }

            if (fc.kind == Kind::ogg)
                EXPECT_LT (std::sqrt (sumSquares / (2.0 * length)), 0.01); // lossy
            else
                EXPECT_EQ (maxError, 0.0); // every integer depth and float are exact
        }
    }
}

TEST (AudioFileChunkReader, IntegerHalfScaleReadsAsHalf)
{
    const auto file = ZvTest::makeTemporaryFolder ("half").getChildFile ("half.wav");
    {
        juce::WavAudioFormat wav;
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        // Written as left-justified 32-bit values into a 16-bit file. They must read as 0.5, -0.5,
        // exactly -1, and 32767/32768, which is just under 1.
        const int samples[] = { 0x40000000, (int) 0xc0000000, (int) 0x80000000, 0x7fff0000 };
        const int* channels[] = { samples, nullptr };
        ASSERT_TRUE (writer->write (channels, 4));
    }

    ZvLib::AudioSampleBufferZv loaded;
    ASSERT_TRUE (loaded.loadFromFile (file));
    ASSERT_EQ (loaded.buffer.getNumSamples(), 4);
    EXPECT_EQ (loaded.buffer.getSample (0, 0), 0.5f);
    EXPECT_EQ (loaded.buffer.getSample (0, 1), -0.5f);
    EXPECT_EQ (loaded.buffer.getSample (0, 2), -1.0f);
    EXPECT_LT (loaded.buffer.getSample (0, 3), 1.0f);
}

TEST (AudioFileChunkReader, EmptyFileLoadsWithoutSamples)
{
    const auto file = ZvTest::makeTemporaryFolder ("empty").getChildFile ("empty.wav");
    writeFile (file, formatCases[0], 0);

    ZvLib::AudioSampleBufferZv loaded;
    ASSERT_TRUE (loaded.loadFromFile (file));
    EXPECT_EQ (loaded.getNumChannels(), 0);
    EXPECT_EQ (loaded.buffer.getNumSamples(), 0);
    // An empty file still loads successfully: it has no channels, a sample rate of 1.0 and the
    // format name of the file.
    EXPECT_EQ (loaded.getSampleRate(), 1.0);
    EXPECT_EQ (loaded.formatName, "WAV file");
}

TEST (AudioFileChunkReader, UnreadableFileLeavesBufferAlone)
{
    const auto folder = ZvTest::makeTemporaryFolder ("bad");
    const auto garbage = folder.getChildFile ("noise.wav");
    garbage.replaceWithText ("this is not audio at all");

    // A file that is not audio and a file that does not exist are both checked. In each case the
    // failed load must leave the samples, rate and empty format name as they were.
    for (const auto& file : { garbage, folder.getChildFile ("missing.wav") })
    {
        ZvLib::AudioSampleBufferZv buffer (1, 3, 22050.0);
        buffer.buffer.clear();
        buffer.buffer.setSample (0, 1, 0.25f);

        EXPECT_FALSE (buffer.loadFromFile (file));
        EXPECT_EQ (buffer.buffer.getNumSamples(), 3);
        EXPECT_EQ (buffer.buffer.getSample (0, 1), 0.25f);
        EXPECT_EQ (buffer.getSampleRate(), 22050.0);
        EXPECT_TRUE (buffer.formatName.isEmpty());
    }
}

TEST (AudioFileChunkReader, FailedReadIsReportedAndLeavesNoGarbage)
{
    auto log = std::make_shared<ReadLog>();
    // The fake fails from sample 35000. The first chunk (0 to 32767) reads cleanly. The second
    // chunk (32768 to 39999) ends past 35000 and fails, yet the buffer must keep its full size of
    // 40000.
    ZvLib::AudioFileChunkReader reader (std::make_unique<FakeReader> ("WAV file", 40000, 2, log, 35000), 0x8000);

    ZvLib::AudioSampleBufferZv target;
    EXPECT_FALSE (target.loadFrom (reader));
    ASSERT_EQ (target.buffer.getNumSamples(), 40000);
    ASSERT_EQ (log->reads.size(), 2u);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (target.buffer.getSample (ch, 1234), FakeReader::expectedSample (1234));
        EXPECT_EQ (target.buffer.getSample (ch, 32767), FakeReader::expectedSample (32767));

        // The failed chunk must read as silence, not the fake's fill pattern.
        for (int i = 32768; i < 40000; ++i)
            ASSERT_EQ (target.buffer.getSample (ch, i), 0.0f) << i;
    }
}

TEST (AudioFileChunkReader, LeftoverChannelsGetCopies)
{
    auto log = std::make_shared<ReadLog>();
    ZvLib::AudioFileChunkReader reader (std::make_unique<FakeReader> ("WAV file", 100, 1, log), 0x8000);
    ZvLib::AudioSampleBufferZv target;
    reader.prepareBuffer (target);
    // A one-channel source goes into a three-channel target. All 100 samples fit in one chunk, so
    // readNextChunk returns false with the position at 100.
    target.buffer.setSize (3, 100);

    int position = 0;
    EXPECT_FALSE (reader.readNextChunk (target, 0, position, 100));
    EXPECT_EQ (position, 100);

    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ (target.buffer.getSample (ch, 77), FakeReader::expectedSample (77));
}

TEST (AudioFileChunkReader, ReadsNeverWriteOutsideTheTarget)
{
    auto log = std::make_shared<ReadLog>();
    ZvLib::AudioFileChunkReader reader (std::make_unique<FakeReader> ("WAV file", 50000, 1, log), 0x8000);
    // A 32768-sample chunk would not fit in 1000 samples. No read may happen, the position stays
    // at 0, and the failure flag is set.
    ZvLib::AudioSampleBufferZv target (1, 1000, 96000.0);

    int position = 0;
    EXPECT_FALSE (reader.readNextChunk (target, 0, position, 50000));
    EXPECT_EQ (position, 0);
    EXPECT_TRUE (reader.hasReadFailed());
    EXPECT_TRUE (log->reads.empty());
}

TEST (AudioFileChunkReader, PreRollOnlyForDecodersThatNeedIt)
{
    struct Case { const char* name; int source; bool preRoll; };
    // Pre-roll is expected only for these three decoder names, and only when the read does not
    // continue from the last one and starts past sample 4096. Example: source 10000 reads 4096
    // samples from 5904, then 32768 from 10000.
    const Case cases[] = {
        { "CoreAudio supported file", 10000, true },
        { "QuickTime file",           10000, true },
        { "Windows Media",            10000, true },
        { "Windows Media",             4096, false }, // not after the first 4096 samples
        { "Windows Media",             4097, true },
        { "WAV file",                 10000, false },
        { "CoreAudio supported file",     0, false }, // where the last read ended
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (c.source));
        auto log = std::make_shared<ReadLog>();
        ZvLib::AudioFileChunkReader reader (std::make_unique<FakeReader> (c.name, 100000, 2, log), 0x8000);
        ZvLib::AudioSampleBufferZv target;
        reader.prepareBuffer (target);

        int destination = 0;
        EXPECT_TRUE (reader.readNextChunk (target, c.source, destination, 100000));
        EXPECT_EQ (destination, 32768);

        std::vector<std::pair<juce::int64, int>> expected;
        if (c.preRoll)
            expected.push_back ({ c.source - 4096, 4096 });
        expected.push_back ({ c.source, 32768 });

        std::vector<std::pair<juce::int64, int>> actual;
        for (const auto& r : log->reads)
            actual.push_back ({ r.start, r.count });
        EXPECT_EQ (actual, expected);
        // Channel 1, sample 5 must hold source + 5, so the pre-roll samples must not land in the
        // target.
        EXPECT_EQ (target.buffer.getSample (1, 5), FakeReader::expectedSample (c.source + 5));

        // The next contiguous read needs no pre-roll.
        log->reads.clear();
        EXPECT_TRUE (reader.readNextChunk (target, c.source + 32768, destination, 100000));
        ASSERT_EQ (log->reads.size(), 1u);
        EXPECT_EQ (log->reads[0].start, c.source + 32768);
    }
}

TEST (AudioFileChunkReader, LengthIsClampedAndNegativeLengthIsInvalid)
{
    auto log = std::make_shared<ReadLog>();
    // 2^40 samples is limited to 0x7ffffffe = 2147483646, and the reader stays valid.
    ZvLib::AudioFileChunkReader huge (std::make_unique<FakeReader> ("WAV file", (juce::int64) 1 << 40, 1, log), 0x8000);
    EXPECT_TRUE (huge.isValid());
    EXPECT_EQ (huge.getLengthInSamples(), 0x7ffffffe);

    ZvLib::AudioFileChunkReader negative (std::make_unique<FakeReader> ("WAV file", -5, 1, log), 0x8000);
    EXPECT_FALSE (negative.isValid());

    // A null reader is invalid, and loading from it fails.
    ZvLib::AudioFileChunkReader none (nullptr, 0x8000);
    EXPECT_FALSE (none.isValid());
    ZvLib::AudioSampleBufferZv target;
    EXPECT_FALSE (target.loadFrom (none));
}
