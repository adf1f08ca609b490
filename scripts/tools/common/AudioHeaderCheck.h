#pragma once

// What a file's first bytes say it holds, judged by its ending as run.sh judges it before the
// build (audio_header_problem there): the words of a refusal are the same in both. The kind its
// ending names (RIFF or RF64 with WAVE, FORM with AIFF or AIFC, fLaC after an optional ID3 tag,
// OggS), a FLAC stream's STREAMINFO block, and in an Ogg file the stream the host reads: the
// first whose first packet is a Vorbis identification header, with its header pages whole.
#include <juce_core/juce_core.h>

#include <array>
#include <cstring>
#include <optional>

namespace Veq2Tools
{
    class AudioHeaderCheck
    {
    public:
        /** Why the file's header is not one of audio the host reads; empty when it is, or when
            the file's ending is none the host takes. What the header leaves (the chunks, the
            sample format, the frames) is judged by the readers. */
        static juce::String problem (const juce::File& file)
        {
            juce::MemoryBlock block;
            {
                juce::FileInputStream in (file);
                if (in.failedToOpen())
                    return {};
                in.readIntoMemoryBlock (block, oggHeaderWindow);
            }
            const Bytes bytes { static_cast<const juce::uint8*> (block.getData()), block.getSize(), file.getSize() };

            if (file.hasFileExtension ("wav;bwf"))
            {
                if ((bytes.is (0, "RIFF") || bytes.is (0, "RF64")) && bytes.is (8, "WAVE"))
                    return {};
                if (bytes.is (0, "RIFX") && bytes.is (8, "WAVE"))
                    return "a big-endian (RIFX) WAV file, which the host does not read";
                return "not a WAV file (no RIFF or RF64 header with WAVE)";
            }
            if (file.hasFileExtension ("aif;aiff"))
            {
                if (bytes.is (0, "FORM") && (bytes.is (8, "AIFF") || bytes.is (8, "AIFC")))
                    return {};
                return "not an AIFF file (no FORM header with AIFF or AIFC)";
            }
            if (file.hasFileExtension ("flac"))
                return flacProblem (bytes);
            if (file.hasFileExtension ("ogg"))
                return oggProblem (bytes);
            return {};
        }

        /** Ogg pages up to this far into a file are checked: a stream's headers end well before. */
        static constexpr int oggHeaderWindow = 131072;

    private:
        struct Bytes
        {
            const juce::uint8* data;
            size_t size;
            juce::int64 fileSize;

            bool has (size_t at, size_t count) const      { return at + count <= size; }
            bool is (size_t at, const char* text) const
            {
                const auto length = std::strlen (text);
                return has (at, length) && std::memcmp (data + at, text, length) == 0;
            }
            juce::uint32 le32 (size_t at) const            { return juce::ByteOrder::littleEndianInt (data + at); }
        };

        static juce::String flacProblem (const Bytes& bytes)
        {
            size_t start = 0;
            // An ID3v2 tag first: ten bytes, then its size in four bytes of seven bits each.
            if (bytes.is (0, "ID3") && bytes.has (6, 4))
                start = 10 + (((((size_t) bytes.data[6] * 128 + bytes.data[7]) * 128 + bytes.data[8]) * 128) + bytes.data[9]);
            if (! bytes.is (start, "fLaC"))
                return "not a FLAC file (no fLaC header)";
            // The first metadata block is STREAMINFO (type 0), whole to its byte 12 at least.
            if (! bytes.has (start + 4 + 4 + 12, 1) || (bytes.data[start + 4] & 127) != 0)
                return "no stream information (STREAMINFO) block";
            return {};
        }

        static juce::String oggProblem (const Bytes& bytes)
        {
            if (! bytes.is (0, "OggS"))
                return "not an Ogg file (no OggS header)";

            // The first pages of the streams, each marked as such: the first whose first packet
            // is a Vorbis identification header is the one read.
            size_t offset = 0;
            std::optional<size_t> first;
            for (int step = 0; step < 16; ++step)
            {
                if (! bytes.is (offset, "OggS") || ! bytes.has (offset + 27, 0) || (bytes.data[offset + 5] & 2) == 0)
                    break;
                const size_t segments = bytes.data[offset + 26];
                const auto packet = offset + 27 + segments;
                if (! bytes.has (offset + 27, segments))
                    break;
                if (bytes.is (packet, "\x01vorbis"))
                {
                    // Byte 11 of the identification header is the channel count.
                    if (! bytes.has (packet + 11, 1))
                        return "its format header is cut short";
                    return vorbisHeadersDamaged (bytes, bytes.le32 (offset + 14)) ? "its Vorbis headers are damaged" : "";
                }
                if (! first.has_value())
                    first = packet;
                size_t body = 0;
                for (size_t i = 0; i < segments; ++i)
                    body += bytes.data[offset + 27 + i];
                offset = packet + body;
            }

            // Named by the first stream's first packet.
            const auto startsWith = [&] (const char* text) { return first.has_value() && bytes.is (*first, text); };
            if (startsWith ("OpusHead"))
                return "Ogg Opus is not read: convert it to WAV or FLAC";
            if (startsWith ("\x7f" "FLAC"))
                return "Ogg FLAC is not read: convert it to WAV or FLAC";
            if (startsWith ("Speex   "))
                return "Ogg Speex is not read: convert it to WAV or FLAC";
            if (startsWith ("\x80theora"))
                return "Ogg Theora is not read: convert it to WAV or FLAC";
            return "an Ogg file without Vorbis audio";
        }

        /** Whether a page of the Vorbis stream SERIAL before its first with a granule position
            other than 0 (those carry its three headers) is damaged: its CRC does not match, it
            does not start where the page before it ends, or it runs past the end of the file.
            Pages past the window are not judged. */
        static bool vorbisHeadersDamaged (const Bytes& bytes, juce::uint32 serial)
        {
            size_t offset = 0;
            for (int step = 0; step < 64; ++step)
            {
                if (offset == (size_t) bytes.fileSize)
                    return false;   // the headers alone: judged by the frames it holds
                if (! bytes.has (offset, 27))
                    return bytes.size == (size_t) bytes.fileSize;
                if (! bytes.is (offset, "OggS"))
                    return true;
                const size_t segments = bytes.data[offset + 26];
                size_t end = offset + 27 + segments;
                if (! bytes.has (offset + 27, segments))
                    return bytes.size == (size_t) bytes.fileSize;
                for (size_t i = 0; i < segments; ++i)
                    end += bytes.data[offset + 27 + i];
                if (end > bytes.size)
                    return bytes.size == (size_t) bytes.fileSize;

                if (bytes.le32 (offset + 14) == serial)
                {
                    bool granuleZero = true;
                    for (size_t i = 6; i < 14; ++i)
                        granuleZero = granuleZero && bytes.data[offset + i] == 0;
                    if (! granuleZero)
                        return false;
                    if (pageCrc (bytes.data + offset, end - offset) != bytes.le32 (offset + 22))
                        return true;
                }
                offset = end;
            }
            return false;
        }

        /** An Ogg page's CRC: polynomial 0x04c11db7, most significant bit first, from 0, over
            the page with its CRC field as zeros. */
        static juce::uint32 pageCrc (const juce::uint8* page, size_t size)
        {
            static const auto table = []
            {
                std::array<juce::uint32, 256> t {};
                for (juce::uint32 i = 0; i < 256; ++i)
                {
                    auto r = i << 24;
                    for (int j = 0; j < 8; ++j)
                        r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
                    t[i] = r;
                }
                return t;
            }();
            juce::uint32 crc = 0;
            for (size_t i = 0; i < size; ++i)
                crc = (crc << 8) ^ table[((crc >> 24) ^ (i >= 22 && i < 26 ? 0u : page[i])) & 255];
            return crc;
        }
    };
}
