#include "dsp/ChannelResampler.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace ZvLib
{
    ChannelResampler::ChannelResampler (double sourceRate, double targetRate, int blockSize)
        : maxBlockSize (std::max (1, blockSize))
    {
        if (! (std::isfinite (sourceRate) && std::isfinite (targetRate) && sourceRate > 0.0 && targetRate > 0.0))
            return;

        ratio = targetRate / sourceRate;

        auto quality = soxr_quality_spec (SOXR_32_BITQ, SOXR_LINEAR_PHASE);
        quality.passband_end = 0.98;
        quality.stopband_begin = 1.0;
        const auto io = soxr_io_spec (SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const auto runtime = soxr_runtime_spec (1);

        soxr_error_t error = nullptr;
        handle = soxr_create (sourceRate, targetRate, 1, &error, &io, &quality, &runtime);

        if (error != nullptr && handle != nullptr)
        {
            soxr_delete (handle);
            handle = nullptr;
        }

        if (handle != nullptr)
            outputBlock.resize ((size_t) std::ceil ((double) maxBlockSize * ratio) + 64);
    }

    ChannelResampler::~ChannelResampler()
    {
        if (handle != nullptr)
            soxr_delete (handle);
    }

    int ChannelResampler::process (const double* input, int numSamples, const double*& output)
    {
        output = outputBlock.data();

        if (handle == nullptr || numSamples <= 0)
            return 0;

        numSamples = std::min (numSamples, maxBlockSize);
        size_t consumed = 0, produced = 0;
        int stalled = 0;

        // The converter takes input only while it has room to write; it may also release
        // buffered output in bursts, so the block grows when it is full.
        while (consumed < (size_t) numSamples && stalled < 2)
        {
            if (produced == outputBlock.size())
                outputBlock.resize (outputBlock.size() * 2);

            size_t inDone = 0, outDone = 0;

            if (soxr_process (handle, input + consumed, (size_t) numSamples - consumed, &inDone,
                              outputBlock.data() + produced, outputBlock.size() - produced, &outDone) != nullptr)
                break;

            consumed += inDone;
            produced += outDone;
            stalled = (inDone == 0 && outDone == 0) ? stalled + 1 : 0;
        }

        output = outputBlock.data();
        return (int) produced;
    }

    void ChannelResampler::clear()
    {
        if (handle != nullptr)
            soxr_clear (handle);
    }
}
