// The JUCE peer on the benchmarks' own copy of the JUCE modules, built with FFTW behind its FFT
// (JUCE_DSP_USE_STATIC_FFTW) and with the juce namespace renamed (see CMakeLists.txt).
#include "JuceConvolutionPeer.h"

#include <fftw3.h>

namespace
{
    /** JUCE plans its FFTW transforms with FFTW_ESTIMATE, which uses any wisdom there is: plans
        measured first for every size its convolution may use (real, in place, unaligned, as
        JUCE makes them) give it FFTW at its best, as zita-convolver's FFTW_MEASURE does. */
    void measurePlansOnce()
    {
        static const bool measured = []
        {
            for (int n = 32; n <= 65536; n *= 2)
            {
                float* data = fftwf_alloc_real (size_t (n + 2));
                auto* spectrum = reinterpret_cast<fftwf_complex*> (data);
                fftwf_destroy_plan (fftwf_plan_dft_r2c_1d (n, data, spectrum, FFTW_MEASURE | FFTW_UNALIGNED));
                fftwf_destroy_plan (fftwf_plan_dft_c2r_1d (n, spectrum, data, FFTW_MEASURE | FFTW_UNALIGNED));
                fftwf_free (data);
            }
            return true;
        }();
        (void) measured;
    }
}

namespace VEQ2Bench
{
    std::unique_ptr<ConvolutionPeer> makeJuceFFTWConvolution (const std::vector<std::vector<float>>& ir, bool trueStereo,
                                                              double rate, int block, const JuceMode& mode)
    {
        measurePlansOnce();
        return std::make_unique<JuceConvolutionPeer> (ir, trueStereo, rate, block, mode);
    }
}
