#include "dsp/AudioFileChunkReader.h"

#include "dsp/AudioSampleBufferZv.h"

namespace ZvLib
{
    bool readIntoFloatBuffer (juce::AudioBuffer<float>& destination,
                              juce::AudioFormatReader& reader,
                              int destinationStart,
                              int numSamples,
                              juce::int64 readerStart)
    {
        if (numSamples <= 0)
            return true;

        const auto numChannels = destination.getNumChannels();

        if (numChannels <= 0)
            return true;

        juce::HeapBlock<int*> channels ((size_t) numChannels + 1);

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch] = reinterpret_cast<int*> (destination.getWritePointer (ch, destinationStart));

        channels[numChannels] = nullptr;
        destination.setNotClear();

        if (! reader.read (channels.get(), numChannels, readerStart, numSamples, true))
        {
            // What a failed read left behind is not audio.
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::clear (destination.getWritePointer (ch, destinationStart), numSamples);

            return false;
        }

        if (! reader.usesFloatingPointData)
        {
            constexpr float scale = 1.0f / 2147483648.0f; // 2^-31: full scale maps to +-1

            for (int ch = 0; ch < numChannels; ++ch)
                if (auto* d = channels[ch])
                    juce::FloatVectorOperations::convertFixedToFloat (reinterpret_cast<float*> (d), d, scale, numSamples);
        }

        return true;
    }

    //==============================================================================
    AudioFileChunkReader::AudioFileChunkReader (const juce::File& fileToRead, int chunk)
        : file (fileToRead), chunkSize (juce::jmax (1, chunk))
    {
        std::unique_ptr<juce::AudioFormatReader> opened;

        try
        {
            juce::AudioFormatManager manager;
            manager.registerBasicFormats();
            opened.reset (manager.createReaderFor (file));
        }
        catch (...)
        {
            opened.reset();
        }

        takeReader (std::move (opened));
    }

    AudioFileChunkReader::AudioFileChunkReader (std::unique_ptr<juce::AudioFormatReader> r, int chunk)
        : chunkSize (juce::jmax (1, chunk))
    {
        takeReader (std::move (r));
    }

    AudioFileChunkReader::~AudioFileChunkReader() = default;

    void AudioFileChunkReader::takeReader (std::unique_ptr<juce::AudioFormatReader> newReader)
    {
        reader = std::move (newReader);

        if (reader == nullptr)
            return;

        lengthInSamples = (int) juce::jmin (reader->lengthInSamples, (juce::int64) maxLengthInSamples);
        numChannels = (int) reader->numChannels;
        sampleRate = reader->sampleRate;
        valid = lengthInSamples >= 0;
    }

    void AudioFileChunkReader::prepareBuffer (AudioSampleBufferZv& target)
    {
        if (! valid || reader == nullptr)
            return;

        target.formatName = reader->getFormatName();

        if (lengthInSamples < 1)
            return;

        if (target.buffer.getNumChannels() != numChannels || target.buffer.getNumSamples() != lengthInSamples)
            target.buffer.setSize (numChannels, lengthInSamples, false, false, false);

        target.sampleRate = sampleRate;
    }

    bool AudioFileChunkReader::needsPreRoll (int sourcePosition) const
    {
        if (reader == nullptr || sourcePosition == lastReadEnd)
            return false;

        const auto& name = reader->getFormatName();

        return (name == "QuickTime file" || name == "CoreAudio supported file" || name == "Windows Media")
                && preRollSamples < sourcePosition && sourcePosition < lengthInSamples;
    }

    bool AudioFileChunkReader::readInto (AudioSampleBufferZv& target, int destinationPosition, int numSamples, int sourcePosition)
    {
        // Never write outside the target.
        if (destinationPosition < 0 || (juce::int64) destinationPosition + numSamples > target.buffer.getNumSamples())
        {
            readFailed = true;
            return false;
        }

        if (! readIntoFloatBuffer (target.buffer, *reader, destinationPosition, numSamples, sourcePosition))
        {
            readFailed = true;
            return false;
        }

        return true;
    }

    bool AudioFileChunkReader::readNextChunk (AudioSampleBufferZv& target, int sourcePosition, int& destinationPosition, int totalLength)
    {
        if (needsPreRoll (sourcePosition))
        {
            // Some decoders need the samples before a jump to settle; they are read and dropped.
            if (preRollBuffer == nullptr)
                preRollBuffer = std::make_unique<juce::AudioBuffer<float>> (juce::jmax (1, numChannels), preRollSamples);

            readIntoFloatBuffer (*preRollBuffer, *reader, 0, preRollSamples, (juce::int64) sourcePosition - preRollSamples);
        }

        if (reader == nullptr || readFailed)
        {
            lastReadEnd = sourcePosition;
            return false;
        }

        const auto limit = juce::jmin (totalLength, lengthInSamples);

        if ((juce::int64) limit >= (juce::int64) destinationPosition + chunkSize)
        {
            if (! readInto (target, destinationPosition, chunkSize, sourcePosition))
                return false;

            destinationPosition += chunkSize;
            lastReadEnd = sourcePosition + chunkSize;
            return true;
        }

        const auto rest = limit % chunkSize;

        if (rest > 0)
        {
            if (! readInto (target, destinationPosition, rest, sourcePosition))
                return false;

            destinationPosition += rest;
            sourcePosition += rest;
        }

        lastReadEnd = sourcePosition;
        return false;
    }
}
