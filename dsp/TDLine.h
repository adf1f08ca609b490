#pragma once

#include "dsp/DLine.h"

namespace QCONVOLUTION4
{
    /** The middle and tail segments: a pipeline one partition period deep whose transforms and
        spectral products are spread over the calls of the period in proportion to the samples
        each call brings. Output is delayed by two partition lengths (2^exponent samples). */
    class TDLine : public DLine
    {
    public:
        TDLine (int kindToUse, int exp, int ins, int impulses, int outs, int partitionLength,
                int aligned, int fftOption, const int (*routingTable)[maxChannels])
            : DLine (kindToUse, exp, ins, impulses, outs, partitionLength,
                     aligned, fftOption, routingTable) {}

        void process (bool replace, int numSamples, const float* const* inputs, float* const* outputs) noexcept;

        /** Transform steps done so far in the current period (for tests of the schedule). */
        int getStepsDoneThisPeriod() const noexcept { return forwardStepsDone + inverseStepsDone; }
        int getMacProgress() const noexcept { return macProgress; }

    private:
        void takeSamples (int count, int offset, const float* const* inputs, float* const* outputs, bool replace) noexcept;
        void runScheduler() noexcept;
        void endPeriod() noexcept;
        void forwardSteps (int target) noexcept;
        void inverseSteps (int target) noexcept;
        void macSteps (int target, bool forced) noexcept;
        void macQuarters (int input, int impulse, int output, int slot, int impulsePartition, int firstQuarter, int lastQuarter) noexcept;
    };
}
