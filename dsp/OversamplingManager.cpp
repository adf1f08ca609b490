#include "dsp/OversamplingManager.h"
#include "dsp/OverSamplingConfiguration.h"

#include <cmath>

namespace ZvLib
{

OversamplingManager::OversamplingManager (bool buildUp, bool buildDown, bool allowPartitioned)
    : buildUpFilter (buildUp), buildDownFilter (buildDown), allowPartitionedFir (allowPartitioned)
{
}

void OversamplingManager::forgetPreparedValues() noexcept
{
    factor = -1;
    cutOffNyquist = 0.0;
    bandlimitFilterSize = 0;
    useMinimumPhase = false;
    minimumPhaseOrder = 1;
    numChannels = 0;
    sampleRate = -1.0;
}

int OversamplingManager::getEffectiveFactor (const OversamplingHost& host)
{
    const auto& config = host.getOverSamplingConfiguration();
    return (host.isOverSamplingOffline() && config.factorOffline != 0) ? config.factorOffline : config.factor;
}

bool OversamplingManager::needsUpdate (const OversamplingHost& host) const
{
    const auto& config = host.getOverSamplingConfiguration();

    return getEffectiveFactor (host) != factor
        || config.bandlimitFilterSize != bandlimitFilterSize
        || config.cutOffNyquist != cutOffNyquist
        || host.getNumActiveAudioChannels() != numChannels
        || host.getOverSamplingSampleRate() != sampleRate
        || config.useMinimumPhase != useMinimumPhase
        || config.minimumPhaseOrder != minimumPhaseOrder;
}

bool OversamplingManager::updateFilters (const OversamplingHost& host)
{
    if (! needsUpdate (host))
        return false;

    const double rate = host.getOverSamplingSampleRate();

    if (! (rate > 0.0 && std::isfinite (rate)))
        return false;

    const auto& config = host.getOverSamplingConfiguration();
    factor = getEffectiveFactor (host);
    bandlimitFilterSize = config.bandlimitFilterSize;
    cutOffNyquist = config.cutOffNyquist;
    useMinimumPhase = config.useMinimumPhase;
    minimumPhaseOrder = config.minimumPhaseOrder;
    numChannels = host.getNumActiveAudioChannels();
    sampleRate = rate;

    latencySamples = 0;

    if (factor < 1 || factor > maxFactor)
    {
        factor = 1;
        return true;
    }

    if (factor == 1)
        return true;

    if (useMinimumPhase)
    {
        if (buildUpFilter)
            iirUp = createButterworthLowPass (numChannels, factor, minimumPhaseOrder, sampleRate, cutOffNyquist);

        if (buildDownFilter)
            iirDown = createButterworthLowPass (numChannels, factor, minimumPhaseOrder, sampleRate, cutOffNyquist);

        return true;
    }

    // Computed wide: the size comes from a stored state.
    const auto taps = (int) juce::jlimit ((juce::int64) 1, (juce::int64) FirBandLimitFilter::maxTaps,
                                          (juce::int64) bandlimitFilterSize * factor);

    for (auto* fir : { &firUp, &firDown })
    {
        if (! (fir == &firUp ? buildUpFilter : buildDownFilter))
            continue;

        if (*fir == nullptr)
            *fir = std::make_unique<FirBandLimitFilter> (allowPartitionedFir);

        (*fir)->design (numChannels, taps, factor * sampleRate, 0.5 * sampleRate * cutOffNyquist);
        (*fir)->reset();
        latencySamples += (*fir)->latency / factor;
    }

    return true;
}

void OversamplingManager::resetFilters() noexcept
{
    for (auto* fir : { firUp.get(), firDown.get() })
        if (fir != nullptr)
            fir->reset();

    for (auto* iir : { iirUp.get(), iirDown.get() })
        if (iir != nullptr)
            iir->reset();
}

} // namespace ZvLib
