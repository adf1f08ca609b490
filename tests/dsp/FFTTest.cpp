#include "dsp/FFT.h"
#include "dsp/MemoryManager.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace QCONVOLUTION4;

namespace
{
    using cd = std::complex<double>;

    std::vector<cd> naiveDft (const std::vector<double>& x, double sign)
    {
        const size_t N = x.size();
        std::vector<cd> X (N);
        for (size_t k = 0; k < N; ++k)
        {
            cd sum = 0;
            for (size_t j = 0; j < N; ++j)
            {
                const double angle = sign * 2.0 * M_PI * double ((j * k) % N) / double (N);
                sum += x[j] * cd (std::cos (angle), std::sin (angle));
            }
            X[k] = sum;
        }
        return X;
    }

    void radix2 (std::vector<cd>& a, double sign)
    {
        const size_t N = a.size();
        if (N == 1) return;
        std::vector<cd> even (N / 2), odd (N / 2);
        for (size_t i = 0; i < N / 2; ++i) { even[i] = a[2 * i]; odd[i] = a[2 * i + 1]; }
        radix2 (even, sign);
        radix2 (odd, sign);
        for (size_t k = 0; k < N / 2; ++k)
        {
            const double angle = sign * 2.0 * M_PI * double (k) / double (N);
            const cd t = cd (std::cos (angle), std::sin (angle)) * odd[k];
            a[k] = even[k] + t;
            a[k + N / 2] = even[k] - t;
        }
    }

    std::vector<cd> referenceDft (const std::vector<double>& x)
    {
        if (x.size() <= 4096)
            return naiveDft (x, -1.0);
        std::vector<cd> a (x.begin(), x.end());
        radix2 (a, -1.0);
        return a;
    }

    std::vector<double> noise (int count, unsigned seed)
    {
        return ZvTest::noise<double> (count, seed);
    }

    /** Complex buffer of n floats holding a real signal, the rest zero. */
    std::vector<float> complexOf (const std::vector<double>& x, float imaginaryFill = 0.0f)
    {
        std::vector<float> b (2 * x.size());
        for (size_t i = 0; i < x.size(); ++i) { b[2 * i] = float (x[i]); b[2 * i + 1] = imaginaryFill; }
        return b;
    }

    float packedRe (const std::vector<float>& p, int k) { return p[size_t (8 * (k / 4) + k % 4)]; }
    float packedIm (const std::vector<float>& p, int k) { return p[size_t (8 * (k / 4) + 4 + k % 4)]; }

    struct Tables
    {
        explicit Tables (int n) : work (size_t (n)), twiddles (size_t (n)) {}
        std::vector<int> work;
        std::vector<float> twiddles;
    };
}

TEST (FFT, PackedForwardMatchesReferenceDft)
{
    for (int N = 8; N <= 16384; N *= 2)
    {
        SCOPED_TRACE (N);
        const auto x = noise (N, unsigned (N));
        const auto X = referenceDft (x);
        double largest = 0;
        for (auto& v : X) largest = std::max (largest, std::abs (v));

        FFT fft (0, 2 * N);
        auto single = complexOf (x, 0.0f);
        fft.forward (single.data());

        auto a = complexOf (x, 7.0f);          // imaginary parts must be ignored by the pair
        auto b = complexOf (noise (N, 99), 3.0f);
        fft.forwardPair (a.data(), b.data());

        double worst = 0, worstPair = 0;
        for (int k = 0; k <= N / 2; ++k)
        {
            worst = std::max (worst, std::abs (cd (packedRe (single, k), packedIm (single, k)) - X[size_t (k)]));
            worstPair = std::max (worstPair, std::abs (cd (packedRe (a, k), packedIm (a, k)) - X[size_t (k)]));
        }
        EXPECT_LE (worst, 1e-5 * largest);
        EXPECT_LE (worstPair, 1e-5 * largest);
        EXPECT_EQ (packedIm (a, 0), 0.0f);
        EXPECT_EQ (packedIm (a, N / 2), 0.0f);
        EXPECT_EQ (packedIm (b, 0), 0.0f);
        EXPECT_EQ (packedIm (b, N / 2), 0.0f);
        EXPECT_LE (std::abs (packedIm (single, 0)), 1e-5 * largest);
    }
}

TEST (FFT, InverseRestoresScaledSignalAndPairsEqualSingles)
{
    for (int N = 8; N <= 16384; N *= 4)
    {
        SCOPED_TRACE (N);
        const int n = 2 * N;
        const auto x1 = noise (N, 1), x2 = noise (N, 2);
        FFT fft (0, n);

        auto s1 = complexOf (x1), s2 = complexOf (x2);
        fft.forward (s1.data());
        fft.forward (s2.data());
        auto p1 = complexOf (x1), p2 = complexOf (x2);
        fft.forwardPair (p1.data(), p2.data());

        float largest = 0;
        for (int i = 0; i <= N + 7; ++i) largest = std::max (largest, std::abs (s1[size_t (i)]));
        for (int k = 0; k <= N / 2; ++k)
        {
            EXPECT_NEAR (packedRe (p1, k), packedRe (s1, k), 1e-6 * largest);
            EXPECT_NEAR (packedIm (p1, k), packedIm (s1, k), 1e-6 * largest);
            EXPECT_NEAR (packedRe (p2, k), packedRe (s2, k), 1e-6 * largest);
            EXPECT_NEAR (packedIm (p2, k), packedIm (s2, k), 1e-6 * largest);
        }

        fft.inverse (s1.data());
        fft.inversePair (p1.data(), p2.data());
        for (int i = 0; i < N; ++i)
        {
            EXPECT_NEAR (s1[size_t (2 * i)], N * x1[size_t (i)], 1e-5 * N);
            EXPECT_NEAR (p1[size_t (2 * i)], N * x1[size_t (i)], 1e-5 * N);
            EXPECT_NEAR (p2[size_t (2 * i)], N * x2[size_t (i)], 1e-5 * N);
        }
    }
}

TEST (FFT, UnitImpulse)
{
    const int N = 64;
    FFT fft (0, 2 * N);
    std::vector<float> b (2 * N, 0.0f);
    b[0] = 1.0f;
    fft.forward (b.data());
    for (int k = 0; k <= N / 2; ++k)
    {
        EXPECT_EQ (packedRe (b, k), 1.0f);
        EXPECT_EQ (packedIm (b, k), 0.0f);
    }
    fft.inverse (b.data());
    EXPECT_FLOAT_EQ (b[0], float (N));
    for (int i = 1; i < N; ++i)
        EXPECT_NEAR (b[size_t (2 * i)], 0.0f, 1e-5f);
}

TEST (FFT, RefusesLengthsThePackedLayoutCannotHold)
{
    EXPECT_THROW (FFT (0, 8), std::invalid_argument);
    EXPECT_THROW (FFT (0, 96), std::invalid_argument);
    EXPECT_NO_THROW (FFT (0, 16));

    Tables t (8);
    std::vector<float> b (8, 1.0f);
    EXPECT_FALSE (transform (8, -1, b.data(), t.work.data(), t.twiddles.data()));
    EXPECT_FALSE (forwardPairTransform (8, b.data(), b.data(), t.work.data(), t.twiddles.data()));
    for (float v : b) EXPECT_EQ (v, 1.0f);
    // the unpacked complex transform stays available down to 2 points
    EXPECT_TRUE (transform (8, -2, b.data(), t.work.data(), t.twiddles.data()));
    EXPECT_FLOAT_EQ (b[0], 4.0f);
}

TEST (FFT, StepCountTable)
{
    struct Row { int n, steps, iterations; };
    for (auto r : { Row { 256, 15, 0 }, Row { 512, 15, 0 }, Row { 1024, 16, 3 }, Row { 2048, 16, 3 },
                    Row { 4096, 17, 15 }, Row { 8192, 17, 15 }, Row { 32768, 18, 63 } })
    {
        const auto c = stepCount (r.n);
        EXPECT_EQ (c.steps, r.steps) << r.n;
        EXPECT_EQ (c.leafIterations, r.iterations) << r.n;
    }
}

TEST (FFT, StepwiseEqualsWholeBitForBit)
{
    for (int n : { 256, 1024, 2048, 4096, 8192, 32768 })
    {
        for (int sign : { -1, 1 })
        {
            for (bool pair : { true, false })
            {
                SCOPED_TRACE (testing::Message() << "n " << n << " sign " << sign << " pair " << pair);
                const int N = n / 2;
                auto x1 = complexOf (noise (N, 5)), x2 = complexOf (noise (N, 6));
                if (sign >= 0)
                {   // start from valid packed spectra
                    FFT prep (0, n);
                    prep.forwardPair (x1.data(), x2.data());
                }

                Tables whole (n);
                auto w1 = x1, w2 = x2;
                if (pair)
                    (sign < 0 ? forwardPairTransform : inversePairTransform) (n, w1.data(), w2.data(), whole.work.data(), whole.twiddles.data());
                else
                    transform (n, sign, w1.data(), whole.work.data(), whole.twiddles.data());

                Tables stepped (n);
                const auto c = stepCount (n);
                auto s1 = x1, s2 = x2;
                auto step = [&] (int s)
                {
                    if (pair) transformPairStep (s, c.steps, c.leafIterations, n, sign, s1.data(), s2.data(), stepped.work.data(), stepped.twiddles.data());
                    else      transformStep (s, c.steps, c.leafIterations, n, sign, s1.data(), stepped.work.data(), stepped.twiddles.data());
                };

                for (int s = 0; s < 8; ++s)
                    step (s);

                if (n <= 512)
                {   // everything happened in step 0
                    EXPECT_EQ (0, std::memcmp (s1.data(), w1.data(), s1.size() * sizeof (float)));
                }
                else
                {   // unfinished here; other work in between on other buffers and tables
                    EXPECT_NE (0, std::memcmp (s1.data(), w1.data(), s1.size() * sizeof (float)));
                    auto other = complexOf (noise (N, 77));
                    FFT otherFft (0, n);
                    otherFft.forward (other.data());
                    auto otherSmall = complexOf (noise (128, 7));
                    transform (256, -1, otherSmall.data(), stepped.work.data(), stepped.twiddles.data());
                }

                for (int s = 8; s < c.steps; ++s)
                    step (s);

                EXPECT_EQ (0, std::memcmp (s1.data(), w1.data(), s1.size() * sizeof (float)));
                if (pair)
                {
                    EXPECT_EQ (0, std::memcmp (s2.data(), w2.data(), s2.size() * sizeof (float)));
                }
            }
        }
    }
}

TEST (FFT, StepwiseInversePairReadsTheSecondSpectrumFromStepOneOn)
{
    // a segment finishes the second output's spectrum while step 0 works on the first
    for (int n : { 1024, 4096, 32768 })
    {
        SCOPED_TRACE (n);
        const int N = n / 2;
        auto a = complexOf (noise (N, 12)), b = complexOf (noise (N, 13));
        FFT prep (0, n);
        prep.forwardPair (a.data(), b.data());

        Tables whole (n), stepped (n);
        auto w1 = a, w2 = b;
        inversePairTransform (n, w1.data(), w2.data(), whole.work.data(), whole.twiddles.data());

        const auto c = stepCount (n);
        auto s1 = a;
        std::vector<float> s2 (b.size(), 0.0f);
        transformPairStep (0, c.steps, c.leafIterations, n, 1, s1.data(), s2.data(), stepped.work.data(), stepped.twiddles.data());
        s2 = b;
        for (int s = 1; s < c.steps; ++s)
            transformPairStep (s, c.steps, c.leafIterations, n, 1, s1.data(), s2.data(), stepped.work.data(), stepped.twiddles.data());

        EXPECT_EQ (0, std::memcmp (s1.data(), w1.data(), s1.size() * sizeof (float)));
        EXPECT_EQ (0, std::memcmp (s2.data(), w2.data(), s2.size() * sizeof (float)));
    }
}

TEST (FFT, StepwiseDriversDivideUpToFiveLevelsAndRefuseLongerTransforms)
{
    // 262144 and 524288 floats take five levels (leaves of 256 and 512); the step map still holds there
    for (int n : { 262144, 524288 })
    {
        const auto c = stepCount (n);
        ASSERT_EQ (c.steps, 20);
        EXPECT_TRUE (isSteppableLength (n));
        for (int sign : { -1, 1 })
        {
            SCOPED_TRACE (testing::Message() << "n " << n << " sign " << sign);
            auto x1 = complexOf (noise (n / 2, 8)), x2 = complexOf (noise (n / 2, 9));
            Tables whole (n), stepped (n);
            auto w1 = x1, w2 = x2;
            (sign < 0 ? forwardPairTransform : inversePairTransform) (n, w1.data(), w2.data(), whole.work.data(), whole.twiddles.data());
            for (int s = 0; s < c.steps; ++s)
                ASSERT_TRUE (transformPairStep (s, c.steps, c.leafIterations, n, sign, x1.data(), x2.data(), stepped.work.data(), stepped.twiddles.data()));
            EXPECT_EQ (0, std::memcmp (x1.data(), w1.data(), x1.size() * sizeof (float)));
            EXPECT_EQ (0, std::memcmp (x2.data(), w2.data(), x2.size() * sizeof (float)));
        }
    }

    // six levels: the drivers refuse and touch nothing
    const int n = 1048576;
    EXPECT_FALSE (isSteppableLength (n));
    EXPECT_EQ (stepCount (n).steps, 0);
    EXPECT_EQ (stepCount (n).leafIterations, 0);
    std::vector<float> a (size_t (n), 1.0f), b (size_t (n), 2.0f);
    Tables t (n);
    for (int s : { 0, 1, 7, 20 })
    {
        EXPECT_FALSE (transformPairStep (s, 21, 1023, n, -1, a.data(), b.data(), t.work.data(), t.twiddles.data()));
        EXPECT_FALSE (transformStep (s, 21, 1023, n, 1, a.data(), t.work.data(), t.twiddles.data()));
    }
    EXPECT_TRUE (std::all_of (a.begin(), a.end(), [] (float v) { return v == 1.0f; }));
    EXPECT_TRUE (std::all_of (b.begin(), b.end(), [] (float v) { return v == 2.0f; }));
    EXPECT_EQ (t.work[0], 0);   // no tables built either

    // a step outside the count is refused as well
    auto x = complexOf (noise (512, 1));
    const auto before = x;
    Tables small (1024);
    EXPECT_FALSE (transformStep (16, 16, 3, 1024, -1, x.data(), small.work.data(), small.twiddles.data()));
    EXPECT_EQ (x, before);
}

TEST (FFT, SmallStepwiseRunsOnlyInStepZero)
{
    const int n = 512;
    auto a = complexOf (noise (256, 3)), b = complexOf (noise (256, 4));
    const auto a0 = a, b0 = b;
    Tables t (n);
    for (int s = 1; s < 15; ++s)
        transformPairStep (s, 15, 0, n, -1, a.data(), b.data(), t.work.data(), t.twiddles.data());
    EXPECT_EQ (a, a0);
    EXPECT_EQ (b, b0);
}

TEST (FFT, TablesBuiltAtFirstTransformAndObjectsAgree)
{
    const int n = 4096;
    FFT f1 (0, n);
    EXPECT_EQ (f1.getWorkArea()[0], 0);
    auto a = complexOf (noise (n / 2, 11));
    auto b = a;
    f1.forward (a.data());
    EXPECT_EQ (f1.getWorkArea()[0], n / 4);
    FFT f2 (0, n);
    f2.forward (b.data());
    EXPECT_EQ (a, b);
}

TEST (MemoryManager, AlignsZeroFillsAndReleases)
{
    MemoryManager m;
    EXPECT_FALSE (m.release (&m));   // empty list

    for (int bytes : { 1, 16, 17, 32, 1000 })
    {
        auto* p = static_cast<unsigned char*> (m.allocate (bytes, "block"));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % 16, 0u);
        const auto usable = m.getUsableBytes (p);
        EXPECT_EQ (usable, (bytes + 15) / 16 * 16);
        for (long long i = 0; i < usable; ++i)
            ASSERT_EQ (p[i], 0);
    }
    EXPECT_EQ (m.getNumBlocks(), 5);

    void* p = m.allocate (32, "x");
    int local = 0;
    EXPECT_FALSE (m.release (&local));
    EXPECT_TRUE (m.release (p));
    EXPECT_FALSE (m.release (p));
    EXPECT_EQ (m.getNumBlocks(), 5);
    EXPECT_THROW (m.allocate (-1, "bad"), std::bad_alloc);
}

TEST (FFT, PlainAndWideVectorPathsAgree)
{
    struct Restore { ~Restore() { setWideVectorsEnabled (true); } } restore;

    for (int N : { 64, 512, 2048, 16384 })
    {
        SCOPED_TRACE (N);
        const int n = 2 * N;
        std::vector<std::vector<float>> results;
        for (bool wide : { true, false })
        {
            setWideVectorsEnabled (wide);
            FFT fft (0, n);
            auto a = complexOf (noise (N, 1)), b = complexOf (noise (N, 2));
            fft.forwardPair (a.data(), b.data());
            results.push_back (a);

            // the stepwise drivers equal the whole transform on either path
            const auto c = stepCount (n);
            auto s1 = complexOf (noise (N, 1)), s2 = complexOf (noise (N, 2));
            for (int s = 0; s < c.steps; ++s)
                transformPairStep (s, c.steps, c.leafIterations, n, -1, s1.data(), s2.data(), fft.getWorkArea(), fft.getTwiddles());
            EXPECT_EQ (s1, a);

            // and so does the inverse, both buffers bit for bit
            auto t1 = a, t2 = b;
            fft.inversePair (a.data(), b.data());
            for (int s = 0; s < c.steps; ++s)
                transformPairStep (s, c.steps, c.leafIterations, n, 1, t1.data(), t2.data(), fft.getWorkArea(), fft.getTwiddles());
            EXPECT_EQ (t1, a);
            EXPECT_EQ (t2, b);

            const auto x1 = noise (N, 1), x2 = noise (N, 2);
            for (int i = 0; i < N; ++i)
            {
                ASSERT_NEAR (a[size_t (2 * i)], N * x1[size_t (i)], 1e-5 * N);
                ASSERT_NEAR (b[size_t (2 * i)], N * x2[size_t (i)], 1e-5 * N);
            }
        }

        float largest = 0;
        for (float v : results[0]) largest = std::max (largest, std::abs (v));
        for (int i = 0; i <= N + 7; ++i)
            ASSERT_NEAR (results[0][size_t (i)], results[1][size_t (i)], 1e-6 * largest) << i;
    }
}
