#include "processor/LinearGainRamp.h"

#include <cmath>

namespace ZvLib
{
    void LinearGainRamp::setTarget (float newTarget, float seconds, double sampleRate) noexcept
    {
        if (newTarget == target)
            return;

        if (remaining > 0)
            start = getCurrentLevel();

        const double samples = (double) seconds * sampleRate;
        length = (std::isfinite (samples) && samples >= 1.0) ? (int) juce::jmin (samples, 2147483647.0) : 1;
        target = newTarget;
        remaining = length;
    }

    float LinearGainRamp::getCurrentLevel() const noexcept
    {
        if (remaining <= 0)
            return start;

        return start + (float) (length - remaining) / (float) length * (target - start);
    }

    void LinearGainRamp::applyLevel (juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                                     float level, bool wholeBuffer) noexcept
    {
        if (numSamples <= 0 || level == 1.0f)
            return;

        if (level == 0.0f)
        {
            if (wholeBuffer)
            {
                if (! buffer.hasBeenCleared())
                    buffer.clear();
            }
            else
            {
                for (int c = 0; c < buffer.getNumChannels(); ++c)
                    juce::FloatVectorOperations::clear (buffer.getWritePointer (c, startSample), numSamples);
            }
            return;
        }

        if (buffer.hasBeenCleared())
            return;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, startSample), level, numSamples);
    }

    void LinearGainRamp::apply (juce::AudioBuffer<float>& buffer) noexcept
    {
        const int numSamples = buffer.getNumSamples();

        if (remaining == 0)
        {
            applyLevel (buffer, 0, numSamples, start, true);
            return;
        }

        const int remainingOnEntry = remaining;
        const int n = juce::jmin (numSamples, remaining);
        const float lengthF = (float) juce::jmax (length, 1);
        const float delta = target - start;
        const int done = juce::jmax (length, 1) - remaining;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* data = buffer.getWritePointer (c);
            for (int j = 0; j < n; ++j)
                data[j] *= (float) (done + j) / lengthF * delta + start;
        }

        remaining -= n;
        if (remaining < 1)
        {
            start = target;
            remaining = 0;
        }

        if (remainingOnEntry < numSamples)
            applyLevel (buffer, n, numSamples - n, start, false);
    }
}
