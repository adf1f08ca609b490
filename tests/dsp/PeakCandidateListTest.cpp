/*
 * Checks PeakCandidateList through its public fields. Entries are a fixed set of slots kept from
 * largest magnitude down. The threshold is the smallest kept magnitude once every slot is filled,
 * and zero before that. add drops offers at or below the threshold, and an offer within
 * minDistance of a kept entry can only replace that entry, and only when it is larger.
 */
#include "dsp/PeakCandidateList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using ZvLib::AudioPeakFinder::PeakCandidateList;

namespace
{
    // Flattens each entry into a (magnitude, sampleIndex) pair so a whole state compares in one
    // expectation.
    std::vector<std::pair<float, int>> contents (const PeakCandidateList& list)
    {
        std::vector<std::pair<float, int>> v;
        for (auto& e : list.entries)
            v.emplace_back (e.magnitude, e.sampleIndex);
        return v;
    }

    using Contents = std::vector<std::pair<float, int>>;
}

TEST (PeakCandidateList, StartsEmpty)
{
    PeakCandidateList list (4, 10);
    EXPECT_EQ (list.minDistance, 10);
    EXPECT_EQ (list.threshold, 0.0f);
    // Four slots, all empty: a free slot reads as magnitude 0 at index -1.
    EXPECT_EQ (contents (list), (Contents { { 0.0f, -1 }, { 0.0f, -1 }, { 0.0f, -1 }, { 0.0f, -1 } }));

    PeakCandidateList none (0, 1);
    // A capacity of zero still yields one slot.
    EXPECT_EQ (none.entries.size(), 1u);
}

TEST (PeakCandidateList, KeepsLargestPeaksApart)
{
    struct Step { int index; float magnitude; Contents after; float threshold; };

    // Each step gives the full state after one add. The threshold stays 0 until all three slots
    // hold a peak, then follows the smallest.
    const Step steps[] = {
        { 10, 0.5f, { { 0.5f, 10 }, { 0.0f, -1 }, { 0.0f, -1 } }, 0.0f },
        { 11, 0.6f, { { 0.6f, 11 }, { 0.0f, -1 }, { 0.0f, -1 } }, 0.0f },  // replaces its near neighbour
        { 12, 0.55f, { { 0.6f, 11 }, { 0.0f, -1 }, { 0.0f, -1 } }, 0.0f }, // near and smaller: ignored
        { 20, 0.9f, { { 0.9f, 20 }, { 0.6f, 11 }, { 0.0f, -1 } }, 0.0f },
        { 30, 0.2f, { { 0.9f, 20 }, { 0.6f, 11 }, { 0.2f, 30 } }, 0.2f },
        { 50, 0.2f, { { 0.9f, 20 }, { 0.6f, 11 }, { 0.2f, 30 } }, 0.2f },  // equal to the threshold
        { 40, 0.7f, { { 0.9f, 20 }, { 0.7f, 40 }, { 0.6f, 11 } }, 0.6f },
        { 60, std::numeric_limits<float>::quiet_NaN(), { { 0.9f, 20 }, { 0.7f, 40 }, { 0.6f, 11 } }, 0.6f },
    };

    // With minDistance 2, a distance of 1 (10 to 11, 11 to 12) counts as near.
    PeakCandidateList list (3, 2);
    for (const auto& s : steps)
    {
        list.add (s.index, s.magnitude);
        EXPECT_EQ (contents (list), s.after) << "after " << s.magnitude << " at " << s.index;
        EXPECT_EQ (list.threshold, s.threshold) << "after " << s.magnitude << " at " << s.index;
    }
}

TEST (PeakCandidateList, ZeroNeverEntersAndOnlyFirstNearEntryIsTested)
{
    PeakCandidateList zeros (2, 1);
    zeros.add (0, 0.0f);
    zeros.add (1, -1.0f);
    EXPECT_EQ (contents (zeros), (Contents { { 0.0f, -1 }, { 0.0f, -1 } }));

    // 0.8 at 10 and 0.3 at 14 are kept (distance 4 > 3). 0.5 at 12 is near both: the first near
    // entry is 0.8 (larger), so the offer is ignored even though 0.3 lies near too.
    PeakCandidateList list (3, 3);
    list.add (10, 0.8f);
    list.add (14, 0.3f);
    list.add (12, 0.5f);
    EXPECT_EQ (contents (list), (Contents { { 0.8f, 10 }, { 0.3f, 14 }, { 0.0f, -1 } }));

    // 0.9 at 12 replaces the first near entry (0.8 at 10) and leaves 0.3 at 14 in place.
    list.add (12, 0.9f);
    EXPECT_EQ (contents (list), (Contents { { 0.9f, 12 }, { 0.3f, 14 }, { 0.0f, -1 } }));
}
