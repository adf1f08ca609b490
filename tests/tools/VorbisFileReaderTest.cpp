#include "AudioInput.h"
#include "VorbisFileReader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    using Veq2Tools::VorbisFileReader;

    constexpr int rate = 48000;
    constexpr int channels = 2;
    constexpr int cleanFrames = 6 * rate;   // the length of the files made here

    struct Page
    {
        std::vector<unsigned char> bytes;

        juce::int64 granule() const
        {
            juce::uint64 value = 0;
            for (int i = 7; i >= 0; --i)
                value = (value << 8) | bytes[(size_t) (6 + i)];
            return (juce::int64) value;
        }

        /** Gives the page another granule position, with a checksum that holds. */
        void setGranule (juce::int64 granule)
        {
            for (int i = 0; i < 8; ++i)
                bytes[(size_t) (6 + i)] = (unsigned char) ((juce::uint64) granule >> (8 * i));
            ogg_page page {};
            page.header = bytes.data();
            page.header_len = 27 + bytes[26];
            page.body = bytes.data() + page.header_len;
            page.body_len = (long) bytes.size() - page.header_len;
            ogg_page_checksum_set (&page);
        }
    };

    void keep (std::vector<Page>& pages, const ogg_page& page)
    {
        Page copy;
        copy.bytes.assign (page.header, page.header + page.header_len);
        copy.bytes.insert (copy.bytes.end(), page.body, page.body + page.body_len);
        pages.push_back (std::move (copy));
    }

    /** A stereo tone as an Ogg Vorbis stream: the headers on pages 0 and 1, audio after them. */
    std::vector<Page> encode (int frames, int serial = 1234)
    {
        std::vector<Page> pages;
        vorbis_info info;
        vorbis_info_init (&info);
        EXPECT_EQ (vorbis_encode_init_vbr (&info, channels, rate, 0.4f), 0);
        vorbis_comment comment;
        vorbis_comment_init (&comment);
        vorbis_dsp_state dsp;
        vorbis_analysis_init (&dsp, &info);
        vorbis_block block;
        vorbis_block_init (&dsp, &block);
        ogg_stream_state stream;
        ogg_stream_init (&stream, serial);

        ogg_packet id, tags, setup;
        vorbis_analysis_headerout (&dsp, &comment, &id, &tags, &setup);
        ogg_page page;
        ogg_stream_packetin (&stream, &id);
        while (ogg_stream_flush (&stream, &page) != 0)
            keep (pages, page);
        ogg_stream_packetin (&stream, &tags);
        ogg_stream_packetin (&stream, &setup);
        while (ogg_stream_flush (&stream, &page) != 0)
            keep (pages, page);

        const auto drain = [&]
        {
            while (vorbis_analysis_blockout (&dsp, &block) == 1)
            {
                vorbis_analysis (&block, nullptr);
                vorbis_bitrate_addblock (&block);
                ogg_packet packet;
                while (vorbis_bitrate_flushpacket (&dsp, &packet) == 1)
                {
                    ogg_stream_packetin (&stream, &packet);
                    while (ogg_stream_pageout (&stream, &page) != 0)
                        keep (pages, page);
                }
            }
        };
        for (int at = 0; at < frames; at += 1024)
        {
            const int n = juce::jmin (1024, frames - at);
            float** buffer = vorbis_analysis_buffer (&dsp, n);
            for (int i = 0; i < n; ++i)
            {
                const auto t = (double) (at + i) / rate;
                buffer[0][i] = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t));
                buffer[1][i] = (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 660.0 * t));
            }
            vorbis_analysis_wrote (&dsp, n);
            drain();
        }
        vorbis_analysis_wrote (&dsp, 0);
        drain();
        while (ogg_stream_flush (&stream, &page) != 0)
            keep (pages, page);

        ogg_stream_clear (&stream);
        vorbis_block_clear (&block);
        vorbis_dsp_clear (&dsp);
        vorbis_comment_clear (&comment);
        vorbis_info_clear (&info);
        return pages;
    }

    std::vector<unsigned char> join (const std::vector<Page>& pages)
    {
        std::vector<unsigned char> bytes;
        for (const auto& page : pages)
            bytes.insert (bytes.end(), page.bytes.begin(), page.bytes.end());
        return bytes;
    }

    /** Where page `index` starts in the joined file. */
    size_t offsetOf (const std::vector<Page>& pages, size_t index)
    {
        size_t offset = 0;
        for (size_t i = 0; i < index; ++i)
            offset += pages[i].bytes.size();
        return offset;
    }

    juce::File write (const std::vector<unsigned char>& bytes, const juce::String& name)
    {
        const auto file = ZvTest::makeTemporaryFolder ("vorbis").getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }

    /** Overwrites `count` bytes from `offset` with a pattern no page holds there. */
    void damage (std::vector<unsigned char>& bytes, size_t offset, size_t count)
    {
        for (size_t i = 0; i < count && offset + i < bytes.size(); ++i)
            bytes[offset + i] = (unsigned char) (bytes[offset + i] ^ (0x5a + 37 * i));
    }

    struct Decoded
    {
        juce::int64 frames = 0, silenced = 0, leftOut = 0, length = 0;
        juce::AudioBuffer<float> audio;
    };

    /** Counts a file's frames with one reader, then reads them all with another. */
    Decoded decode (const juce::File& file)
    {
        Decoded decoded;
        VorbisFileReader counting (file);
        EXPECT_TRUE (counting.isOpen());
        decoded.frames = counting.decodeToEnd();
        decoded.silenced = counting.getSilencedFrames();
        decoded.leftOut = counting.getLeftOutFrames();
        decoded.length = counting.lengthInSamples;
        if (decoded.frames > 2 * cleanFrames)
        {
            ADD_FAILURE() << decoded.frames << " frames, more than the file could hold";
            return decoded;
        }

        VorbisFileReader reader (file);
        reader.lengthInSamples = decoded.frames;
        decoded.audio.setSize (channels, (int) decoded.frames);
        reader.read (&decoded.audio, 0, (int) decoded.frames, 0, true, true);
        return decoded;
    }

    /** The reference: the file as the system's libvorbisfile decodes it. */
    juce::AudioBuffer<float> decodeWithVorbisFile (const juce::File& file)
    {
        juce::AudioBuffer<float> audio (channels, 0);
        OggVorbis_File vorbis;
        if (ov_fopen (file.getFullPathName().toRawUTF8(), &vorbis) != 0)
            return audio;
        for (;;)
        {
            float** pcm = nullptr;
            int section = 0;
            const auto n = (int) ov_read_float (&vorbis, &pcm, 4096, &section);
            if (n <= 0)
                break;
            const int old = audio.getNumSamples();
            audio.setSize (channels, old + n, true);
            for (int c = 0; c < channels; ++c)
                audio.copyFrom (c, old, pcm[c], n);
        }
        ov_clear (&vorbis);
        return audio;
    }

    /** The largest difference between two buffers over [from, to); infinite where one is shorter. */
    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, juce::int64 from, juce::int64 to)
    {
        if (a.getNumSamples() < to || b.getNumSamples() < to)
            return std::numeric_limits<float>::infinity();
        float largest = 0.0f;
        for (int c = 0; c < channels; ++c)
            for (auto i = (int) from; i < (int) to; ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return largest;
    }

    /** The first frame from `from` on where either channel is not silent. */
    juce::int64 firstSound (const juce::AudioBuffer<float>& audio, juce::int64 from)
    {
        for (auto i = (int) from; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < channels; ++c)
                if (audio.getSample (c, i) != 0.0f)
                    return i;
        return audio.getNumSamples();
    }

}

TEST (VorbisFileReader, CleanFileDecodesAsLibvorbisfileDoesAndSeeksBack)
{
    const auto pages = encode (cleanFrames);
    const auto file = write (join (pages), "clean.ogg");
    const auto decoded = decode (file);
    const auto reference = decodeWithVorbisFile (file);

    EXPECT_EQ (decoded.frames, cleanFrames);
    EXPECT_EQ (reference.getNumSamples(), cleanFrames);
    EXPECT_EQ (decoded.silenced, 0);
    EXPECT_EQ (decoded.leftOut, 0);
    EXPECT_EQ (decoded.length, cleanFrames);
    EXPECT_LT (largestDifference (decoded.audio, reference, 0, cleanFrames), 1.0e-4f);

    // Late first, then early: the reader goes back to the start of the file.
    VorbisFileReader reader (file);
    juce::AudioBuffer<float> late (channels, 1000), early (channels, 1000);
    reader.read (&late, 0, 1000, 200000, true, true);
    reader.read (&early, 0, 1000, 1500, true, true);
    const auto differenceFromReference = [&] (const juce::AudioBuffer<float>& read, int from)
    {
        float largest = 0.0f;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < read.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (read.getSample (c, i) - reference.getSample (c, from + i)));
        return largest;
    };
    EXPECT_LT (differenceFromReference (late, 200000), 1.0e-4f);
    EXPECT_LT (differenceFromReference (early, 1500), 1.0e-4f);
}

// Streams chained one after the other in a file play in turn, each as it plays alone.
TEST (VorbisFileReader, ChainedStreamsPlayOneAfterTheOther)
{
    const auto first = join (encode (rate));
    const auto second = join (encode (2 * rate, 5678));
    auto bytes = first;
    bytes.insert (bytes.end(), second.begin(), second.end());
    const auto file = write (bytes, "chained.ogg");
    const auto decoded = decode (file);

    const auto alone = decodeWithVorbisFile (write (first, "first.ogg"));
    const auto then = decodeWithVorbisFile (write (second, "second.ogg"));
    juce::AudioBuffer<float> reference (channels, alone.getNumSamples() + then.getNumSamples());
    for (int c = 0; c < channels; ++c)
    {
        reference.copyFrom (c, 0, alone, c, 0, alone.getNumSamples());
        reference.copyFrom (c, alone.getNumSamples(), then, c, 0, then.getNumSamples());
    }

    EXPECT_EQ (decoded.frames, 3 * rate);
    EXPECT_EQ (reference.getNumSamples(), 3 * rate);
    EXPECT_EQ (decoded.silenced + decoded.leftOut, 0);
    EXPECT_LT (largestDifference (decoded.audio, reference, 0, 3 * rate), 1.0e-4f);

    const Veq2Tools::AudioInput input (file);
    ASSERT_NE (input.getReader(), nullptr);
    EXPECT_EQ (input.getReader()->lengthInSamples, 3 * rate);
    EXPECT_EQ (input.getNote(), juce::String());
}

// Damage makes whole pages fail their checksum: what they held plays as silence, from the end of
// the last whole page before them, and all after them sounds at its time.
TEST (VorbisFileReader, LostPagesPlayAsSilenceAndWhatFollowsKeepsItsTime)
{
    const auto pages = encode (cleanFrames);
    ASSERT_GE (pages.size(), 8u);
    const auto clean = decodeWithVorbisFile (write (join (pages), "clean.ogg"));
    ASSERT_EQ (clean.getNumSamples(), cleanFrames);

    struct Case
    {
        const char* name;
        size_t page;          // the page the damage starts in
        bool nearEnd;         // 100 bytes from 40 before its end, into the next page's header
        size_t lastLost;      // the last page lost
    };
    const size_t middle = pages.size() / 2;
    const Case cases[] = {
        { "in the first audio page", 2, false, 2 },
        { "at the end of the first audio page", 2, true, 3 },
        { "in a page in the middle", middle, false, middle },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto bytes = join (pages);
        const auto at = c.nearEnd ? offsetOf (pages, c.page + 1) - 40 : offsetOf (pages, c.page) + pages[c.page].bytes.size() / 2;
        damage (bytes, at, 100);
        const auto decoded = decode (write (bytes, "damaged.ogg"));

        // Silence from the end of the last whole page, then the clean decode again.
        const auto lostFrom = pages[c.page - 1].granule();
        const auto resumes = firstSound (decoded.audio, lostFrom);
        EXPECT_EQ (decoded.frames, cleanFrames);
        EXPECT_LT (largestDifference (decoded.audio, clean, 0, lostFrom), 1.0e-4f);
        EXPECT_GE (resumes, pages[c.lastLost].granule());
        EXPECT_LT (resumes, pages[c.lastLost + 1].granule());
        EXPECT_LT (largestDifference (decoded.audio, clean, resumes, cleanFrames), 1.0e-4f);
        EXPECT_EQ (decoded.silenced, resumes - lostFrom);
        EXPECT_EQ (decoded.leftOut, 0);
        EXPECT_EQ (decoded.length, cleanFrames);
    }
}

// What the tools say: lost audio is named wherever it was, up to a missing last page, and a file
// of headers alone holds no frames.
TEST (VorbisFileReader, AudioInputSaysWhatWasLost)
{
    const auto pages = encode (cleanFrames);
    auto firstPageDamaged = join (pages);
    damage (firstPageDamaged, offsetOf (pages, 2) + 300, 100);
    const std::vector<Page> headers (pages.begin(), pages.begin() + 2);
    const std::vector<Page> withoutLast (pages.begin(), pages.end() - 1);
    const auto framesBeforeLast = pages[pages.size() - 2].granule();

    const auto clean = write (join (pages), "clean.ogg");
    const auto damaged = write (firstPageDamaged, "damaged.ogg");
    const auto headersOnly = write (join (headers), "headers.ogg");
    const auto cut = write (join (withoutLast), "cut.ogg");
    const auto lost = decode (damaged).silenced;
    ASSERT_GT (lost, 0);

    struct Case
    {
        juce::File file;
        juce::String note, error;
        juce::int64 framesHeld;
    };
    const Case cases[] = {
        { clean, {}, {}, cleanFrames },
        { damaged, damaged.getFullPathName() + " has damaged pages: " + juce::String (lost) + " of its " + juce::String (cleanFrames)
                       + " frames could not be decoded and play as silence", {}, cleanFrames },
        { headersOnly, {}, "cannot read " + headersOnly.getFullPathName() + ": it holds no audio frames", 0 },
        { cut, cut.getFullPathName() + " is cut off or damaged: what follows its first " + juce::String (framesBeforeLast)
                   + " frames could not be read; rendering those", {}, framesBeforeLast },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const Veq2Tools::AudioInput input (c.file);
        EXPECT_EQ (input.getError(), c.error);
        EXPECT_EQ (input.getNote(), c.note);
        if (c.framesHeld > 0)
        {
            ASSERT_NE (input.getReader(), nullptr);
            EXPECT_EQ (input.getReader()->lengthInSamples, c.framesHeld);
        }
    }
}

// A page whose granule position is absurd (its checksum made to hold) is not believed: no gap
// of silence, and no length, beyond what the file could hold.
TEST (VorbisFileReader, AbsurdGranuleIsDamageNotAGap)
{
    const auto pages = encode (cleanFrames);
    const auto middle = pages.size() / 2;
    constexpr auto absurd = (juce::int64) 1 << 62;

    struct Case
    {
        const char* name;
        size_t page;
        bool pageBeforeLost;
    };
    const Case cases[] = {
        { "a page in the middle", middle, false },
        { "a page after a lost one", middle, true },
        { "the last page", pages.size() - 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto changed = pages;
        changed[c.page].setGranule (absurd);
        const auto lostFrames = pages[c.page - 1].granule() - pages[c.page - 2].granule();
        if (c.pageBeforeLost)
            changed.erase (changed.begin() + (long) c.page - 1);
        const auto file = write (join (changed), "absurd.ogg");

        VorbisFileReader opened (file);
        EXPECT_LE (opened.lengthInSamples, cleanFrames);
        const auto decoded = decode (file);
        EXPECT_EQ (decoded.silenced, 0);
        EXPECT_EQ (decoded.length, decoded.frames + decoded.leftOut);
        EXPECT_LE (decoded.length, cleanFrames + 4096);
        if (c.pageBeforeLost)
        {
            // The page's audio is taken where reading stands; what was lost is left out.
            EXPECT_GE (decoded.leftOut, lostFrames);
            EXPECT_EQ (decoded.length, cleanFrames);
        }
        else
        {
            EXPECT_EQ (decoded.leftOut, 0);
            EXPECT_GE (decoded.frames, cleanFrames);
        }
    }
}
