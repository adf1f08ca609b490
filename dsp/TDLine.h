#pragma once

#include "dsp/DLine.h"

#include <algorithm>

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

        /** Units of the newest partition's products per period: per output, four quarters cut
            into slices of at most newestSliceGroups groups. */
        int newestUnits() const noexcept;

        /** Transform steps done so far in the current period (for tests of the schedule). */
        int getStepsDoneThisPeriod() const noexcept { return forwardStepsDone + inverseStepsDone; }
        int getMacProgress() const noexcept { return macProgress; }
        /** Units of the newest partition's products done since the last forward completion, of
            getNewestUnits() in all (for tests of the schedule). */
        int getNewestProgress() const noexcept { return std::min (newestProgress, newestUnits()); }
        int getNewestUnits() const noexcept { return newestUnits(); }

    private:
        void takeSamples (int count, int offset, const float* const* inputs, float* const* outputs, bool replace) noexcept;
        void runScheduler() noexcept;
        void endPeriod() noexcept;
        void forwardSteps (int target) noexcept;
        void inverseSteps (int target) noexcept;
        void macSteps (int target, bool forced) noexcept;
        /** One output's products for one quarter over the quarter steps first ... last (and the
            next output's, when it shares the inputs). */
        void macQuarters (int output, int quarter, int first, int last) noexcept;
        void newestSteps (int target) noexcept;
        int newestSlicesPerQuarter() const noexcept;

        static constexpr int newestSliceGroups = 64;   // groups per unit of the newest partition's products
    };
}
