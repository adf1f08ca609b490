#include "dsp/TDLine.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace QCONVOLUTION4
{
    void TDLine::process (bool replace, int numSamples, const float* const* inputs, float* const* outputs) noexcept
    {
        if (numSamples < 1 || empty)
            return;

        int offset = 0;
        int left = numSamples;

        while (position + left > half)
        {
            const int E = half - position;
            takeSamples (E, offset, inputs, outputs, replace);
            position += E;
            runScheduler();
            endPeriod();
            left -= E;
            offset += E;
        }

        if (left > 0)
        {
            takeSamples (left, offset, inputs, outputs, replace);
            position += left;
            runScheduler();
            if (position == half)
                endPeriod();
        }
    }

    void TDLine::takeSamples (int count, int offset, const float* const* inputs, float* const* outputs, bool replace) noexcept
    {
        for (int r = 0; r < numInputs; ++r)
        {
            float* buffer = inputBuffer[r];
            const float* in = inputs[r] + offset;
            for (int t = 0; t < count; ++t)
            {
                buffer[2 * (position + t)] = in[t];
                buffer[2 * (position + t) + 1] = 0.0f;
            }
            std::memset (buffer + 2 * (half + position), 0, sizeof (float) * 2 * static_cast<size_t> (count));
        }

        for (int o = 0; o < numOutputs; ++o)
        {
            float* out = outputs[o] + offset;
            const float* first = outputBuffer1[o] + 2 * position;
            const float* second = outputBuffer2[o] + 2 * (half + position);
            if (replace)
                for (int t = 0; t < count; ++t)
                    out[t] = scale * (first[2 * t] + second[2 * t]);
            else
                for (int t = 0; t < count; ++t)
                    out[t] += scale * (first[2 * t] + second[2 * t]);
        }
    }

    void TDLine::endPeriod() noexcept
    {
        for (int r = 0; r < numInputs; ++r)
            std::swap (inputBuffer[r], inConvertBuffer[r]);

        for (int o = 0; o < numOutputs; ++o)
        {
            float* oldSecond = outputBuffer2[o];
            outputBuffer2[o] = outputBuffer1[o];
            outputBuffer1[o] = outConvertBuffer[o];
            outConvertBuffer[o] = oldSecond;
        }

        forwardStepsDone = inverseStepsDone = 0;
        position = 0;
    }

    void TDLine::runScheduler() noexcept
    {
        const int S = stepsPerTransform;
        const long long totalSteps = static_cast<long long> (S) * (inputPairs + outputPairs);
        const int forwardTotal = S * inputPairs;
        const int f = partitionCount;

        const int forwardTarget = static_cast<int> (std::min<long long> (position * totalSteps / half, forwardTotal));
        const int forwardBefore = forwardStepsDone;
        forwardSteps (forwardTarget);
        const bool completed = forwardTotal > 0 && forwardBefore < forwardTotal && forwardStepsDone == forwardTotal;

        if (completed)
        {
            for (int r = 0; r < numInputs; ++r)
            {
                float* slot = inputSpectra->get (r, historyPosition);
                inputSpectra->set (r, historyPosition, inConvertBuffer[r]);
                inConvertBuffer[r] = slot;
            }
            newestSlot = historyPosition;
            historyPosition = (historyPosition + 1) % f;
            // the older partitions now; the newest one follows over the next calls (newestSteps)
            macSteps (4 * f - 5, true);

            for (int o = 0; o < numOutputs; ++o)
            {
                for (int q = 0; q < 4; ++q)
                    newestFirstWrite[o][q] = firstWrite[o][q];
                std::swap (outConvertBuffer[o], workBuffer[o]);
                setFirstWrite (o, true);
            }

            macProgress = 0;
            macBase = historyPosition + 1;
            forwardDonePosition = position;
            newestProgress = 0;
        }
        else
        {
            const int a = forwardDonePosition;
            const long long T = static_cast<long long> ((half + position - a - 2) % (half - 1)) * (4 * f - 1) / (half - 1);
            long long target = T;
            if (a == 0)
                target = 2 * T < 4 * f ? 2 * T : 4 * f - 1;
            macSteps (static_cast<int> (target), false);
        }

        // The newest partition's products for each output are spread evenly over the stretch
        // before the first inverse step that reads that output is due (the stretch of output 0
        // starts at the forward completion, that of every later output where the one before
        // it ends), and finished before that step.
        if (newestProgress < newestUnits())
        {
            const int perOutput = 4 * newestSlicesPerQuarter();
            auto duePosition = [&] (int output)
            {   // the first step that reads the output runs once the target passes its index
                const long long step = forwardTotal + static_cast<long long> (S) * (output / 2) + (output % 2);
                return static_cast<int> (((step + 1) * half + totalSteps - 1) / totalSteps);
            };

            long long target = 0;
            int start = forwardDonePosition;
            for (int o = 0; o < numOutputs; ++o)
            {
                const int due = std::max (duePosition (o), start);
                if (position >= due)
                    target += perOutput;
                else if (position > start)
                    target += static_cast<long long> (perOutput) * (position - start) / (due - start);
                start = due;
            }
            newestSteps (static_cast<int> (target));
        }

        inverseSteps (static_cast<int> (position * totalSteps / half));
    }

    int TDLine::newestSlicesPerQuarter() const noexcept
    {
        return std::max (1, N / 32 / newestSliceGroups);
    }

    int TDLine::newestUnits() const noexcept
    {
        return numOutputs * 4 * newestSlicesPerQuarter();
    }

    void TDLine::newestSteps (int target) noexcept
    {
        const int slices = newestSlicesPerQuarter();
        const int groupsPerSlice = N / 32 / slices;
        target = std::min (target, newestUnits());

        for (; newestProgress < target; ++newestProgress)
        {
            const int o = newestProgress / (4 * slices);
            const int q = (newestProgress / slices) % 4;
            const int slice = newestProgress % slices;
            const bool last = q == 3 && slice == slices - 1;
            const int floatOffset = (q * slices + slice) * groupsPerSlice * 8;

            SpectrumSum sum (useAlignedKernels, newestFirstWrite[o][q], groupsPerSlice + (last ? 1 : 0), outConvertBuffer[o] + floatOffset);
            for (int i = 0; i < numInputs; ++i)
                for (int j = 0; j < numImpulses; ++j)
                    if (routing[i][j] == o)
                        sum.add (inputSpectra->get (i, newestSlot) + floatOffset, impulseSpectra->get (j, 0) + floatOffset);
        }
    }

    void TDLine::forwardSteps (int target) noexcept
    {
        const int S = stepsPerTransform;
        while (forwardStepsDone + inverseStepsDone < target)
        {
            const int e = forwardStepsDone + inverseStepsDone;
            const int first = 2 * (e / S);
            if (first + 1 < numInputs)
                transformPairStep (e % S, S, leafIterations, bufferFloats, -1, inConvertBuffer[first], inConvertBuffer[first + 1],
                                   stepWorkArea, stepTwiddles);
            else
                transformStep (e % S, S, leafIterations, bufferFloats, -1, inConvertBuffer[first], stepWorkArea, stepTwiddles);
            ++forwardStepsDone;
        }
    }

    void TDLine::inverseSteps (int target) noexcept
    {
        const int S = stepsPerTransform;
        while (forwardStepsDone + inverseStepsDone < target)
        {
            const int e = forwardStepsDone + inverseStepsDone - S * inputPairs;
            const int first = 2 * (e / S);
            if (first + 1 < numOutputs)
                transformPairStep (e % S, S, leafIterations, bufferFloats, 1, outConvertBuffer[first], outConvertBuffer[first + 1],
                                   stepWorkArea, stepTwiddles);
            else
                transformStep (e % S, S, leafIterations, bufferFloats, 1, outConvertBuffer[first], stepWorkArea, stepTwiddles);
            ++inverseStepsDone;
        }
    }

    void TDLine::macSteps (int target, bool forced) noexcept
    {
        const int f = partitionCount;
        const int D = macProgress;
        int T = target;

        if (f < 1 || D > T)
            return;

        if (! forced && T / 4 == f - 1)
        {
            if (f == 1)
                return;
            T = 4 * (T / 4) - 1;
        }

        if (D > T)
            return;

        for (int o = 0; o < numOutputs; ++o)
        {
            for (int q = 0; q < 4; ++q)
                macQuarters (o, q, D, T);
            if (sharesInputsWithNext[o])
                ++o;   // done with it
        }

        macProgress = T + 1;
    }

    void TDLine::macQuarters (int output, int quarter, int first, int last) noexcept
    {
        // quarter steps first ... last: partition s / 4, quarter s % 4, oldest partition first
        const int f = partitionCount;
        const int groupsPerQuarter = N / 32;
        const int floatOffset = quarter * groupsPerQuarter * 8;
        const int fromPartition = first / 4 + (quarter < first % 4 ? 1 : 0);
        const int toPartition = last / 4 - (quarter > last % 4 ? 1 : 0);
        if (fromPartition > toPartition)
            return;

        const int groups = groupsPerQuarter + (quarter == 3 ? 1 : 0);
        if (sharesInputsWithNext[output])
        {   // this output and the next in one pass, in the same order as one at a time
            {
                SpectrumSumPair sum (useAlignedKernels, firstWrite[output][quarter], firstWrite[output + 1][quarter], groups,
                                     workBuffer[output] + floatOffset, workBuffer[output + 1] + floatOffset);
                for (int i = 0; i < numInputs; ++i)
                {
                    const int j0 = impulseFor (i, output), j1 = impulseFor (i, output + 1);
                    if (j0 >= 0)
                        for (int p = fromPartition; p <= toPartition; ++p)
                            sum.add (inputSpectra->get (i, (p + macBase) % f) + floatOffset,
                                     impulseSpectra->get (j0, f - 1 - p) + floatOffset, impulseSpectra->get (j1, f - 1 - p) + floatOffset);
                }
            }
            firstWrite[output][quarter] = firstWrite[output + 1][quarter] = false;
            return;
        }

        bool any = false;
        {
            SpectrumSum sum (useAlignedKernels, firstWrite[output][quarter], groups, workBuffer[output] + floatOffset);
            for (int i = 0; i < numInputs; ++i)
                for (int j = 0; j < numImpulses; ++j)
                    if (routing[i][j] == output)
                        for (int p = fromPartition; p <= toPartition; ++p)
                        {
                            sum.add (inputSpectra->get (i, (p + macBase) % f) + floatOffset,
                                     impulseSpectra->get (j, f - 1 - p) + floatOffset);
                            any = true;
                        }
        }
        if (any)
            firstWrite[output][quarter] = false;
    }
}
