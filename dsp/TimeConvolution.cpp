#include "dsp/TimeConvolution.h"

#include <algorithm>
#include <cstring>

namespace ZvLib
{
    bool TimeConvolution::setImpulse (int, int numOuts, juce::AudioBuffer<float>* newKernel, std::vector<ConvChannelMixItem>* mix)
    {
        adopt (kernel, newKernel, mix);

        kernelLength = kernel != nullptr && kernel->getNumChannels() > 0 ? kernel->getNumSamples() : 0;
        const int channels = std::max (0, numOuts);

        if (kernelLength > 0)
        {
            // Kept reversed so that each output sample is two contiguous dot products.
            reversedKernel.setSize (kernel->getNumChannels(), kernelLength, false, false, true);
            for (int c = 0; c < kernel->getNumChannels(); ++c)
            {
                const float* k = kernel->getReadPointer (c);
                float* r = reversedKernel.getWritePointer (c);
                for (int i = 0; i < kernelLength; ++i)
                    r[i] = k[kernelLength - 1 - i];
            }
            history.setSize (channels, kernelLength, false, true, true);
        }
        else
        {
            history.setSize (0, 0);
        }

        history.setNotClear();
        reset();
        return true;
    }

    void TimeConvolution::processInPlace (int numSamples, float** channels, int numChannels)
    {
        if (numSamples <= 0)
            return;

        const int L = kernelLength;
        const int H = L > 0 ? history.getNumChannels() : 0;
        const int active = std::min (numChannels, H);

        for (int i = 0; i < active; ++i)
        {
            history.setNotClear();
            const int c = std::min (i, reversedKernel.getNumChannels() - 1);
            const float* kr = reversedKernel.getReadPointer (c);
            float* h = history.getWritePointer (i);
            float* x = channels[i];
            int j = (writePosition + 1) % L;

            for (int t = 0; t < numSamples; ++t)
            {
                h[j] = x[t];
                x[t] = dotProduct (h, kr + (L - 1 - j), j + 1) + dotProduct (h + j + 1, kr, L - 1 - j);
                j = (j + 1) % L;
            }
        }

        if (L > 0)
            writePosition = static_cast<int> ((static_cast<long long> (writePosition) + numSamples) % L);

        for (int i = active; i < numChannels; ++i)
            std::memset (channels[i], 0, sizeof (float) * static_cast<size_t> (numSamples));
    }

    void TimeConvolution::reset()
    {
        history.clear();
        writePosition = 0;
    }
}
