#include "dsp/FirBandLimitFilter.h"
#include "dsp/OptimizedConvolution.h"
#include "dsp/TimeConvolution.h"
#include "dsp/WindowedSincLowPass.h"

namespace ZvLib
{

FirBandLimitFilter::FirBandLimitFilter (bool allowPartitionedToUse)
    : allowPartitioned (allowPartitionedToUse)
{
    design (0, 1, 100.0, 50.0);
}

void FirBandLimitFilter::design (int numChannels, int numTaps, double sampleRate, double cutOffFrequency)
{
    const int n = juce::jlimit (1, maxTaps, numTaps);
    const int channels = juce::jmax (0, numChannels);
    const double cutOff = sampleRate > 0.0 ? cutOffFrequency / sampleRate : 0.0;

    auto impulse = std::make_unique<juce::AudioBuffer<float>> (1, n);
    impulse->clear();
    auto* taps = impulse->getWritePointer (0);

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

    const bool partitioned = allowPartitioned && n > maxDirectTaps;

    if (convolution == nullptr || convolution->isPartitioned() != partitioned)
    {
        if (partitioned)
            convolution = std::make_unique<OptimizedConvolution>();
        else
            convolution = std::make_unique<TimeConvolution>();
    }

    convolution->setImpulse (channels, channels, impulse.release(), nullptr);
}

void FirBandLimitFilter::reset() noexcept
{
    convolution->reset();
}

void FirBandLimitFilter::processInPlace (int numSamples, float** channels, int numChannels) noexcept
{
    convolution->processInPlace (numSamples, channels, numChannels);
}

} // namespace ZvLib
