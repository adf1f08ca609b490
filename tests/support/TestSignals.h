#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>
#include <vector>

namespace ZvTest
{
    /** count samples of uniform noise in [-gain, gain]; the same seed gives the same samples. */
    template <typename Sample = float>
    std::vector<Sample> noise (int count, unsigned seed, Sample gain = Sample (1))
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<Sample> d (-gain, gain);
        std::vector<Sample> v ((size_t) count);

        for (auto& s : v)
            s = d (random);

        return v;
    }

    /** Fills every channel of the buffer with uniform noise in [-1, 1], channel after channel. */
    inline void fillNoise (juce::AudioBuffer<float>& buffer, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> d (-1.0f, 1.0f);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, d (random));
    }

    /** Sample t of the convolution of x (xLength samples) with h (hLength taps), in double: the
        reference the fast convolutions are checked against. */
    inline double directConvolutionAt (const float* x, int xLength, const float* h, int hLength, int t)
    {
        double sum = 0.0;
        const int first = juce::jmax (0, t - xLength + 1);
        const int last = juce::jmin (t, hLength - 1);

        for (int m = first; m <= last; ++m)
            sum += (double) h[m] * (double) x[t - m];

        return sum;
    }

    /** The first xLength samples of the convolution of x with h, in double. */
    inline std::vector<double> directConvolution (const float* x, int xLength, const float* h, int hLength)
    {
        std::vector<double> y ((size_t) xLength);

        for (int t = 0; t < xLength; ++t)
            y[(size_t) t] = directConvolutionAt (x, xLength, h, hLength, t);

        return y;
    }
}
