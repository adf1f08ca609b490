/*
 * Tests the Butterworth low-pass factory and the filters it builds. The magnitude is checked
 * against the analytic bilinear response over a logarithmic sweep, and a filtered impulse is
 * measured by DFT. Other tests check that channels stay independent, that float and double paths
 * agree, that reset() works, and which parameters are refused. The factory takes a channel count,
 * an oversampling factor, the order, a base rate and a cut-off as a fraction of the base Nyquist.
 * The filter then runs at rate x factor, with its cut-off at fraction x rate / 2.
 */
#include "dsp/ButterworthLowPass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using ZvLib::ButterworthLowPass;
using ZvLib::createButterworthLowPass;

namespace
{
    // |H|^2 of the bilinear-transformed Butterworth low-pass of order n.
    double analyticDb (double f, double fc, double fs, int n)
    {
        // The ratio of prewarped frequencies: at f = fc, r = 1, so every order gives -10log10(2) =
        // -3.0103 dB.
        const double r = std::tan (M_PI * f / fs) / std::tan (M_PI * fc / fs);
        return -10.0 * std::log10 (1.0 + std::pow (r, 2.0 * n));
    }

    double toDb (std::complex<double> h) { return 20.0 * std::log10 (std::abs (h)); }

    // The response of a processed impulse at frequency f, by direct summation.
    std::complex<double> dft (const std::vector<double>& x, double f, double fs)
    {
        std::complex<double> sum;
        for (size_t i = 0; i < x.size(); ++i)
            sum += x[i] * std::polar (1.0, -2.0 * M_PI * f * (double) i / fs);
        return sum;
    }
}

TEST (ButterworthLowPass, DesignMatchesAnalyticMagnitude)
{
    struct Case { double fs, fc; };
    const Case cases[] = { { 96000.0, 22320.0 }, { 48000.0, 1000.0 }, { 44100.0, 20000.0 } };

    for (const auto& c : cases)
        for (int order : { 1, 2, 5, 8, 50 })
        {
            // With a factor of 1 the filter runs at fs, and 2fc/fs puts the cut-off exactly at fc.
            auto filter = createButterworthLowPass (2, 1, order, c.fs, 2.0 * c.fc / c.fs);
            ASSERT_NE (filter, nullptr);
            EXPECT_EQ (filter->getOrder(), order);
            // Order 5 gives 3 stages and order 50 gives 25.
            EXPECT_EQ (filter->getNumStages(), (order + 1) / 2);
            EXPECT_NEAR (toDb (filter->getResponse (0.0)), 0.0, 1.0e-9);
            // getResponse takes a frequency divided by the sample rate, so 0 is DC and fc/fs is
            // the cut-off.
            EXPECT_NEAR (toDb (filter->getResponse (c.fc / c.fs)), -3.0103, 1.0e-3);

            int checked = 0;
            // The frequency rises by 1% per step from 1 Hz and stops once the analytic value drops
            // below -120 dB. At least 300 points must be checked before that, which makes a sweep
            // cut short fail.
            for (double f = 1.0; f < 0.5 * c.fs; f *= 1.01)
            {
                const double expected = analyticDb (f, c.fc, c.fs, order);
                if (expected < -120.0)
                    break;
                ASSERT_NEAR (toDb (filter->getResponse (f / c.fs)), expected, 0.01)
                    << "order " << order << " fs " << c.fs << " fc " << c.fc << " f " << f;
                ++checked;
            }
            EXPECT_GT (checked, 300);
        }
}

TEST (ButterworthLowPass, ProcessedImpulseHasTheDesignedMagnitude)
{
    const double fs = 96000.0, fc = 22320.0;

    for (int order : { 1, 2, 5, 8, 50 })
    {
        // A base of 48000 with factor 2 gives the 96000 Hz design rate, and 0.93 x 24000 = 22320
        // Hz, the constants above.
        auto filter = createButterworthLowPass (16, 2, order, 48000.0, 0.93);
        ASSERT_NE (filter, nullptr);
        EXPECT_EQ (filter->getSampleRate(), fs);
        EXPECT_NEAR (filter->getCutOffFrequency(), fc, 1.0e-9);

        // The response must fade below 1e-12 by the last of the 16384 samples, so the DFT of the
        // truncated response stands for the whole one.
        std::vector<double> x (16384, 0.0);
        x[0] = 1.0;
        // process in uneven blocks: the state carries over
        for (int start = 0, block = 1; start < (int) x.size(); start += block, block = block * 3 % 1021 + 1)
        {
            double* part[] = { x.data() + start };
            filter->process (std::min (block, (int) x.size() - start), part, 1);
        }
        EXPECT_LT (std::abs (x.back()), 1.0e-12) << order;

        for (double f : { 0.0, 1000.0, 10000.0, 20000.0, 22000.0, fc, 23000.0, 25000.0 })
        {
            const double expected = analyticDb (f, fc, fs, order);
            // Points more than 100 dB down are skipped; only the passband and the transition band
            // are compared.
            if (expected < -100.0)
                continue;
            EXPECT_NEAR (toDb (dft (x, f, fs)), expected, 0.01) << "order " << order << " f " << f;
        }
    }
}

TEST (ButterworthLowPass, ChannelsAreIndependentAndFloatMatchesDouble)
{
    // Two filters with the same design, one for 16 channels and one for a single reference
    // channel.
    auto filter = createButterworthLowPass (16, 4, 8, 44100.0, 0.9);
    auto reference = createButterworthLowPass (1, 4, 8, 44100.0, 0.9);
    ASSERT_NE (filter, nullptr);

    const int n = 512;
    std::vector<std::vector<float>> data (16, std::vector<float> (n));
    for (int ch = 0; ch < 16; ++ch)
        for (int i = 0; i < n; ++i)
            data[(size_t) ch][(size_t) i] = std::sin (0.01f * (float) (ch + 1) * (float) i) + (i == ch ? 1.0f : 0.0f);

    std::vector<double> channel5 (data[5].begin(), data[5].end());
    std::vector<float*> ptrs;
    for (auto& d : data)
        ptrs.push_back (d.data());
    filter->process (n, ptrs.data(), 16);

    double* one[] = { channel5.data() };
    reference->process (n, one, 1);
    // Channel 5 of the 16-channel float run must match the one-channel double run within 1e-5.
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (data[5][(size_t) i], channel5[(size_t) i], 1.0e-5);

    // reset clears the state: a second run of silence stays silent
    filter->reset();
    std::vector<float> silence (64, 0.0f);
    float* s[] = { silence.data() };
    // After reset() zero input gives exact zeros; any state left over would ring into the output.
    filter->process (64, s, 1);
    for (float v : silence)
        EXPECT_EQ (v, 0.0f);
}

TEST (ButterworthLowPass, RefusesWhatTheDesignCannotTake)
{
    struct Case { int channels, factor, order; double rate, cutOff; bool made; };
    // Order 50 with 16 channels is accepted, and so are 0 channels. Seventeen channels, order 51
    // or 0, negative channels, factor 0, rate 0 or NaN, and a cut-off of 0 are refused. So is a
    // cut-off of 1.0 at factor 1.
    const Case cases[] = {
        { 16, 2, 50, 48000.0, 0.93, true },
        { 0, 2, 4, 48000.0, 0.93, true },
        { 17, 2, 4, 48000.0, 0.93, false },
        { 2, 2, 51, 48000.0, 0.93, false },
        { 2, 2, 0, 48000.0, 0.93, false },
        { -1, 2, 4, 48000.0, 0.93, false },
        { 2, 0, 4, 48000.0, 0.93, false },
        { 2, 2, 4, 0.0, 0.93, false },
        { 2, 2, 4, std::nan (""), 0.93, false },
        { 2, 1, 4, 48000.0, 1.0, false },   // cut-off at the design's Nyquist frequency
        { 2, 2, 4, 48000.0, 0.0, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (createButterworthLowPass (c.channels, c.factor, c.order, c.rate, c.cutOff) != nullptr, c.made)
            << c.channels << " " << c.factor << " " << c.order << " " << c.rate << " " << c.cutOff;
}
