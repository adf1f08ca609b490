#pragma once

// A file to render, opened only when it holds audio, and read no further than the frames it
// really holds. A WAV or AIFF file cut off before the length its header gives (a full disk, a
// partial download) is read by JUCE as if the rest were silence: here the frames held are
// counted from where the sound data starts and the file's size, and a FLAC or Ogg Vorbis file's
// frames by decoding it once, and the reader's length is capped at that count.
#include "SoundDataLayout.h"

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

            layout = SoundDataLayout::read (file);
            if (layout.has_value() && layout->getSampleFormatProblem().isNotEmpty())
            {
                error = "cannot read " + name + ": " + layout->getSampleFormatProblem();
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

            // JUCE's WAV reader meets a data chunk before the format chunk without a frame's size:
            // it keeps where the samples start but leaves the length 0.
            const auto frameBytes = (juce::int64) (reader->numChannels * reader->bitsPerSample / 8);
            if (layout.has_value() && layout->riff && ! layout->formatFirst && reader->lengthInSamples == 0 && frameBytes > 0)
                reader->lengthInSamples = layout->dataBytes / frameBytes;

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

        /** Says that the file stops before its header's length, or that some of its frames could
            not be decoded, for a tool to print once before it renders; empty when the file holds
            all it says. A length its writer left unknown is no cut. */
        juce::String getNote() const
        {
            if (reader == nullptr)
                return {};
            const auto lengthUnknown = layout.has_value() && layout->lengthUnknown;
            if (framesHeld + framesDropped < framesInHeader && ! lengthUnknown)
                return file.getFullPathName() + " is cut off: it holds " + juce::String (framesHeld) + " of the "
                       + juce::String (framesInHeader) + " frames its header gives; rendering those";
            if (framesDamaged > 0)
                return file.getFullPathName() + " has damaged frames: " + juce::String (framesDamaged) + " of its "
                       + juce::String (framesInHeader) + " frames could not be decoded; rendering "
                       + juce::String (framesHeld) + " frames";
            return {};
        }

        juce::int64 framesInHeader = 0, framesHeld = 0, framesDamaged = 0, framesDropped = 0;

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
            if (frameBytes <= 0 || ! layout.has_value() || layout->dataStart == 0)
                return std::nullopt;
            return juce::jmax ((juce::int64) 0, file.getSize() - layout->dataStart) / frameBytes;
        }

        /** FLAC: the frames JUCE's reader gives, decoding one step at a time as it does. libFLAC
            reports a damaged frame and goes on at the next one it finds, giving the lost frame as
            silence; when one step gives two frames, the reader keeps only the second, and what
            follows comes that much earlier. The frames given as silence after a report, those
            the reader drops, and any gap in the sample numbers count as damaged. */
        std::optional<juce::int64> countFlacFrames()
        {
            struct Count
            {
                juce::int64 frames = 0, damaged = 0, dropped = 0, nextSample = 0, inStep = 0, lastInStep = 0, lastSilenced = 0;
                bool reported = false;
            } count;

            auto* decoder = FLAC__stream_decoder_new();
            if (decoder == nullptr)
                return std::nullopt;

            const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const* samples, void* data)
            {
                auto& c = *static_cast<Count*> (data);
                const auto& header = frame->header;
                if (header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER)
                {
                    c.damaged += juce::jmax ((juce::int64) 0, (juce::int64) header.number.sample_number - c.nextSample);
                    c.nextSample = (juce::int64) header.number.sample_number + header.blocksize;
                }
                c.lastSilenced = 0;
                if (c.reported)
                {
                    bool silent = true;
                    for (unsigned channel = 0; channel < header.channels && silent; ++channel)
                        for (unsigned i = 0; i < header.blocksize && silent; ++i)
                            silent = samples[channel][i] == 0;
                    if (silent)
                        c.lastSilenced = header.blocksize;
                    else
                        c.reported = false;
                }
                c.inStep += header.blocksize;
                c.lastInStep = header.blocksize;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            };
            const auto failed = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
            {
                static_cast<Count*> (data)->reported = true;
            };

            std::optional<juce::int64> frames;
            if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, failed, &count)
                    == FLAC__STREAM_DECODER_INIT_STATUS_OK
                && FLAC__stream_decoder_process_until_end_of_metadata (decoder))
            {
                // Each step reads on in the file, up to its end.
                while (FLAC__stream_decoder_get_state (decoder) < FLAC__STREAM_DECODER_END_OF_STREAM)
                {
                    count.inStep = count.lastInStep = count.lastSilenced = 0;
                    const bool ok = FLAC__stream_decoder_process_single (decoder);
                    count.frames += count.lastInStep;
                    count.damaged += count.lastSilenced;
                    count.dropped += count.inStep - count.lastInStep;
                    if (! ok)
                        break;
                }
                frames = count.frames;
                framesDamaged = count.damaged + count.dropped;
                framesDropped = count.dropped;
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
            // RF64: a ds64 chunk of 28 bytes at least first; a file cut before its end holds nothing.
            // Then a format chunk, and a data chunk.
            if (startsWith ("RF64") && startsWith ("WAVE", 8))
            {
                if (size < 48)
                    return "it holds no audio frames";
                if (! startsWith ("ds64", 12) || juce::ByteOrder::littleEndianInt (bytes + 16) < 28)
                    return "an RF64 file without its ds64 chunk first";
            }
            if (layout.has_value() && layout->riff && layout->formatTag < 0)
                return "no format chunk";
            if (layout.has_value() && layout->riff && layout->dataStart == 0)
                return "it holds no audio frames";
            if (startsWith ("OggS") && startsWith ("OpusHead", 28))
                return "Ogg Opus is not read: convert it to WAV or FLAC";
            return "not a WAV, AIFF, FLAC or Ogg Vorbis file that can be read";
        }

        juce::File file;
        std::optional<SoundDataLayout> layout;
        std::unique_ptr<juce::AudioFormatReader> reader;
        juce::String error;
    };
}
