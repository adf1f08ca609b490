#pragma once

#include <cstddef>
#include <vector>

struct soxr;

namespace ZvLib
{
    /** Converts the sample rate of one channel of doubles, block by block: linear phase,
        32-bit precision (stop band beyond 180 dB), pass band to 98 % of the lower Nyquist
        frequency, and no latency: output sample k belongs to time k / target rate.
    */
    class ChannelResampler
    {
    public:
        ChannelResampler (double sourceRate, double targetRate, int maxBlockSize);
        ~ChannelResampler();

        /** False when the converter could not be made (bad rates or no memory). */
        bool isValid() const noexcept          { return handle != nullptr; }

        /** Takes a block of at most maxBlockSize samples and returns how many output samples are
            now available at `output`; 0 while the converter fills. The output stays valid until
            the next call.
        */
        int process (const double* input, int numSamples, const double*& output);

        /** Makes the converter ready for a fresh signal. */
        void clear();

        ChannelResampler (const ChannelResampler&) = delete;
        ChannelResampler& operator= (const ChannelResampler&) = delete;

    private:
        ::soxr* handle = nullptr;
        double ratio = 1.0;
        int maxBlockSize = 0;
        std::vector<double> outputBlock;
    };
}
