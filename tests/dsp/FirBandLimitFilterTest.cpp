/*
 * Tests the windowed-sinc tap designer and FirBandLimitFilter. The filter designs one set of taps
 * for a given channel count and then runs them in place over caller buffers. The tests check the
 * tap layout and the latency the filter reports. They check that blocks of any size carry history,
 * so the output matches one long run, and that block processing allocates nothing. They also check
 * that the response is a low-pass, and that long designs switch to partitioned convolution only
 * when the filter was built to allow it. Channels beyond the designed count are expected to come
 * out cleared.
 */
#include "dsp/FirBandLimitFilter.h"
#include "dsp/WindowedSincLowPass.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using ZvLib::FirBandLimitFilter;
using ZvLib::SincWindowKind;

TEST (WindowedSincLowPass, TapsOfTheWindowKinds)
{
    // The cut-off of 0.25 is a fraction of the sample rate, so the centre tap is 2 × 0.25 = 0.5.
    // The end taps fall on zeros of the sinc. Tap 1 is (1/π) times the Blackman value 0.42 −
    // 0.5·cos(π/2) + 0.08·cos(π) = 0.34, which gives about 0.108.
    float taps[5];
    ZvLib::designWindowedSincLowPass (taps, 5, SincWindowKind::blackman, 0.25);
    const float expected[] = { 0.0f, 0.108f, 0.5f, 0.108f, 0.0f };
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (taps[i], expected[i], 5.0e-4f) << i;

    // Hann and Hamming at the same points: sinc 0, 1/pi, 0.5, 1/pi, 0 times the window
    ZvLib::designWindowedSincLowPass (taps, 5, SincWindowKind::hann, 0.25);
    // Hann weights the quarter points by 0.5, so tap 1 is 0.5/π, while the centre keeps the
    // unwindowed 0.5.
    EXPECT_NEAR (taps[1], 0.5 / M_PI, 1.0e-6);
    EXPECT_NEAR (taps[2], 0.5, 1.0e-6);
    ZvLib::designWindowedSincLowPass (taps, 5, SincWindowKind::hamming, 0.25);
    // Hamming is 0.54 at the quarter points and 0.08 at the ends, but the end taps stay zero
    // because the sinc is zero there.
    EXPECT_NEAR (taps[1], 0.54 / M_PI, 1.0e-6);
    EXPECT_NEAR (taps[0], 0.0, 1.0e-7);

    // Even length: symmetric about a half-sample centre, not normalised
    std::vector<float> even (10);
    ZvLib::designWindowedSincLowPass (even.data(), 10, SincWindowKind::blackman, 0.1);
    // The centre lies between taps 4 and 5, so tap i must equal tap 9 − i exactly.
    for (int i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ (even[(size_t) i], even[(size_t) (9 - i)]);

    // A single tap is a unit tap, not a division by zero
    taps[0] = -3.0f;
    // The tap is set to −3 first so that the check proves the designer overwrote it.
    ZvLib::designWindowedSincLowPass (taps, 1, SincWindowKind::blackman, 0.1);
    EXPECT_EQ (taps[0], 1.0f);
}

TEST (FirBandLimitFilter, LayoutLatencyAndMeasuredDelay)
{
    // Latency is half the requested count, rounded down. Even lengths begin with a zero tap.
    // Counts below 1 fall back to a single unit tap with latency 0.
    struct Case { int taps; int expectedTaps; int latency; bool leadingZero; };
    const Case cases[] = {
        { 128, 128, 64, true },
        { 127, 127, 63, false },
        { 5, 5, 2, false },
        { 2, 2, 1, true },
        { 1, 1, 0, false },
        { 0, 1, 0, false },
        { -7, 1, 0, false },
    };

    for (const auto& c : cases)
    {
        FirBandLimitFilter fir (false);
        fir.design (2, c.taps, 96000.0, 22320.0);
        EXPECT_EQ (fir.latency, c.latency) << c.taps;

        const auto& k = fir.getImpulse();
        ASSERT_EQ (k.getNumSamples(), c.expectedTaps) << c.taps;
        if (c.leadingZero)
        {
            EXPECT_EQ (k.getSample (0, 0), 0.0f);
        }

        // an impulse comes out as the taps, centred on the reported latency
        const int n = c.expectedTaps + 8;
        std::vector<float> a ((size_t) n, 0.0f), b ((size_t) n, 0.0f);
        a[0] = 1.0f;
        // The second channel gets its impulse three samples later, so its output must be the same
        // taps shifted by three.
        b[3] = 1.0f;
        float* channels[] = { a.data(), b.data() };
        fir.processInPlace (n, channels, 2);

        for (int i = 0; i < c.expectedTaps; ++i)
            ASSERT_EQ (a[(size_t) i], k.getSample (0, i));

        // For 128 taps the latency is 64, and the check pairs a[0], the leading zero, with a[128],
        // which lies past the taps and is also zero. For 127 taps it pairs a[0] with a[126].
        for (int i = 0; i <= 2 * c.latency; ++i)
            ASSERT_FLOAT_EQ (a[(size_t) i], a[(size_t) (2 * c.latency - i)])
                << "not symmetric about the latency, taps " << c.taps << " i " << i;

        int peak = 0;
        for (int i = 0; i < n; ++i)
            if (std::abs (a[(size_t) i]) > std::abs (a[(size_t) peak]))
                peak = i;
        EXPECT_EQ (peak, c.latency) << c.taps;
        EXPECT_EQ (b[(size_t) (c.latency + 3)], a[(size_t) c.latency]);
    }
}

TEST (FirBandLimitFilter, PlaceholderAndOneTapPassTheSignal)
{
    // Before any design, a filter built with partitioning allowed holds one unit tap with latency
    // 0 on a direct convolution.
    FirBandLimitFilter placeholder (true);
    EXPECT_EQ (placeholder.latency, 0);
    EXPECT_TRUE (placeholder.allowPartitioned);
    ASSERT_NE (placeholder.convolution, nullptr);
    EXPECT_FALSE (placeholder.convolution->isPartitioned());
    ASSERT_EQ (placeholder.getImpulse().getNumSamples(), 1);
    EXPECT_EQ (placeholder.getImpulse().getSample (0, 0), 1.0f);

    // no channels designed: processing clears
    std::vector<float> x { 1.0f, 2.0f };
    float* ch[] = { x.data() };
    placeholder.processInPlace (2, ch, 1);
    EXPECT_EQ (x, (std::vector<float> { 0.0f, 0.0f }));

    placeholder.design (1, 1, 48000.0, 1000.0);
    x = { 0.5f, -0.25f, 3.0f };
    ch[0] = x.data();
    placeholder.processInPlace (3, ch, 1);
    EXPECT_EQ (x, (std::vector<float> { 0.5f, -0.25f, 3.0f }));
}

TEST (FirBandLimitFilter, BlocksCarryHistoryAndResetForgetsIt)
{
    FirBandLimitFilter fir (false);
    fir.design (3, 64, 96000.0, 22320.0);

    const int n = 1000;
    std::vector<float> input ((size_t) n);
    // A sine is multiplied by an integer factor that jumps between −6 and 6, so any history lost
    // at a block edge shows up.
    for (int i = 0; i < n; ++i)
        input[(size_t) i] = std::sin (0.37f * (float) i) * ((i * 7919) % 13 - 6.0f);

    std::vector<float> whole = input;
    float* w[] = { whole.data() };
    fir.processInPlace (n, w, 1);

    // the reference: a plain causal convolution with the taps
    const auto& k = fir.getImpulse();
    for (int t = 0; t < n; t += 37)
    {
        double y = 0.0;
        for (int m = 0; m < 64 && m <= t; ++m)
            y += (double) k.getSample (0, m) * input[(size_t) (t - m)];
        ASSERT_NEAR (whole[(size_t) t], y, 1.0e-4) << t;
    }

    fir.reset();
    std::vector<float> pieces = input, extra ((size_t) n, 9.0f);
    ZvTest::AllocationGuard guard;
    // Block lengths follow block × 5 mod 97 + 1, giving 1, 6, 31, 59, 5, 26 and so on, so both
    // single-sample blocks and long blocks occur.
    for (int start = 0, block = 1; start < n; start += block, block = block * 5 % 97 + 1)
    {
        float* p[] = { pieces.data() + start, extra.data() + start, extra.data() + start, extra.data() + start };
        fir.processInPlace (std::min (block, n - start), p, 4); // the fourth channel is not designed
    }
    EXPECT_EQ (guard.getCount(), 0u);

    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (pieces[(size_t) i], whole[(size_t) i], 1.0e-6f) << i;
}

TEST (FirBandLimitFilter, FrequencyResponseIsALowPass)
{
    FirBandLimitFilter fir (false);
    fir.design (1, 128, 96000.0, 22320.0);
    const auto& k = fir.getImpulse();

    // This sums tap i times e^(−j2πfi/96000) and returns the magnitude of that sum in dB.
    auto gainDb = [&] (double f)
    {
        std::complex<double> h;
        for (int i = 0; i < k.getNumSamples(); ++i)
            h += (double) k.getSample (0, i) * std::polar (1.0, -2.0 * M_PI * f * i / 96000.0);
        return 20.0 * std::log10 (std::abs (h));
    };

    EXPECT_NEAR (gainDb (0.0), 0.0, 0.01);
    EXPECT_NEAR (gainDb (10000.0), 0.0, 0.01);
    // At the cut-off the gain is −6.02 dB, which is an amplitude of one half.
    EXPECT_NEAR (gainDb (22320.0), -6.02, 0.1);
    EXPECT_LT (gainDb (30000.0), -70.0);
    EXPECT_LT (gainDb (47000.0), -70.0);
}

TEST (FirBandLimitFilter, LongDesignsRunPartitionedOnlyWhenAllowed)
{
    // Partitioning starts at 256 taps: 255 stays direct while 256 and 1023 partition. A 1024-tap
    // design stays direct when partitioning is not allowed.
    struct Case { bool allow; int taps; bool partitioned; };
    const Case cases[] = {
        { false, 1024, false },
        { true, 255, false },
        { true, 256, true },
        { true, 1023, true },
    };

    for (const auto& c : cases)
    {
        // The reference never partitions, so matching it shows that both convolution paths give
        // the same output.
        FirBandLimitFilter fir (c.allow), reference (false);
        fir.design (2, c.taps, 96000.0, 22320.0);
        reference.design (2, c.taps, 96000.0, 22320.0);
        EXPECT_EQ (fir.convolution->isPartitioned(), c.partitioned) << c.taps;

        const int n = 3000;
        std::vector<float> a ((size_t) n), b ((size_t) n);
        for (int i = 0; i < n; ++i)
            a[(size_t) i] = std::sin (0.05f * (float) i) + ((i % 331) == 0 ? 1.0f : 0.0f);
        std::vector<float> a2 = a, b2 = b;
        b[100] = b2[100] = 1.0f;

        for (int start = 0, block = 7; start < n; start += block, block = block * 3 % 509 + 1)
        {
            const int len = std::min (block, n - start);
            float* x[] = { a.data() + start, b.data() + start };
            float* y[] = { a2.data() + start, b2.data() + start };
            fir.processInPlace (len, x, 2);
            reference.processInPlace (len, y, 2);
        }

        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (a[(size_t) i], a2[(size_t) i], 1.0e-4f) << c.taps << " at " << i;
            ASSERT_NEAR (b[(size_t) i], b2[(size_t) i], 1.0e-5f) << c.taps << " at " << i;
        }
        // The impulse reaches the output after the latency, scaled by the centre tap: 2 × 22320 /
        // 96000 = 0.465.
        EXPECT_NEAR (b[(size_t) (100 + fir.latency)], 2.0f * 22320.0f / 96000.0f, 1.0e-5f);
    }

    // going back to a short design replaces the partitioned front-end
    FirBandLimitFilter fir (true);
    fir.design (2, 512, 96000.0, 22320.0);
    EXPECT_TRUE (fir.convolution->isPartitioned());
    fir.design (2, 128, 96000.0, 22320.0);
    EXPECT_FALSE (fir.convolution->isPartitioned());

    // a long design without channels clears what it is given
    fir.design (0, 512, 96000.0, 22320.0);
    std::vector<float> x (64, 1.0f);
    float* ch[] = { x.data() };
    fir.processInPlace (64, ch, 1);
    for (float v : x)
        ASSERT_EQ (v, 0.0f);
}
