#pragma once

// A FLAC file read through libFLAC, every decoded frame at the place its header gives. libFLAC
// goes on after a damaged frame at the next one it finds and gives what was lost as silence, in
// the same decoding step as the frame after it: both are kept here, so the audio after damage
// stays where it belongs and the file keeps its length. Frames given as silence right after
// libFLAC reported damage, and any gap in the frames' sample numbers, are counted as damaged.
#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

namespace Veq2Tools
{
    class FlacFileReader : public juce::AudioFormatReader
    {
    public:
        /** Opens a FLAC file (an ID3 tag before it is passed over); isOpen() says whether it
            held stream information. lengthInSamples is the total it gives, 0 when unknown. */
        explicit FlacFileReader (const juce::File& file) : juce::AudioFormatReader (nullptr, "FLAC file")
        {
            usesFloatingPointData = true;
            decoder = FLAC__stream_decoder_new();
            if (decoder == nullptr
                || FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), writeCallback,
                                                   metadataCallback, errorCallback, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                return;
            FLAC__stream_decoder_process_until_end_of_metadata (decoder);
            open = numChannels > 0 && sampleRate > 0.0 && bitsPerSample > 0;
        }

        ~FlacFileReader() override
        {
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }

        bool isOpen() const noexcept    { return open; }

        /** Decodes the rest of the file from where reading stands; the frames it holds, to the
            end of its last whole frame. */
        juce::int64 decodeToEnd()
        {
            while (decodeStep()) {}
            return end;
        }

        /** The frames counted as damaged so far. */
        juce::int64 getDamagedFrames() const noexcept   { return damaged; }

        bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            if (! open)
                return false;
            if (startSampleInFile != next)
                seekTo (startSampleInFile);

            int done = 0;
            while (done < numSamples)
            {
                if (next >= end)
                {
                    if (! decodeStep())
                        break;
                    continue;
                }
                const auto index = (int) (next - start);
                const auto n = (int) juce::jmin (end - next, (juce::int64) (numSamples - done));
                for (int c = 0; c < numDestChannels; ++c)
                    if (auto* dest = reinterpret_cast<float*> (destSamples[c]))
                    {
                        if (c < buffered.getNumChannels())
                            juce::FloatVectorOperations::copy (dest + startOffsetInDestBuffer + done, buffered.getReadPointer (c, index), n);
                        else
                            juce::FloatVectorOperations::clear (dest + startOffsetInDestBuffer + done, n);
                    }
                done += n;
                next += n;
            }

            // Past the end of what decodes: silence.
            for (int c = 0; c < numDestChannels && done < numSamples; ++c)
                if (auto* dest = reinterpret_cast<float*> (destSamples[c]))
                    juce::FloatVectorOperations::clear (dest + startOffsetInDestBuffer + done, numSamples - done);
            next += numSamples - done;
            return true;
        }

    private:
        /** Decodes the next step that gives frames into the buffer, which then holds [start, end);
            false at the end of the stream, or once the decoder has stopped. */
        bool decodeStep()
        {
            while (! lost && FLAC__stream_decoder_get_state (decoder) < FLAC__STREAM_DECODER_END_OF_STREAM)
            {
                buffered.setSize ((int) numChannels, 0, false, false, true);
                start = end;
                if (! FLAC__stream_decoder_process_single (decoder))
                    return false;
                if (end > start)
                    return true;
            }
            return false;
        }

        /** Reading from elsewhere than where it stands: the seek gives the frame it lands in from
            the sample asked for. One that fails leaves silence from there on. */
        void seekTo (juce::int64 sample)
        {
            buffered.setSize ((int) numChannels, 0, false, false, true);
            start = end = next = sample;
            lost = ! FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) sample);
        }

        void take (const FLAC__Frame& frame, const FLAC__int32* const* samples)
        {
            const auto& header = frame.header;
            const auto at = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER ? (juce::int64) header.number.sample_number : end;
            const auto length = (int) header.blocksize;

            // A gap before the frame is silence; a frame overlapping what was given keeps only
            // what follows it. A frame far ahead, past what the stream holds, is taken where
            // reading stands rather than filled up to with silence.
            auto gap = at - end;
            if (gap > 0 && lengthInSamples > 0 && at + length > lengthInSamples)
                gap = 0;
            const auto from = (int) juce::jlimit ((juce::int64) 0, (juce::int64) length, -gap);
            if (gap > 0)
                damaged += gap;

            bool silent = true;
            const auto scale = 1.0f / (float) (1u << (bitsPerSample - 1));
            const int old = buffered.getNumSamples();
            const int added = (int) juce::jmax ((juce::int64) 0, gap) + length - from;
            buffered.setSize ((int) numChannels, old + added, true, true, true);
            for (int c = 0; c < (int) numChannels; ++c)
            {
                auto* dest = buffered.getWritePointer (c, old);
                const int silence = (int) juce::jmax ((juce::int64) 0, gap);
                juce::FloatVectorOperations::clear (dest, silence);
                for (int i = from; i < length; ++i)
                {
                    silent = silent && samples[c][i] == 0;
                    dest[silence + i - from] = (float) samples[c][i] * scale;
                }
            }

            if (damageReported && silent)
                damaged += length - from;
            else
                damageReported = false;
            end += added;
        }

        static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                             const FLAC__int32* const* samples, void* data)
        {
            auto& reader = *static_cast<FlacFileReader*> (data);
            if (frame->header.channels != reader.numChannels || frame->header.bits_per_sample != reader.bitsPerSample)
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            reader.take (*frame, samples);
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
        {
            if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
                return;
            auto& reader = *static_cast<FlacFileReader*> (data);
            const auto& info = metadata->data.stream_info;
            reader.sampleRate = info.sample_rate;
            reader.numChannels = info.channels;
            reader.bitsPerSample = info.bits_per_sample;
            reader.lengthInSamples = (juce::int64) info.total_samples;
        }

        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
        {
            static_cast<FlacFileReader*> (data)->damageReported = true;
        }

        FLAC__StreamDecoder* decoder = nullptr;
        bool open = false, damageReported = false, lost = false;
        juce::AudioBuffer<float> buffered;   // the frames of the last step
        juce::int64 start = 0, end = 0;       // where they stand in the file: [start, end)
        juce::int64 next = 0;                 // the sample the next read is expected at
        juce::int64 damaged = 0;
    };
}
