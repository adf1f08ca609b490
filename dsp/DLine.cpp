#include "dsp/DLine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace QCONVOLUTION4
{
    DLine::DLine (int kindToUse, int exp, int ins, int impulses, int outs, int partitionLength,
                  int aligned, int fftOption, const int (*routingTable)[maxChannels])
        : kind (kindToUse)
    {
        memory = std::make_unique<MemoryManager>();
        inputSpectra = std::make_unique<SpectrumBlocks> (*memory);
        impulseSpectra = std::make_unique<SpectrumBlocks> (*memory);
        init (exp, ins, impulses, outs, partitionLength, aligned, fftOption, routingTable, true);
    }

    DLine::~DLine()
    {
        // The blocks go back to the memory manager before it goes; the FFT before the manager.
        inputSpectra.reset();
        impulseSpectra.reset();
        releaseChannelBuffers();
        fft.reset();
    }

    void DLine::releaseChannelBuffers() noexcept
    {
        auto release = [this] (auto*& p) { if (p != nullptr) memory->release (p); p = nullptr; };
        for (int c = 0; c < maxChannels; ++c)
        {
            release (inputBuffer[c]);
            release (inConvertBuffer[c]);
            release (workBuffer[c]);
            release (outputBuffer1[c]);
            release (outputBuffer2[c]);
            release (outConvertBuffer[c]);
        }
        release (stepWorkArea);
        release (stepTwiddles);
    }

    void DLine::init (int exp, int ins, int impulses, int outs, int partitionLength,
                      int aligned, int fftOption, const int (*routingTable)[maxChannels], bool firstTime)
    {
        if (exp < 3 || exp > 20 || ins < 0 || ins > maxChannels || impulses < 0 || impulses > maxChannels
            || outs < 0 || outs > maxChannels || partitionLength == 0 || partitionLength < -1)
            throw std::invalid_argument ("invalid segment configuration");
        if (! isSteppableLength (2 << exp))
            throw std::invalid_argument ("segment transform too long for the stepwise drivers");

        useAlignedKernels = aligned != 0 ? 1 : 0;
        exponent = exp;
        N = 1 << exp;
        half = N / 2;
        bufferFloats = 2 * N;
        const auto count = stepCount (bufferFloats);
        stepsPerTransform = count.steps;
        leafIterations = count.leafIterations;

        position = historyPosition = macBase = forwardDonePosition = 0;
        P = partitionLength == -1 ? half : std::min (partitionLength, half);
        scale = 1.0f / static_cast<float> (N);
        empty = false;
        numInputs = ins;
        numImpulses = impulses;
        numOutputs = outs;
        inputPairs = (ins + 1) / 2;
        outputPairs = (outs + 1) / 2;

        if (! firstTime)
        {
            releaseChannelBuffers();
            fft.reset();
        }

        fft = std::make_unique<FFT> (fftOption, bufferFloats);

        allocateBuffers();

        partitionCount = quarterSteps = macProgress = forwardStepsDone = inverseStepsDone = 0;
        newestProgress = newestIdle;
        newestSlot = 0;
        segmentLength = -1;

        storeRouting (routingTable);

        // A reused segment starts from silence: no input history of an earlier set-up survives.
        inputSpectra->clearAll();
    }

    void DLine::allocateBuffers()
    {
        const std::string basis = "Basis " + std::to_string (exponent);
        const int bytes = bufferFloats * static_cast<int> (sizeof (float));
        stepWorkArea = static_cast<int*> (memory->allocate (workAreaInts (bufferFloats) * static_cast<int> (sizeof (int)),
                                                            basis + " Workarea, Singles: " + std::to_string (N)));
        stepTwiddles = static_cast<float*> (memory->allocate (twiddleFloats (bufferFloats) * static_cast<int> (sizeof (float)),
                                                              basis + " Sintable, Singles: " + std::to_string (N)));
        // Built here rather than by the first step on the audio thread.
        buildTables (bufferFloats / 4, stepWorkArea, stepTwiddles);

        auto name = [&] (int c, const char* label)
        {
            return basis + "Channel: " + std::to_string (c) + label + std::to_string (bufferFloats) + " Channel" + std::to_string (c);
        };

        for (int c = 0; c < numInputs; ++c)
        {
            inputBuffer[c] = static_cast<float*> (memory->allocate (bytes, name (c, " Inputbuffer, Singles: ")));
            inConvertBuffer[c] = static_cast<float*> (memory->allocate (bytes, name (c, " InConvertbuffer, Singles: ")));
        }

        for (int c = 0; c < numOutputs; ++c)
        {
            setFirstWrite (c, true);
            workBuffer[c] = static_cast<float*> (memory->allocate (bytes, name (c, " workbuffer, Singles: ")));
            outputBuffer1[c] = static_cast<float*> (memory->allocate (bytes, name (c, " Outputbuffer1, Singles: ")));
            outputBuffer2[c] = static_cast<float*> (memory->allocate (bytes, name (c, " Outputbuffer2, Singles: ")));
            outConvertBuffer[c] = static_cast<float*> (memory->allocate (bytes, name (c, " OutConverbuffer, Singles: ")));
        }
    }

    void DLine::storeRouting (const int (*routingTable)[maxChannels])
    {
        for (int i = 0; i < maxChannels; ++i)
            for (int j = 0; j < maxChannels; ++j)
                routing[i][j] = routingTable != nullptr ? routingTable[i][j] : -1;

        for (int o = 0; o < maxChannels; ++o)
        {
            bool shared = o + 1 < numOutputs, any = false;
            for (int i = 0; i < numInputs && shared; ++i)
            {
                int first = 0, second = 0;
                for (int j = 0; j < numImpulses; ++j)
                {
                    first += routing[i][j] == o ? 1 : 0;
                    second += routing[i][j] == o + 1 ? 1 : 0;
                }
                shared = first == second && first <= 1;
                any = any || first == 1;
            }
            sharesInputsWithNext[o] = shared && any;
        }
    }

    void DLine::setLength (int length)
    {
        if (length <= 0)
        {
            empty = true;
            segmentLength = 0;
            partitionCount = quarterSteps = 0;
            return;
        }

        empty = false;
        segmentLength = length;
        partitionCount = (length + P - 1) / P;
        quarterSteps = 4 * partitionCount;
        inputSpectra->resize (numInputs, partitionCount, bufferFloats);
        impulseSpectra->resize (numImpulses, partitionCount, spectrumFloats());
        inputSpectra->clearAll();
        historyPosition = 0;
    }

    void DLine::setImpulse (int index, const float* data, int /*offset*/)
    {
        if (empty || index < 0 || index >= numImpulses || data == nullptr || partitionCount < 1)
            return;

        // The transforms need whole buffers; the blocks keep only the packed half spectrum.
        const auto bytes = sizeof (float) * static_cast<size_t> (bufferFloats);
        struct Scratch
        {
            MemoryManager& memory;
            float* buffer[2];
            ~Scratch() { memory.release (buffer[0]); memory.release (buffer[1]); }
        } scratch { *memory, { nullptr, nullptr } };
        scratch.buffer[0] = static_cast<float*> (memory->allocate (static_cast<int> (bytes), "Impulse transform 0"));
        scratch.buffer[1] = static_cast<float*> (memory->allocate (static_cast<int> (bytes), "Impulse transform 1"));

        for (int p = 0; p < partitionCount; p += 2)
        {
            const int count = std::min (2, partitionCount - p);
            for (int k = 0; k < count; ++k)
            {
                float* buffer = scratch.buffer[k];
                std::memset (buffer, 0, bytes);
                const int first = (p + k) * P;
                const int samples = std::min (P, segmentLength - first);
                for (int t = 0; t < samples; ++t)
                    buffer[2 * t] = data[first + t];
            }

            if (count == 2)
                fft->forwardPair (scratch.buffer[0], scratch.buffer[1]);
            else
                fft->forward (scratch.buffer[0]);

            for (int k = 0; k < count; ++k)
                std::memcpy (impulseSpectra->get (index, p + k), scratch.buffer[k], sizeof (float) * static_cast<size_t> (spectrumFloats()));
        }
    }

    void DLine::reset() noexcept
    {
        position = macProgress = forwardStepsDone = inverseStepsDone = 0;
        newestProgress = newestIdle;
        const auto bytes = sizeof (float) * static_cast<size_t> (bufferFloats);
        for (int c = 0; c < numInputs; ++c)
        {
            std::memset (inputBuffer[c], 0, bytes);
            std::memset (inConvertBuffer[c], 0, bytes);
        }
        for (int c = 0; c < numOutputs; ++c)
        {
            std::memset (workBuffer[c], 0, bytes);
            std::memset (outputBuffer1[c], 0, bytes);
            std::memset (outputBuffer2[c], 0, bytes);
            std::memset (outConvertBuffer[c], 0, bytes);
            setFirstWrite (c, true);
        }
        inputSpectra->clearAll();
    }

    void DLine::setFirstWrite (int output, bool value) noexcept
    {
        for (auto& f : firstWrite[output])
            f = value;
    }

    int DLine::impulseFor (int input, int output) const noexcept
    {
        int found = -1;
        for (int j = 0; j < numImpulses; ++j)
            if (routing[input][j] == output)
            {
                if (found >= 0)
                    return -1;
                found = j;
            }
        return found;
    }

    void DLine::multiplyAccumulateWhole (int firstPartition, int lastPartition) noexcept
    {
        const int f = partitionCount;
        const int groups = N / 8 + 1;
        for (int o = 0; o < numOutputs; ++o)
        {
            if (sharesInputsWithNext[o])
            {   // both sums in one pass, in the same order as one at a time
                {
                    SpectrumSumPair sum (useAlignedKernels, firstWrite[o][0], firstWrite[o + 1][0], groups, workBuffer[o], workBuffer[o + 1]);
                    for (int i = 0; i < numInputs; ++i)
                    {
                        const int j0 = impulseFor (i, o), j1 = impulseFor (i, o + 1);
                        if (j0 >= 0)
                            for (int k = firstPartition; k <= lastPartition; ++k)
                                sum.add (inputSpectra->get (i, (3 * f + historyPosition - 1 - k) % f),
                                         impulseSpectra->get (j0, k), impulseSpectra->get (j1, k));
                    }
                }
                setFirstWrite (o, false);
                setFirstWrite (o + 1, false);
                ++o;
                continue;
            }

            // every product for this output in one pass over its accumulator, in the order
            // input, impulse, partition
            bool any = false;
            {
                SpectrumSum sum (useAlignedKernels, firstWrite[o][0], groups, workBuffer[o]);
                for (int i = 0; i < numInputs; ++i)
                    for (int j = 0; j < numImpulses; ++j)
                        if (routing[i][j] == o)
                            for (int k = firstPartition; k <= lastPartition; ++k)
                            {
                                sum.add (inputSpectra->get (i, (3 * f + historyPosition - 1 - k) % f), impulseSpectra->get (j, k));
                                any = true;
                            }
            }
            if (any)
                setFirstWrite (o, false);
        }
        macProgress = 4 * f;
    }
}
