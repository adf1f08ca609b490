#include "dsp/ScopedDisableDenormals.h"

#include <gtest/gtest.h>

#if ZVLIB_HAS_MXCSR

TEST (ScopedDisableDenormals, FlushesInsideAndRestoresExactly)
{
    const auto original = _mm_getcsr();
    // An unusual starting state: round toward zero, FTZ and DAZ off.
    const auto before = (original & ~(0x6000u | 0x8040u)) | 0x6000u;
    _mm_setcsr (before);

    volatile float tiny = 1.0e-30f;
    volatile float small = 1.0e-10f;

    {
        ZvLib::ScopedDisableDenormals guard;
        EXPECT_EQ (_mm_getcsr() & 0x8040u, 0x8040u);
        EXPECT_EQ (_mm_getcsr() & 0x6000u, 0x6000u); // other bits untouched
        const float product = tiny * small;           // 1e-40 is denormal
        EXPECT_EQ (product, 0.0f);

        _mm_setcsr (_mm_getcsr() & ~0x6000u);          // changed inside the scope
    }

    EXPECT_EQ (_mm_getcsr(), before);
    const float product = tiny * small;
    EXPECT_NE (product, 0.0f);

    _mm_setcsr (original);
}

#endif
