#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ZvLib
{
    /** A scratch buffer whose storage only grows.

        Once the storage has reached the largest size asked for, handing out a copy or a view of
        any smaller size allocates nothing (up to 31 channels, the view's channel table lives in
        the framework buffer's preallocated space). The buffer returned refers to the storage's
        memory and stays valid until the next call that grows it.
    */
    class AudioSampleBufferBackup
    {
    public:
        AudioSampleBufferBackup() = default;
        virtual ~AudioSampleBufferBackup();

        AudioSampleBufferBackup (AudioSampleBufferBackup&&) noexcept = default;
        AudioSampleBufferBackup& operator= (AudioSampleBufferBackup&&) noexcept = default;
        AudioSampleBufferBackup (const AudioSampleBufferBackup&) = delete;
        AudioSampleBufferBackup& operator= (const AudioSampleBufferBackup&) = delete;

        /** Grows the storage to at least this size; the content is not kept when it grows. */
        void ensureSize (int numChannels, int numSamples);

        /** Copies the source into the storage and returns a view of the copy. */
        juce::AudioBuffer<float>& makeCopyOf (const juce::AudioBuffer<float>& source);

        /** Copies raw channel data into the storage and returns a view of the copy. */
        juce::AudioBuffer<float>& makeCopyOf (const float* const* channels, int numChannels, int numSamples);

        /** A view of this size on the storage; its content is whatever the storage holds. */
        juce::AudioBuffer<float>& getView (int numChannels, int numSamples);

        /** The storage itself (its size is the largest asked for so far). */
        const juce::AudioBuffer<float>& getStorage() const noexcept { return storage; }

    private:
        void pointViewAt (int numChannels, int numSamples);

        juce::AudioBuffer<float> storage;
        juce::AudioBuffer<float> view;
    };
}
