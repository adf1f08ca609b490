#include "dsp/SpectrumBlocks.h"

#include "dsp/FFT.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
 #define QC4_SMA_SSE 1
#else
 #define QC4_SMA_SSE 0
#endif

#if QC4_SMA_SSE && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
 #include <immintrin.h>
 #define QC4_SMA_WIDE 1
#else
 #define QC4_SMA_WIDE 0
#endif

namespace QCONVOLUTION4
{
    namespace
    {
        constexpr int chunkGroups = 4;   // groups whose sums stay in registers while the terms pass

        void sumScalar (bool replace, int groups, const SpectrumTerm* terms, int count, float* Y) noexcept
        {
            for (int g = 0; g < groups; ++g)
            {
                const int at = 8 * g;
                for (int k = 0; k < 4; ++k)
                {
                    float re = Y[at + k], im = Y[at + 4 + k];
                    for (int t = 0; t < count; ++t)
                    {
                        const float* X = terms[t].x + at;
                        const float* H = terms[t].h + at;
                        const float pr = X[k] * H[k] - X[4 + k] * H[4 + k];
                        const float pi = X[k] * H[4 + k] + X[4 + k] * H[k];
                        if (t == 0 && replace) { re = pr; im = pi; }
                        else                   { re += pr; im += pi; }
                    }
                    Y[at + k] = re;
                    Y[at + 4 + k] = im;
                }
            }
        }

#if QC4_SMA_SSE
        /** Groups from..from+count-1 (count <= chunkGroups) with the sums in registers. */
        inline void sumVectorChunk (bool replace, int first, int chunk, const SpectrumTerm* terms, int count, float* Y) noexcept
        {
            __m128 re[chunkGroups], im[chunkGroups];
            for (int c = 0; c < chunk; ++c)
            {
                re[c] = _mm_load_ps (Y + 8 * (first + c));
                im[c] = _mm_load_ps (Y + 8 * (first + c) + 4);
            }

            for (int t = 0; t < count; ++t)
            {
                const float* X = terms[t].x + 8 * first;
                const float* H = terms[t].h + 8 * first;
                for (int c = 0; c < chunk; ++c)
                {
                    const __m128 xr = _mm_load_ps (X + 8 * c), xi = _mm_load_ps (X + 8 * c + 4);
                    const __m128 hr = _mm_load_ps (H + 8 * c), hi = _mm_load_ps (H + 8 * c + 4);
                    const __m128 pr = _mm_sub_ps (_mm_mul_ps (xr, hr), _mm_mul_ps (xi, hi));
                    const __m128 pi = _mm_add_ps (_mm_mul_ps (xr, hi), _mm_mul_ps (xi, hr));
                    if (t == 0 && replace) { re[c] = pr; im[c] = pi; }
                    else                   { re[c] = _mm_add_ps (re[c], pr); im[c] = _mm_add_ps (im[c], pi); }
                }
            }

            for (int c = 0; c < chunk; ++c)
            {
                _mm_store_ps (Y + 8 * (first + c), re[c]);
                _mm_store_ps (Y + 8 * (first + c) + 4, im[c]);
            }
        }

        void sumVector (bool replace, int groups, const SpectrumTerm* terms, int count, float* Y) noexcept
        {
            for (int g = 0; g < groups; g += chunkGroups)
                sumVectorChunk (replace, g, std::min (chunkGroups, groups - g), terms, count, Y);
        }
#endif

#if QC4_SMA_WIDE
        inline const float* impulseOf (const SpectrumTerm& term, int) noexcept           { return term.h; }
        inline const float* impulseOf (const SpectrumTermPair& term, int sum) noexcept   { return sum == 0 ? term.h0 : term.h1; }

        /** Groups first ... first+Chunk-1 of Sums sums that share their x, in registers while the
            terms pass. A group is one 256-bit vector [re x4 | im x4]. With xr and xi each
            broadcast to both halves and the sign of the lower half of xi flipped, two fused steps
            give [re + xr hr - xi hi | im + xr hi + xi hr]. */
        template <int Chunk, int Sums, typename Term>
        __attribute__ ((target ("avx2,fma"))) inline void sumWideChunk (const bool* replace, int first, const Term* terms, int count,
                                                                      float* const* Y) noexcept
        {
            const __m256 lowerNegated = _mm256_setr_ps (-0.0f, -0.0f, -0.0f, -0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
            __m256 acc[static_cast<std::size_t> (Sums)][static_cast<std::size_t> (Chunk)];
            for (int k = 0; k < Sums; ++k)
                for (int c = 0; c < Chunk; ++c)
                    acc[k][c] = replace[k] ? _mm256_setzero_ps() : _mm256_loadu_ps (Y[k] + 8 * (first + c));

            for (int t = 0; t < count; ++t)
            {
                const float* X = terms[t].x + 8 * first;
                for (int c = 0; c < Chunk; ++c)
                {
                    const __m256 xr = _mm256_broadcast_ps (reinterpret_cast<const __m128*> (X + 8 * c));
                    const __m256 xi = _mm256_xor_ps (_mm256_broadcast_ps (reinterpret_cast<const __m128*> (X + 8 * c + 4)), lowerNegated);
                    for (int k = 0; k < Sums; ++k)
                    {
                        const __m256 h = _mm256_loadu_ps (impulseOf (terms[t], k) + 8 * (first + c));
                        acc[k][c] = _mm256_fmadd_ps (xi, _mm256_permute2f128_ps (h, h, 1), _mm256_fmadd_ps (xr, h, acc[k][c]));
                    }
                }
            }

            for (int k = 0; k < Sums; ++k)
                for (int c = 0; c < Chunk; ++c)
                    _mm256_storeu_ps (Y[k] + 8 * (first + c), acc[k][c]);
        }

        /** Eight groups at a time for one sum, four for two (the registers hold them all). */
        template <int Sums, typename Term>
        __attribute__ ((target ("avx2,fma"))) void sumWide (const bool* replace, int groups, const Term* terms, int count, float* const* Y) noexcept
        {
            constexpr int chunk = 8 / Sums;
            int g = 0;
            for (; g + chunk <= groups; g += chunk)
                sumWideChunk<chunk, Sums> (replace, g, terms, count, Y);
            for (; g < groups; ++g)
                sumWideChunk<1, Sums> (replace, g, terms, count, Y);
        }
#endif
    }

    void spectralMultiplyAccumulate (int useAlignedKernels, bool replace, int groups,
                                     const float* X, const float* H, float* Y) noexcept
    {
        const SpectrumTerm term { X, H };
        spectralMultiplyAccumulateTerms (useAlignedKernels, replace, groups, &term, 1, Y);
    }

    void spectralMultiplyAccumulateTerms (int useAlignedKernels, bool replace, int groups,
                                          const SpectrumTerm* terms, int count, float* Y) noexcept
    {
        if (count < 1 || groups < 1)
            return;

#if QC4_SMA_WIDE
        if (wideVectorsInUse())
        {   // unaligned loads: one path whatever the alignment
            sumWide<1> (&replace, groups, terms, count, &Y);
            return;
        }
#endif
#if QC4_SMA_SSE
        if (useAlignedKernels != 0)
        {
            sumVector (replace, groups, terms, count, Y);
            return;
        }
#else
        (void) useAlignedKernels;
#endif
        sumScalar (replace, groups, terms, count, Y);
    }

    void spectralMultiplyAccumulatePairs (int useAlignedKernels, bool replace0, bool replace1, int groups,
                                          const SpectrumTermPair* terms, int count, float* Y0, float* Y1) noexcept
    {
        if (count < 1 || groups < 1)
            return;

#if QC4_SMA_WIDE
        if (wideVectorsInUse())
        {
            const bool replace[] = { replace0, replace1 };
            float* const targets[] = { Y0, Y1 };
            sumWide<2> (replace, groups, terms, count, targets);
            return;
        }
#endif
        // elsewhere the two sums one after the other, in batches
        SpectrumTerm single[16];
        for (int at = 0; at < count; at += 16)
        {
            const int batch = std::min (16, count - at);
            for (int k = 0; k < batch; ++k) single[k] = { terms[at + k].x, terms[at + k].h0 };
            spectralMultiplyAccumulateTerms (useAlignedKernels, replace0 && at == 0, groups, single, batch, Y0);
            for (int k = 0; k < batch; ++k) single[k] = { terms[at + k].x, terms[at + k].h1 };
            spectralMultiplyAccumulateTerms (useAlignedKernels, replace1 && at == 0, groups, single, batch, Y1);
        }
    }

    void SpectrumBlocks::resize (int newRows, int newColumns, int floatsPerBlock)
    {
        if (newRows == rows && newColumns == columns && floatsPerBlock == floats)
            return;

        for (auto* b : blocks)
            if (b != nullptr)
                memory.release (b);

        blocks.clear();
        liveBlocks = 0;
        rows = columns = floats = 0;

        if (newRows <= 0 || newColumns <= 0 || floatsPerBlock <= 0)
            return;

        blocks.assign (static_cast<size_t> (newRows) * static_cast<size_t> (newColumns), nullptr);
        rows = newRows;
        columns = newColumns;
        floats = floatsPerBlock;

        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
            {
                blocks[static_cast<size_t> (r * columns + c)] = static_cast<float*> (
                    memory.allocate (floats * static_cast<int> (sizeof (float)),
                                     "SB ch:" + std::to_string (r) + " b:" + std::to_string (c)));
                ++liveBlocks;
            }
    }

    void SpectrumBlocks::set (int row, int column, float* block) noexcept
    {
        if (row < 0 || row >= rows || column < 0 || column >= columns)
            return;
        blocks[static_cast<size_t> (row * columns + column)] = block;
    }

    void SpectrumBlocks::clearAll() noexcept
    {
        for (auto* b : blocks)
            if (b != nullptr)
                std::memset (b, 0, sizeof (float) * static_cast<size_t> (floats));
    }

    void SpectrumBlocks::clear (int row, int column) noexcept
    {
        if (auto* b = get (row, column))
            std::memset (b, 0, sizeof (float) * static_cast<size_t> (floats));
    }
}
