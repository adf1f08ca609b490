#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace ZvLib
{
    class AudioSampleBufferZv;

    /** Reads audio into a float buffer: the reader's int32 output lands in the buffer's memory,
        with leftover channels filled with copies; integer data is then scaled by 2^-31.
        Returns false when the reader fails; the samples asked for are then zeroed.
    */
    bool readIntoFloatBuffer (juce::AudioBuffer<float>& destination,
                              juce::AudioFormatReader& reader,
                              int destinationStart,
                              int numSamples,
                              juce::int64 readerStart);

    /** Opens an audio file and reads it into an AudioSampleBufferZv chunk by chunk. */
    class AudioFileChunkReader
    {
    public:
        /** Longest file handled, in samples. */
        static constexpr int maxLengthInSamples = 0x7ffffffe;
        static constexpr int preRollSamples = 4096;

        AudioFileChunkReader (const juce::File& file, int chunkSize);

        /** Takes over an already opened reader (null for none). */
        AudioFileChunkReader (std::unique_ptr<juce::AudioFormatReader> reader, int chunkSize);

        ~AudioFileChunkReader();

        bool isValid() const noexcept                { return valid; }
        int getLengthInSamples() const noexcept      { return lengthInSamples; }

        /** Sets the target's format name, and its size and rate when the file has samples. */
        void prepareBuffer (AudioSampleBufferZv& target);

        /** Reads the next chunk from sourcePosition into the target at destinationPosition.
            Returns true when a whole chunk was read and more may follow.
        */
        bool readNextChunk (AudioSampleBufferZv& target, int sourcePosition, int& destinationPosition, int totalLength);

        /** True once a read of this reader has failed. */
        bool hasReadFailed() const noexcept          { return readFailed; }

        AudioFileChunkReader (const AudioFileChunkReader&) = delete;
        AudioFileChunkReader& operator= (const AudioFileChunkReader&) = delete;

    private:
        void takeReader (std::unique_ptr<juce::AudioFormatReader> newReader);
        bool needsPreRoll (int sourcePosition) const;
        bool readInto (AudioSampleBufferZv& target, int destinationPosition, int numSamples, int sourcePosition);

        juce::File file;
        bool valid = false;
        int lengthInSamples = 0;
        int numChannels = 0;
        double sampleRate = 0.0;
        std::unique_ptr<juce::AudioFormatReader> reader;
        std::unique_ptr<juce::AudioBuffer<float>> preRollBuffer;
        int chunkSize = 0x8000;
        int lastReadEnd = 0;
        bool readFailed = false;
    };
}
