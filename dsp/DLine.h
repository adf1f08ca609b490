#pragma once

#include "dsp/FFT.h"
#include "dsp/MemoryManager.h"
#include "dsp/SpectrumBlocks.h"

#include <memory>

namespace QCONVOLUTION4
{
    constexpr int maxChannels = 64;

    /** One segment of the partitioned impulse: a uniformly partitioned frequency-domain
        convolution of its part of the impulse with every input, summed into every output through
        the routing table. HDLine (head) and TDLine (middle, tail) add the processing. */
    class DLine
    {
    public:
        enum Kind { head = 0, tail = 1, middle = 2 };

        /** partitionLength -1 = half the transform. routing[input][impulse] = output or -1. */
        DLine (int kindToUse, int exp, int ins, int impulses, int outs, int partitionLength,
               int aligned, int fftOption, const int (*routingTable)[maxChannels]);
        virtual ~DLine();

        void init (int exp, int ins, int impulses, int outs, int partitionLength,
                   int aligned, int fftOption, const int (*routingTable)[maxChannels], bool firstTime);

        void setLength (int length);
        void setImpulse (int index, const float* data, int offset);
        void reset() noexcept;

        int getKind() const noexcept              { return kind; }
        int getExponent() const noexcept          { return exponent; }
        int getPartitionLength() const noexcept   { return P; }
        int getPartitionCount() const noexcept    { return partitionCount; }
        int getSegmentLength() const noexcept     { return segmentLength; }
        bool isEmpty() const noexcept             { return empty; }

        DLine (const DLine&) = delete;
        DLine& operator= (const DLine&) = delete;

        /** Floats of a stored impulse spectrum: the packed half spectrum's groups 0 … N/8. */
        int spectrumFloats() const noexcept       { return N + 8; }
        int getImpulseSpectrumFloats() const noexcept { return impulseSpectra->getFloatsPerBlock(); }

    protected:
        /** The transform tables and the channel buffers for the stored sizes and counts. */
        void allocateBuffers();
        /** Stores the routing and notes which outputs share their inputs with the next. */
        void storeRouting (const int (*routingTable)[maxChannels]);
        void releaseChannelBuffers() noexcept;
        void multiplyAccumulateWhole (int firstPartition, int lastPartition) noexcept;
        void setFirstWrite (int output, bool value) noexcept;
        /** The impulse routed from input to output, or -1 when none or more than one is. */
        int impulseFor (int input, int output) const noexcept;

        int kind = head;
        std::unique_ptr<MemoryManager> memory;
        std::unique_ptr<FFT> fft;
        int useAlignedKernels = 1;
        int exponent = 0;
        int N = 0, half = 0;
        int bufferFloats = 0;
        int position = 0;
        int* stepWorkArea = nullptr;
        float* stepTwiddles = nullptr;
        float* inConvertBuffer[maxChannels] {};
        float* inputBuffer[maxChannels] {};
        float* workBuffer[maxChannels] {};
        float* outConvertBuffer[maxChannels] {};
        float* outputBuffer1[maxChannels] {};
        float* outputBuffer2[maxChannels] {};
        int routing[maxChannels][maxChannels] {};
        int numInputs = 0, numImpulses = 0, numOutputs = 0;
        int inputPairs = 0, outputPairs = 0;
        bool empty = false;
        int partitionCount = 0;
        int quarterSteps = 0;
        int macProgress = 0;
        bool firstWrite[maxChannels][4] {};
        int forwardStepsDone = 0, inverseStepsDone = 0;
        float scale = 1.0f;
        std::unique_ptr<SpectrumBlocks> inputSpectra;
        std::unique_ptr<SpectrumBlocks> impulseSpectra;
        int historyPosition = 0;
        int macBase = 0;
        int forwardDonePosition = 0;
        int stepsPerTransform = 0, leafIterations = 0;
        int segmentLength = -1;
        int P = 0;
        // The distributed segment's product of its newest input spectrum with impulse partition 0,
        // spread over the calls after the forward transforms complete: units done so far, the
        // delay-line slot of that spectrum, and per output and quarter whether its first product
        // replaces the accumulator.
        static constexpr int newestIdle = 1 << 30;   // newestProgress when nothing is pending
        int newestProgress = newestIdle;
        int newestSlot = 0;
        bool newestFirstWrite[maxChannels][4] {};
        // Output o and o + 1 take their products from the same inputs, each through one impulse,
        // so that their sums can share the reading of the input spectra.
        bool sharesInputsWithNext[maxChannels] {};
    };
}
