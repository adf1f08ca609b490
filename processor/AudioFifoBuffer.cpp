#include "processor/AudioFifoBuffer.h"

namespace ZvLib
{
    AudioFifoBuffer::AudioFifoBuffer (int channels, int size)
        : fifo (juce::jmax (1, size)),
          buffer (std::make_unique<juce::AudioBuffer<float>> (juce::jmax (0, channels), juce::jmax (1, size)))
    {
        buffer->clear();
    }

    int AudioFifoBuffer::getFreeSpace() const noexcept { return fifo.getFreeSpace(); }
    int AudioFifoBuffer::getNumReady() const noexcept  { return fifo.getNumReady(); }

    bool AudioFifoBuffer::write (const juce::AudioBuffer<float>& source, int channelLimit)
    {
        const int n = source.getNumSamples();
        if (fifo.getFreeSpace() < n)
            return false;

        int start1, size1, start2, size2;
        fifo.prepareToWrite (n, start1, size1, start2, size2);

        int channels = juce::jmin (source.getNumChannels(), buffer->getNumChannels());
        if (channelLimit != -1)
            channels = juce::jmin (channels, channelLimit);

        const bool sourceClear = source.hasBeenCleared();

        for (int c = 0; c < channels; ++c)
        {
            if (sourceClear)
            {
                if (! buffer->hasBeenCleared())
                {
                    if (size1 > 0) juce::FloatVectorOperations::clear (buffer->getWritePointer (c, start1), size1);
                    if (size2 > 0) juce::FloatVectorOperations::clear (buffer->getWritePointer (c, start2), size2);
                }
            }
            else
            {
                if (size1 > 0) buffer->copyFrom (c, start1, source, c, 0, size1);
                if (size2 > 0) buffer->copyFrom (c, start2, source, c, size1, size2);
            }
        }

        fifo.finishedWrite (size1 + size2);
        return true;
    }

    void AudioFifoBuffer::read (juce::AudioBuffer<float>& destination)
    {
        const int n = destination.getNumSamples();
        int start1, size1, start2, size2;
        fifo.prepareToRead (n, start1, size1, start2, size2);

        const int channels = juce::jmin (destination.getNumChannels(), buffer->getNumChannels());
        const bool ringClear = buffer->hasBeenCleared();

        for (int c = 0; c < channels; ++c)
        {
            if (ringClear)
            {
                if (! destination.hasBeenCleared())
                    destination.clear (c, 0, n);
            }
            else
            {
                if (size1 > 0) destination.copyFrom (c, 0, *buffer, c, start1, size1);
                if (size2 > 0) destination.copyFrom (c, size1, *buffer, c, start2, size2);
            }
        }

        fifo.finishedRead (size1 + size2);
    }

    void AudioFifoBuffer::discard (int n)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (n, start1, size1, start2, size2);
        fifo.finishedRead (size1 + size2);
    }
}
