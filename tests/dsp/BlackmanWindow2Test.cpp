/*
 * Tests the Blackman window: filling buffers with it, filling them with its complement,
 * multiplying it into existing samples, its name, its amplitude correction and its per-sample
 * formula, and the edge cases of one and zero samples. Every channel gets the same symmetric
 * curve, 0 at the ends and 1 at the centre. The reference values come from 0.42 - 0.5cos(2πx) +
 * 0.08cos(4πx) with x running from 0 to 1.
 */
#include "dsp/BlackmanWindow2.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    juce::AudioBuffer<float> makeBuffer (int channels, int samples, float value)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, samples);
        return b;
    }
}

TEST (BlackmanWindow2, FillWritesSymmetricWindowIntoEveryChannel)
{
    ZvLib::BlackmanWindow2 window;
    auto b = makeBuffer (2, 5, 7.0f);
    // After clear() the buffer is flagged as clear, so the check below shows that fill() resets
    // the flag.
    b.clear(); // the window must mark the buffer as not clear
    window.fill (b);

    EXPECT_FALSE (b.hasBeenCleared());
    // For 5 samples x = i/4. At i = 1 this gives 0.42 - 0.5cos(π/2) + 0.08cos(π) = 0.34; at the
    // ends it gives 0.42 - 0.5 + 0.08 = 0.
    const float expected[] = { 0.0f, 0.34f, 1.0f, 0.34f, 0.0f };
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR (b.getSample (ch, i), expected[i], 1.0e-6f) << "ch " << ch << " i " << i;
}

TEST (BlackmanWindow2, ComplementAndApplyAgreeWithFill)
{
    ZvLib::BlackmanWindow2 window;

    auto complement = makeBuffer (1, 3, 5.0f);
    window.fillComplement (complement);
    EXPECT_NEAR (complement.getSample (0, 0), 1.0f, 1.0e-6f);
    // The complement is 1 minus the window: 1 at the ends and 0 at the centre of three samples.
    EXPECT_NEAR (complement.getSample (0, 1), 0.0f, 1.0e-6f);
    EXPECT_NEAR (complement.getSample (0, 2), 1.0f, 1.0e-6f);

    auto filled = makeBuffer (3, 257, 0.0f);
    auto applied = makeBuffer (3, 257, 1.0f);
    auto scaled = makeBuffer (3, 257, -2.5f);
    window.fill (filled);
    window.applyTo (applied);
    window.applyTo (scaled);
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 257; ++i)
        {
            ASSERT_EQ (applied.getSample (ch, i), filled.getSample (ch, i));
            ASSERT_FLOAT_EQ (scaled.getSample (ch, i), -2.5f * filled.getSample (ch, i));
            // Sample i must equal sample 256 - i; the odd length puts sample 128 exactly at the
            // centre.
            ASSERT_NEAR (filled.getSample (ch, i), filled.getSample (ch, 256 - i), 1.0e-6f) << i;
        }
    EXPECT_FLOAT_EQ (filled.getSample (0, 128), 1.0f);

    // the mean of a long window is 0.42, whose reciprocal is the amplitude correction
    double sum = 0.0;
    for (int i = 0; i < 257; ++i)
        sum += filled.getSample (0, i);
    // The correction is 2.3809524, which is 1 / 0.42. The window's sum divided by 256 spacings,
    // times that correction, comes out within 0.001 of 1.
    EXPECT_NEAR (window.getAmplitudeCorrection() * sum / 256.0, 1.0, 1.0e-3);
}

TEST (BlackmanWindow2, NameCorrectionAndValueFormula)
{
    ZvLib::BlackmanWindow2 window;
    const ZvLib::AudioWindow& base = window;
    EXPECT_EQ (base.getName(), juce::String ("Blackman"));
    EXPECT_EQ (base.getAmplitudeCorrection(), 2.3809524f);

    // With a spacing of 1/9, the ten indices cover x = 0 to 1 inclusive, and getValue scales the
    // window by the 3.0 passed in.
    const float spacing = 1.0f / 9.0f;
    for (int i = 0; i < 10; ++i)
    {
        const double x = i / 9.0;
        const double w = 0.42 - 0.5 * std::cos (2.0 * M_PI * x) + 0.08 * std::cos (4.0 * M_PI * x);
        EXPECT_NEAR (base.getValue (i, 3.0f, spacing), 3.0 * w, 1.0e-5);
    }
}

TEST (BlackmanWindow2, BuffersShorterThanTwoSamplesStayFinite)
{
    ZvLib::BlackmanWindow2 window;
    // A single sample has no spacing. It behaves as the centre: applying leaves 0.5 unchanged,
    // fill writes 1 and the complement writes 0, all finite.
    auto one = makeBuffer (1, 1, 0.5f);
    window.applyTo (one);
    EXPECT_EQ (one.getSample (0, 0), 0.5f);
    window.fill (one);
    EXPECT_EQ (one.getSample (0, 0), 1.0f);
    window.fillComplement (one);
    EXPECT_EQ (one.getSample (0, 0), 0.0f);

    // Zero-length buffers only have to pass through fill and apply; there are no samples to check.
    juce::AudioBuffer<float> empty (2, 0);
    window.fill (empty);
    window.applyTo (empty);
}
