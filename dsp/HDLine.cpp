#include "dsp/HDLine.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace QCONVOLUTION4
{
    bool HDLine::process (bool replace, int numSamples, const float* const* inputs, float* const* outputs, bool writeOutput) noexcept
    {
        if (numSamples < 1 || empty)
            return true;

        const int f = partitionCount;
        const auto bytes = sizeof (float) * static_cast<size_t> (bufferFloats);
        int start = position;
        int offset = 0;
        int left = numSamples;
        bool complete = false;

        while (left > 0)
        {
            const int E = std::min (P - start, left);
            const int newPosition = start + E;

            for (int r = 0; r < numInputs; ++r)
            {
                float* buffer = inputBuffer[r];
                const float* in = inputs[r] + offset;
                for (int t = 0; t < E; ++t)
                {
                    buffer[2 * (start + t)] = in[t];
                    buffer[2 * (start + t) + 1] = 0.0f;
                }
                std::memset (buffer + 2 * (half + start), 0, sizeof (float) * 2 * static_cast<size_t> (E));

                if (newPosition < half)
                {
                    std::memset (buffer + 2 * newPosition, 0, sizeof (float) * 2 * static_cast<size_t> (half - newPosition));
                    std::memset (buffer + 2 * (half + newPosition), 0, sizeof (float) * 2 * static_cast<size_t> (N - half - newPosition));
                }
            }

            for (int r = 0; r < numInputs; ++r)
                std::swap (inputBuffer[r], inConvertBuffer[r]);

            complete = newPosition == P;
            if (complete)
            {
                position = 0;
            }
            else
            {
                position = newPosition;
                for (int r = 0; r < numInputs; ++r)
                    std::memcpy (inputBuffer[r], inConvertBuffer[r], bytes);
            }

            forwardStepsDone = 0;
            int r = 0;
            for (; r + 1 < numInputs; r += 2)
                fft->forwardPair (inConvertBuffer[r], inConvertBuffer[r + 1]);
            if (r < numInputs)
                fft->forward (inConvertBuffer[r]);

            for (r = 0; r < numInputs; ++r)
            {
                float* slot = inputSpectra->get (r, historyPosition);
                inputSpectra->set (r, historyPosition, inConvertBuffer[r]);
                inConvertBuffer[r] = slot;
            }
            historyPosition = (historyPosition + 1) % f;

            if (start != 0)
            {
                if (f >= 2)
                    for (int o = 0; o < numOutputs; ++o)
                        setFirstWrite (o, false);
            }
            else if (f >= 2)
            {
                multiplyAccumulateWhole (1, f - 1);
            }

            if (! complete)
                for (int o = 0; o < numOutputs; ++o)
                    std::memcpy (outConvertBuffer[o], workBuffer[o], bytes);

            if (f >= 1)
                multiplyAccumulateWhole (0, 0);

            if (! complete)
                historyPosition = (historyPosition + f - 1) % f;

            for (int o = 0; o < numOutputs; ++o)
            {
                std::swap (outConvertBuffer[o], workBuffer[o]);
                setFirstWrite (o, true);
            }
            macProgress = 0;

            int o = 0;
            for (; o + 1 < numOutputs; o += 2)
                fft->inversePair (outConvertBuffer[o], outConvertBuffer[o + 1]);
            if (o < numOutputs)
                fft->inverse (outConvertBuffer[o]);

            for (o = 0; o < numOutputs; ++o)
            {
                if (start != 0)
                {
                    std::swap (outputBuffer1[o], outConvertBuffer[o]);
                }
                else
                {
                    float* oldSecond = outputBuffer2[o];
                    outputBuffer2[o] = outputBuffer1[o];
                    outputBuffer1[o] = outConvertBuffer[o];
                    outConvertBuffer[o] = oldSecond;
                }
            }

            if (writeOutput)
            {
                for (o = 0; o < numOutputs; ++o)
                {
                    float* out = outputs[o] + offset;
                    const float* current = outputBuffer1[o] + 2 * start;
                    const float* previous = outputBuffer2[o] + 2 * (P + start);
                    if (replace)
                        for (int t = 0; t < E; ++t)
                            out[t] = scale * current[2 * t] + scale * previous[2 * t];
                    else
                        for (int t = 0; t < E; ++t)
                            out[t] += scale * current[2 * t] + scale * previous[2 * t];
                }
            }

            offset += E;
            left -= E;
            start = 0;
        }

        return complete;
    }
}
