#include "model/ImpulseAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZvLib
{
    namespace
    {
        /** 1 + the sum of the value's eight bytes (least significant first) times 4^k. */
        std::uint64_t hashOfDouble (double value) noexcept
        {
            std::uint64_t bits = 0;
            std::memcpy (&bits, &value, sizeof (bits));
            std::uint64_t result = 1;

            for (int k = 0; k < 8; ++k)
                result += ((bits >> (8 * k)) & 0xffu) << (2 * k);

            return result;
        }

        /** At most this many peaks are kept per channel. */
        constexpr int maxPeaksPerChannel = 1000;
    }

    ImpulseAnalysis::Settings ImpulseAnalysis::makeSettings (int method, double windowMs, double peakDistanceMs,
                                                             double relativeThresholdDB)
    {
        const double distance = peakDistanceMs * analysisSampleRate * 0.001;

        Settings settings;
        settings.method = method;
        settings.windowMs = windowMs;
        settings.peakDistance = juce::jmax (2, std::isfinite (distance) && std::abs (distance) < 1.0e9 ? (int) distance : 2);
        settings.relativeThresholdDB = juce::jmax (relativeThresholdDB, 0.1);
        return settings;
    }

    std::int64_t ImpulseAnalysis::fingerprint (const Settings& a, std::int64_t contentHash)
    {
        std::uint64_t f = hashOfDouble (a.relativeThresholdDB) * (std::uint64_t) contentHash;
        f *= hashOfDouble (a.windowMs);
        f *= (std::uint64_t) (std::int64_t) a.method;
        f *= (std::uint64_t) (std::int64_t) (a.peakDistance + 1);
        return (std::int64_t) f;
    }

    float ImpulseAnalysis::autoGain (const AudioSampleBufferZv& impulse, int method)
    {
        if (method != peakGainMethod)
            return impulse.estimateAutoGain();

        float peak = 0.0f;

        if (! impulse.buffer.hasBeenCleared())
            for (int c = 0; c < impulse.getNumChannels(); ++c)
                peak = juce::jmax (peak, impulse.buffer.getMagnitude (c, 0, impulse.buffer.getNumSamples()));

        return peak > 0.0f ? juce::jlimit (0.001f, 100.0f, 1.0f / peak) : 100.0f;
    }

    std::shared_ptr<AudioPeakFinder::MagnitudePeakArray> ImpulseAnalysis::findEarlyReflections (AudioSampleBufferZv& impulse,
                                                                                                const Settings& settings)
    {
        const int length = impulse.buffer.getNumSamples();
        const double window = settings.windowMs / 1000.0 * impulse.getSampleRate();
        const int w = std::isfinite (window) ? (int) juce::jlimit (0.0, (double) length, window) : length;
        const int searched = juce::jmin (length, w);
        const int numPeaks = juce::jmin (searched / settings.peakDistance, maxPeaksPerChannel);
        auto peaks = AudioPeakFinder::findMagnitudePeaks (impulse, numPeaks, settings.peakDistance, searched);

        float strongest = 0.0f;

        for (const auto& channel : *peaks)
            if (! channel.empty())
                strongest = juce::jmax (strongest, channel.front().magnitude);

        const float threshold = (float) std::pow (10.0, (20.0 * std::log10 ((double) strongest) - settings.relativeThresholdDB) / 20.0);

        for (auto& channel : *peaks)
        {
            const auto firstBelow = std::find_if (channel.begin(), channel.end(),
                                                  [threshold] (const AudioPeakFinder::MagnitudePeak& peak) {
                                                      return peak.magnitude < threshold;
                                                  });
            channel.erase (firstBelow, channel.end());
        }

        return peaks;
    }
}
