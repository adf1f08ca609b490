#include "dsp/FirBandLimitFilter.h"
#include "dsp/WindowedSincLowPass.h"

namespace ZvLib
{

FirBandLimitFilter::FirBandLimitFilter (bool allowPartitionedToUse)
    : allowPartitioned (allowPartitionedToUse)
{
    design (0, 1, 100.0, 50.0);
}

void FirBandLimitFilter::design (int numChannels, int newNumTaps, double sampleRate, double cutOffFrequency)
{
    const int n = juce::jlimit (1, maxTaps, newNumTaps);
    const double cutOff = sampleRate > 0.0 ? cutOffFrequency / sampleRate : 0.0;

    impulse.setSize (1, n);
    impulse.clear();
    auto* taps = impulse.getWritePointer (0);

    if (n % 2 != 0)
    {
        designWindowedSincLowPass (taps, n, SincWindowKind::blackman, cutOff);
        latency = (n - 1) / 2;
    }
    else
    {
        taps[0] = 0.0f;
        designWindowedSincLowPass (taps + 1, n - 1, SincWindowKind::blackman, cutOff);
        latency = n / 2;
    }

    numTaps = n;
    history.setSize (juce::jmax (0, numChannels), 2 * n);
    reset();
}

void FirBandLimitFilter::reset() noexcept
{
    history.clear();
    writePosition = 0;
}

void FirBandLimitFilter::processInPlace (int numSamples, float* const* channels, int numChannels) noexcept
{
    if (numSamples <= 0)
        return;

    const int n = numTaps;
    const float* k = impulse.getReadPointer (0);
    const int count = juce::jmin (numChannels, history.getNumChannels());
    int position = writePosition;

    for (int ch = 0; ch < count; ++ch)
    {
        float* h = history.getWritePointer (ch);
        float* x = channels[ch];
        position = writePosition;

        for (int i = 0; i < numSamples; ++i)
        {
            position = (position == 0 ? n : position) - 1;
            h[position] = x[i];
            h[position + n] = x[i];

            // h[position + m] is the input m samples ago
            float sum = 0.0f;
            for (int m = 0; m < n; ++m)
                sum += k[m] * h[position + m];

            x[i] = sum;
        }
    }

    writePosition = position;

    for (int ch = count; ch < numChannels; ++ch)
        juce::FloatVectorOperations::clear (channels[ch], numSamples);
}

} // namespace ZvLib
