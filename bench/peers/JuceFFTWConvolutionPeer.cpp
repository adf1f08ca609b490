// The JUCE peer on the benchmarks' own copy of the JUCE modules, built with FFTW behind its FFT
// (JUCE_DSP_USE_STATIC_FFTW) and with the juce namespace renamed (see CMakeLists.txt).
#include "JuceConvolutionPeer.h"

namespace VEQ2Bench
{
    std::unique_ptr<ConvolutionPeer> makeJuceFFTWConvolution (const std::vector<std::vector<float>>& ir, bool trueStereo,
                                                              double rate, int block, const JuceMode& mode)
    {
        return std::make_unique<JuceConvolutionPeer> (ir, trueStereo, rate, block, mode);
    }
}
