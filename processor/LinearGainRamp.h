#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ZvLib
{
    /** The processor's output fade: a linear ramp of gain from a start level to a target level. */
    class LinearGainRamp
    {
    public:
        explicit LinearGainRamp (float initialLevel = 1.0f) noexcept
            : start (initialLevel), target (initialLevel) {}

        /** Starts a ramp to target over the given time. A ramp under way continues from the level
            it has reached. The same target again changes nothing. */
        void setTarget (float newTarget, float seconds, double sampleRate) noexcept;

        /** Multiplies the buffer by the ramp and advances it. */
        void apply (juce::AudioBuffer<float>& buffer) noexcept;

        /** The level the ramp has reached now. */
        float getCurrentLevel() const noexcept;

        bool isRamping() const noexcept { return remaining > 0; }

        int remaining = 0;
        int length = 1;
        float start;
        float target;

    private:
        static void applyLevel (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                float level, bool wholeBuffer) noexcept;
    };
}
