#include "dsp/LevelMeterSource.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr auto relaxed = std::memory_order_relaxed;

    template <typename T>
    std::unique_ptr<std::atomic<T>[]> makeZeroedArray (int size)
    {
        std::unique_ptr<std::atomic<T>[]> a (new std::atomic<T>[(size_t) size]);
        for (int i = 0; i < size; ++i)
            a[(size_t) i].store (T(), relaxed);
        return a;
    }
}

LevelMeterSource::LevelMeterSource (int numChannelsToUse)
    : numChannels (juce::jmax (0, numChannelsToUse)),
      peak (makeZeroedArray<float> (numChannels)),
      hold (makeZeroedArray<float> (numChannels)),
      meanSquare (makeZeroedArray<float> (numChannels)),
      holdCounter (makeZeroedArray<int> (numChannels))
{
}

float LevelMeterSource::getPeak (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, numChannels) ? peak[(size_t) channel].load (relaxed) : 0.0f;
}

float LevelMeterSource::getHold (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, numChannels) ? hold[(size_t) channel].load (relaxed) : 0.0f;
}

float LevelMeterSource::getMeanSquare (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, numChannels) ? meanSquare[(size_t) channel].load (relaxed) : 0.0f;
}

int LevelMeterSource::getHoldCounter (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, numChannels) ? holdCounter[(size_t) channel].load (relaxed) : 0;
}

void LevelMeterSource::updateCoefficients (int numSamples, double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    blockSize = numSamples;

    const double blockSeconds = (double) numSamples / newSampleRate;
    peakDecay = (float) std::pow (peakDecayPerSecond, blockSeconds);
    holdDecay = (float) std::pow (holdDecayPerSecond, blockSeconds);
    holdSamples = (int) juce::jmin (2.0 * newSampleRate, (double) std::numeric_limits<int>::max());
    meanSquareCoefficient = (float) std::pow (meanSquareDecayPerSecond, 1.0 / newSampleRate);
}

void LevelMeterSource::measureBlock (const juce::AudioBuffer<float>& buffer, int numChannelsToMeasure, double newSampleRate) noexcept
{
    if (! (newSampleRate > 0.0 && std::isfinite (newSampleRate)))
        return;

    const int n = buffer.getNumSamples();

    if (newSampleRate != sampleRate || n != blockSize)
        updateCoefficients (n, newSampleRate);

    const int count = juce::jmax (0, juce::jmin (numChannelsToMeasure, buffer.getNumChannels(), numChannels));
    numMeasured.store (count, relaxed);

    for (int i = 0; i < count; ++i)
    {
        const float e = buffer.getMagnitude (i, 0, n); // 0 for a buffer flagged clear

        if (e > maxPeak.load (relaxed))
            maxPeak.store (e, relaxed);

        const float x = juce::jmin (e, peakLimit);

        const float p = peak[(size_t) i].load (relaxed);
        peak[(size_t) i].store (x > p ? x : p * peakDecay, relaxed);

        const float h = hold[(size_t) i].load (relaxed);
        if (x > h)
        {
            hold[(size_t) i].store (x, relaxed);
            holdCounter[(size_t) i].store (0, relaxed);
        }
        else
        {
            // saturates instead of wrapping on very long holds
            const auto counter = (int) juce::jmin ((juce::int64) holdCounter[(size_t) i].load (relaxed) + n,
                                                   (juce::int64) std::numeric_limits<int>::max());
            holdCounter[(size_t) i].store (counter, relaxed);

            if (counter >= holdSamples)
                hold[(size_t) i].store (h * holdDecay, relaxed);
        }
    }

    if (! measureMeanSquare.load (relaxed))
        return;

    const float coefficient = meanSquareCoefficient;

    for (int i = 0; i < count; ++i)
    {
        const float* x = buffer.getReadPointer (i);
        float m = meanSquare[(size_t) i].load (relaxed);
        float largest = maxMeanSquare.load (relaxed);

        for (int s = 0; s < n; ++s)
        {
            const float x2 = x[s] * x[s];
            m = x2 + coefficient * (m - x2);

            if (m > largest)
            {
                largest = m;
                maxMeanSquare.store (m, relaxed);
            }
        }

        meanSquare[(size_t) i].store (m, relaxed);
    }
}
