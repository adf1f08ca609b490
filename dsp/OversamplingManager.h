#pragma once

#include "dsp/AudioSampleBufferBackup.h"
#include "dsp/ButterworthLowPass.h"
#include "dsp/FirBandLimitFilter.h"
#include "dsp/OversamplingHost.h"

#include <memory>

namespace ZvLib
{

/** Builds the band-limiting filters for an oversampling factor of 1 to 256 from the processor's
    configuration, rate and channel count: Butterworth IIR filters when minimum phase is chosen,
    windowed-sinc FIR filters otherwise, and reports the FIR latency at the processor's rate.
    At factor 1 it builds nothing and reports a latency of 0. Prepared and reset on the host's
    thread while nothing processes. */
class OversamplingManager
{
public:
    static constexpr int maxFactor = 256;

    OversamplingManager (bool buildUpFilter, bool buildDownFilter, bool allowPartitionedFir);
    virtual ~OversamplingManager() = default;

    /** Puts back the start values, so the next updateFilters rebuilds. */
    void forgetPreparedValues() noexcept;

    /** True when the effective factor, filter size, cut-off, active channel count, sample rate,
        minimum-phase flag or order differ from what was last prepared. */
    bool needsUpdate (const OversamplingHost& host) const;

    /** Rebuilds the filters when needed; true when it did. False as well when the host's sample
        rate is not a finite positive number. */
    bool updateFilters (const OversamplingHost& host);

    /** Clears the state of every built filter. */
    void resetFilters() noexcept;

    /** The factor in use: the offline factor when working offline and it is not 0. */
    static int getEffectiveFactor (const OversamplingHost& host);

    const bool buildUpFilter, buildDownFilter, allowPartitionedFir;

    int factor = -1;
    double cutOffNyquist = 0.0;
    int bandlimitFilterSize = 0;
    bool useMinimumPhase = false;
    int minimumPhaseOrder = 1;
    int numChannels = 0;
    double sampleRate = -1.0;
    int latencySamples = 0;

    std::unique_ptr<FirBandLimitFilter> firUp, firDown;
    std::unique_ptr<ButterworthLowPass> iirUp, iirDown;

    /** Working space sized by the processor's prepare step. */
    AudioSampleBufferBackup scratch;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversamplingManager)
};

} // namespace ZvLib
