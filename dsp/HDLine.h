#pragma once

#include "dsp/DLine.h"

namespace QCONVOLUTION4
{
    /** The head segment: every call transforms, multiplies and transforms back at once, so its
        output has no latency; a partly filled partition is recomputed as samples arrive. */
    class HDLine : public DLine
    {
    public:
        HDLine (int exp, int ins, int impulses, int outs, int partitionLength,
                int aligned, int fftOption, const int (*routingTable)[maxChannels])
            : DLine (head, exp, ins, impulses, outs, partitionLength,
                     aligned, fftOption, routingTable) {}

        /** Returns true when the last partition touched is complete. */
        bool process (bool replace, int numSamples, const float* const* inputs, float* const* outputs, bool writeOutput) noexcept;
    };
}
