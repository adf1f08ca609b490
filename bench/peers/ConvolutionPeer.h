// The convolution engines the benchmarks time ours against, behind one interface that names no
// JUCE type: the JUCE peer comes from two copies of the JUCE modules (see CMakeLists.txt).
#pragma once

#include <memory>
#include <vector>

namespace VEQ2Bench
{
    /** An engine under test: set up outside the timing, then stereo blocks of any length up to
        the block it was set up for. */
    struct ConvolutionPeer
    {
        virtual ~ConvolutionPeer() = default;
        virtual bool ready() const = 0;
        virtual void process (const float* const* in, float* const* out, int n) = 0;
    };

    /** One of juce::dsp::Convolution's zero-latency modes. */
    struct JuceMode
    {
        const char* name;
        int head;   // 0: uniform with zero latency, else the non-uniform head size
    };

    inline constexpr JuceMode juceModes[] = { { "uniform", 0 }, { "NonUniform 256", 256 }, { "NonUniform 1024", 1024 }, { "NonUniform 4096", 4096 } };

    /** Impulse channels: stereo L->L, R->R; true stereo L->L, L->R, R->L, R->R (two engines,
        one per input, their outputs summed). The engine is ready to process when returned. */
    std::unique_ptr<ConvolutionPeer> makeJuceConvolution (const std::vector<std::vector<float>>& ir, bool trueStereo,
                                                          double rate, int block, const JuceMode& mode);

    /** The same on FFTW; nullptr where the benchmarks were built without FFTW. */
    std::unique_ptr<ConvolutionPeer> makeJuceFFTWConvolution (const std::vector<std::vector<float>>& ir, bool trueStereo,
                                                              double rate, int block, const JuceMode& mode);
}
