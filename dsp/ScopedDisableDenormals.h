#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64) || defined(_M_IX86)
 #include <xmmintrin.h>
 #define ZVLIB_HAS_MXCSR 1
#else
 #define ZVLIB_HAS_MXCSR 0
#endif

namespace ZvLib
{
    /** Sets flush-to-zero and denormals-are-zero on the calling thread while it lives, and puts
        the previous control word back exactly as it was when it goes.
    */
    class ScopedDisableDenormals
    {
    public:
        /** FTZ (bit 15) and DAZ (bit 6) of MXCSR. */
        static constexpr std::uint32_t flushBits = 0x8040u;

        ScopedDisableDenormals() noexcept
        {
           #if ZVLIB_HAS_MXCSR
            mxcsr = _mm_getcsr();
            _mm_setcsr (mxcsr | flushBits);
           #endif
        }

        ~ScopedDisableDenormals() noexcept
        {
           #if ZVLIB_HAS_MXCSR
            _mm_setcsr (mxcsr);
           #endif
        }

        ScopedDisableDenormals (const ScopedDisableDenormals&) = delete;
        ScopedDisableDenormals& operator= (const ScopedDisableDenormals&) = delete;

    private:
        std::uint32_t mxcsr = 0;
    };
}
