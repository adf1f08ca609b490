#include "dsp/FFT.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
 #define QC4_SSE 1
#else
 #define QC4_SSE 0
#endif

#if QC4_SSE && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
 #include <immintrin.h>
 #define QC4_WIDE 1
#else
 #define QC4_WIDE 0
#endif

#include <atomic>

// Layout
// ------
// The complex transform is an in-place radix-4 decimation in frequency: a node of S complex
// points combines the four quarters of its span and leaves four independent nodes of S/4 points
// (when log2 N is odd, the last 8-point nodes run as one kernel with their 2-point children). The
// outputs come out in bit-reversed order and a permutation puts them in natural order at the end.
//
// The twiddle table holds one sub-table per node size S = N, N/4, N/16, ... : for every j < S/4
// the factors w^j, w^2j, w^3j with w = exp(-2 pi i / S), as cosines and (negative) sines. From
// S/4 >= 8 on they are stored in blocks of eight j as [c1 x8, s1 x8, c2 x8, s2 x8, c3 x8, s3 x8],
// each eight in the lane order [0 1 4 5 | 2 3 6 7] of the AVX2 pass's de-interleaved data, so
// that pass reads them with plain loads; S/4 = 4 keeps groups of four j in natural order for
// the SSE pass, and smaller sizes c1 s1 c2 s2 c3 s3 per j. The sub-tables take 1.5 S floats
// each, at most 2N = n floats in all.
//
// The tables serve one length: a transform of any other length rebuilds them first.
//
// Work area: [0] = nw (n / 4 of the length the tables were built for, 0 = not built), [1] = 1,
// then the bit-reversal table: for small sizes [2] = number of swaps followed by the swaps as
// pairs of complex indices; from 128 points on [2] = -log2 N followed by the reversed middle bits
// of the tiled permutation.

namespace QCONVOLUTION4
{
namespace
{
    constexpr int smallLimit = 512;      // floats: transforms up to this size run whole in step 0
    // The step map holds while the last middle level comes no later than the first leaf slice
    // (forward: step L + 1 <= 6, inverse: L + 3 <= 8), that is up to five levels: 524288 floats.
    constexpr int maxStepLevels = 5;

   #if QC4_WIDE
    bool processorHasWideVectors() noexcept
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }

    // Large radix-4 nodes take the AVX2 path when the processor has it.
    std::atomic<bool> useWideVectors { processorHasWideVectors() };
   #endif

    struct Shape
    {
        int levels = 0;       // L: divisions of n by 4 until at most smallLimit floats
        int leafFloats = 0;   // m = n / 4^L
        int iterations = 0;   // 4^L - 1
    };

    Shape shapeOf (int n) noexcept
    {
        Shape s;
        int m = n;
        while (m > smallLimit) { m >>= 2; ++s.levels; }
        s.leafFloats = m;
        s.iterations = (1 << (2 * s.levels)) - 1;
        return s;
    }

    int twiddleOffset (int N, int S) noexcept
    {
        int offset = 0;
        for (int s = N; s > S; s >>= 2)
            offset += 3 * s / 2;
        return offset;
    }

    /** Place of j (0 ... 7 within a block of eight) in the table's lane order [0 1 4 5 | 2 3 6 7];
        the order is its own inverse. */
    constexpr int wideLane (int j) noexcept
    {
        return j == 2 ? 4 : j == 3 ? 5 : j == 4 ? 2 : j == 5 ? 3 : j;
    }

    bool tablesFit (int n, const int* workArea) noexcept
    {
        return workArea[0] == n / 4;
    }

    void ensureTables (int n, int* workArea, float* twiddles)
    {
        if (! tablesFit (n, workArea))
            buildTables (n / 4, workArea, twiddles);
    }

    //==============================================================================================
    // Butterflies. Inverse selects the sign of the imaginary unit.

    template <bool Inverse>
    inline void radix4Scalar (float* a, int q, int j, float c1, float s1, float c2, float s2, float c3, float s3) noexcept
    {
        if (Inverse) { s1 = -s1; s2 = -s2; s3 = -s3; }

        float* p0 = a + 2 * j;
        float* p1 = p0 + 2 * q;
        float* p2 = p1 + 2 * q;
        float* p3 = p2 + 2 * q;

        const float t0r = p0[0] + p2[0], t0i = p0[1] + p2[1];
        const float t1r = p0[0] - p2[0], t1i = p0[1] - p2[1];
        const float t2r = p1[0] + p3[0], t2i = p1[1] + p3[1];
        const float dr  = p1[0] - p3[0], di  = p1[1] - p3[1];
        // t3 = -i d (forward) or +i d (inverse)
        const float t3r = Inverse ? -di : di;
        const float t3i = Inverse ? dr : -dr;

        const float y0r = t0r + t2r, y0i = t0i + t2i;
        const float u2r = t0r - t2r, u2i = t0i - t2i;
        const float u1r = t1r + t3r, u1i = t1i + t3i;
        const float u3r = t1r - t3r, u3i = t1i - t3i;

        p0[0] = y0r;                   p0[1] = y0i;
        p1[0] = u2r * c2 - u2i * s2;   p1[1] = u2r * s2 + u2i * c2;
        p2[0] = u1r * c1 - u1i * s1;   p2[1] = u1r * s1 + u1i * c1;
        p3[0] = u3r * c3 - u3i * s3;   p3[1] = u3r * s3 + u3i * c3;
    }

#if QC4_SSE
    inline void loadSplit (const float* p, __m128& re, __m128& im) noexcept
    {
        const __m128 lo = _mm_loadu_ps (p);
        const __m128 hi = _mm_loadu_ps (p + 4);
        re = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0));
        im = _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1));
    }

    inline void storeSplit (float* p, __m128 re, __m128 im) noexcept
    {
        _mm_storeu_ps (p,     _mm_unpacklo_ps (re, im));
        _mm_storeu_ps (p + 4, _mm_unpackhi_ps (re, im));
    }

    template <bool Inverse>
    inline void radix4Vector (float* a, int q, int j, __m128 c1, __m128 s1, __m128 c2, __m128 s2, __m128 c3, __m128 s3) noexcept
    {
        float* p0 = a + 2 * j;
        float* p1 = p0 + 2 * q;
        float* p2 = p1 + 2 * q;
        float* p3 = p2 + 2 * q;

        __m128 x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i;
        loadSplit (p0, x0r, x0i);
        loadSplit (p1, x1r, x1i);
        loadSplit (p2, x2r, x2i);
        loadSplit (p3, x3r, x3i);

        const __m128 t0r = _mm_add_ps (x0r, x2r), t0i = _mm_add_ps (x0i, x2i);
        const __m128 t1r = _mm_sub_ps (x0r, x2r), t1i = _mm_sub_ps (x0i, x2i);
        const __m128 t2r = _mm_add_ps (x1r, x3r), t2i = _mm_add_ps (x1i, x3i);
        const __m128 dr  = _mm_sub_ps (x1r, x3r), di  = _mm_sub_ps (x1i, x3i);

        __m128 u1r, u1i, u3r, u3i;
        if (Inverse)
        {   // t3 = i d = (-di, dr)
            u1r = _mm_sub_ps (t1r, di); u1i = _mm_add_ps (t1i, dr);
            u3r = _mm_add_ps (t1r, di); u3i = _mm_sub_ps (t1i, dr);
        }
        else
        {   // t3 = -i d = (di, -dr)
            u1r = _mm_add_ps (t1r, di); u1i = _mm_sub_ps (t1i, dr);
            u3r = _mm_sub_ps (t1r, di); u3i = _mm_add_ps (t1i, dr);
        }

        const __m128 y0r = _mm_add_ps (t0r, t2r), y0i = _mm_add_ps (t0i, t2i);
        const __m128 u2r = _mm_sub_ps (t0r, t2r), u2i = _mm_sub_ps (t0i, t2i);

        storeSplit (p0, y0r, y0i);

        if (Inverse)
        {   // multiply by the conjugate twiddles (c, -s)
            storeSplit (p1, _mm_add_ps (_mm_mul_ps (u2r, c2), _mm_mul_ps (u2i, s2)),
                            _mm_sub_ps (_mm_mul_ps (u2i, c2), _mm_mul_ps (u2r, s2)));
            storeSplit (p2, _mm_add_ps (_mm_mul_ps (u1r, c1), _mm_mul_ps (u1i, s1)),
                            _mm_sub_ps (_mm_mul_ps (u1i, c1), _mm_mul_ps (u1r, s1)));
            storeSplit (p3, _mm_add_ps (_mm_mul_ps (u3r, c3), _mm_mul_ps (u3i, s3)),
                            _mm_sub_ps (_mm_mul_ps (u3i, c3), _mm_mul_ps (u3r, s3)));
        }
        else
        {
            storeSplit (p1, _mm_sub_ps (_mm_mul_ps (u2r, c2), _mm_mul_ps (u2i, s2)),
                            _mm_add_ps (_mm_mul_ps (u2r, s2), _mm_mul_ps (u2i, c2)));
            storeSplit (p2, _mm_sub_ps (_mm_mul_ps (u1r, c1), _mm_mul_ps (u1i, s1)),
                            _mm_add_ps (_mm_mul_ps (u1r, s1), _mm_mul_ps (u1i, c1)));
            storeSplit (p3, _mm_sub_ps (_mm_mul_ps (u3r, c3), _mm_mul_ps (u3i, s3)),
                            _mm_add_ps (_mm_mul_ps (u3r, s3), _mm_mul_ps (u3i, c3)));
        }
    }
#endif

#if QC4_WIDE
    /** Eight butterflies at a time with AVX2 and FMA; the table holds the twiddles of eight j in
        the lane order of the de-interleaved data, [0 1 4 5 | 2 3 6 7]. */
   #define QC4_WIDE_LOAD(p, re, im) \
        { const __m256 lo_ = _mm256_loadu_ps (p), hi_ = _mm256_loadu_ps ((p) + 8); \
          re = _mm256_shuffle_ps (lo_, hi_, _MM_SHUFFLE (2, 0, 2, 0)); \
          im = _mm256_shuffle_ps (lo_, hi_, _MM_SHUFFLE (3, 1, 3, 1)); }
   #define QC4_WIDE_STORE(p, re, im) \
        { const __m256 r_ = (re), i_ = (im); \
          _mm256_storeu_ps (p, _mm256_unpacklo_ps (r_, i_)); \
          _mm256_storeu_ps ((p) + 8, _mm256_unpackhi_ps (r_, i_)); }
   #define QC4_WIDE_MULTIPLY(p, ur, ui, c, sn) \
        { const __m256 c_ = (c), s_ = (sn); \
          if (Inverse) QC4_WIDE_STORE (p, _mm256_fmadd_ps (ur, c_, _mm256_mul_ps (ui, s_)), _mm256_fmsub_ps (ui, c_, _mm256_mul_ps (ur, s_))) \
          else         QC4_WIDE_STORE (p, _mm256_fmsub_ps (ur, c_, _mm256_mul_ps (ui, s_)), _mm256_fmadd_ps (ur, s_, _mm256_mul_ps (ui, c_))) }

   #define QC4_WIDE_LOAD_REALS(p, pb, re, im) \
        { const __m256 lo_ = _mm256_loadu_ps (p), hi_ = _mm256_loadu_ps ((p) + 8); \
          const __m256 blo_ = _mm256_loadu_ps (pb), bhi_ = _mm256_loadu_ps ((pb) + 8); \
          re = _mm256_shuffle_ps (lo_, hi_, _MM_SHUFFLE (2, 0, 2, 0)); \
          im = _mm256_shuffle_ps (blo_, bhi_, _MM_SHUFFLE (2, 0, 2, 0)); }

    /** With b given (forward only), the node's input is the real parts of a plus i times the
        real parts of b: the pair transform's first node reads both signals directly. */
    template <bool Inverse>
    __attribute__ ((target ("avx2,fma"))) void radix4NodeWide (float* a, int q, const float* w, const float* b = nullptr) noexcept
    {
        for (int j = 0; j < q; j += 8, w += 48)
        {
            float* p0 = a + 2 * j;
            float* p1 = p0 + 2 * q;
            float* p2 = p1 + 2 * q;
            float* p3 = p2 + 2 * q;

            __m256 x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i;
            if (! Inverse && b != nullptr)
            {
                const float* b0 = b + 2 * j;
                QC4_WIDE_LOAD_REALS (p0, b0, x0r, x0i)
                QC4_WIDE_LOAD_REALS (p1, b0 + 2 * q, x1r, x1i)
                QC4_WIDE_LOAD_REALS (p2, b0 + 4 * q, x2r, x2i)
                QC4_WIDE_LOAD_REALS (p3, b0 + 6 * q, x3r, x3i)
            }
            else
            {
                QC4_WIDE_LOAD (p0, x0r, x0i)
                QC4_WIDE_LOAD (p1, x1r, x1i)
                QC4_WIDE_LOAD (p2, x2r, x2i)
                QC4_WIDE_LOAD (p3, x3r, x3i)
            }

            const __m256 t0r = _mm256_add_ps (x0r, x2r), t0i = _mm256_add_ps (x0i, x2i);
            const __m256 t1r = _mm256_sub_ps (x0r, x2r), t1i = _mm256_sub_ps (x0i, x2i);
            const __m256 t2r = _mm256_add_ps (x1r, x3r), t2i = _mm256_add_ps (x1i, x3i);
            const __m256 dr  = _mm256_sub_ps (x1r, x3r), di  = _mm256_sub_ps (x1i, x3i);

            __m256 u1r, u1i, u3r, u3i;
            if (Inverse)
            {
                u1r = _mm256_sub_ps (t1r, di); u1i = _mm256_add_ps (t1i, dr);
                u3r = _mm256_add_ps (t1r, di); u3i = _mm256_sub_ps (t1i, dr);
            }
            else
            {
                u1r = _mm256_add_ps (t1r, di); u1i = _mm256_sub_ps (t1i, dr);
                u3r = _mm256_sub_ps (t1r, di); u3i = _mm256_add_ps (t1i, dr);
            }

            QC4_WIDE_STORE (p0, _mm256_add_ps (t0r, t2r), _mm256_add_ps (t0i, t2i))
            const __m256 u2r = _mm256_sub_ps (t0r, t2r), u2i = _mm256_sub_ps (t0i, t2i);
            QC4_WIDE_MULTIPLY (p1, u2r, u2i, _mm256_loadu_ps (w + 16), _mm256_loadu_ps (w + 24))
            QC4_WIDE_MULTIPLY (p2, u1r, u1i, _mm256_loadu_ps (w), _mm256_loadu_ps (w + 8))
            QC4_WIDE_MULTIPLY (p3, u3r, u3i, _mm256_loadu_ps (w + 32), _mm256_loadu_ps (w + 40))
        }
    }

   #undef QC4_WIDE_LOAD
   #undef QC4_WIDE_LOAD_REALS
   #undef QC4_WIDE_STORE
   #undef QC4_WIDE_MULTIPLY
#endif

    /** One radix-4 node of S complex points at a, twiddles of size S at w. */
    template <bool Inverse>
    void radix4Node (float* a, int S, const float* w) noexcept
    {
        const int q = S / 4;

#if QC4_WIDE
        if (q >= 8 && useWideVectors.load (std::memory_order_relaxed))
        {
            radix4NodeWide<Inverse> (a, q, w);
            return;
        }
#endif

        if (q >= 8)
        {   // blocks of eight j: [c1 x8, s1 x8, c2 x8, s2 x8, c3 x8, s3 x8] in wide lane order
            for (int j = 0; j < q; j += 8, w += 48)
            {
#if QC4_SSE
                __m128 lo[6], hi[6];
                for (int r = 0; r < 6; ++r)
                {
                    lo[r] = _mm_loadu_ps (w + 8 * r);
                    hi[r] = _mm_loadu_ps (w + 8 * r + 4);
                }
                auto first = [&] (int r) { return _mm_shuffle_ps (lo[r], hi[r], _MM_SHUFFLE (1, 0, 1, 0)); };   // j 0 1 2 3
                auto second = [&] (int r) { return _mm_shuffle_ps (lo[r], hi[r], _MM_SHUFFLE (3, 2, 3, 2)); };  // j 4 5 6 7
                radix4Vector<Inverse> (a, q, j, first (0), first (1), first (2), first (3), first (4), first (5));
                radix4Vector<Inverse> (a, q, j + 4, second (0), second (1), second (2), second (3), second (4), second (5));
#else
                for (int t = 0; t < 8; ++t)
                {
                    const int lane = wideLane (t);
                    radix4Scalar<Inverse> (a, q, j + t, w[lane], w[8 + lane], w[16 + lane], w[24 + lane], w[32 + lane], w[40 + lane]);
                }
#endif
            }
        }
        else if (q == 4)
        {   // [c1 x4, s1 x4, c2 x4, s2 x4, c3 x4, s3 x4]
#if QC4_SSE
            radix4Vector<Inverse> (a, q, 0, _mm_loadu_ps (w), _mm_loadu_ps (w + 4), _mm_loadu_ps (w + 8),
                                   _mm_loadu_ps (w + 12), _mm_loadu_ps (w + 16), _mm_loadu_ps (w + 20));
#else
            for (int t = 0; t < 4; ++t)
                radix4Scalar<Inverse> (a, q, t, w[t], w[4 + t], w[8 + t], w[12 + t], w[16 + t], w[20 + t]);
#endif
        }
        else
        {
            for (int j = 0; j < q; ++j, w += 6)
                radix4Scalar<Inverse> (a, q, j, w[0], w[1], w[2], w[3], w[4], w[5]);
        }
    }

    /** All nodes of 4 points in count * 4 complex points: plain 4-point transforms. */
    template <bool Inverse>
    void radix4Leaves (float* a, int count) noexcept
    {
#if QC4_SSE
        // t3 = -i d (forward) = (di, -dr); +i d (inverse) = (-di, dr)
        const __m128 mask = Inverse ? _mm_setr_ps (0.0f, 0.0f, -0.0f, 0.0f)
                                    : _mm_setr_ps (0.0f, 0.0f, 0.0f, -0.0f);
        for (int k = 0; k < count; ++k, a += 8)
        {
            const __m128 v01 = _mm_loadu_ps (a);       // x0 x1
            const __m128 v23 = _mm_loadu_ps (a + 4);   // x2 x3
            const __m128 s = _mm_add_ps (v01, v23);    // t0 t2
            const __m128 d = _mm_sub_ps (v01, v23);    // t1 d
            const __m128 t13 = _mm_xor_ps (_mm_shuffle_ps (d, d, _MM_SHUFFLE (2, 3, 1, 0)), mask);
            const __m128 lo = _mm_movelh_ps (s, t13);  // t0 t1
            const __m128 hi = _mm_movehl_ps (t13, s);  // t2 t3
            const __m128 sum = _mm_add_ps (lo, hi);    // y0 y1
            const __m128 dif = _mm_sub_ps (lo, hi);    // y2 y3
            _mm_storeu_ps (a,     _mm_movelh_ps (sum, dif));  // y0 y2
            _mm_storeu_ps (a + 4, _mm_movehl_ps (dif, sum));  // y1 y3
        }
#else
        for (int k = 0; k < count; ++k, a += 8)
            radix4Scalar<Inverse> (a, 1, 0, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
#endif
    }

    /** All nodes of 2 points in count * 2 complex points. */
    void radix2Leaves (float* a, int count) noexcept
    {
        for (int k = 0; k < count; ++k, a += 4)
        {
            const float r0 = a[0], i0 = a[1], r1 = a[2], i1 = a[3];
            a[0] = r0 + r1; a[1] = i0 + i1;
            a[2] = r0 - r1; a[3] = i0 - i1;
        }
    }

    /** All nodes of 8 points in count * 8 complex points: the radix-4 node of 8 points followed
        by the 2-point transforms of its quarters. */
    template <bool Inverse>
    void radix8Leaves (float* a, int count) noexcept
    {
#if QC4_SSE
        constexpr float r = 0.70710678118654752440f;
        // t3 = -i d (forward) or +i d (inverse) on interleaved pairs
        const __m128 rotate = Inverse ? _mm_setr_ps (-0.0f, 0.0f, -0.0f, 0.0f) : _mm_setr_ps (0.0f, -0.0f, 0.0f, -0.0f);
        // twiddles of the second lane: w^1, w^2, w^3 with w = exp(-+ 2 pi i / 8)
        const float s1 = Inverse ? r : -r;
        const __m128 c1 = _mm_setr_ps (1.0f, 1.0f, r, r),    sn1 = _mm_setr_ps (0.0f, 0.0f, -s1, s1);
        const __m128 c2 = _mm_setr_ps (1.0f, 1.0f, 0.0f, 0.0f);
        const __m128 sn2 = Inverse ? _mm_setr_ps (0.0f, 0.0f, -1.0f, 1.0f) : _mm_setr_ps (0.0f, 0.0f, 1.0f, -1.0f);
        const __m128 c3 = _mm_setr_ps (1.0f, 1.0f, -r, -r),  sn3 = _mm_setr_ps (0.0f, 0.0f, -s1, s1);
        const __m128 lowerNegated = _mm_setr_ps (0.0f, 0.0f, -0.0f, -0.0f);

        auto twiddle = [] (__m128 u, __m128 c, __m128 sn)
        {
            return _mm_add_ps (_mm_mul_ps (u, c), _mm_mul_ps (_mm_shuffle_ps (u, u, _MM_SHUFFLE (2, 3, 0, 1)), sn));
        };
        auto dft2 = [lowerNegated] (__m128 v)
        {
            return _mm_add_ps (_mm_movelh_ps (v, v), _mm_xor_ps (_mm_movehl_ps (v, v), lowerNegated));
        };

        for (int k = 0; k < count; ++k, a += 16)
        {
            const __m128 v0 = _mm_loadu_ps (a), v1 = _mm_loadu_ps (a + 4);
            const __m128 v2 = _mm_loadu_ps (a + 8), v3 = _mm_loadu_ps (a + 12);
            const __m128 t0 = _mm_add_ps (v0, v2), t1 = _mm_sub_ps (v0, v2);
            const __m128 t2 = _mm_add_ps (v1, v3), d = _mm_sub_ps (v1, v3);
            const __m128 t3 = _mm_xor_ps (_mm_shuffle_ps (d, d, _MM_SHUFFLE (2, 3, 0, 1)), rotate);

            _mm_storeu_ps (a,      dft2 (_mm_add_ps (t0, t2)));
            _mm_storeu_ps (a + 4,  dft2 (twiddle (_mm_sub_ps (t0, t2), c2, sn2)));
            _mm_storeu_ps (a + 8,  dft2 (twiddle (_mm_add_ps (t1, t3), c1, sn1)));
            _mm_storeu_ps (a + 12, dft2 (twiddle (_mm_sub_ps (t1, t3), c3, sn3)));
        }
#else
        constexpr float r = 0.70710678118654752440f;
        for (int k = 0; k < count; ++k, a += 16)
        {
            radix4Scalar<Inverse> (a, 2, 0, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
            radix4Scalar<Inverse> (a, 2, 1, r, -r, 0.0f, -1.0f, -r, -r);
            radix2Leaves (a, 4);
        }
#endif
    }

#if QC4_WIDE
    __attribute__ ((target ("avx2"))) inline void transposeComplex4 (__m256& r0, __m256& r1, __m256& r2, __m256& r3) noexcept
    {   // four rows of four complex values
        const __m256d a = _mm256_castps_pd (r0), b = _mm256_castps_pd (r1), c = _mm256_castps_pd (r2), d = _mm256_castps_pd (r3);
        const __m256d t0 = _mm256_unpacklo_pd (a, b), t1 = _mm256_unpackhi_pd (a, b);
        const __m256d t2 = _mm256_unpacklo_pd (c, d), t3 = _mm256_unpackhi_pd (c, d);
        r0 = _mm256_castpd_ps (_mm256_permute2f128_pd (t0, t2, 0x20));
        r1 = _mm256_castpd_ps (_mm256_permute2f128_pd (t1, t3, 0x20));
        r2 = _mm256_castpd_ps (_mm256_permute2f128_pd (t0, t2, 0x31));
        r3 = _mm256_castpd_ps (_mm256_permute2f128_pd (t1, t3, 0x31));
    }

    /** The last two levels of blocks of 16 complex points, on interleaved data: the radix-4
        node of 16 points (twiddles w16 in the table's groups of four) and the four 4-point
        leaves, which work across a transposed tile. Results in the leaves' order, as
        radix4Node followed by radix4Leaves. */
    __attribute__ ((target ("avx2"))) inline __m256 duplicatedPairs (const float* four) noexcept
    {   // c0 c1 c2 c3 -> c0 c0 c1 c1 c2 c2 c3 c3
        const __m128 v = _mm_loadu_ps (four);
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_unpacklo_ps (v, v)), _mm_unpackhi_ps (v, v), 1);
    }

    __attribute__ ((target ("avx2"))) inline __m256 rotateQuarter (__m256 d, __m256 sign) noexcept
    {   // (di, dr) with the sign of one part flipped: -i d or +i d
        return _mm256_xor_ps (_mm256_permute_ps (d, _MM_SHUFFLE (2, 3, 0, 1)), sign);
    }

    __attribute__ ((target ("avx2,fma"))) inline __m256 multiplyInterleaved (__m256 x, __m256 c, __m256 sn) noexcept
    {   // (xr c - xi s, xi c + xr s)
        return _mm256_fmaddsub_ps (x, c, _mm256_mul_ps (_mm256_permute_ps (x, _MM_SHUFFLE (2, 3, 0, 1)), sn));
    }

    template <bool Inverse>
    __attribute__ ((target ("avx2,fma"))) void radix16Blocks (float* a, int count, const float* w16) noexcept
    {
        // w = c + i s; the inverse uses the conjugate
        const __m256 sineSign = _mm256_set1_ps (Inverse ? -1.0f : 1.0f);
        const __m256 c1 = duplicatedPairs (w16),      s1 = _mm256_mul_ps (duplicatedPairs (w16 + 4), sineSign);
        const __m256 c2 = duplicatedPairs (w16 + 8),  s2 = _mm256_mul_ps (duplicatedPairs (w16 + 12), sineSign);
        const __m256 c3 = duplicatedPairs (w16 + 16), s3 = _mm256_mul_ps (duplicatedPairs (w16 + 20), sineSign);
        // -i d (forward) = (di, -dr); +i d (inverse) = (-di, dr)
        const __m256 rotateSign = Inverse ? _mm256_setr_ps (-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f)
                                          : _mm256_setr_ps (0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f);

        for (int k = 0; k < count; ++k, a += 32)
        {
            const __m256 p0 = _mm256_loadu_ps (a), p1 = _mm256_loadu_ps (a + 8);
            const __m256 p2 = _mm256_loadu_ps (a + 16), p3 = _mm256_loadu_ps (a + 24);
            const __m256 t0 = _mm256_add_ps (p0, p2), t1 = _mm256_sub_ps (p0, p2);
            const __m256 t2 = _mm256_add_ps (p1, p3), t3 = rotateQuarter (_mm256_sub_ps (p1, p3), rotateSign);

            __m256 r0 = _mm256_add_ps (t0, t2);
            __m256 r1 = multiplyInterleaved (_mm256_sub_ps (t0, t2), c2, s2);
            __m256 r2 = multiplyInterleaved (_mm256_add_ps (t1, t3), c1, s1);
            __m256 r3 = multiplyInterleaved (_mm256_sub_ps (t1, t3), c3, s3);

            // rows are the four leaves; transposed, row r holds point r of every leaf
            transposeComplex4 (r0, r1, r2, r3);
            const __m256 l0 = _mm256_add_ps (r0, r2), l1 = _mm256_sub_ps (r0, r2);
            const __m256 l2 = _mm256_add_ps (r1, r3), l3 = rotateQuarter (_mm256_sub_ps (r1, r3), rotateSign);
            __m256 y0 = _mm256_add_ps (l0, l2), y2 = _mm256_sub_ps (l0, l2);
            __m256 y1 = _mm256_add_ps (l1, l3), y3 = _mm256_sub_ps (l1, l3);
            // each leaf's outputs in the order y0 y2 y1 y3
            transposeComplex4 (y0, y2, y1, y3);
            _mm256_storeu_ps (a, y0);
            _mm256_storeu_ps (a + 8, y2);
            _mm256_storeu_ps (a + 16, y1);
            _mm256_storeu_ps (a + 24, y3);
        }
    }

    /** The 8-point leaves (radix-4 node of 8 points and its 2-point children), four leaves at a
        time on interleaved data across transposed tiles; results as radix8Leaves. */
    template <bool Inverse>
    __attribute__ ((target ("avx2,fma"))) void radix8LeavesWide (float* a, int count) noexcept
    {
        constexpr float r = 0.70710678118654752440f;
        const __m256 rotateSign = Inverse ? _mm256_setr_ps (-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f)
                                          : _mm256_setr_ps (0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f);
        // w^1 = r -+ i r and w^3 = -r -+ i r (w = exp (-+ 2 pi i / 8)); w^2 = -+ i is a rotation
        const __m256 c1 = _mm256_set1_ps (r), s1 = _mm256_set1_ps (Inverse ? r : -r);
        const __m256 c3 = _mm256_set1_ps (-r), s3 = _mm256_set1_ps (Inverse ? r : -r);

        for (int k = 0; k < count; k += 4, a += 64)
        {
            // P[p] = point p of each of the four leaves
            __m256 P[8];
            for (int h = 0; h < 2; ++h)
            {
                P[4 * h]     = _mm256_loadu_ps (a + 8 * h);
                P[4 * h + 1] = _mm256_loadu_ps (a + 16 + 8 * h);
                P[4 * h + 2] = _mm256_loadu_ps (a + 32 + 8 * h);
                P[4 * h + 3] = _mm256_loadu_ps (a + 48 + 8 * h);
                transposeComplex4 (P[4 * h], P[4 * h + 1], P[4 * h + 2], P[4 * h + 3]);
            }

            // j = 0: points 0 2 4 6 to places 0 2 4 6; j = 1: points 1 3 5 7 to places 1 3 5 7
            __m256 Y[8];
            for (int j = 0; j < 2; ++j)
            {
                const __m256 t0 = _mm256_add_ps (P[j], P[j + 4]), t1 = _mm256_sub_ps (P[j], P[j + 4]);
                const __m256 t2 = _mm256_add_ps (P[j + 2], P[j + 6]);
                const __m256 t3 = rotateQuarter (_mm256_sub_ps (P[j + 2], P[j + 6]), rotateSign);
                Y[j] = _mm256_add_ps (t0, t2);
                if (j == 0)
                {
                    Y[2] = _mm256_sub_ps (t0, t2);
                    Y[4] = _mm256_add_ps (t1, t3);
                    Y[6] = _mm256_sub_ps (t1, t3);
                }
                else
                {
                    Y[3] = rotateQuarter (_mm256_sub_ps (t0, t2), rotateSign);
                    Y[5] = multiplyInterleaved (_mm256_add_ps (t1, t3), c1, s1);
                    Y[7] = multiplyInterleaved (_mm256_sub_ps (t1, t3), c3, s3);
                }
            }

            // the 2-point leaves of each pair of places, then back to one row per leaf
            __m256 Z[8];
            for (int p = 0; p < 8; p += 2)
            {
                Z[p] = _mm256_add_ps (Y[p], Y[p + 1]);
                Z[p + 1] = _mm256_sub_ps (Y[p], Y[p + 1]);
            }
            for (int h = 0; h < 2; ++h)
            {
                transposeComplex4 (Z[4 * h], Z[4 * h + 1], Z[4 * h + 2], Z[4 * h + 3]);
                _mm256_storeu_ps (a + 8 * h, Z[4 * h]);
                _mm256_storeu_ps (a + 16 + 8 * h, Z[4 * h + 1]);
                _mm256_storeu_ps (a + 32 + 8 * h, Z[4 * h + 2]);
                _mm256_storeu_ps (a + 48 + 8 * h, Z[4 * h + 3]);
            }
        }
    }
#endif

    /** Every node below the top one of a block of M complex points whose top node is done
        (topDone) or not. */
    template <bool Inverse>
    void subtree (float* a, int M, int N, const float* twiddles, bool topDone) noexcept
    {
        int S = topDone ? M / 4 : M;
        for (; S > 8; S /= 4)
        {
#if QC4_WIDE
            if (S == 16 && useWideVectors.load (std::memory_order_relaxed))
            {
                radix16Blocks<Inverse> (a, M / 16, twiddles + twiddleOffset (N, 16));
                return;
            }
#endif
            const float* w = twiddles + twiddleOffset (N, S);
            for (int node = 0; node < M; node += S)
                radix4Node<Inverse> (a + 2 * node, S, w);
        }

        if (S == 8)
        {
#if QC4_WIDE
            if ((M / 8) % 4 == 0 && useWideVectors.load (std::memory_order_relaxed))
            {
                radix8LeavesWide<Inverse> (a, M / 8);
                return;
            }
#endif
            radix8Leaves<Inverse> (a, M / 8);
        }
        else if (S == 4)
            radix4Leaves<Inverse> (a, M / 4);
        else if (S == 2)
            radix2Leaves (a, M / 2);
    }

    constexpr int tileBits = 3;                       // tiles of 8 x 8 complex values
    constexpr int tileSize = 1 << tileBits;
    constexpr int tiledMinimumBits = 2 * tileBits + 1;  // below this the swap list is used

#if QC4_WIDE
    __attribute__ ((target ("avx2"))) inline void transpose4 (__m256d a, __m256d b, __m256d c, __m256d d,
                                                          double* o0, double* o1, double* o2, double* o3) noexcept
    {
        const __m256d t0 = _mm256_unpacklo_pd (a, b), t1 = _mm256_unpackhi_pd (a, b);
        const __m256d t2 = _mm256_unpacklo_pd (c, d), t3 = _mm256_unpackhi_pd (c, d);
        _mm256_storeu_pd (o0, _mm256_permute2f128_pd (t0, t2, 0x20));
        _mm256_storeu_pd (o1, _mm256_permute2f128_pd (t1, t3, 0x20));
        _mm256_storeu_pd (o2, _mm256_permute2f128_pd (t0, t2, 0x31));
        _mm256_storeu_pd (o3, _mm256_permute2f128_pd (t1, t3, 0x31));
    }

    /** An 8 x 8 tile of complex values (rows of 8 at rowStride apart), rows read in bit-reversed
        order and transposed into out: out[lo][h] = row reverse3[h], column lo. */
    __attribute__ ((target ("avx2"))) inline void transposeReversedTile (const double* base, int rowStride, double* out) noexcept
    {
        static constexpr int reverse3[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };
        __m256d left[8], right[8];
        for (int h = 0; h < 8; ++h)
        {
            const double* row = base + reverse3[h] * rowStride;
            left[h] = _mm256_loadu_pd (row);
            right[h] = _mm256_loadu_pd (row + 4);
        }

        transpose4 (left[0], left[1], left[2], left[3], out, out + 8, out + 16, out + 24);
        transpose4 (left[4], left[5], left[6], left[7], out + 4, out + 12, out + 20, out + 28);
        transpose4 (right[0], right[1], right[2], right[3], out + 32, out + 40, out + 48, out + 56);
        transpose4 (right[4], right[5], right[6], right[7], out + 36, out + 44, out + 52, out + 60);
    }

    __attribute__ ((target ("avx2"))) inline void storeRow (double* row, const double* values) noexcept
    {   // a row of eight complex values
        _mm256_storeu_pd (row, _mm256_load_pd (values));
        _mm256_storeu_pd (row + 4, _mm256_load_pd (values + 4));
    }

    /** The tiled bit reversal. */
    __attribute__ ((target ("avx2"))) void bitReverseTilesWide (double* c, int bits, const int* reversedMiddle) noexcept
    {
        static constexpr int reverse3[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };
        const int middles = 1 << (bits - 2 * tileBits);
        const int highStride = 1 << (bits - tileBits);
        alignas (32) double tileA[64], tileB[64];

        for (int m = 0; m < middles; ++m)
        {
            const int mr = reversedMiddle[m];
            if (mr < m)
                continue;

            const int offsetA = m << tileBits, offsetB = mr << tileBits;
            transposeReversedTile (c + offsetA, highStride, tileA);
            if (mr != m)
                transposeReversedTile (c + offsetB, highStride, tileB);

            // (hi, m, lo) goes to (rev lo, rev m, rev hi): row lo of a transposed tile is the
            // row rev lo of the other tile's place
            for (int lo = 0; lo < tileSize; ++lo)
            {
                storeRow (c + offsetB + reverse3[lo] * highStride, tileA + 8 * lo);
                if (mr != m)
                    storeRow (c + offsetA + reverse3[lo] * highStride, tileB + 8 * lo);
            }
        }
    }

    /** copyImaginaryToReal, eight complex values at a time. */
    __attribute__ ((target ("avx2"))) void copyImaginaryToRealWide (int n, const float* from, float* to) noexcept
    {
        for (int k = 0; k < n; k += 16)
        {
            const __m256 f0 = _mm256_permute_ps (_mm256_loadu_ps (from + k), _MM_SHUFFLE (2, 3, 0, 1));
            const __m256 f1 = _mm256_permute_ps (_mm256_loadu_ps (from + k + 8), _MM_SHUFFLE (2, 3, 0, 1));
            _mm256_storeu_ps (to + k, _mm256_blend_ps (_mm256_loadu_ps (to + k), f0, 0x55));
            _mm256_storeu_ps (to + k + 8, _mm256_blend_ps (_mm256_loadu_ps (to + k + 8), f1, 0x55));
        }
    }
#endif

    /** Bit reversal of N complex values. Small sizes swap the listed pairs; larger ones split an
        index into [high | middle | low] bits and exchange whole 8 x 8 tiles (rows are contiguous
        cache lines), using the reversed middle parts stored in the work area. */
    void bitReverse (float* a, const int* workArea) noexcept
    {
        auto* c = reinterpret_cast<std::uint64_t*> (a); // one complex value = 8 bytes, moved whole
        const int count = workArea[2];

        if (count >= 0)
        {
            const int* pairs = workArea + 3;
            for (int k = 0; k < count; ++k)
            {
                std::uint64_t t;
                std::memcpy (&t, c + pairs[2 * k], 8);
                std::memcpy (c + pairs[2 * k], c + pairs[2 * k + 1], 8);
                std::memcpy (c + pairs[2 * k + 1], &t, 8);
            }
            return;
        }

        const int bits = -count;
#if QC4_WIDE
        if (useWideVectors.load (std::memory_order_relaxed))
        {   // one complex value is moved as one double
            bitReverseTilesWide (reinterpret_cast<double*> (a), bits, workArea + 3);
            return;
        }
#endif
        static constexpr int reverse3[tileSize] = { 0, 4, 2, 6, 1, 5, 3, 7 };
        const int middleBits = bits - 2 * tileBits;
        const int middles = 1 << middleBits;
        const int* reversedMiddle = workArea + 3;
        const int highStride = 1 << (bits - tileBits);

        std::uint64_t tileA[tileSize][tileSize], tileB[tileSize][tileSize];

        for (int m = 0; m < middles; ++m)
        {
            const int mr = reversedMiddle[m];
            if (mr < m)
                continue;

            std::uint64_t* baseA = c + (m << tileBits);
            std::uint64_t* baseB = c + (mr << tileBits);

            for (int hi = 0; hi < tileSize; ++hi)
            {
                std::memcpy (tileA[hi], baseA + hi * highStride, sizeof (tileA[hi]));
                std::memcpy (tileB[hi], baseB + hi * highStride, sizeof (tileB[hi]));
            }

            // (hi, m, lo) goes to (rev lo, rev m, rev hi)
            for (int lo = 0; lo < tileSize; ++lo)
            {
                std::uint64_t* rowB = baseB + reverse3[lo] * highStride;
                std::uint64_t* rowA = baseA + reverse3[lo] * highStride;
                for (int hi = 0; hi < tileSize; ++hi)
                {
                    rowB[reverse3[hi]] = tileA[hi][lo];
                    rowA[reverse3[hi]] = tileB[hi][lo];
                }
            }
        }
    }

    //==============================================================================================
    // The pieces of a large transform (n > smallLimit), in the order of the step map.

    template <bool Inverse>
    void firstStage (int n, float* a, const float* twiddles) noexcept
    {
        radix4Node<Inverse> (a, n / 2, twiddles);
    }

    template <bool Inverse>
    void middleLevel (int n, int level, float* a, const float* twiddles) noexcept
    {
        const int floats = n >> (2 * (level + 1));
        radix4Node<Inverse> (a + n - floats, floats / 2, twiddles + twiddleOffset (n / 2, floats / 2));
    }

    template <bool Inverse>
    void firstLeaf (int n, float* a, const float* twiddles, const Shape& shape) noexcept
    {
        subtree<Inverse> (a + n - shape.leafFloats, shape.leafFloats / 2, n / 2, twiddles, true);
    }

    template <bool Inverse>
    void leafIteration (int n, int s, float* a, const float* twiddles, const Shape& shape) noexcept
    {
        const int m = shape.leafFloats;
        const int N = n / 2;
        const int k = s + 1;
        const int j = n - k * m;

        int e = 0;
        for (int i = k; (i & 3) == 0; i >>= 2)
            ++e;

        for (int size = m << (2 * e); size >= m; size >>= 2)
            radix4Node<Inverse> (a + j - size, size / 2, twiddles + twiddleOffset (N, size / 2));

        subtree<Inverse> (a + j - m, m / 2, N, twiddles, true);
    }

    template <bool Inverse>
    void leafSlice (int n, int slice, int iterations, float* a, const float* twiddles, const Shape& shape) noexcept
    {
        const int g = (iterations + 7) / 8;
        const int begin = slice * g;
        const int end = std::min (begin + g, iterations);
        for (int s = begin; s < end; ++s)
            leafIteration<Inverse> (n, s, a, twiddles, shape);
    }

    /** The whole complex transform, or all of it after the first node (firstDone). */
    template <bool Inverse>
    void complexTransform (int n, float* a, const int* workArea, const float* twiddles, bool firstDone = false) noexcept
    {
        if (n <= smallLimit)
        {
            subtree<Inverse> (a, n / 2, n / 2, twiddles, firstDone);
        }
        else
        {
            const auto shape = shapeOf (n);
            if (! firstDone)
                firstStage<Inverse> (n, a, twiddles);
            for (int level = 0; level < shape.levels; ++level)
                middleLevel<Inverse> (n, level, a, twiddles);
            firstLeaf<Inverse> (n, a, twiddles, shape);
            for (int s = 0; s < shape.iterations; ++s)
                leafIteration<Inverse> (n, s, a, twiddles, shape);
        }

        bitReverse (a, workArea);
    }

    //==============================================================================================
    // Packed half spectrum

    void pack (int n, float* a) noexcept
    {
        const int N = n / 2;
        for (int i = 0; i <= N; i += 8)
        {
#if QC4_SSE
            const __m128 lo = _mm_loadu_ps (a + i);
            const __m128 hi = _mm_loadu_ps (a + i + 4);
            _mm_storeu_ps (a + i,     _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_storeu_ps (a + i + 4, _mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1)));
#else
            float t[8];
            std::memcpy (t, a + i, sizeof (t));
            for (int k = 0; k < 4; ++k) { a[i + k] = t[2 * k]; a[i + 4 + k] = t[2 * k + 1]; }
#endif
        }
    }

    void unpack (int n, float* a) noexcept
    {
        const int N = n / 2;
        const float nyquistRe = a[N];
        const float nyquistIm = a[N + 4];

        for (int i = 0; i < N; i += 8)
        {
#if QC4_SSE
            const __m128 re = _mm_loadu_ps (a + i);
            const __m128 im = _mm_loadu_ps (a + i + 4);
            storeSplit (a + i, re, im);
#else
            float t[8];
            std::memcpy (t, a + i, sizeof (t));
            for (int k = 0; k < 4; ++k) { a[i + 2 * k] = t[k]; a[i + 2 * k + 1] = t[4 + k]; }
#endif
        }

        a[2 * (N - 1)] = a[2];
        a[2 * (N - 1) + 1] = -a[3];
#if QC4_SSE
        const __m128 conjugate = _mm_setr_ps (0.0f, -0.0f, 0.0f, -0.0f);
        for (int k = 2; k < N / 2; k += 2)
        {   // bins k, k+1 -> conjugates at N-k, N-k-1
            const __m128 v = _mm_loadu_ps (a + 2 * k);
            _mm_storeu_ps (a + 2 * (N - k - 1), _mm_xor_ps (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 0, 3, 2)), conjugate));
        }
#else
        for (int k = 2; k < N / 2; ++k)
        {
            a[2 * (N - k)] = a[2 * k];
            a[2 * (N - k) + 1] = -a[2 * k + 1];
        }
#endif

        a[N] = nyquistRe;
        a[N + 1] = nyquistIm;
    }

    void copyRealToImaginary (int n, const float* from, float* to) noexcept
    {
#if QC4_SSE
        for (int k = 0; k < n; k += 4)
        {   // to = [to0, from0, to2, from2]
            const __m128 t = _mm_shuffle_ps (_mm_loadu_ps (to + k), _mm_loadu_ps (from + k), _MM_SHUFFLE (2, 0, 2, 0));
            _mm_storeu_ps (to + k, _mm_shuffle_ps (t, t, _MM_SHUFFLE (3, 1, 2, 0)));
        }
#else
        for (int k = 0; k < n; k += 2)
            to[k + 1] = from[k];
#endif
    }

    void copyImaginaryToReal (int n, const float* from, float* to) noexcept
    {
#if QC4_WIDE
        if (useWideVectors.load (std::memory_order_relaxed))
        {
            copyImaginaryToRealWide (n, from, to);
            return;
        }
#endif
#if QC4_SSE
        for (int k = 0; k < n; k += 4)
        {   // to = [from1, to1, from3, to3]
            const __m128 t = _mm_shuffle_ps (_mm_loadu_ps (from + k), _mm_loadu_ps (to + k), _MM_SHUFFLE (3, 1, 3, 1));
            _mm_storeu_ps (to + k, _mm_shuffle_ps (t, t, _MM_SHUFFLE (3, 1, 2, 0)));
        }
#else
        for (int k = 0; k < n; k += 2)
            to[k] = from[k + 1];
#endif
    }

    /** Splits the transform Z of x1 + i x2 (in a) into the half spectra of x1 (a) and x2 (b). */
    void separate (int n, float* a, float* b) noexcept
    {
        const int N = n / 2;
        const float z0r = a[0], z0i = a[1];
        const float zhr = a[N], zhi = a[N + 1];

        auto separateOne = [a, b, N] (int k)
        {
            const float zr = a[2 * k], zi = a[2 * k + 1];
            const float mr = a[2 * (N - k)], mi = a[2 * (N - k) + 1];
            a[2 * k]     = (zr + mr) * 0.5f;
            a[2 * k + 1] = (zi - mi) * 0.5f;
            b[2 * k]     = (zi + mi) * 0.5f;
            b[2 * k + 1] = -(zr - mr) * 0.5f;
        };

        separateOne (1);
#if QC4_SSE
        const __m128 conjugate = _mm_setr_ps (0.0f, -0.0f, 0.0f, -0.0f);
        const __m128 half = _mm_set1_ps (0.5f);
        for (int k = 2; k < N / 2; k += 2)
        {
            const __m128 z = _mm_loadu_ps (a + 2 * k);                      // Z[k], Z[k+1]
            const __m128 w = _mm_loadu_ps (a + 2 * (N - k - 1));            // Z[N-k-1], Z[N-k]
            const __m128 mc = _mm_xor_ps (_mm_shuffle_ps (w, w, _MM_SHUFFLE (1, 0, 3, 2)), conjugate); // conj Z[N-k], conj Z[N-k-1]
            const __m128 x1 = _mm_mul_ps (_mm_add_ps (z, mc), half);
            const __m128 d = _mm_sub_ps (z, mc);                            // x2 = -i d / 2
            const __m128 x2 = _mm_mul_ps (_mm_xor_ps (_mm_shuffle_ps (d, d, _MM_SHUFFLE (2, 3, 0, 1)), conjugate), half);
            _mm_storeu_ps (a + 2 * k, x1);
            _mm_storeu_ps (b + 2 * k, x2);
        }
#else
        for (int k = 2; k < N / 2; ++k)
            separateOne (k);
#endif

        a[0] = z0r; a[1] = 0.0f;
        b[0] = z0i; b[1] = 0.0f;
        a[N] = zhr; a[N + 1] = 0.0f;
        b[N] = zhi; b[N + 1] = 0.0f;
    }

    /** separate, then pack of a and of b, in one pass with the same values (the whole pair
        transform; the stepwise one keeps the three steps of its map). */
    void separateAndPack (int n, float* a, float* b) noexcept
    {
        const int N = n / 2;
#if QC4_SSE
        if (N >= 16)
        {
            const float zhr = a[N], zhi = a[N + 1];
            const __m128 conjugate = _mm_setr_ps (0.0f, -0.0f, 0.0f, -0.0f);
            const __m128 half = _mm_set1_ps (0.5f);

            // group 0: bin 0 apart, bins 1 ... 3 with their mirrors N-1 ... N-3
            {
                float x1[8], x2[8];
                x1[0] = a[0]; x1[4] = 0.0f;
                x2[0] = a[1]; x2[4] = 0.0f;
                for (int k = 1; k < 4; ++k)
                {
                    const float zr = a[2 * k], zi = a[2 * k + 1];
                    const float mr = a[2 * (N - k)], mi = a[2 * (N - k) + 1];
                    x1[k] = (zr + mr) * 0.5f;  x1[4 + k] = (zi - mi) * 0.5f;
                    x2[k] = (zi + mi) * 0.5f;  x2[4 + k] = -(zr - mr) * 0.5f;
                }
                std::memcpy (a, x1, sizeof (x1));
                std::memcpy (b, x2, sizeof (x2));
            }

            auto separatePair = [&] (__m128 z, __m128 w, __m128& x1, __m128& x2)
            {   // z = Z[k], Z[k+1]; w = Z[N-k-1], Z[N-k]
                const __m128 mc = _mm_xor_ps (_mm_shuffle_ps (w, w, _MM_SHUFFLE (1, 0, 3, 2)), conjugate);
                x1 = _mm_mul_ps (_mm_add_ps (z, mc), half);
                const __m128 d = _mm_sub_ps (z, mc);
                x2 = _mm_mul_ps (_mm_xor_ps (_mm_shuffle_ps (d, d, _MM_SHUFFLE (2, 3, 0, 1)), conjugate), half);
            };

            // groups 1 ... N/8 - 1 in rising order: their mirrors lie above N/2 and are read before
            // the last group overwrites the first of them
            for (int g = 1; g < N / 8; ++g)
            {
                const int k = 4 * g;
                __m128 x1a, x2a, x1b, x2b;
                separatePair (_mm_loadu_ps (a + 2 * k), _mm_loadu_ps (a + 2 * (N - k - 1)), x1a, x2a);
                separatePair (_mm_loadu_ps (a + 2 * k + 4), _mm_loadu_ps (a + 2 * (N - k - 3)), x1b, x2b);
                _mm_storeu_ps (a + 8 * g,     _mm_shuffle_ps (x1a, x1b, _MM_SHUFFLE (2, 0, 2, 0)));
                _mm_storeu_ps (a + 8 * g + 4, _mm_shuffle_ps (x1a, x1b, _MM_SHUFFLE (3, 1, 3, 1)));
                _mm_storeu_ps (b + 8 * g,     _mm_shuffle_ps (x2a, x2b, _MM_SHUFFLE (2, 0, 2, 0)));
                _mm_storeu_ps (b + 8 * g + 4, _mm_shuffle_ps (x2a, x2b, _MM_SHUFFLE (3, 1, 3, 1)));
            }

            // the Nyquist group: bin N/2, then the three bins after it as they stand
            float ta[8], tb[8];
            std::memcpy (ta, a + N, sizeof (ta));
            std::memcpy (tb, b + N, sizeof (tb));
            ta[0] = zhr; ta[1] = 0.0f;
            tb[0] = zhi; tb[1] = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                a[N + k] = ta[2 * k]; a[N + 4 + k] = ta[2 * k + 1];
                b[N + k] = tb[2 * k]; b[N + 4 + k] = tb[2 * k + 1];
            }
            return;
        }
#endif
        separate (n, a, b);
        pack (n, a);
        pack (n, b);
    }

    /** a <- a + i unpacked b, a's spectrum unpacked already and b read as packed (the values of
        unpackAndCombine). The stepwise pair runs it one step after unpacking a: the segments'
        schedules finish b's spectrum only by then. */
    void combinePacked (int n, float* a, const float* b) noexcept
    {
        const int N = n / 2;
        int k = 1;
#if QC4_SSE
        if (N >= 16)
        {
            const __m128 negate = _mm_set1_ps (-0.0f);
            auto reversed = [] (__m128 v) { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3)); };
            for (int g = 1; g < N / 8; ++g)
            {   // bins 4g ... 4g+3 get i b, their mirrors i conj b
                const __m128 br = _mm_loadu_ps (b + 8 * g), bi = _mm_loadu_ps (b + 8 * g + 4);
                const __m128 nbi = _mm_xor_ps (bi, negate);
                float* lower = a + 8 * g;
                _mm_storeu_ps (lower,     _mm_add_ps (_mm_loadu_ps (lower),     _mm_unpacklo_ps (nbi, br)));
                _mm_storeu_ps (lower + 4, _mm_add_ps (_mm_loadu_ps (lower + 4), _mm_unpackhi_ps (nbi, br)));
                const __m128 rbi = reversed (bi), rbr = reversed (br);
                float* upper = a + 2 * (N - 4 * g - 3);
                _mm_storeu_ps (upper,     _mm_add_ps (_mm_loadu_ps (upper),     _mm_unpacklo_ps (rbi, rbr)));
                _mm_storeu_ps (upper + 4, _mm_add_ps (_mm_loadu_ps (upper + 4), _mm_unpackhi_ps (rbi, rbr)));
            }
            for (; k < 4; ++k)
            {
                const float br = b[k], bi = b[4 + k];
                a[2 * k] -= bi;             a[2 * k + 1] += br;
                a[2 * (N - k)] += bi;       a[2 * (N - k) + 1] += br;
            }
            k = N / 2;
        }
#endif
        for (; k < N / 2; ++k)
        {   // b's bin k and its conjugate at N - k
            const float br = b[8 * (k / 4) + k % 4], bi = b[8 * (k / 4) + 4 + k % 4];
            a[2 * k] -= bi;             a[2 * k + 1] += br;
            a[2 * (N - k)] += bi;       a[2 * (N - k) + 1] += br;
        }
        // bins 0 and N/2: the imaginary part becomes b's real part
        a[1] = b[0];
        a[N + 1] = b[N];
    }

#if QC4_WIDE
    /** Eight bins' real and imaginary parts as interleaved pairs in order. */
    __attribute__ ((target ("avx2"))) inline void storeEightBins (float* p, __m256 re, __m256 im) noexcept
    {
        const __m256 lo = _mm256_unpacklo_ps (re, im), hi = _mm256_unpackhi_ps (re, im);
        _mm256_storeu_ps (p, _mm256_permute2f128_ps (lo, hi, 0x20));
        _mm256_storeu_ps (p + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
    }

    /** The loop of unpackAndCombine over groups 1, 2, ... two at a time (the same values); returns
        the first group it left. */
    __attribute__ ((target ("avx2"))) int combineGroupPairsWide (int N, float* a, const float* b) noexcept
    {
        const __m256i reverse8 = _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0);

        int g = 1;
        for (; g + 1 < N / 8; g += 2)
        {
            const int k = 4 * g;
            const __m256 a0 = _mm256_loadu_ps (a + 8 * g), a1 = _mm256_loadu_ps (a + 8 * g + 8);
            const __m256 b0 = _mm256_loadu_ps (b + 8 * g), b1 = _mm256_loadu_ps (b + 8 * g + 8);
            const __m256 ar = _mm256_permute2f128_ps (a0, a1, 0x20), ai = _mm256_permute2f128_ps (a0, a1, 0x31);
            const __m256 br = _mm256_permute2f128_ps (b0, b1, 0x20), bi = _mm256_permute2f128_ps (b0, b1, 0x31);
            storeEightBins (a + 2 * k, _mm256_sub_ps (ar, bi), _mm256_add_ps (ai, br));
            storeEightBins (a + 2 * (N - k - 7), _mm256_permutevar8x32_ps (_mm256_add_ps (ar, bi), reverse8),
                                                 _mm256_permutevar8x32_ps (_mm256_sub_ps (br, ai), reverse8));
        }
        return g;
    }
#endif

    /** a <- unpacked a + i unpacked b, reading b's packed half spectrum as it stands: b itself is
        not written (only its real parts matter once the inverse transform has filled them). */
    void unpackAndCombine (int n, float* a, const float* b) noexcept
    {
        const int N = n / 2;
#if QC4_SSE
        if (N >= 16)
        {
            const float aNyquistRe = a[N];

            // group 0: bin 0 apart, bins 1 ... 3 and their mirrors N-1 ... N-3
            {
                float pa[8];
                std::memcpy (pa, a, sizeof (pa));
                a[1] = b[0];
                for (int k = 1; k < 4; ++k)
                {
                    const float ar = pa[k], ai = pa[4 + k], br = b[k], bi = b[4 + k];
                    a[2 * k] = ar - bi;           a[2 * k + 1] = ai + br;
                    a[2 * (N - k)] = ar + bi;     a[2 * (N - k) + 1] = br - ai;
                }
            }

            // the mirrors lie above N/2: the packed groups below it are read before they are written
            int g = 1;
#if QC4_WIDE
            if (useWideVectors.load (std::memory_order_relaxed))
                g = combineGroupPairsWide (N, a, b);
#endif
            auto reversed = [] (__m128 v) { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (0, 1, 2, 3)); };
            for (; g < N / 8; ++g)
            {
                const int k = 4 * g;
                const __m128 ar = _mm_loadu_ps (a + 8 * g), ai = _mm_loadu_ps (a + 8 * g + 4);
                const __m128 br = _mm_loadu_ps (b + 8 * g), bi = _mm_loadu_ps (b + 8 * g + 4);
                storeSplit (a + 2 * k, _mm_sub_ps (ar, bi), _mm_add_ps (ai, br));
                storeSplit (a + 2 * (N - k - 3), reversed (_mm_add_ps (ar, bi)), reversed (_mm_sub_ps (br, ai)));
            }

            a[N] = aNyquistRe; a[N + 1] = b[N];
            return;
        }
#endif
        unpack (n, a);
        combinePacked (n, a, b);
    }

    bool validPacked (int n) noexcept { return isValidTransformLength (n); }

    bool validComplex (int n) noexcept { return n >= 4 && (n & (n - 1)) == 0; }

    //==============================================================================================
    // Step driver shared by the pair and single forms (b == nullptr for the single form).

    void runStep (int step, int leafIterations, int n, int sign, float* a, float* b, int* workArea, float* twiddles)
    {
        if (n <= smallLimit)
        {
            if (step != 0)
                return;

            if (b != nullptr)
            {
                if (sign == -1) forwardPairTransform (n, a, b, workArea, twiddles);
                else if (sign >= 0) inversePairTransform (n, a, b, workArea, twiddles);
            }
            else
            {
                transform (n, sign, a, workArea, twiddles);
            }
            return;
        }

        const auto shape = shapeOf (n);
        if (shape.levels > maxStepLevels || leafIterations != shape.iterations)
            return;

        ensureTables (n, workArea, twiddles);
        const int L = shape.levels;

        if (sign < 0)
        {
            const bool pair = b != nullptr && sign == -1;

            if (step == 0 && pair)  copyRealToImaginary (n, b, a);
            if (step == 1)          firstStage<false> (n, a, twiddles);
            if (step >= 2 && step <= L + 1)  middleLevel<false> (n, step - 2, a, twiddles);
            if (step == L + 2)      firstLeaf<false> (n, a, twiddles, shape);
            if (step >= 6 && step <= 13)     leafSlice<false> (n, step - 6, shape.iterations, a, twiddles, shape);
            if (step == L + 11)     bitReverse (a, workArea);
            if (step == L + 12 && pair) separate (n, a, b);
            if (step == L + 13 && sign == -1) pack (n, a);
            if (step == L + 14 && pair) pack (n, b);
        }
        else
        {
            const bool pair = b != nullptr;

            if (step == 0)          unpack (n, a);
            if (step == 1 && pair)  combinePacked (n, a, b);
            if (step == 3)          firstStage<true> (n, a, twiddles);
            if (step >= 4 && step <= L + 3)  middleLevel<true> (n, step - 4, a, twiddles);
            if (step == L + 4)      firstLeaf<true> (n, a, twiddles, shape);
            if (step >= 8 && step <= 15)     leafSlice<true> (n, step - 8, shape.iterations, a, twiddles, shape);
            if (step == L + 13)     bitReverse (a, workArea);
            if (step == L + 14 && pair) copyImaginaryToReal (n, a, b);
        }
    }

}

//==================================================================================================

bool wideVectorsInUse() noexcept
{
#if QC4_WIDE
    return useWideVectors.load (std::memory_order_relaxed);
#else
    return false;
#endif
}

bool setWideVectorsEnabled (bool enabled) noexcept
{
#if QC4_WIDE
    const bool available = processorHasWideVectors();
    useWideVectors.store (enabled && available);
    return available;
#else
    (void) enabled;
    return false;
#endif
}

bool isValidTransformLength (int n) noexcept
{
    return n >= 16 && (n & (n - 1)) == 0;
}

void buildTables (int nw, int* workArea, float* twiddles)
{
    const int n = 4 * nw;
    const int N = n / 2;
    constexpr double twoPi = 6.283185307179586476925286766559;

    for (int S = N; S >= 4; S /= 4)
    {
        float* w = twiddles + twiddleOffset (N, S);
        const int q = S / 4;
        const double base = twoPi / S;

        for (int j = 0; j < q; ++j)
        {
            double c[3], s[3];
            for (int r = 0; r < 3; ++r)
            {
                const double angle = base * double ((r + 1) * j);
                c[r] = std::cos (angle);
                s[r] = -std::sin (angle);
            }

            if (q >= 8)
            {
                float* g = w + 48 * (j / 8) + wideLane (j % 8);
                for (int r = 0; r < 3; ++r)
                {
                    g[16 * r]     = static_cast<float> (c[r]);
                    g[16 * r + 8] = static_cast<float> (s[r]);
                }
            }
            else if (q == 4)
            {
                float* g = w + 24 * (j / 4) + (j % 4);
                for (int r = 0; r < 3; ++r)
                {
                    g[8 * r]     = static_cast<float> (c[r]);
                    g[8 * r + 4] = static_cast<float> (s[r]);
                }
            }
            else
            {
                for (int r = 0; r < 3; ++r)
                {
                    w[6 * j + 2 * r]     = static_cast<float> (c[r]);
                    w[6 * j + 2 * r + 1] = static_cast<float> (s[r]);
                }
            }
        }
    }

    int bits = 0;
    while ((1 << bits) < N)
        ++bits;

    if (bits >= tiledMinimumBits)
    {
        const int middleBits = bits - 2 * tileBits;
        for (int m = 0; m < (1 << middleBits); ++m)
        {
            int r = 0;
            for (int b = 0; b < middleBits; ++b)
                r |= ((m >> b) & 1) << (middleBits - 1 - b);
            workArea[3 + m] = r;
        }
        workArea[2] = -bits;
    }
    else
    {
        int count = 0;
        int* pairs = workArea + 3;
        for (int i = 0; i < N; ++i)
        {
            int r = 0;
            for (int b = 0; b < bits; ++b)
                r |= ((i >> b) & 1) << (bits - 1 - b);

            if (i < r)
            {
                pairs[2 * count] = i;
                pairs[2 * count + 1] = r;
                ++count;
            }
        }
        workArea[2] = count;
    }

    workArea[0] = nw;
    workArea[1] = 1;
}

bool transform (int n, int sign, float* buffer, int* workArea, float* twiddles)
{
    const bool packed = sign == -1 || sign >= 0;
    if (packed ? ! validPacked (n) : ! validComplex (n))
        return false;

    ensureTables (n, workArea, twiddles);

    if (sign >= 0)
    {
        unpack (n, buffer);
        complexTransform<true> (n, buffer, workArea, twiddles);
    }
    else
    {
        complexTransform<false> (n, buffer, workArea, twiddles);
        if (sign == -1)
            pack (n, buffer);
    }

    return true;
}

bool forwardPairTransform (int n, float* a, float* b, int* workArea, float* twiddles)
{
    if (! validPacked (n))
        return false;

    ensureTables (n, workArea, twiddles);
#if QC4_WIDE
    if (n / 8 >= 8 && useWideVectors.load (std::memory_order_relaxed))
    {   // the first node reads b's real parts itself (the values of the copy, without the pass)
        radix4NodeWide<false> (a, n / 8, twiddles, b);
        complexTransform<false> (n, a, workArea, twiddles, true);
        separateAndPack (n, a, b);
        return true;
    }
#endif
    copyRealToImaginary (n, b, a);
    complexTransform<false> (n, a, workArea, twiddles);
    separateAndPack (n, a, b);
    return true;
}

bool inversePairTransform (int n, float* a, float* b, int* workArea, float* twiddles)
{
    if (! validPacked (n))
        return false;

    ensureTables (n, workArea, twiddles);
    unpackAndCombine (n, a, b);
    // the copy into b is a pass of its own: done inside the bit reversal, its stores into b's
    // rows at the tiles' power-of-two stride evict a's rows from the same cache sets
    complexTransform<true> (n, a, workArea, twiddles);
    copyImaginaryToReal (n, a, b);
    return true;
}

StepCount stepCount (int n) noexcept
{
    if (n <= smallLimit)
        return { 15, 0 };

    const auto shape = shapeOf (n);
    if (shape.levels > maxStepLevels)
        return { 0, 0 };

    return { 15 + shape.levels, shape.iterations };
}

bool isSteppableLength (int n) noexcept
{
    return validPacked (n) && (n <= smallLimit || shapeOf (n).levels <= maxStepLevels);
}

bool transformPairStep (int step, int numSteps, int leafIterations, int n, int sign,
                        float* a, float* b, int* workArea, float* twiddles)
{
    if (! isSteppableLength (n) || step < 0 || step >= numSteps)
        return false;

    if (step == 0 || n > smallLimit)   // small transforms happen whole in step 0
        runStep (step, leafIterations, n, sign, a, b, workArea, twiddles);
    return true;
}

bool transformStep (int step, int numSteps, int leafIterations, int n, int sign,
                    float* buffer, int* workArea, float* twiddles)
{
    if (! isSteppableLength (n) || step < 0 || step >= numSteps)
        return false;

    if (step == 0 || n > smallLimit)
        runStep (step, leafIterations, n, sign, buffer, nullptr, workArea, twiddles);
    return true;
}

//==================================================================================================

FFT::FFT (int, int length)
    : n (length)
{
    if (! isValidTransformLength (length))
        throw std::invalid_argument ("FFT length must be a power of two of at least 16 floats");

    memory = std::make_unique<MemoryManager>();
    workArea = static_cast<int*> (memory->allocate (workAreaInts (n) * (int) sizeof (int),
                                                    "Workarea, Singles: " + std::to_string (n)));
    twiddles = static_cast<float*> (memory->allocate (twiddleFloats (n) * (int) sizeof (float),
                                                      "Sintable, Singles: " + std::to_string (n)));

    workArea[0] = 0;
    twiddles[0] = 0.0f;
}

FFT::~FFT()
{
    memory->release (workArea);
    memory->release (twiddles);
}

void FFT::forward (float* buffer)            { transform (n, -1, buffer, workArea, twiddles); }
void FFT::inverse (float* buffer)            { transform (n, 1, buffer, workArea, twiddles); }
void FFT::forwardPair (float* a, float* b)   { forwardPairTransform (n, a, b, workArea, twiddles); }
void FFT::inversePair (float* a, float* b)   { inversePairTransform (n, a, b, workArea, twiddles); }
}
