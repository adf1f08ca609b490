#pragma once

// A file to render, opened only when it holds audio, and read no further than the frames it
// really holds. A WAV or AIFF file cut off before the length its header gives (a full disk, a
// partial download) is read by JUCE as if the rest were silence: here the frames held are
// counted from where the sound data starts and the file's size, and a FLAC or Ogg Vorbis file's
// frames by decoding it once, and the reader's length is capped at that count.
#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>
#include <vorbis/vorbisfile.h>

#include <cstring>
#include <memory>
#include <optional>

namespace Veq2Tools
{
    class AudioInput
    {
    public:
        explicit AudioInput (const juce::File& fileToRead) : file (fileToRead)
        {
            const auto name = file.getFullPathName();
            if (file.isDirectory())
            {
                error = "cannot read " + name + ": it is a folder";
                return;
            }
            if (! file.existsAsFile())
            {
                error = "cannot read " + name + ": no such file";
                return;
            }

            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            reader.reset (formats.createReaderFor (file));

            if (reader == nullptr)
            {
                error = "cannot read " + name + ": " + whyUnread();
                return;
            }
            if (reader->numChannels < 1 || reader->numChannels > 64 || reader->sampleRate <= 0.0
                || reader->lengthInSamples < 0)
            {
                reader.reset();
                error = "cannot read " + name + ": its header gives no usable channel count, rate or length";
                return;
            }

            framesInHeader = reader->lengthInSamples;
            framesHeld = juce::jmin (framesInHeader, countFramesHeld().value_or (framesInHeader));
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

        /** Says that the file stops before its header's length, for a tool to print once before
            it renders; empty when the file holds all it says. */
        juce::String getCutOffNote() const
        {
            if (reader == nullptr || framesHeld >= framesInHeader)
                return {};
            return file.getFullPathName() + " is cut off: it holds " + juce::String (framesHeld) + " of the "
                   + juce::String (framesInHeader) + " frames its header gives; rendering those";
        }

        juce::int64 framesInHeader = 0, framesHeld = 0;

    private:
        /** The frames the file holds, by its own layout; nothing when the format has none known
            here. */
        std::optional<juce::int64> countFramesHeld() const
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
            const auto start = findSoundDataStart();
            if (frameBytes <= 0 || ! start.has_value())
                return std::nullopt;
            return juce::jmax ((juce::int64) 0, file.getSize() - *start) / frameBytes;
        }

        /** Where the samples start: after the header of the "data" chunk of a RIFF or RF64 file
            (little-endian sizes), or after the header and offset of the "SSND" chunk of an AIFF
            or AIFF-C file (big-endian). Nothing when the chunks do not lead there. */
        std::optional<juce::int64> findSoundDataStart() const
        {
            juce::FileInputStream in (file);
            if (in.failedToOpen())
                return std::nullopt;

            char kind[4] = {}, form[4] = {};
            in.read (kind, 4);
            in.skipNextBytes (4);
            in.read (form, 4);
            const auto is = [] (const char* id, const char* text) { return std::memcmp (id, text, 4) == 0; };

            const bool riff = (is (kind, "RIFF") || is (kind, "RF64")) && is (form, "WAVE");
            const bool aiff = is (kind, "FORM") && (is (form, "AIFF") || is (form, "AIFC"));
            if (! riff && ! aiff)
                return std::nullopt;

            const auto size = in.getTotalLength();
            for (juce::int64 pos = 12; pos + 8 <= size;)
            {
                in.setPosition (pos);
                char id[4] = {};
                in.read (id, 4);
                const auto length = (juce::int64) (juce::uint32) (riff ? in.readInt() : in.readIntBigEndian());
                const auto body = pos + 8;

                if (riff && is (id, "data"))
                    return body;
                if (aiff && is (id, "SSND"))
                    return body + 8 + (juce::int64) (juce::uint32) in.readIntBigEndian();

                pos = body + length + (length & 1);
            }
            return std::nullopt;
        }

        /** FLAC: the frames its decoder gives, up to the first frame it cannot decode. */
        std::optional<juce::int64> countFlacFrames() const
        {
            struct Count
            {
                juce::int64 frames = 0;
                bool broken = false;
            } count;

            auto* decoder = FLAC__stream_decoder_new();
            if (decoder == nullptr)
                return std::nullopt;

            const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* data)
            {
                auto& c = *static_cast<Count*> (data);
                if (c.broken)
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
                c.frames += (juce::int64) frame->header.blocksize;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            };
            const auto failed = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
            {
                static_cast<Count*> (data)->broken = true;
            };

            std::optional<juce::int64> frames;
            if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, failed, &count)
                == FLAC__STREAM_DECODER_INIT_STATUS_OK)
            {
                FLAC__stream_decoder_process_until_end_of_stream (decoder);
                frames = count.frames;
            }
            FLAC__stream_decoder_delete (decoder);
            return frames;
        }

        /** Ogg Vorbis: the frames its decoder gives, passing over holes, up to the first error. */
        std::optional<juce::int64> countVorbisFrames() const
        {
            OggVorbis_File vorbis;
            if (ov_fopen (file.getFullPathName().toRawUTF8(), &vorbis) != 0)
                return std::nullopt;

            juce::int64 frames = 0;
            for (;;)
            {
                float** pcm = nullptr;
                int section = 0;
                const long n = ov_read_float (&vorbis, &pcm, 4096, &section);
                if (n == OV_HOLE)
                    continue;
                if (n <= 0)
                    break;
                frames += n;
            }
            ov_clear (&vorbis);
            return frames;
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

            if (size == 0)
                return "it is empty";
            if ((startsWith ("RIFF") || startsWith ("RF64")) && startsWith ("WAVE", 8) && ! findSoundDataStart().has_value())
                return "it holds no audio frames";
            if (startsWith ("OggS") && startsWith ("OpusHead", 28))
                return "Ogg Opus is not read: convert it to WAV or FLAC";
            return "not a WAV, AIFF, FLAC or Ogg Vorbis file that can be read";
        }

        juce::File file;
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::String error;
    };
}
