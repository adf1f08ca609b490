#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace ZvLib
{
    /** A single-reader, single-writer ring of multichannel audio. At most size - 1 samples fit. */
    class AudioFifoBuffer
    {
    public:
        AudioFifoBuffer (int channels, int size);

        int getFreeSpace() const noexcept;
        int getNumReady() const noexcept;
        int getNumChannels() const noexcept   { return buffer->getNumChannels(); }
        int getSize() const noexcept          { return buffer->getNumSamples(); }

        /** Writes the whole source block, or nothing when it does not fit.
            channelLimit -1 writes every channel both sides have. */
        bool write (const juce::AudioBuffer<float>& source, int channelLimit = -1);

        /** Fills the destination's channels (up to the ring's channel count) from the ring. */
        void read (juce::AudioBuffer<float>& destination);

        /** Drops n samples from the read side. */
        void discard (int n);

        juce::AbstractFifo fifo;
        std::unique_ptr<juce::AudioBuffer<float>> buffer;
        bool owned = true;
    };
}
