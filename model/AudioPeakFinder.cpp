#include "model/AudioPeakFinder.h"

#include "dsp/PeakCandidateList.h"

#include <cmath>

namespace ZvLib
{
namespace AudioPeakFinder
{
    std::shared_ptr<MagnitudePeakArray> findMagnitudePeaks (AudioSampleBufferZv& buffer, int numPeaks,
                                                            int minDistance, int numSamplesToSearch)
    {
        auto result = std::make_shared<MagnitudePeakArray>();
        const int numSamples = juce::jlimit (0, buffer.buffer.getNumSamples(), numSamplesToSearch);
        const double rate = buffer.getSampleRate();

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            if (numPeaks < 1)
            {
                result->emplace_back();
                continue;
            }

            PeakCandidateList candidates (numPeaks, minDistance);
            const float* samples = buffer.buffer.getReadPointer (c);

            for (int i = 0; i < numSamples; ++i)
                candidates.add (i, std::abs (samples[i]));

            std::vector<MagnitudePeak> peaks;

            for (const auto& entry : candidates.entries)
                if (! entry.isEmpty())
                    peaks.push_back ({ entry.magnitude, 1.0f, (double) entry.sampleIndex / rate });

            result->push_back (std::move (peaks));
        }

        return result;
    }
} // namespace AudioPeakFinder
} // namespace ZvLib
