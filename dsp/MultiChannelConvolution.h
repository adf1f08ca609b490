#pragma once

#include "dsp/HDLine.h"
#include "dsp/MemoryManager.h"
#include "dsp/PartitionPlan.h"
#include "dsp/TDLine.h"

#include <memory>

namespace QCONVOLUTION4
{
    /** Set-up results of the engine. */
    enum SetupResult
    {
        setupOk = 0,
        setupBadReserved = -10,
        setupBadBlockSize = -17,
        setupBadImpulseLength = -18,
        setupUnreachedOutput = -20,
        setupBadRoutingMode = -21,
        setupBadInputCount = -1001,
        setupBadImpulseCount = -1002,
        setupBadOutputCount = -1003
    };

    /** Plans a non-uniform partition of the impulse for a block size and runs the head, middle
        and tail segments on every block: zero latency, bounded work per call. */
    class MultiChannelConvolution
    {
    public:
        MultiChannelConvolution() = default;
        virtual ~MultiChannelConvolution();

        /** Everything is checked before anything changes: a failed set-up leaves the engine as
            it was. Out of memory leaves it cleanly not set up (and rethrows). */
        int setup (int numInputs, int numImpulses, int numOutputs, int blockSize, int routingMode,
                   int impulseLength, const float* const* impulses, int useAlignedKernels, int reserved,
                   int fftOption, const int (*routing)[maxChannels], int tailThreshold);

        bool process (bool replace, int numSamples, const float* const* inputs, float* const* outputs) noexcept;
        void reset() noexcept;

        bool isSetUp() const noexcept                 { return setUp; }
        int getNumInputs() const noexcept             { return numInputs; }
        int getNumImpulses() const noexcept           { return numImpulses; }
        int getNumOutputs() const noexcept            { return numOutputs; }
        const PartitionPlan& getPlan() const noexcept { return plan; }
        const HDLine* getHead() const noexcept        { return head.get(); }
        const TDLine* getMiddle() const noexcept      { return middle.get(); }
        const TDLine* getTail() const noexcept        { return tail.get(); }

        MultiChannelConvolution (const MultiChannelConvolution&) = delete;
        MultiChannelConvolution& operator= (const MultiChannelConvolution&) = delete;

    private:
        void clear() noexcept;

        /** The routing of a mode (or the given table for mode -1), cleaned to the channel counts;
            setupUnreachedOutput when an output is reached by nothing. */
        static int makeRoutingTable (int (&table)[maxChannels][maxChannels], int mode, int ins, int impulses,
                                     int outs, const int (*routingTable)[maxChannels]);

        /** Builds the head, middle and tail segments of the plan from the stored counts. */
        void buildSegments (const float* const* impulseData);

        std::unique_ptr<HDLine> head;
        std::unique_ptr<TDLine> tail;
        std::unique_ptr<TDLine> middle;
        MemoryManager memory;
        PartitionPlan plan;
        int useAlignedKernels = 1, fftOption = 0;
        int numInputs = 0, numImpulses = 0, numOutputs = 0;
        int routing[maxChannels][maxChannels] {};
        int blockSize = 0, impulseLength = 0, routingMode = -1, lastBlockLength = 0;
        bool setUp = false;
    };
}
