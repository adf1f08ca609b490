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
            historyPosition = (historyPosition + 1) % f;
            macSteps (4 * f - 1, true);

            for (int o = 0; o < numOutputs; ++o)
            {
                std::swap (outConvertBuffer[o], workBuffer[o]);
                setFirstWrite (o, true);
            }

            macProgress = 0;
            macBase = historyPosition + 1;
            forwardDonePosition = position;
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

        inverseSteps (static_cast<int> (position * totalSteps / half));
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

        for (int i = 0; i < numInputs; ++i)
            for (int j = 0; j < numImpulses; ++j)
            {
                const int o = routing[i][j];
                if (o < 0 || o >= numOutputs)
                    continue;

                for (int p = D / 4; p <= T / 4; ++p)
                {
                    const int q0 = p == D / 4 ? D % 4 : 0;
                    const int q1 = p == T / 4 ? T % 4 : 3;
                    macQuarters (i, j, o, (p + macBase) % f, f - 1 - p, q0, q1);
                }
            }

        macProgress = T + 1;
    }

    void TDLine::macQuarters (int input, int impulse, int output, int slot, int impulsePartition,
                              int firstQuarter, int lastQuarter) noexcept
    {
        const int groupsPerQuarter = N / 32;
        const int groups = (lastQuarter - firstQuarter + 1) * groupsPerQuarter + (lastQuarter == 3 ? 1 : 0);
        const int floatOffset = firstQuarter * groupsPerQuarter * 8;
        const bool replace = firstWrite[output][firstQuarter];

        for (int q = firstQuarter; q <= lastQuarter; ++q)
            firstWrite[output][q] = false;

        spectralMultiplyAccumulate (useAlignedKernels, replace, groups,
                                    inputSpectra->get (input, slot) + floatOffset,
                                    impulseSpectra->get (impulse, impulsePartition) + floatOffset,
                                    workBuffer[output] + floatOffset);
    }
}
