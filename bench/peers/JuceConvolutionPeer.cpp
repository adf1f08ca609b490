// The JUCE peer on the JUCE modules the product is built with (JUCE's own FFT).
#include "JuceConvolutionPeer.h"

namespace VEQ2Bench
{
    std::unique_ptr<ConvolutionPeer> makeJuceConvolution (const std::vector<std::vector<float>>& ir, bool trueStereo,
                                                          double rate, int block, const JuceMode& mode)
    {
        return std::make_unique<JuceConvolutionPeer> (ir, trueStereo, rate, block, mode);
    }

   #if ! VEQ2_HAVE_JUCE_FFTW
    std::unique_ptr<ConvolutionPeer> makeJuceFFTWConvolution (const std::vector<std::vector<float>>&, bool, double, int, const JuceMode&)
    {
        return nullptr;
    }
   #endif
}
