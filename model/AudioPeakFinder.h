#pragma once

#include "dsp/AudioSampleBufferZv.h"

#include <memory>
#include <vector>

namespace ZvLib
{
namespace AudioPeakFinder
{
    /** One early reflection: its level, the gain the kernel gave it and where it lies. */
    struct MagnitudePeak
    {
        float magnitude = 0.0f;
        float gain = 1.0f;
        double time = 0.0; // seconds from the impulse's start
    };

    /** Per impulse channel, the peaks largest first. */
    using MagnitudePeakArray = std::vector<std::vector<MagnitudePeak>>;

    /** The numPeaks largest magnitudes at least minDistance samples apart among the first
        numSamplesToSearch samples of each channel. */
    std::shared_ptr<MagnitudePeakArray> findMagnitudePeaks (AudioSampleBufferZv& buffer, int numPeaks,
                                                            int minDistance, int numSamplesToSearch);
} // namespace AudioPeakFinder
} // namespace ZvLib
