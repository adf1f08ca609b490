#include "dsp/PartitionPlan.h"

#include <algorithm>

namespace QCONVOLUTION4
{
    namespace
    {
        int floorLog2 (int v) noexcept
        {
            int r = -1;
            while (v > 0) { v >>= 1; ++r; }
            return r;
        }
    }

    PartitionPlan PartitionPlan::make (int b, int L, int tailThreshold)
    {
        PartitionPlan plan;
        plan.mode = 1;
        plan.blockSize = b;
        plan.impulseLength = L;

        if (b < 1 || L < 1)
            return plan;

        constexpr int tailOffset = 16384;
        const int x = b > 1 ? floorLog2 (b - 1) + 2 : 0;   // b = 1: log is -inf, below 6
        const int clamped = std::max (x, 6);

        auto& head = plan.segments[PartitionPlan::head];
        head.enabled = true;
        head.exponent = std::min (clamped, 14);
        head.partitionLength = clamped < 15 ? b : 8192;
        head.offset = 0;
        head.offsetFromStart = true;
        head.halfOffset = false;

        auto& middle = plan.segments[PartitionPlan::middle];
        if (b <= 256)
        {
            middle.enabled = true;
            middle.exponent = head.partitionLength < 64 ? 9 : (head.partitionLength < 128 ? 10 : 11);
            middle.offset = 1 << middle.exponent;
            middle.partitionLength = 1 << (middle.exponent - 1);
        }

        auto& tail = plan.segments[PartitionPlan::tail];
        if (L >= tailThreshold)
        {
            tail.enabled = true;
            tail.exponent = PartitionPlan::tailExponent;
            tail.offset = tailOffset;
            tail.partitionLength = 8192;
        }

        const int headEnd = middle.enabled ? middle.offset : (tail.enabled ? tailOffset : L);
        head.length = std::min (headEnd, L);

        if (middle.enabled)
        {
            if (middle.offset >= L)
            {
                middle.enabled = false;
            }
            else
            {
                const int middleEnd = tail.enabled ? tailOffset : L;
                middle.length = std::min (middleEnd, L) - middle.offset;
            }
        }

        if (tail.enabled)
        {
            if (L - tailOffset < 1)
                tail.enabled = false;
            else
                tail.length = L - tailOffset;
        }

        plan.valid = true;
        return plan;
    }
}
