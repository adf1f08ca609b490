#pragma once

namespace QCONVOLUTION4
{
    /** How the impulse is cut into a leading segment (unused), head, middle and tail. */
    struct PartitionPlan
    {
        struct Segment
        {
            bool enabled = false;
            int exponent = -1;
            int offset = -1;
            int length = -1;
            int partitionLength = -1;     // -1 = half the transform
            bool offsetFromStart = false; // with halfOffset: offset 0, 2^exponent / 2, or 2^exponent
            bool halfOffset = false;
        };

        enum { leading = 0, head = 1, middle = 2, tail = 3 };

        /** The tail's transform size is 2^tailExponent floats. */
        static constexpr int tailExponent = 14;

        Segment segments[4];
        bool valid = false;
        int mode = 0;
        int blockSize = 0;
        int impulseLength = 0;

        /** Plans in mode 1 (the only one the engine uses) for a block size and impulse length. */
        static PartitionPlan make (int blockSize, int impulseLength, int tailThreshold);
    };
}
