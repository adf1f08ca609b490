#pragma once

// A file decoded forwards one step at a time (a frame, a page), each step's audio standing at a
// place of its own in the file: first the silence of what was lost before it, if any, then the
// samples the step decoded. Reads give those in order; a read from elsewhere seeks.
#include <juce_audio_formats/juce_audio_formats.h>

namespace Veq2Tools
{
    class StepwiseFileReader : public juce::AudioFormatReader
    {
    public:
        explicit StepwiseFileReader (const juce::String& nameOfFormat)
            : juce::AudioFormatReader (nullptr, nameOfFormat)
        {
            usesFloatingPointData = true;
        }

        /** Whether the file opened as the format it should be. */
        bool isOpen() const noexcept    { return open; }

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
                const auto audioAt = audioStart();
                const bool inSilence = next < audioAt;
                const auto n = (int) juce::jmin ((inSilence ? audioAt : end) - next, (juce::int64) (numSamples - done));
                for (int c = 0; c < numDestChannels; ++c)
                    if (auto* dest = reinterpret_cast<float*> (destSamples[c]))
                    {
                        if (inSilence || c >= buffered.getNumChannels())
                            juce::FloatVectorOperations::clear (dest + startOffsetInDestBuffer + done, n);
                        else
                            juce::FloatVectorOperations::copy (dest + startOffsetInDestBuffer + done,
                                                               buffered.getReadPointer (c, (int) (next - audioAt)), n);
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

    protected:
        /** Decodes the next step that gives audio, which then stands at [start, end): silence up
            to audioStart(), then the samples in buffered. False at the end of what decodes. */
        virtual bool decodeStep() = 0;

        /** Moves reading to a sample elsewhere than where it stands; next is that sample after it. */
        virtual void seekTo (juce::int64 sample) = 0;

        /** Where the last step's decoded samples begin. */
        virtual juce::int64 audioStart() const = 0;

        bool open = false;
        juce::AudioBuffer<float> buffered;   // the samples of the last step
        juce::int64 start = 0, end = 0;      // where it stands
        juce::int64 next = 0;                // the sample the next read is expected at
    };
}
