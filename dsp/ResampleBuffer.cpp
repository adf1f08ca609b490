#include "dsp/ResampleBuffer.h"

#include "dsp/ChannelResampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace ZvLib
{
    namespace
    {
        constexpr int blockSize = 1024;

        // After the input is used up, zero blocks flush the converter; one that gives nothing
        // for this many blocks in a row is given up on.
        constexpr int maxIdleFlushBlocks = 4096;

        bool ratesAreUsable (double sourceRate, double targetRate)
        {
            if (! (std::isfinite (sourceRate) && std::isfinite (targetRate) && sourceRate > 0.0 && targetRate > 0.0))
                return false;

            const auto ratio = targetRate / sourceRate;
            return ratio <= maxRateRatio && ratio >= 1.0 / maxRateRatio;
        }

        void convertChannel (ChannelResampler& converter, const double* input, juce::int64 numInput,
                             double* output, juce::int64 numOutput)
        {
            const std::vector<double> zeros ((size_t) blockSize, 0.0);
            juce::int64 consumed = 0, written = 0;
            int idle = 0;

            while (written < numOutput && idle <= maxIdleFlushBlocks)
            {
                const double* block = zeros.data();
                int n = blockSize;

                if (consumed < numInput)
                {
                    n = (int) std::min ((juce::int64) blockSize, numInput - consumed);
                    block = input + consumed;
                    consumed += n;
                }

                const double* produced = nullptr;
                const auto available = converter.process (block, n, produced);
                const auto take = std::min ((juce::int64) available, numOutput - written);
                std::copy (produced, produced + take, output + written);
                written += take;

                idle = (available == 0 && consumed >= numInput) ? idle + 1 : 0;
            }

            std::fill (output + written, output + numOutput, 0.0);
            converter.clear();
        }
    }

    std::unique_ptr<juce::AudioBuffer<float>> resampleBuffer (const juce::AudioBuffer<float>& source,
                                                              bool compensateLevel,
                                                              double sourceRate,
                                                              double targetRate)
    {
        const auto numChannels = source.getNumChannels();
        const auto numInput = (juce::int64) source.getNumSamples();

        if (! ratesAreUsable (sourceRate, targetRate))
            return std::make_unique<juce::AudioBuffer<float>> (numChannels, 0);

        if (sourceRate == targetRate)
            return std::make_unique<juce::AudioBuffer<float>> (source);

        const auto exactLength = (double) numInput / sourceRate * targetRate;

        if (! (exactLength < (double) std::numeric_limits<int>::max() - 3.0))
            return std::make_unique<juce::AudioBuffer<float>> (numChannels, 0);

        const auto numOutput = (int) exactLength;
        auto result = std::make_unique<juce::AudioBuffer<float>> (numChannels, numOutput);

        if (numChannels == 0 || numOutput == 0)
            return result;

        std::vector<std::unique_ptr<ChannelResampler>> converters;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            converters.push_back (std::make_unique<ChannelResampler> (sourceRate, targetRate, blockSize));

            if (! converters.back()->isValid())
                return std::make_unique<juce::AudioBuffer<float>> (numChannels, 0);
        }

        std::vector<double> input ((size_t) numInput);
        std::vector<double> output ((size_t) numOutput);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* src = source.getReadPointer (ch);
            std::copy (src, src + numInput, input.begin());

            convertChannel (*converters[(size_t) ch], input.data(), numInput, output.data(), numOutput);

            auto* dst = result->getWritePointer (ch);
            std::transform (output.begin(), output.end(), dst, [] (double x) { return (float) x; });
        }

        if (compensateLevel && targetRate > 1.0)
        {
            const auto r = (float) (sourceRate / targetRate);

            if (r == 0.0f)
                result->clear();
            else if (r != 1.0f)
                result->applyGain (r);
        }

        return result;
    }
}
