#pragma once

#include <vector>

namespace ZvLib
{
namespace AudioPeakFinder
{

/** Keeps the N largest magnitudes of a signal that lie at least a minimum distance apart,
    sorted by magnitude, largest first. */
class PeakCandidateList
{
public:
    struct Entry
    {
        float magnitude = 0.0f;
        int sampleIndex = -1; // -1: empty

        bool isEmpty() const noexcept { return sampleIndex < 0; }
    };

    /** numEntries below 1 is taken as 1. */
    PeakCandidateList (int numEntries, int minDistance);

    /** Offers the magnitude of the sample at the given index. */
    void add (int sampleIndex, float magnitude) noexcept;

    int minDistance;
    std::vector<Entry> entries;
    float threshold = 0.0f;
};

} // namespace AudioPeakFinder
} // namespace ZvLib
