/*
 * Computes the dot product of two float arrays of length n. The first call picks, once for the
 * process, between an SSE path with two four-lane accumulators and a scalar path unrolled by four.
 */
#include "dsp/Convolution.h"

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
 #define ZV_DOT_SSE 1
#else
 #define ZV_DOT_SSE 0
#endif

namespace ZvLib
{
    namespace
    {
        float dotScalar (const float* a, const float* b, int n) noexcept
        {
            float sum = 0.0f;
            // The n % 4 leading elements are summed singly so the unrolled loop steps through a
            // multiple of four; e.g. n = 10 gives head 2, then blocks at 2 and 6.
            const int head = n % 4;
            for (int i = 0; i < head; ++i)
                sum += a[i] * b[i];
            for (int i = head; i < n; i += 4)
                sum += a[i] * b[i] + a[i + 1] * b[i + 1] + a[i + 2] * b[i + 2] + a[i + 3] * b[i + 3];
            return sum;
        }

#if ZV_DOT_SSE
        float dotVector (const float* a, const float* b, int n) noexcept
        {
            __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
            int i = 0;
            for (; i + 32 <= n; i += 32)
                for (int k = 0; k < 32; k += 8)
                {
                    acc0 = _mm_add_ps (acc0, _mm_mul_ps (_mm_loadu_ps (a + i + k), _mm_loadu_ps (b + i + k)));
                    acc1 = _mm_add_ps (acc1, _mm_mul_ps (_mm_loadu_ps (a + i + k + 4), _mm_loadu_ps (b + i + k + 4)));
                }
            // Example n = 45: one 32-block, one 8-block at 32, then elements 40 to 44 go to rest.
            for (; i + 8 <= n; i += 8)
            {
                acc0 = _mm_add_ps (acc0, _mm_mul_ps (_mm_loadu_ps (a + i), _mm_loadu_ps (b + i)));
                acc1 = _mm_add_ps (acc1, _mm_mul_ps (_mm_loadu_ps (a + i + 4), _mm_loadu_ps (b + i + 4)));
            }

            float rest = 0.0f;
            for (; i < n; ++i)
                rest += a[i] * b[i];

            alignas (16) float lanes[4];
            _mm_store_ps (lanes, _mm_add_ps (acc0, acc1));
            // The summation order differs from dotScalar, so the two paths can differ in the last
            // bits.
            return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]) + rest;
        }
#endif
    }

    float dotProduct (const float* a, const float* b, int n) noexcept
    {
        // Non-positive n returns zero without reading either pointer.
        if (n <= 0)
            return 0.0f;
#if ZV_DOT_SSE
        static const bool vector = juce::SystemStats::hasSSE3();
        if (vector)
            return dotVector (a, b, n);
#endif
        return dotScalar (a, b, n);
    }
}
