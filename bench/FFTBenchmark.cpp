// Times the engine's FFT against FFTW 3 (single precision, FFTW_MEASURE) and juce::dsp::FFT in
// one run: a forward pair against two real-to-complex transforms, an inverse pair against two
// complex-to-real ones, and the stepwise driver against one whole call. Prints a table.

#include "dsp/FFT.h"

#include <juce_dsp/juce_dsp.h>

#if VEQ2_HAVE_FFTW
 #include <fftw3.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <random>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    /** Fastest of seven runs of the time of one call, in nanoseconds (the machine may be shared:
        the minimum is the figure least disturbed by other load). */
    double timeNs (const std::function<void()>& body)
    {
        int reps = 1;
        for (;;)
        {
            const auto t0 = Clock::now();
            for (int i = 0; i < reps; ++i) body();
            const double ns = std::chrono::duration<double, std::nano> (Clock::now() - t0).count();
            if (ns > 5.0e6 || reps > (1 << 24)) break;
            reps *= 2;
        }

        std::vector<double> runs;
        for (int r = 0; r < 7; ++r)
        {
            const auto t0 = Clock::now();
            for (int i = 0; i < reps; ++i) body();
            runs.push_back (std::chrono::duration<double, std::nano> (Clock::now() - t0).count() / reps);
        }
        return *std::min_element (runs.begin(), runs.end());
    }

    /** Fastest times of two bodies measured in alternation, so that both see the same load. */
    std::pair<double, double> timeTwoNs (const std::function<void()>& a, const std::function<void()>& b)
    {
        double bestA = 1e30, bestB = 1e30;
        for (int r = 0; r < 9; ++r)
        {
            bestA = std::min (bestA, timeNs (a));
            bestB = std::min (bestB, timeNs (b));
        }
        return { bestA, bestB };
    }

    struct AlignedFloats
    {
        explicit AlignedFloats (size_t count) : storage (count + 8) {}
        float* data() { auto p = reinterpret_cast<std::uintptr_t> (storage.data()); return reinterpret_cast<float*> ((p + 31) & ~std::uintptr_t (31)); }
        std::vector<float> storage;
    };
}

int main()
{
    juce::ScopedNoDenormals noDenormals;
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    std::printf ("Engine FFT against FFTW3f (FFTW_MEASURE) and juce::dsp::FFT; ns per pair of real transforms\n");
    std::printf ("%6s | %10s %10s %10s %7s %7s | %10s %10s %10s %7s %7s | %9s\n",
                 "N", "fwd ours", "fwd fftw", "fwd juce", "o/fftw", "o/juce",
                 "inv ours", "inv fftw", "inv juce", "o/fftw", "o/juce", "steps/whole");

    for (int N = 128; N <= 16384; N *= 2)
    {
        const int n = 2 * N;
        const auto nn = static_cast<size_t> (n);
        AlignedFloats x1 (nn), x2 (nn), a (nn), b (nn);
        for (int i = 0; i < n; ++i) { x1.data()[i] = (i & 1) ? 0.0f : dist (rng); x2.data()[i] = (i & 1) ? 0.0f : dist (rng); }

        QCONVOLUTION4::FFT fft (0, n);

        const double ourForward = timeNs ([&] {
            std::memcpy (a.data(), x1.data(), sizeof (float) * size_t (n));
            std::memcpy (b.data(), x2.data(), sizeof (float) * size_t (n));
            fft.forwardPair (a.data(), b.data());
        });

        AlignedFloats s1 (nn), s2 (nn);
        std::memcpy (s1.data(), x1.data(), sizeof (float) * size_t (n));
        std::memcpy (s2.data(), x2.data(), sizeof (float) * size_t (n));
        fft.forwardPair (s1.data(), s2.data());

        const double ourInverse = timeNs ([&] {
            std::memcpy (a.data(), s1.data(), sizeof (float) * size_t (n));
            std::memcpy (b.data(), s2.data(), sizeof (float) * size_t (n));
            fft.inversePair (a.data(), b.data());
        });

        const auto count = QCONVOLUTION4::stepCount (n);
        const auto [stepwise, whole] = timeTwoNs ([&] {
            std::memcpy (a.data(), x1.data(), sizeof (float) * size_t (n));
            std::memcpy (b.data(), x2.data(), sizeof (float) * size_t (n));
            for (int s = 0; s < count.steps; ++s)
                QCONVOLUTION4::transformPairStep (s, count.steps, count.leafIterations, n, -1, a.data(), b.data(),
                                                  fft.getWorkArea(), fft.getTwiddles());
            for (int s = 0; s < count.steps; ++s)
                QCONVOLUTION4::transformPairStep (s, count.steps, count.leafIterations, n, 1, a.data(), b.data(),
                                                  fft.getWorkArea(), fft.getTwiddles());
        }, [&] {
            std::memcpy (a.data(), x1.data(), sizeof (float) * size_t (n));
            std::memcpy (b.data(), x2.data(), sizeof (float) * size_t (n));
            fft.forwardPair (a.data(), b.data());
            fft.inversePair (a.data(), b.data());
        });

        int order = 0;
        while ((1 << order) < N) ++order;
        juce::dsp::FFT juceFft (order);
        std::vector<float> j1 (nn), j2 (nn), r1 (nn / 2), r2 (nn / 2);
        for (int i = 0; i < N; ++i) { r1[size_t (i)] = x1.data()[2 * i]; r2[size_t (i)] = x2.data()[2 * i]; }
        const double juceForward = timeNs ([&] {
            std::memcpy (j1.data(), r1.data(), sizeof (float) * size_t (N));
            std::memcpy (j2.data(), r2.data(), sizeof (float) * size_t (N));
            juceFft.performRealOnlyForwardTransform (j1.data(), true);
            juceFft.performRealOnlyForwardTransform (j2.data(), true);
        });
        std::vector<float> jspec1 (j1), jspec2 (j2);
        const double juceInverse = timeNs ([&] {
            std::memcpy (j1.data(), jspec1.data(), sizeof (float) * size_t (n));
            std::memcpy (j2.data(), jspec2.data(), sizeof (float) * size_t (n));
            juceFft.performRealOnlyInverseTransform (j1.data());
            juceFft.performRealOnlyInverseTransform (j2.data());
        });

        double fftwForward = 0, fftwInverse = 0;
#if VEQ2_HAVE_FFTW
        {
            float* in1 = fftwf_alloc_real (size_t (N + 2));
            float* in2 = fftwf_alloc_real (size_t (N + 2));
            auto* c1 = reinterpret_cast<fftwf_complex*> (in1);
            auto* c2 = reinterpret_cast<fftwf_complex*> (in2);
            auto forwardPlan = fftwf_plan_dft_r2c_1d (N, in1, c1, FFTW_MEASURE);
            auto inversePlan = fftwf_plan_dft_c2r_1d (N, c1, in1, FFTW_MEASURE);
            fftwForward = timeNs ([&] {
                std::memcpy (in1, r1.data(), sizeof (float) * size_t (N));
                std::memcpy (in2, r2.data(), sizeof (float) * size_t (N));
                fftwf_execute_dft_r2c (forwardPlan, in1, c1);
                fftwf_execute_dft_r2c (forwardPlan, in2, c2);
            });
            std::vector<float> spec1 (in1, in1 + N + 2), spec2 (in2, in2 + N + 2);
            fftwInverse = timeNs ([&] {
                std::memcpy (in1, spec1.data(), sizeof (float) * size_t (N + 2));
                std::memcpy (in2, spec2.data(), sizeof (float) * size_t (N + 2));
                fftwf_execute_dft_c2r (inversePlan, c1, in1);
                fftwf_execute_dft_c2r (inversePlan, c2, in2);
            });
            fftwf_destroy_plan (forwardPlan);
            fftwf_destroy_plan (inversePlan);
            fftwf_free (in1);
            fftwf_free (in2);
        }
#endif
        auto ratio = [] (double ours, double peer) { return peer > 0 ? ours / peer : 0.0; };
        std::printf ("%6d | %10.0f %10.0f %10.0f %7.2f %7.2f | %10.0f %10.0f %10.0f %7.2f %7.2f | %9.3f\n",
                     N, ourForward, fftwForward, juceForward, ratio (ourForward, fftwForward), ratio (ourForward, juceForward),
                     ourInverse, fftwInverse, juceInverse, ratio (ourInverse, fftwInverse), ratio (ourInverse, juceInverse),
                     stepwise / whole);
    }

#if ! VEQ2_HAVE_FFTW
    std::printf ("(built without FFTW: its columns are 0)\n");
#endif
    return 0;
}
