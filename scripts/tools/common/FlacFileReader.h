#pragma once

// A FLAC file read through libFLAC, every decoded frame at the place its header gives where that
// place is plausible. After damage libFLAC goes on at the next frame it finds, and when that
// frame's number jumps ahead it hands silent frames for the jump and the found frame itself as
// silence, all in one decoding step: here only the last frame of a step is kept, and the jump is
// judged by its header's number. A jump is kept as silence only where it stays within the total
// the stream gives and the bytes between the two frames could have held the frames lost;
// otherwise the frame is taken where reading stands. Counted as damaged: the silence of a jump,
// a frame taken out of its place, and a frame that libFLAC gives as silence though it was not
// coded as silence.
#include "StepwiseFileReader.h"

#include <FLAC/stream_decoder.h>

namespace Veq2Tools
{
    class FlacFileReader : public StepwiseFileReader
    {
    public:
        /** Opens a FLAC file (an ID3 tag before it is passed over); isOpen() says whether it
            held stream information. lengthInSamples is the total it gives, 0 when unknown. */
        explicit FlacFileReader (const juce::File& file) : StepwiseFileReader ("FLAC file")
        {
            decoder = FLAC__stream_decoder_new();
            if (decoder == nullptr
                || FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), writeCallback,
                                                   metadataCallback, errorCallback, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
                return;
            FLAC__stream_decoder_process_until_end_of_metadata (decoder);
            open = numChannels > 0 && sampleRate > 0.0 && bitsPerSample > 0;
            FLAC__uint64 position = 0;
            if (FLAC__stream_decoder_get_decode_position (decoder, &position))
                lastFrameEnd = (juce::int64) position;
        }

        ~FlacFileReader() override
        {
            if (decoder != nullptr)
                FLAC__stream_decoder_delete (decoder);
        }

        /** Decodes the rest of the file from where reading stands; the frames it holds, to the
            end of its last whole frame. */
        juce::int64 decodeToEnd()
        {
            while (decodeStep()) {}
            return end;
        }

        /** The frames counted as damaged so far. */
        juce::int64 getDamagedFrames() const noexcept   { return damaged; }

        /** The most samples held in memory at once, per channel. */
        int getLargestBuffer() const noexcept           { return largestBuffer; }

    private:
        /** Decodes the next step that gives a frame; the reader then holds [start, end), silence
            up to silenceEnd and the frame after it. False at the end of the stream, or once the
            decoder has stopped. */
        bool decodeStep() override
        {
            while (! lost && FLAC__stream_decoder_get_state (decoder) < FLAC__STREAM_DECODER_END_OF_STREAM)
            {
                got = false;
                if (! FLAC__stream_decoder_process_single (decoder))
                    return false;
                if (got)
                {
                    place();
                    return true;
                }
            }
            return false;
        }

        /** Reading from elsewhere than where it stands: the seek gives the frame it lands in from
            the sample asked for. One that fails leaves silence from there on. */
        void seekTo (juce::int64 sample) override
        {
            got = false;
            start = silenceEnd = end = next = headerEnd = sample;
            lastFrameEnd = -1;
            lost = ! FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) sample);
            if (! lost && got)
                place();
        }

        /** The most samples the bytes between the last frame and this one could have held: frames
            of the longest block in the fewest bytes a frame of this stream takes. */
        juce::int64 mostSamplesLostBefore() const
        {
            if (lastFrameEnd < 0)
                return 0;
            const auto smallestFrame = (juce::int64) juce::jmax (minFrameBytes, 8 + ((int) numChannels * 9 + 7) / 8);
            const auto bytes = frameEnd - lastFrameEnd - frameBytes;
            if (bytes <= 0)
                return 0;
            const auto longestBlock = (juce::int64) (maxBlockSize > 0 ? maxBlockSize : 65535);
            return juce::jmin (bytes, (juce::int64) 1 << 32) * longestBlock / smallestFrame;
        }

        /** Places the frame the last step gave after what reading has: after the silence of a
            plausible jump, or right there. */
        void place()
        {
            const auto jump = frameAt - headerEnd;
            const bool withinTotal = streamTotal <= 0 || end + jump + frameLength <= streamTotal;
            const bool plausible = jump == 0 || (jump > 0 && withinTotal && jump <= mostSamplesLostBefore());

            start = end;
            silenceEnd = start + (plausible ? jump : 0);
            end = silenceEnd + frameLength;
            damaged += plausible ? jump : frameLength;
            if (plausible && givenAsSilence)
                damaged += frameLength;
            headerEnd = frameAt + frameLength;
            lastFrameEnd = frameEnd;
        }

        /** Whether a channel was coded as silence, whatever libFLAC hands for it. Encoders code a
            silent channel as a constant; the samples and residuals of other codings may already
            be freed when libFLAC hands a frame on after damage, so they are never read. */
        static bool codedAsSilence (const FLAC__Subframe& subframe)
        {
            return subframe.type == FLAC__SUBFRAME_TYPE_CONSTANT && subframe.data.constant.value == 0;
        }

        /** The fewest bytes a frame coded as this one can take: its header and footer, and for
            each channel what its kind of coding needs at least (a bit a sample for a residual). */
        static juce::int64 leastBytes (const FLAC__Frame& frame)
        {
            const auto length = (juce::int64) frame.header.blocksize;
            juce::int64 bits = 0;
            for (unsigned c = 0; c < frame.header.channels; ++c)
            {
                const auto& subframe = frame.subframes[c];
                const auto depth = (juce::int64) frame.header.bits_per_sample - (juce::int64) subframe.wasted_bits;
                bits += 8;
                switch (subframe.type)
                {
                    case FLAC__SUBFRAME_TYPE_CONSTANT: bits += depth; break;
                    case FLAC__SUBFRAME_TYPE_VERBATIM: bits += depth * length; break;
                    case FLAC__SUBFRAME_TYPE_FIXED:    bits += subframe.data.fixed.order * depth + 6 + length - subframe.data.fixed.order; break;
                    case FLAC__SUBFRAME_TYPE_LPC:      bits += subframe.data.lpc.order * depth + 15 + length - subframe.data.lpc.order; break;
                    default: break;
                }
            }
            return 8 + juce::jmax ((juce::int64) 0, bits) / 8;
        }

        /** Keeps a frame libFLAC hands; a later one in the same step replaces it. */
        void take (const FLAC__Frame& frame, const FLAC__int32* const* samples)
        {
            const auto& header = frame.header;
            frameLength = (int) header.blocksize;
            frameAt = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                          ? (juce::int64) header.number.sample_number
                          : (juce::int64) header.number.frame_number * frameLength;
            FLAC__uint64 position = 0;
            frameEnd = FLAC__stream_decoder_get_decode_position (decoder, &position) ? (juce::int64) position : lastFrameEnd;
            frameBytes = leastBytes (frame);

            bool silent = true, coded = true;
            const auto scale = 1.0f / (float) (1u << (bitsPerSample - 1));
            buffered.setSize ((int) numChannels, frameLength, false, false, true);
            largestBuffer = juce::jmax (largestBuffer, frameLength);
            for (int c = 0; c < (int) numChannels; ++c)
            {
                auto* dest = buffered.getWritePointer (c);
                for (int i = 0; i < frameLength; ++i)
                {
                    silent = silent && samples[c][i] == 0;
                    dest[i] = (float) samples[c][i] * scale;
                }
                coded = coded && codedAsSilence (frame.subframes[c]);
            }
            givenAsSilence = silent && ! coded;
            got = true;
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
            reader.lengthInSamples = reader.streamTotal = (juce::int64) info.total_samples;
            reader.maxBlockSize = (int) info.max_blocksize;
            reader.minFrameBytes = (int) info.min_framesize;
        }

        static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

        juce::int64 audioStart() const override   { return silenceEnd; }

        FLAC__StreamDecoder* decoder = nullptr;
        bool lost = false;
        int maxBlockSize = 0, minFrameBytes = 0;
        juce::int64 streamTotal = 0;   // the total STREAMINFO gives, whatever length a user sets

        // The frame the last step gave: its header's first sample, its length, where its bytes end
        // and the fewest they can be.
        bool got = false, givenAsSilence = false;
        juce::int64 frameAt = 0, frameEnd = 0, frameBytes = 0;
        int frameLength = 0;

        juce::int64 silenceEnd = 0;               // the frame's samples follow silence up to here
        juce::int64 headerEnd = 0;                // the first sample after the last frame, by its header
        juce::int64 lastFrameEnd = -1;            // the byte after the last frame; -1 when unknown
        juce::int64 damaged = 0;
        int largestBuffer = 0;
    };
}
