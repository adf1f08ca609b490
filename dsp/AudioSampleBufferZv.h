#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

namespace ZvLib
{
    class AudioFileChunkReader;

    /** Multichannel float audio in memory (above all impulse responses) with the sample rate of
        its samples and the name of the file format it was read from.
    */
    class AudioSampleBufferZv
    {
    public:
        /** No channels, no samples, sample rate 1.0. */
        AudioSampleBufferZv();

        /** Allocates the buffer; the samples are not initialised. Throws MemoryException. */
        AudioSampleBufferZv (int numChannels, int numSamples, double sampleRate);

        /** Copies the source's samples. Throws MemoryException. */
        AudioSampleBufferZv (const juce::AudioBuffer<float>& source, double sampleRate);

        /** Reads the tree form: "SampleData" (float32 channel after channel), "NumChannels",
            "NumSamples" and "SampleRate". Data of the wrong size gives an empty buffer.
        */
        explicit AudioSampleBufferZv (const juce::ValueTree& tree);

        AudioSampleBufferZv (const AudioSampleBufferZv&) = default;
        AudioSampleBufferZv& operator= (const AudioSampleBufferZv&) = default;
        virtual ~AudioSampleBufferZv();

        /** Fills the buffer from an audio file. Returns false, leaving the buffer as it was, when
            the file can't be opened; returns false with the unread samples zeroed when reading
            fails part-way.
        */
        bool loadFromFile (const juce::File& file);

        /** Fills the buffer through an opened chunk reader; the same results as loadFromFile. */
        bool loadFrom (AudioFileChunkReader& source);

        /** The gain factor for automatic gain. */
        float estimateAutoGain() const;

        double getSampleRate() const noexcept          { return sampleRate; }
        void setSampleRate (double newRate) noexcept   { sampleRate = newRate; }
        int getNumChannels() const noexcept            { return buffer.getNumChannels(); }

        juce::AudioBuffer<float> buffer;
        juce::String formatName;
        double sampleRate = 1.0;

        /** The largest "SampleData" block the tree form accepts, in bytes. */
        static constexpr juce::int64 maxTreeDataBytes = (juce::int64) 1 << 32;

    private:
        void checkAllocation() const;
    };
}
