#include "dsp/SpectrumBlocks.h"

#include <cstring>
#include <string>

#if defined(__SSE__) || defined(_M_X64)
 #include <xmmintrin.h>
 #define QC4_SMA_SSE 1
#else
 #define QC4_SMA_SSE 0
#endif

namespace QCONVOLUTION4
{
    void spectralMultiplyAccumulate (int useAlignedKernels, bool replace, int groups,
                                     const float* X, const float* H, float* Y) noexcept
    {
#if QC4_SMA_SSE
        if (useAlignedKernels != 0)
        {
            for (int g = 0; g < groups; ++g, X += 8, H += 8, Y += 8)
            {
                const __m128 xr = _mm_load_ps (X), xi = _mm_load_ps (X + 4);
                const __m128 hr = _mm_load_ps (H), hi = _mm_load_ps (H + 4);
                const __m128 re = _mm_sub_ps (_mm_mul_ps (xr, hr), _mm_mul_ps (xi, hi));
                const __m128 im = _mm_add_ps (_mm_mul_ps (xr, hi), _mm_mul_ps (xi, hr));
                if (replace)
                {
                    _mm_store_ps (Y, re);
                    _mm_store_ps (Y + 4, im);
                }
                else
                {
                    _mm_store_ps (Y, _mm_add_ps (_mm_load_ps (Y), re));
                    _mm_store_ps (Y + 4, _mm_add_ps (_mm_load_ps (Y + 4), im));
                }
            }
            return;
        }
#else
        (void) useAlignedKernels;
#endif
        for (int g = 0; g < groups; ++g, X += 8, H += 8, Y += 8)
        {
            for (int k = 0; k < 4; ++k)
            {
                const float re = X[k] * H[k] - X[4 + k] * H[4 + k];
                const float im = X[k] * H[4 + k] + X[4 + k] * H[k];
                if (replace) { Y[k] = re;  Y[4 + k] = im; }
                else         { Y[k] += re; Y[4 + k] += im; }
            }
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

    float* SpectrumBlocks::get (int row, int column) const noexcept
    {
        if (row < 0 || row >= rows || column < 0 || column >= columns)
            return nullptr;
        return blocks[static_cast<size_t> (row * columns + column)];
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
