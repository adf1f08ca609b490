#pragma once

// A file to render, opened only when it holds audio, and read no further than the frames it
// really holds. A WAV or AIFF file cut off before the length its header gives (a full disk, a
// partial download) is read by JUCE as if the rest were silence: here the frames held are
// counted from where the sound data starts and the file's size, and a FLAC or Ogg Vorbis file's
// frames by decoding it once, and the reader's length is capped at that count.
#include "AudioHeaderCheck.h"
#include "FlacFileReader.h"
#include "RiffLengthUnknownStream.h"
#include "SoundDataLayout.h"
#include "VorbisFileReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace Veq2Tools
{
    class AudioInput
    {
    public:
        explicit AudioInput (const juce::File& fileToRead) : file (fileToRead)
        {
            // Said in the order and the words of run.sh's own check.
            const auto name = file.getFullPathName();
            struct stat st {};
            const bool found = ::stat (name.toRawUTF8(), &st) == 0;
            const bool regular = found && S_ISREG (st.st_mode);

            // The host takes a file by its ending.
            if (! file.hasFileExtension ("wav;bwf;aif;aiff;flac;ogg"))
            {
                error = "cannot read " + name + ": " + (regular && isOggOpus() ? juce::String (oggOpusRefusal)
                                                                                : "not a .wav, .bwf, .aif, .aiff, .flac or .ogg file");
                return;
            }
            if (! found)
            {
                const auto closed = closedFolder();
                error = "cannot read " + name + ": "
                        + (closed.isNotEmpty() ? "the folder " + closed + " cannot be entered (permission denied)"
                                               : juce::String ("no such file"));
                return;
            }
            // A pipe or a device would hold the reader or never end.
            if (! regular)
            {
                error = "cannot read " + name + (S_ISDIR (st.st_mode) ? ": it is a folder" : ": not a regular file");
                return;
            }
            if (! file.hasReadAccess())
            {
                error = "cannot read " + name + ": permission denied";
                return;
            }

            if (const auto problem = AudioHeaderCheck::problem (file); problem.isNotEmpty())
            {
                error = "cannot read " + name + ": " + problem;
                return;
            }

            layout = SoundDataLayout::read (file);
            if (layout.has_value() && layout->getSampleFormatProblem().isNotEmpty())
            {
                error = "cannot read " + name + ": " + layout->getSampleFormatProblem();
                return;
            }

            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            // Ogg Vorbis read page by page, so that audio after lost pages keeps its place.
            if (isOgg())
            {
                auto vorbis = std::make_unique<VorbisFileReader> (file);
                if (vorbis->isOpen())
                    reader = std::move (vorbis);
            }
            // JUCE's WAV reader walks the chunks no further than the RIFF size: one of 0 is read
            // as the 0xFFFFFFFF of a length left unknown, to the file's end.
            else if (layout.has_value() && layout->riffLengthUnknown)
            {
                auto stream = std::make_unique<RiffLengthUnknownStream> (file);
                if (stream->openedOk())
                    reader.reset (juce::WavAudioFormat().createReaderFor (stream.release(), true));
            }
            if (reader == nullptr)
                reader.reset (formats.createReaderFor (file));

            if (reader == nullptr)
            {
                error = "cannot read " + name + ": " + whyUnread();
                return;
            }
            // FLAC through libFLAC directly: JUCE's reader loses a frame where libFLAC goes on
            // after damage, and what follows comes early.
            if (reader->getFormatName().containsIgnoreCase ("FLAC"))
            {
                auto flac = std::make_unique<FlacFileReader> (file);
                if (flac->isOpen())
                    reader = std::move (flac);
            }
            if (reader->numChannels < 1 || reader->numChannels > 64 || reader->sampleRate <= 0.0
                || reader->lengthInSamples < 0)
            {
                reader.reset();
                error = "cannot read " + name + ": its header gives no usable channel count, rate or length";
                return;
            }

            // JUCE's WAV reader meets a data chunk before the format chunk without a frame's size:
            // it keeps where the samples start but leaves the length 0.
            const auto frameBytes = (juce::int64) (reader->numChannels * reader->bitsPerSample / 8);
            if (layout.has_value() && layout->riff && ! layout->formatFirst && reader->lengthInSamples == 0 && frameBytes > 0)
                reader->lengthInSamples = layout->dataBytes / frameBytes;

            lengthUnknown = layout.has_value() && layout->lengthUnknown;
            framesInHeader = reader->lengthInSamples;
            const auto counted = countFramesHeld();
            // A FLAC file whose writer did not know its length says 0.
            if (framesInHeader == 0 && counted.has_value() && reader->getFormatName().containsIgnoreCase ("FLAC"))
            {
                lengthUnknown = true;
                framesInHeader = *counted;
            }
            framesHeld = juce::jmin (framesInHeader, counted.value_or (framesInHeader));
            reader->lengthInSamples = framesHeld;

            if (framesHeld <= 0)
            {
                reader.reset();
                error = "cannot read " + name + ": it holds no audio frames";
            }
        }

        /** The reader, capped at the frames held; null when the file is refused. */
        juce::AudioFormatReader* getReader() const   { return reader.get(); }

        /** Why the file is refused ("cannot read NAME: ..."); empty when it is not. */
        const juce::String& getError() const         { return error; }

        /** Says that the file stops before its header's length, or that some of its frames could
            not be decoded, for a tool to print once before it renders; empty when the file holds
            all it says. A length its writer left unknown is no cut. */
        juce::String getNote() const
        {
            if (reader == nullptr)
                return {};
            const auto name = file.getFullPathName();
            if (framesHeld < framesInHeader && ! lengthUnknown && framesSkipped == 0)
                return name + " is cut off: it holds " + juce::String (framesHeld) + " of the "
                       + juce::String (framesInHeader) + " frames its header gives; rendering those";
            if (framesDamaged > 0)
                return name + " has damaged frames: " + juce::String (framesDamaged) + " of its "
                       + juce::String (framesInHeader) + " frames could not be decoded and play as silence";
            if (framesSilenced > 0 || framesSkipped > 0)
            {
                const auto of = " of its " + juce::String (framesInHeader) + " frames could not be decoded and ";
                const auto end = lastPageMissing ? juce::String ("; what follows its last frame could not be read") : juce::String();
                if (framesSkipped == 0)
                    return name + " has damaged pages: " + juce::String (framesSilenced) + of + "play as silence" + end;
                if (framesSilenced == 0)
                    return name + " has damaged pages: " + juce::String (framesSkipped) + of + "are left out" + end;
                return name + " has damaged pages: " + juce::String (framesSilenced) + of + "play as silence, and "
                       + juce::String (framesSkipped) + " more are left out" + end;
            }
            if (lastPageMissing)
                return name + " is cut off or damaged: what follows its first " + juce::String (framesHeld)
                       + " frames could not be read; rendering those";
            return {};
        }

        juce::int64 framesInHeader = 0, framesHeld = 0;
        juce::int64 framesDamaged = 0;   // FLAC: decoded as silence in their place
        juce::int64 framesSilenced = 0;  // Ogg Vorbis: lost in damaged pages, silence in their place
        juce::int64 framesSkipped = 0;   // Ogg Vorbis: lost where no page tells their place, left out
        bool lastPageMissing = false;    // Ogg Vorbis: pages at the end that could not be read

    private:
        /** The frames the file holds, by its own layout; nothing when the format has none known
            here. */
        std::optional<juce::int64> countFramesHeld()
        {
            const auto format = reader->getFormatName();
            if (format.containsIgnoreCase ("WAV") || format.containsIgnoreCase ("AIFF"))
                return countSoundDataFrames();
            if (format.containsIgnoreCase ("FLAC"))
                return countFlacFrames();
            if (format.containsIgnoreCase ("Ogg"))
                return countVorbisFrames();
            return std::nullopt;
        }

        /** WAV, RF64 and AIFF: the whole frames between the start of the sound data and the end
            of the file. */
        std::optional<juce::int64> countSoundDataFrames() const
        {
            const auto frameBytes = (juce::int64) (reader->numChannels * reader->bitsPerSample / 8);
            if (frameBytes <= 0 || ! layout.has_value())
                return std::nullopt;
            // No sound data chunk: no frames, whatever the header's count says.
            if (layout->dataStart == 0)
                return 0;
            return juce::jmax ((juce::int64) 0, file.getSize() - layout->dataStart) / frameBytes;
        }

        /** FLAC: the frames up to the end of the last whole one, damaged ones included. */
        std::optional<juce::int64> countFlacFrames()
        {
            FlacFileReader decoding (file);
            if (! decoding.isOpen())
                return std::nullopt;
            const auto frames = decoding.decodeToEnd();
            framesDamaged = decoding.getDamagedFrames();
            return frames;
        }

        /** Ogg Vorbis: the frames up to the end of the last page, lost ones placed as silence
            included. What was lost and could not be placed counts in the stream's length. */
        std::optional<juce::int64> countVorbisFrames()
        {
            VorbisFileReader decoding (file);
            if (! decoding.isOpen())
                return std::nullopt;
            const auto frames = decoding.decodeToEnd();
            framesSilenced = decoding.getSilencedFrames();
            framesSkipped = decoding.getLeftOutFrames();
            lastPageMissing = frames > 0 && ! decoding.endReached();
            framesInHeader = decoding.lengthInSamples;
            return frames;
        }

        /** The nearest folder above the file that exists but cannot be entered, so that what is
            below it cannot be seen; empty when there is none. */
        juce::String closedFolder() const
        {
            for (auto folder = file.getParentDirectory();; folder = folder.getParentDirectory())
            {
                if (folder.isDirectory())
                    return ::access (folder.getFullPathName().toRawUTF8(), X_OK) == 0 ? juce::String() : folder.getFullPathName();
                if (folder.isRoot())
                    return {};
            }
        }

        static constexpr const char* oggOpusRefusal = "Ogg Opus is not read: convert it to WAV or FLAC";

        /** Whether the file begins with an Ogg page. */
        bool isOgg() const
        {
            char start[4] {};
            juce::FileInputStream in (file);
            return in.openedOk() && in.read (start, sizeof (start)) == (int) sizeof (start) && std::memcmp (start, "OggS", 4) == 0;
        }

        /** Whether the file begins as Ogg Opus: an Ogg page whose packet is an Opus header. */
        bool isOggOpus() const
        {
            char start[36] {};
            juce::FileInputStream in (file);
            return in.openedOk() && in.read (start, sizeof (start)) == (int) sizeof (start)
                   && std::memcmp (start, "OggS", 4) == 0 && std::memcmp (start + 28, "OpusHead", 8) == 0;
        }

        /** Why no reader opens the file, said plainly. */
        juce::String whyUnread() const
        {
            juce::MemoryBlock start;
            {
                juce::FileInputStream in (file);
                if (in.failedToOpen())
                    return "it cannot be opened (" + in.getStatus().getErrorMessage() + ")";
                in.readIntoMemoryBlock (start, 128);
            }

            const auto* bytes = static_cast<const char*> (start.getData());
            const auto size = start.getSize();
            const auto startsWith = [&] (const char* text, size_t at = 0)
            {
                const auto length = std::strlen (text);
                return size >= at + length && std::memcmp (bytes + at, text, length) == 0;
            };

            // RF64: a ds64 chunk of 28 bytes at least first; a file cut before its end holds nothing.
            // Then a format chunk, and a data chunk.
            if (startsWith ("RF64") && startsWith ("WAVE", 8))
            {
                if (size < 48)
                    return "it holds no audio frames";
                if (! startsWith ("ds64", 12) || juce::ByteOrder::littleEndianInt (bytes + 16) < 28)
                    return "an RF64 file without its ds64 chunk first";
            }
            if (layout.has_value() && layout->formatTag < 0)
                return layout->riff ? "no format chunk" : "no format chunk (COMM)";
            if (layout.has_value() && layout->dataStart == 0)
                return "it holds no audio frames";
            return "not a WAV, AIFF, FLAC or Ogg Vorbis file that can be read";
        }

        juce::File file;
        std::optional<SoundDataLayout> layout;
        bool lengthUnknown = false;
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::String error;
    };
}
