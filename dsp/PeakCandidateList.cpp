#include "dsp/PeakCandidateList.h"

#include <algorithm>
#include <cstdlib>

namespace ZvLib
{
namespace AudioPeakFinder
{

PeakCandidateList::PeakCandidateList (int numEntries, int minDistanceToUse)
    : minDistance (minDistanceToUse),
      entries ((size_t) std::max (1, numEntries))
{
}

void PeakCandidateList::add (int sampleIndex, float magnitude) noexcept
{
    if (! (magnitude > threshold)) // also drops NaN
        return;

    Entry* target = nullptr;

    for (auto& e : entries)
    {
        if (! e.isEmpty() && std::abs ((long long) sampleIndex - (long long) e.sampleIndex) <= (long long) minDistance)
        {
            if (! (magnitude > e.magnitude))
                return;

            target = &e;
            break;
        }
    }

    if (target == nullptr)
        target = &entries.back();

    target->magnitude = magnitude;
    target->sampleIndex = sampleIndex;

    std::sort (entries.begin(), entries.end(),
               [] (const Entry& a, const Entry& b) { return a.magnitude > b.magnitude; });

    threshold = entries.back().magnitude;
}

} // namespace AudioPeakFinder
} // namespace ZvLib
