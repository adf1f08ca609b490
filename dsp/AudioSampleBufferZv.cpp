#include "dsp/AudioSampleBufferZv.h"

#include "dsp/AudioFileChunkReader.h"
#include "dsp/MemoryException.h"
#include "dsp/StateValue.h"

#include <cmath>
#include <cstring>

namespace ZvLib
{
    namespace
    {
        const juce::Identifier sampleDataId ("SampleData");
        const juce::Identifier numChannelsId ("NumChannels");
        const juce::Identifier numSamplesId ("NumSamples");
        const juce::Identifier sampleRateId ("SampleRate");
    }

    AudioSampleBufferZv::AudioSampleBufferZv()
    {
        checkAllocation();
    }

    AudioSampleBufferZv::AudioSampleBufferZv (int numChannels, int numSamples, double rate)
        : buffer (numChannels, numSamples), sampleRate (rate)
    {
        checkAllocation();
    }

    AudioSampleBufferZv::AudioSampleBufferZv (const juce::AudioBuffer<float>& source, double rate)
        : buffer (source), sampleRate (rate)
    {
        checkAllocation();
    }

    AudioSampleBufferZv::AudioSampleBufferZv (const juce::ValueTree& tree)
    {
        if (tree.isValid())
        {
            const auto& data = tree.getProperty (sampleDataId);
            const int numChannels = StateValue::toInt (tree.getProperty (numChannelsId, 0), 0);
            const int numSamples = StateValue::toInt (tree.getProperty (numSamplesId, 0), 0);

            if (const auto* block = data.getBinaryData())
            {
                // The counts come from a file: refuse negatives and compute the size in 64 bits.
                const auto expectedBytes = (juce::int64) numChannels * (juce::int64) numSamples * (juce::int64) sizeof (float);

                if (numChannels >= 0 && numSamples >= 0 && expectedBytes <= maxTreeDataBytes
                     && (juce::uint64) expectedBytes == (juce::uint64) block->getSize())
                {
                    buffer.setSize (numChannels, numSamples);
                    const auto* bytes = static_cast<const char*> (block->getData());

                    for (int ch = 0; ch < numChannels; ++ch)
                        std::memcpy (buffer.getWritePointer (ch),
                                     bytes + (size_t) ch * (size_t) numSamples * sizeof (float),
                                     (size_t) numSamples * sizeof (float));
                }
            }
        }

        sampleRate = tree.getProperty (sampleRateId, 0.0);
    }

    AudioSampleBufferZv::~AudioSampleBufferZv() = default;

    void AudioSampleBufferZv::checkAllocation() const
    {
        if (buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0 && buffer.getReadPointer (0) == nullptr)
            throw MemoryException();
    }

    bool AudioSampleBufferZv::loadFromFile (const juce::File& file)
    {
        AudioFileChunkReader source (file, 0x8000);
        return loadFrom (source);
    }

    bool AudioSampleBufferZv::loadFrom (AudioFileChunkReader& source)
    {
        if (! source.isValid())
            return false;

        source.prepareBuffer (*this);

        int position = 0;

        while (source.readNextChunk (*this, position, position, source.getLengthInSamples()))
        {
        }

        if (source.hasReadFailed())
        {
            // Never hand out what the reader did not deliver.
            const auto from = juce::jlimit (0, buffer.getNumSamples(), position);
            buffer.clear (from, buffer.getNumSamples() - from);
            return false;
        }

        return true;
    }

    float AudioSampleBufferZv::estimateAutoGain() const
    {
        const auto numSamples = buffer.getNumSamples();
        float total = 0.0f;
        int counted = 0;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto* data = buffer.getReadPointer (ch);
            float peak = 0.0f;
            float sum = 0.0f;

            for (int i = 0; i < numSamples; ++i)
            {
                const auto a = std::abs (data[i]);
                peak = juce::jmax (peak, a);
                sum += a;
            }

            if (peak < 0.001f)
                continue;

            float gain = 1.0f;

            if (sum != 0.0f && peak != 0.0f)
                gain = std::pow (1.0f / (sum / peak), 0.41666666f) * 1.7f / peak;

            total += gain;
            ++counted;
        }

        return counted > 0 ? total / (float) counted : 1.0f;
    }
}
