#pragma once

#include "dsp/AudioSampleBufferZv.h"
#include "model/AudioPeakFinder.h"

#include <cstdint>
#include <memory>

namespace ZvLib
{
    /** The analysis of an impulse at 44.1 kHz: its automatic gain and the early reflections,
        the strongest peaks near the start of each channel. */
    class ImpulseAnalysis
    {
    public:
        /** The rate the analysed impulse is built at. */
        static constexpr double analysisSampleRate = 44100.0;

        /** The analysis settings as the analysis uses them. */
        struct Settings
        {
            int method = 1;                     // "AutoGainMethod"
            double windowMs = 300.0;            // length of the searched start
            int peakDistance = 2;               // least distance of two peaks in samples, at least 2
            double relativeThresholdDB = 36.0;  // kept peaks lie at most this far below the strongest, at least 0.1
        };

        /** The gain method that scales the impulse's peak to 1. */
        static constexpr int peakGainMethod = 2;

        /** Settings from the parameters' values. */
        static Settings makeSettings (int method, double windowMs, double peakDistanceMs, double relativeThresholdDB);

        /** The fingerprint of the inputs: the analysis runs again only when it changes. */
        static std::int64_t fingerprint (const Settings& settings, std::int64_t contentHash);

        /** The automatic gain of the impulse by the settings' method. */
        static float autoGain (const AudioSampleBufferZv& impulse, int method);

        /** The early reflections of each channel, strongest first, without those further below
            the strongest peak of all channels than the relative threshold. */
        static std::shared_ptr<AudioPeakFinder::MagnitudePeakArray> findEarlyReflections (AudioSampleBufferZv& impulse,
                                                                                          const Settings& settings);
    };
}
