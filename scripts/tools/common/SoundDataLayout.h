#pragma once

// Where the samples of a WAV (RIFF or RF64) or AIFF file lie and how they are stored, read from
// its chunks as JUCE's readers walk them, for what those readers leave unsaid: a data chunk
// before the format chunk, a length left unknown by a writer that streamed the file (a RIFF size
// of 0 included), a sample format the reader does not take.
#include <juce_core/juce_core.h>

#include <cstring>
#include <optional>

namespace Veq2Tools
{
    class SoundDataLayout
    {
    public:
        /** The layout of a RIFF, RF64 or AIFF file; nothing when it is none of them. It may lack
            either chunk. */
        static std::optional<SoundDataLayout> read (const juce::File& file)
        {
            juce::FileInputStream in (file);
            if (in.failedToOpen())
                return std::nullopt;

            char kind[4] = {}, form[4] = {};
            in.read (kind, 4);
            const auto formSize = (juce::uint32) in.readInt();
            in.read (form, 4);

            SoundDataLayout layout;
            const bool rf64 = is (kind, "RF64");
            layout.riff = (is (kind, "RIFF") || rf64) && is (form, "WAVE");
            const bool aiff = is (kind, "FORM") && (is (form, "AIFF") || is (form, "AIFC"));
            if (! layout.riff && ! aiff)
                return std::nullopt;
            // Some writers leave the RIFF size 0, as others leave it 0xFFFFFFFF: not known.
            layout.riffLengthUnknown = is (kind, "RIFF") && layout.riff && formSize == 0;

            std::optional<juce::int64> rf64DataBytes;
            const auto size = in.getTotalLength();
            // A bounded walk: a corrupt size ends it.
            juce::int64 pos = 12;
            for (int step = 0; step < 4096 && pos + 8 <= size; ++step)
            {
                in.setPosition (pos);
                char id[4] = {};
                in.read (id, 4);
                const auto length = (juce::int64) (juce::uint32) (layout.riff ? in.readInt() : in.readIntBigEndian());
                const auto body = pos + 8;

                if (rf64 && pos == 12 && is (id, "ds64") && length >= 28 && body + 24 <= size)
                {
                    in.skipNextBytes (8);
                    rf64DataBytes = in.readInt64();
                }
                else if (layout.riff && is (id, "fmt ") && body + 16 <= size)
                {
                    layout.formatTag = (juce::uint16) in.readShort();
                    in.skipNextBytes (12);
                    layout.bitsPerSample = (juce::uint16) in.readShort();
                    // Extensible: the sub-format's tag in the first bytes of its GUID.
                    if (layout.formatTag == 0xfffe)
                    {
                        layout.formatTag = 0;
                        if (length >= 40 && body + 28 <= size)
                        {
                            in.setPosition (body + 24);
                            layout.formatTag = (juce::uint32) in.readInt();
                        }
                    }
                    if (layout.dataStart == 0)
                        layout.formatFirst = true;
                }
                else if (layout.riff && is (id, "data") && layout.dataStart == 0)
                {
                    layout.dataStart = body;
                    layout.dataBytes = rf64DataBytes.value_or (length);
                    // Writers that stream into a pipe cannot go back to write the size: 0xFFFFFFFF,
                    // or 0x7FFFF000 as sox writes it.
                    layout.lengthUnknown = ! rf64DataBytes.has_value() && (length == 0xffffffff || length == 0x7ffff000);
                }
                else if (aiff && is (id, "COMM"))
                {
                    // AIFC names how its samples are stored after the rate.
                    if (length > 18 && body + 22 <= size)
                    {
                        in.setPosition (body + 18);
                        in.read (layout.compression, 4);
                    }
                    layout.formatTag = 0;
                }
                else if (aiff && is (id, "SSND") && layout.dataStart == 0)
                {
                    layout.dataStart = body + 8 + (juce::int64) (juce::uint32) in.readIntBigEndian();
                    layout.dataBytes = length - 8;
                }

                if (layout.dataStart > 0 && layout.formatTag >= 0)
                    return layout;
                pos = body + length + (length & 1);
            }
            return layout;
        }

        /** Why JUCE's WAV reader does not take the file's samples as they are stored, said as
            run.sh says it; empty when it does (PCM of 8, 16, 24 or 32 bits, or 32-bit float) or
            the file has no format chunk. */
        juce::String getSampleFormatProblem() const
        {
            if (! riff)
                return getAiffSampleFormatProblem();
            if (formatTag < 0)
                return {};
            if (formatTag != 1 && formatTag != 3)
                return "its samples are not PCM or float (format " + juce::String (formatTag)
                       + "), which the host does not read: convert it to a PCM WAV or FLAC file";
            const bool taken = formatTag == 3 ? bitsPerSample == 32
                                              : (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32);
            if (taken)
                return {};
            return "its samples are " + juce::String (bitsPerSample) + "-bit " + (formatTag == 3 ? "float" : "PCM")
                   + ", which the host does not read: convert it to a 32-bit float or PCM WAV file";
        }

        /** The same for an AIFC file's compression: JUCE's AIFF reader takes NONE, twos, sowt, fl32
            and FL32. */
        juce::String getAiffSampleFormatProblem() const
        {
            juce::String name;
            for (const auto c : compression)
                name += c >= 32 && c < 127 ? (juce::juce_wchar) c : (juce::juce_wchar) '?';
            if (compression[0] == 0 || name == "NONE" || name == "twos" || name == "sowt" || name == "fl32" || name == "FL32")
                return {};
            if (name == "fl64" || name == "FL64")
                return "its samples are 64-bit float, which the host does not read: convert it to a 32-bit float or PCM WAV file";
            return "its samples are compressed (" + name + "), which the host does not read: convert it to WAV or FLAC";
        }

        bool riff = false;
        /** Whether a RIFF file's own size is 0, left unknown by its writer: its chunks go on to
            the end of the file. */
        bool riffLengthUnknown = false;
        /** An AIFC file's compression, as its four characters; zeros for an AIFF file. */
        char compression[4] {};
        /** The format tag (1 PCM, 3 float, an extensible file's sub-format); -1 without a format
            chunk (for an AIFF file, 0 once its COMM chunk is read). */
        juce::int64 formatTag = -1;
        int bitsPerSample = 0;
        /** Where the samples start (0 without them), and the bytes the header gives them. */
        juce::int64 dataStart = 0, dataBytes = 0;
        /** Whether the format chunk comes before the data chunk, where JUCE's reader learns the
            length from it. */
        bool formatFirst = false;
        /** Whether the data chunk's size is a streaming writer's mark for "not known". */
        bool lengthUnknown = false;

    private:
        static bool is (const char* id, const char* text)   { return std::memcmp (id, text, 4) == 0; }
    };
}
