#include "dsp/AudioSampleBufferBackup.h"

namespace ZvLib
{
    AudioSampleBufferBackup::~AudioSampleBufferBackup() = default;

    void AudioSampleBufferBackup::ensureSize (int numChannels, int numSamples)
    {
        numChannels = juce::jmax (0, numChannels);
        numSamples = juce::jmax (0, numSamples);

        if (storage.getNumChannels() >= numChannels && storage.getNumSamples() >= numSamples)
            return;

        // The view may refer to the old block: detach it before the block goes.
        view = juce::AudioBuffer<float>();
        storage.setSize (juce::jmax (storage.getNumChannels(), numChannels),
                         juce::jmax (storage.getNumSamples(), numSamples),
                         false, false, false);
    }

    void AudioSampleBufferBackup::pointViewAt (int numChannels, int numSamples)
    {
        view.setDataToReferTo (storage.getArrayOfWritePointers(), numChannels, numSamples);
    }

    juce::AudioBuffer<float>& AudioSampleBufferBackup::makeCopyOf (const juce::AudioBuffer<float>& source)
    {
        const auto numChannels = source.getNumChannels();
        const auto numSamples = source.getNumSamples();

        ensureSize (numChannels, numSamples);
        storage.setNotClear();
        pointViewAt (numChannels, numSamples);

        // Copies, or zeroes the channel when the source is flagged clear.
        for (int ch = 0; ch < numChannels; ++ch)
            view.copyFrom (ch, 0, source, ch, 0, numSamples);

        return view;
    }

    juce::AudioBuffer<float>& AudioSampleBufferBackup::makeCopyOf (const float* const* channels, int numChannels, int numSamples)
    {
        numChannels = juce::jmax (0, numChannels);
        numSamples = juce::jmax (0, numSamples);

        ensureSize (numChannels, numSamples);
        storage.setNotClear();
        pointViewAt (numChannels, numSamples);

        if (numSamples > 0)
            for (int ch = 0; ch < numChannels; ++ch)
                view.copyFrom (ch, 0, channels[ch], numSamples);

        view.setNotClear();
        return view;
    }

    juce::AudioBuffer<float>& AudioSampleBufferBackup::getView (int numChannels, int numSamples)
    {
        numChannels = juce::jmax (0, numChannels);
        numSamples = juce::jmax (0, numSamples);

        ensureSize (numChannels, numSamples);
        storage.setNotClear();
        pointViewAt (numChannels, numSamples);
        return view;
    }
}
