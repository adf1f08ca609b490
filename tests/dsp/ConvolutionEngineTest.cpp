/*
 * Tests the partitioned convolution engine against a double-precision direct convolution, over
 * many impulse lengths and host block sizes. Further tests cover partition plans, setup result
 * codes, setup failures, reset, allocation-free processing, the spectral multiply-accumulate
 * kernels and the time-distributed segment. Routes are registered with setRouting before setup,
 * and each route sends one input through one impulse into one output. The run helper feeds whole
 * signals in blocks that cycle through a list of sizes. directOutputs and relativeError turn the
 * routes into a reference and compare RMS error at chosen positions.
 */
#include "dsp/QConvolution4.h"
#include "dsp/SpectrumBlocks.h"
#include "dsp/TDLine.h"
#include "support/AllocationGuard.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <vector>

using namespace QCONVOLUTION4;

namespace
{
    using ZvTest::noise;

    // The exact convolution value at sample t, in double, used as the ground truth.
    double directAt (const std::vector<float>& x, const std::vector<float>& h, int t)
    {
        return ZvTest::directConvolutionAt (x.data(), (int) x.size(), h.data(), (int) h.size(), t);
    }

    // One term of the mix: input in convolved with impulse ir and added into output out.
    struct Route { int in, ir, out; };

    /** Runs the engine over whole signals with a sequence of host block sizes (repeated). */
    std::vector<std::vector<float>> run (QConvolution4& engine, const std::vector<std::vector<float>>& inputs, int numOutputs,
                                         const std::vector<int>& blocks)
    {
        const int length = static_cast<int> (inputs[0].size());
        // Outputs start at 123, so any sample the engine never writes fails the comparison.
        std::vector<std::vector<float>> outputs (size_t (numOutputs), std::vector<float> (size_t (length), 123.0f));
        std::vector<const float*> in (inputs.size());
        std::vector<float*> out (outputs.size());
        size_t b = 0;
        for (int pos = 0; pos < length;)
        {
            // The sizes are reused in turn, and the last call is cut to what remains: 3500 samples
            // in blocks of 64 end with a call of 44.
            const int n = std::min (blocks[b++ % blocks.size()], length - pos);
            for (size_t i = 0; i < inputs.size(); ++i) in[i] = inputs[i].data() + pos;
            for (size_t o = 0; o < out.size(); ++o) out[o] = outputs[o].data() + pos;
            engine.process (true, n, in.data(), out.data());
            pos += n;
        }
        return outputs;
    }

    std::vector<int> randomBlocks (unsigned seed, int maxSize)
    {
        std::mt19937 rng (seed);
        std::uniform_int_distribution<int> d (1, maxSize);
        // Two hundred sizes from 1 to maxSize; the fixed seed makes the sequence repeatable.
        std::vector<int> v (200);
        for (auto& s : v) s = d (rng);
        return v;
    }

    // Registers the routes, then calls setup and returns its result, which the tests expect to be
    // 0. Only irs[0].size() is passed as the length, so every impulse must have that length.
    int setupEngine (QConvolution4& engine, const std::vector<Route>& routes, int ins, const std::vector<std::vector<float>>& irs,
                     int outs, int blockSize = 64)
    {
        for (auto r : routes)
            engine.setRouting (r.in, r.ir, r.out);
        std::vector<const float*> ptrs;
        for (auto& h : irs) ptrs.push_back (h.data());
        return engine.setup (ins, static_cast<int> (irs.size()), outs, blockSize, -1, static_cast<int> (irs[0].size()), ptrs.data(), 1, 0);
    }

    // Each input feeds both outputs through its own impulse: input 0 goes through impulses 0 and 1
    // into outputs 0 and 1, and input 1 goes through impulses 2 and 3.
    const std::vector<Route> trueStereo { { 0, 0, 0 }, { 0, 1, 1 }, { 1, 2, 0 }, { 1, 3, 1 } };

    /** Each output of the routes in double at the given positions. */
    std::vector<std::vector<double>> directOutputs (const std::vector<Route>& routes, int numOutputs,
                                                    const std::vector<std::vector<float>>& inputs,
                                                    const std::vector<std::vector<float>>& irs, const std::vector<int>& positions)
    {
        // Each output starts at 0 and sums the direct values of all routes that end in it, at
        // every checked position.
        std::vector<std::vector<double>> reference (size_t (numOutputs), std::vector<double> (positions.size(), 0.0));
        for (size_t k = 0; k < positions.size(); ++k)
            for (auto r : routes)
                reference[size_t (r.out)][k] += directAt (inputs[size_t (r.in)], irs[size_t (r.ir)], positions[k]);
        return reference;
    }

    /** RMS error of the outputs at the positions relative to the reference's RMS, over all outputs. */
    double relativeError (const std::vector<std::vector<float>>& out, const std::vector<std::vector<double>>& reference,
                          const std::vector<int>& positions)
    {
        double err = 0, ref = 0;
        for (size_t o = 0; o < reference.size(); ++o)
            for (size_t k = 0; k < positions.size(); ++k)
            {
                const double e = out[o][size_t (positions[k])] - reference[o][k];
                err += e * e;
                ref += reference[o][k] * reference[o][k];
            }
        // Errors and reference energy are pooled over all outputs before dividing, which gives one
        // ratio; the tests allow 1e-5, about -100 dB.
        return std::sqrt (err / ref);
    }
}

//==================================================================================================

class TrueStereoAgainstDirect : public testing::TestWithParam<int> {};

TEST_P (TrueStereoAgainstDirect, AllHostBlockSizes)
{
    // The input is 2500 samples longer than the impulse, capped at 110000. Scaling by 1/sqrt(L)
    // keeps the summed output from growing with the impulse length.
    const int L = GetParam();
    const int length = std::min (L + 2500, 110000);
    const float gain = 1.0f / std::sqrt (float (L));
    std::vector<std::vector<float>> irs;
    for (unsigned c = 0; c < 4; ++c) irs.push_back (noise (L, 10 + c, gain));
    const std::vector<std::vector<float>> inputs { noise (length, 1), noise (length, 2) };

    // positions checked against the double-precision reference
    std::vector<int> positions;
    for (int t = 0; t < std::min (length, 1100); ++t) positions.push_back (t);
    // These are the partition boundaries of the plans tested below, such as 512, 1024, 2048 and
    // 16384. Each is checked at two samples before, one before, on and one after.
    for (int edge : { 512, 1024, 2048, 8192, 16384, 24576, 32768, 49152, 65536, 98304 })
        for (int d : { -2, -1, 0, 1 })
            if (edge + d >= 1100 && edge + d < length) positions.push_back (edge + d);
    std::mt19937 rng (5);
    std::uniform_int_distribution<int> pick (0, length - 1);
    for (int k = 0; k < 250; ++k) positions.push_back (pick (rng));

    const auto reference = directOutputs (trueStereo, 2, inputs, irs, positions);

    std::vector<std::vector<float>> first;
    // Each size pattern gets a fresh engine. The first pattern's output is kept as the baseline
    // for the others.
    for (const auto& blocks : { std::vector<int> { 64 }, std::vector<int> { 1 }, std::vector<int> { 37 }, std::vector<int> { 500 },
                                std::vector<int> { 4096 }, randomBlocks (3, 5000) })
    {
        SCOPED_TRACE (testing::Message() << "L " << L << " first block " << blocks[0]);
        QConvolution4 engine;
        ASSERT_EQ (setupEngine (engine, trueStereo, 2, irs, 2), 0);
        const auto out = run (engine, inputs, 2, blocks);

        EXPECT_LE (relativeError (out, reference, positions), 1e-5);
        double peak = 0;
        for (const auto& values : reference)
            for (double v : values) peak = std::max (peak, std::abs (v));

        if (first.empty())
        {
            first = out;
        }
        else
        {
            float worst = 0;
            for (int o = 0; o < 2; ++o)
                for (int t = 0; t < length; ++t)
                    worst = std::max (worst, std::abs (out[size_t (o)][size_t (t)] - first[size_t (o)][size_t (t)]));
            // Every later pattern must match the first within 1e-6 of the reference peak (at least
            // 1), so block sizes may only change rounding.
            EXPECT_LE (worst, 1e-6 * std::max (1.0, peak));
        }
    }
}

// The lengths sit one sample either side of 1024, 16384 and 49152, so each plan boundary is
// crossed.
INSTANTIATE_TEST_SUITE_P (ImpulseLengths, TrueStereoAgainstDirect,
                          testing::Values (1, 64, 1000, 1024, 1025, 16384, 16385, 20000, 49151, 49152, 100000));

TEST (ConvolutionEngine, TrueStereoMatchesDirectConvolutionInEveryOutputAtSmallAndOddBlockSizes)
{
    // a decaying impulse through head, middle and tail, both outputs fed by the paired inverse transforms
    const int L = 20000, length = 40000;
    std::vector<std::vector<float>> irs;
    for (unsigned c = 0; c < 4; ++c)
    {
        auto h = noise (L, 30 + c, 0.05f);
        // The envelope exp(-ln(1000) t / L) falls to 1/1000 at t = L, which is 60 dB down at the
        // end.
        for (int t = 0; t < L; ++t) h[size_t (t)] *= float (std::exp (-std::log (1000.0) * t / L));
        irs.push_back (std::move (h));
    }
    const std::vector<std::vector<float>> inputs { noise (length, 6), noise (length, 7) };

    std::vector<int> positions;
    // Every sample is checked up to 1100, then every 11th.
    for (int t = 0; t < length; t += t < 1100 ? 1 : 11) positions.push_back (t);
    const auto reference = directOutputs (trueStereo, 2, inputs, irs, positions);

    for (int block : { 1, 7, 32, 64, 100, 500 })
    {
        QConvolution4 engine;
        ASSERT_EQ (setupEngine (engine, trueStereo, 2, irs, 2), 0);
        const auto out = run (engine, inputs, 2, { block });
        for (int o = 0; o < 2; ++o)
        {   // each output alone: a fault in one output is not hidden by the other's energy
            const double error = relativeError ({ out[size_t (o)] }, { reference[size_t (o)] }, positions);
            EXPECT_LE (error, 1e-5) << "block " << block << " output " << o << ": " << 20.0 * std::log10 (error) << " dB";
        }
    }
}

TEST (ConvolutionEngine, UnitImpulsesComeOutAtTheirDelay)
{
    // Each impulse is a single 1 at its delay, and the input is a click at sample 3. The output
    // must therefore be 1 at delay + 3 and within 1e-6 of 0 everywhere else.
    const int L = 50000;
    struct Case { int block, delay; };
    std::vector<Case> cases;
    // For block 64 the delays straddle partition edges: 63/64, 511/512, 1023/1024 and 16383/16384.
    for (int delay : { 0, 63, 64, 511, 512, 1023, 1024, 16383, 16384, 20000, L - 1 })
        cases.push_back ({ 64, delay });
    for (int delay : { 31, 32, 511, 512, 16384 })
        cases.push_back ({ 37, delay });
    for (int delay : { 299, 300, 16383, 16384 })
        cases.push_back ({ 300, delay });
    for (int delay : { 0, 8191, 8192, 16384, 30000 })
        cases.push_back ({ 10000, delay });

    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << "block " << c.block << " delay " << c.delay);
        std::vector<float> h (size_t (L), 0.0f);
        h[size_t (c.delay)] = 1.0f;
        QConvolution4 engine;
        ASSERT_EQ (setupEngine (engine, { { 0, 0, 0 } }, 1, { h }, 1, c.block), 0);
        // The input is 600 samples longer than the delay, so the output sample at delay + 3 falls
        // inside the run.
        std::vector<float> x (size_t (c.delay + 600), 0.0f);
        x[3] = 1.0f;
        const auto out = run (engine, { x }, 1, { c.block });
        float worst = 0;
        for (size_t t = 0; t < out[0].size(); ++t)
            if (int (t) != c.delay + 3)
                worst = std::max (worst, std::abs (out[0][t]));
        EXPECT_LE (worst, 1e-6f);
        EXPECT_NEAR (out[0][size_t (c.delay + 3)], 1.0f, 1e-6f);
    }
}

TEST (ConvolutionEngine, PartitionPlans)
{
    struct Row { int b, L; int headExp, headP, headLength; bool middle; int middleExp, middleLength; bool tail; int tailLength; };
    // Take row two: block 32 with 20000 samples gives a head of 512 in partitions of 32, then a
    // middle from 512 with exponent 9 to the end, and no tail. At block 64 with 60000 samples the
    // middle stops at 16384 and the tail takes the remaining 43616. With block 257 and 30000
    // samples the head holds everything, and block 10000 is capped at partitions of 8192.
    const Row rows[] = {
        { 1, 100000,    6, 1, 512,     true, 9, 16384 - 512,   true, 100000 - 16384 },
        { 32, 20000,    6, 32, 512,    true, 9, 20000 - 512,   false, 0 },
        { 33, 20000,    7, 33, 512,    true, 9, 20000 - 512,   false, 0 },
        { 64, 1000,     7, 64, 1000,   false, 0, 0,            false, 0 },
        { 64, 20000,    7, 64, 1024,   true, 10, 20000 - 1024, false, 0 },
        { 64, 60000,    7, 64, 1024,   true, 10, 16384 - 1024, true, 60000 - 16384 },
        { 100, 49152,   8, 100, 1024,  true, 10, 16384 - 1024, true, 49152 - 16384 },
        { 128, 5000,    8, 128, 2048,  true, 11, 5000 - 2048,  false, 0 },
        { 256, 30000,   9, 256, 2048,  true, 11, 30000 - 2048, false, 0 },
        { 257, 30000,   10, 257, 30000, false, 0, 0,           false, 0 },
        { 4096, 60000,  13, 4096, 16384, false, 0, 0,          true, 60000 - 16384 },
        { 8192, 10000,  14, 8192, 10000, false, 0, 0,          false, 0 },
        { 10000, 49151, 14, 8192, 49151, false, 0, 0,          false, 0 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "b " << r.b << " L " << r.L);
        const auto p = PartitionPlan::make (r.b, r.L, 49152);
        const auto& h = p.segments[PartitionPlan::head];
        const auto& m = p.segments[PartitionPlan::middle];
        const auto& t = p.segments[PartitionPlan::tail];
        // None of these rows enables the leading segment; the head always starts at offset 0.
        EXPECT_FALSE (p.segments[PartitionPlan::leading].enabled);
        EXPECT_TRUE (h.enabled);
        EXPECT_EQ (h.exponent, r.headExp);
        EXPECT_EQ (h.partitionLength, r.headP);
        EXPECT_EQ (h.offset, 0);
        EXPECT_EQ (h.length, r.headLength);
        EXPECT_EQ (m.enabled, r.middle);
        if (r.middle)
        {
            EXPECT_EQ (m.exponent, r.middleExp);
            // The middle starts where the head ends: 2^exponent, in partitions of half that.
            EXPECT_EQ (m.offset, 1 << r.middleExp);
            EXPECT_EQ (m.partitionLength, 1 << (r.middleExp - 1));
            EXPECT_EQ (m.length, r.middleLength);
        }
        EXPECT_EQ (t.enabled, r.tail);
        if (r.tail)
        {
            EXPECT_EQ (t.exponent, 14);
            EXPECT_EQ (t.offset, 16384);
            EXPECT_EQ (t.length, r.tailLength);
        }
    }
}

TEST (ConvolutionEngine, SetupResultCodes)
{
    std::vector<float> h (100, 0.5f);
    const float* irs[64];
    for (auto& p : irs) p = h.data();

    struct Row { int ins, irs, outs, block, mode, length, reserved; std::vector<Route> routes; int expected; };
    const Row rows[] = {
        { 1, 1, 1, 64, -1, 100, 5, {}, -10 },
        { 65, 1, 1, 0, 9, 0, 5, {}, -10 },           // reserved first, whatever else is wrong
        { 65, 1, 1, 0, -1, 100, 0, {}, -17 },
        { 65, 1, 1, 64, -1, 0, 0, {}, -18 },
        { 65, 1, 1, 64, -1, 100, 0, {}, -1001 },
        { 1, 65, 1, 64, -1, 100, 0, {}, -1002 },
        { 1, 1, 65, 64, -1, 100, 0, {}, -1003 },
        { -1, 1, 1, 64, -1, 100, 0, {}, -1001 },
        { 1, -2, 1, 64, -1, 100, 0, {}, -1002 },
        { 1, 1, -1, 64, -1, 100, 0, {}, -1003 },
        { 1, 1, 1, 64, -1, 100, 7, {}, 0 },          // reserved modes build nothing
        { 1, 1, 1, 64, 6, 100, 0, {}, -21 },
        { 1, 1, 1, 64, -2, 100, 0, {}, -21 },
        { 2, 1, 2, 64, -1, 100, 0, { { 0, 0, 0 } }, -20 },
        { 2, 1, 2, 64, -1, 100, 0, { { 0, 0, 0 }, { 1, 0, 1 } }, 0 },
        { 2, 1, 2, 64, -1, 100, 0, { { 0, 0, 0 }, { 1, 0, 5 } }, -20 },   // output 5 dropped
        { 2, 2, 2, 64, 3, 100, 0, {}, 0 },
        { 0, 2, 0, 64, 3, 100, 0, {}, 0 },           // divisors guarded
        { 0, 2, 0, 64, 4, 100, 0, {}, 0 },
        { 2, 4, 2, 64, 4, 100, 0, {}, 0 },
        { 1, 3, 3, 64, 1, 100, 0, {}, 0 },
        { 0, 0, 0, 64, -1, 100, 0, {}, 0 },          // empty routing list
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.ins << "/" << r.irs << "/" << r.outs << " block " << r.block << " mode " << r.mode
                                         << " reserved " << r.reserved);
        QConvolution4 engine;
        for (auto route : r.routes) engine.setRouting (route.in, route.ir, route.out);
        EXPECT_EQ (engine.setup (r.ins, r.irs, r.outs, r.block, r.mode, r.length, irs, 1, r.reserved), r.expected);
    }

    QConvolution4 engine;
    // setRouting refuses input 64, impulse -1 and output 64, but accepts output -5.
    EXPECT_FALSE (engine.setRouting (64, 0, 0));
    EXPECT_FALSE (engine.setRouting (0, -1, 0));
    EXPECT_FALSE (engine.setRouting (0, 0, 64));
    EXPECT_TRUE (engine.setRouting (0, 0, -5));
}

TEST (ConvolutionEngine, FailedSetupKeepsThePreviousEngineWhole)
{
    auto h = noise (3000, 4, 0.05f);
    QConvolution4 engine;
    ASSERT_EQ (setupEngine (engine, { { 0, 0, 0 } }, 1, { h }, 1), 0);
    const auto x = noise (4000, 9);
    const auto before = run (engine, { x }, 1, { 64 });

    // reset() first, so the rerun starts from silence just as the first run did. The routing kept
    // from before leaves outputs 1 and 2 unrouted, so this setup fails with -20.
    engine.reset();
    const float* irs[] = { h.data(), h.data() };
    EXPECT_EQ (engine.setup (2, 2, 3, 64, -1, 3000, irs, 1, 0), -20);
    EXPECT_EQ (engine.getNumInputs(), 1);
    EXPECT_EQ (engine.getNumOutputs(), 1);
    // After the failed setup, the old one-in one-out engine must repeat its first output exactly.
    EXPECT_EQ (run (engine, { x }, 1, { 64 }), before);
}

TEST (ConvolutionEngine, NotSetUpProcessesNothingAndResetGivesSilenceAtOnce)
{
    QConvolution4 idle;
    std::vector<float> buffer (64, 1.0f);
    float* out[] = { buffer.data() };
    const float* in[] = { buffer.data() };
    // An engine that was never set up still returns true from process; its output is not checked.
    EXPECT_TRUE (idle.process (true, 64, in, out));

    auto h = noise (60000, 4, 0.01f);
    QConvolution4 engine;
    ASSERT_EQ (setupEngine (engine, { { 0, 0, 0 } }, 1, { h }, 1), 0);
    run (engine, { noise (30000, 1) }, 1, { 64 });
    // The 60000-sample impulse is still ringing from the first run, yet after reset() every output
    // sample must be exactly zero.
    engine.reset();
    const auto silent = run (engine, { std::vector<float> (40000, 0.0f) }, 1, { 64 });
    for (float v : silent[0]) ASSERT_EQ (v, 0.0f);
}

TEST (ConvolutionEngine, AfterResetTheSameInputGivesTheSameOutput)
{
    auto h = noise (60000, 4, 0.01f);
    const auto x = noise (70000, 1);
    QConvolution4 fresh;
    ASSERT_EQ (setupEngine (fresh, trueStereo, 2, { h, h, h, h }, 2), 0);
    const auto expected = run (fresh, { x, x }, 2, { 64 });

    QConvolution4 engine;
    ASSERT_EQ (setupEngine (engine, trueStereo, 2, { h, h, h, h }, 2), 0);
    // 12345 samples in blocks of 100 stop partway through a processing period, so reset() must
    // drop that partial state too.
    run (engine, { noise (12345, 2), noise (12345, 3) }, 2, { 100 });   // stops mid-period
    engine.reset();
    const auto out = run (engine, { x, x }, 2, { 64 });
    for (int o = 0; o < 2; ++o)
        for (size_t t = 0; t < x.size(); ++t)
            ASSERT_NEAR (out[size_t (o)][t], expected[size_t (o)][t], 1e-5) << t;
}

TEST (ConvolutionEngine, RepeatedSetupReusingTheTailStartsFromSilence)
{
    auto h = noise (60000, 4, 0.01f);
    QConvolution4 engine;
    ASSERT_EQ (setupEngine (engine, { { 0, 0, 0 } }, 1, { h }, 1), 0);
    run (engine, { noise (50000, 1) }, 1, { 64 });

    auto h2 = noise (60000, 8, 0.01f);
    const float* irs[] = { h2.data() };
    // A second setup of the same size on an engine that has run 50000 samples, with no reset() in
    // between, must also start from silence.
    ASSERT_EQ (engine.setup (1, 1, 1, 64, -1, 60000, irs, 1, 0), 0);
    const auto out = run (engine, { std::vector<float> (70000, 0.0f) }, 1, { 64 });
    for (float v : out[0]) ASSERT_EQ (v, 0.0f);
}

TEST (ConvolutionEngine, ProcessAllocatesNothing)
{
    auto h = noise (60000, 4, 0.01f);
    QConvolution4 engine;
    ASSERT_EQ (setupEngine (engine, trueStereo, 2, { h, h, h, h }, 2), 0);
    auto x = noise (20000, 1);
    std::vector<float> y0 (20000), y1 (20000);
    const float* in[] = { x.data(), x.data() };
    float* out[] = { y0.data(), y1.data() };

    // The guard covers both process and reset, so a heap allocation in either fails the count.
    ZvTest::AllocationGuard guard;
    for (int pos = 0; pos + 100 <= 20000; pos += 100)
    {
        const float* i2[] = { in[0] + pos, in[1] + pos };
        float* o2[] = { out[0] + pos, out[1] + pos };
        engine.process (true, 100, i2, o2);
    }
    engine.reset();
    EXPECT_EQ (guard.getCount(), 0u);
}

//==================================================================================================

TEST (SpectralProduct, SumsOfTermsEqualSuccessiveProductsAndAllPathsAgree)
{
    // Each group is 8 floats: 4 real parts, then the 4 matching imaginary parts (r = 8g + k and i
    // = r + 4 below).
    const int groups = 2 * 8 + 3;   // wide chunks and a remainder
    const int floats = 8 * groups;
    std::vector<std::vector<float>> x, h;
    for (unsigned t = 0; t < 5; ++t)
    {
        x.push_back (noise (floats + 4, 20 + t));
        h.push_back (noise (floats + 4, 40 + t));
    }
    const auto start = noise (floats + 4, 60);

    // The destructor turns wide vectors back on even when an assertion ends the test early.
    struct Restore { ~Restore() { setWideVectorsEnabled (true); } } restore;
    for (bool wide : { false, true })
    {
        setWideVectorsEnabled (wide);
        for (bool replace : { false, true })
        {
            // successive single products, aligned path
            std::vector<float> single (start);
            for (size_t t = 0; t < x.size(); ++t)
                spectralMultiplyAccumulate (1, replace && t == 0, groups, x[t].data(), h[t].data(), single.data());

            std::vector<SpectrumTerm> terms;
            for (size_t t = 0; t < x.size(); ++t) terms.push_back ({ x[t].data(), h[t].data() });
            std::vector<float> summed (start);
            spectralMultiplyAccumulateTerms (1, replace, groups, terms.data(), int (terms.size()), summed.data());
            // The result must be identical to the bit, so summing a list of terms has to round
            // exactly as successive single calls do.
            EXPECT_EQ (0, std::memcmp (summed.data(), single.data(), sizeof (float) * size_t (floats))) << wide << replace;

            // two sums sharing their inputs: each as if alone (the second with the terms' h reversed)
            std::vector<SpectrumTermPair> pairs;
            std::vector<SpectrumTerm> secondTerms;
            for (size_t t = 0; t < x.size(); ++t)
            {
                pairs.push_back ({ x[t].data(), h[t].data(), h[x.size() - 1 - t].data() });
                secondTerms.push_back ({ x[t].data(), h[x.size() - 1 - t].data() });
            }
            std::vector<float> first (start), second (h[0]), secondAlone (h[0]);
            // Each pair shares one x between two products. The first output uses replace and the
            // second uses its opposite, and each must equal the same sum computed alone.
            spectralMultiplyAccumulatePairs (1, replace, ! replace, groups, pairs.data(), int (pairs.size()), first.data(), second.data());
            spectralMultiplyAccumulateTerms (1, ! replace, groups, secondTerms.data(), int (secondTerms.size()), secondAlone.data());
            EXPECT_EQ (0, std::memcmp (first.data(), single.data(), sizeof (float) * size_t (floats))) << wide << replace;
            EXPECT_EQ (0, std::memcmp (second.data(), secondAlone.data(), sizeof (float) * size_t (floats))) << wide << replace;

            // the path for unaligned operands gives the same values (here one float off alignment)
            std::vector<std::vector<float>> xs, hs;
            std::vector<SpectrumTerm> shifted;
            for (size_t t = 0; t < x.size(); ++t)
            {
                xs.push_back (std::vector<float> (1, 0.0f)); xs.back().insert (xs.back().end(), x[t].begin(), x[t].end());
                hs.push_back (std::vector<float> (1, 0.0f)); hs.back().insert (hs.back().end(), h[t].begin(), h[t].end());
            }
            for (size_t t = 0; t < x.size(); ++t) shifted.push_back ({ xs[t].data() + 1, hs[t].data() + 1 });
            std::vector<float> unaligned (1, 0.0f);
            unaligned.insert (unaligned.end(), start.begin(), start.end());
            // A first argument of 0 selects the unaligned path, with every operand one float past
            // its vector's start.
            spectralMultiplyAccumulateTerms (0, replace, groups, shifted.data(), int (shifted.size()), unaligned.data() + 1);
            EXPECT_EQ (0, std::memcmp (unaligned.data() + 1, single.data(), sizeof (float) * size_t (floats))) << wide << replace;

            for (int g = 0; g < groups; ++g)
                for (int k = 0; k < 4; ++k)
                {
                    // The reference is a complex multiply in double: (a + bi)(c + di) gives ac -
                    // bd and ad + bc, summed over the terms from start or from zero.
                    const size_t r = size_t (8 * g + k), i = r + 4;
                    double sr = replace ? 0.0 : start[r], si = replace ? 0.0 : start[i];
                    for (size_t t = 0; t < x.size(); ++t)
                    {
                        sr += double (x[t][r]) * h[t][r] - double (x[t][i]) * h[t][i];
                        si += double (x[t][r]) * h[t][i] + double (x[t][i]) * h[t][r];
                    }
                    ASSERT_NEAR (single[r], sr, 1e-5);
                    ASSERT_NEAR (single[i], si, 1e-5);
                }
        }
    }
}

TEST (TimeDistributedSegment, DelaysByTwoPartitionsAndIgnoresCallSizes)
{
    int routing[maxChannels][maxChannels];
    // routing[input][impulse] holds the output index, and -1 means no route; here input 0 goes
    // through impulse 0 into output 0.
    for (auto& row : routing) for (auto& v : row) v = -1;
    routing[0][0] = 0;

    std::vector<float> h (3 * 512 + 100, 0.0f);
    // Taps at 0, 511, 512 and 1031 straddle the 512-sample partitions of exponent 10.
    for (int k : { 0, 511, 512, 1031 }) h[size_t (k)] = 1.0f;
    const auto x = noise (12000, 3);

    std::vector<float> first;
    for (const auto& blocks : { std::vector<int> { 64 }, std::vector<int> { 1 }, std::vector<int> { 100 }, std::vector<int> { 512 },
                                randomBlocks (9, 1500) })
    {
        TDLine segment (DLine::middle, 10, 1, 1, 1, -1, 1, 0, routing);
        segment.setLength (static_cast<int> (h.size()));
        segment.setImpulse (0, h.data(), 0);
        std::vector<float> y (x.size(), 0.0f);
        size_t b = 0;
        for (int pos = 0; pos < int (x.size());)
        {
            const int n = std::min (blocks[b++ % blocks.size()], int (x.size()) - pos);
            const float* in[] = { x.data() + pos };
            float* out[] = { y.data() + pos };
            segment.process (true, n, in, out);
            pos += n;
        }

        // The segment adds a delay of two partitions, 1024 samples, so y[t] is the sum of x[t -
        // 1024 - k] over the taps.
        for (int t = 0; t < int (x.size()); ++t)
        {
            double expected = 0;
            for (int k : { 0, 511, 512, 1031 })
                if (t - 1024 - k >= 0) expected += x[size_t (t - 1024 - k)];
            ASSERT_NEAR (y[size_t (t)], expected, 1e-5) << t;
        }

        if (first.empty())
        {
            first = y;
        }
        else
        {
            // Exactly equal, not just close.
            EXPECT_EQ (y, first);   // one route per output: the same operations whatever the calls
        }
    }
}

TEST (TimeDistributedSegment, KeepsOnlyThePackedHalfOfEachImpulseSpectrumAndRefusesUndividableLengths)
{
    int routing[maxChannels][maxChannels];
    for (auto& row : routing) for (auto& v : row) v = -1;
    routing[0][0] = 0;

    for (int exponent : { 10, 14 })
    {
        TDLine segment (DLine::middle, exponent, 1, 1, 1, -1, 1, 0, routing);
        segment.setLength (3 << exponent);
        // With N = 2^exponent, the groups 0 to N/8 of 8 floats give N + 8: 1032 floats for
        // exponent 10 and 16392 for 14.
        EXPECT_EQ (segment.getImpulseSpectrumFloats(), (1 << exponent) + 8);   // groups 0 ... N/8, not 2N floats
    }

    // transforms of 2^20 floats and more cannot be spread over the step map
    EXPECT_NO_THROW (TDLine (DLine::middle, 18, 1, 1, 1, -1, 1, 0, routing));
    // Exponent 18 builds, and 19 throws std::invalid_argument.
    EXPECT_THROW (TDLine (DLine::middle, 19, 1, 1, 1, -1, 1, 0, routing), std::invalid_argument);
}

TEST (TimeDistributedSegment, SpreadsTheNewestPartitionsProductsBeforeTheInverseStepsReadThem)
{
    int routing[maxChannels][maxChannels];
    for (auto& row : routing) for (auto& v : row) v = -1;
    routing[0][0] = 0;
    // Input 0 goes to output 0 and input 1 to output 1, both through impulse 0.
    routing[1][0] = 1;   // two inputs to two outputs through one impulse

    // a tail segment: 8192-sample periods, 18 steps per transform, one input and one output pair
    TDLine segment (DLine::tail, 14, 2, 1, 2, -1, 1, 0, routing);
    segment.setLength (3 * 8192);
    const auto h = noise (3 * 8192, 4);
    segment.setImpulse (0, h.data(), 0);
    const auto x = noise (64, 5);
    std::vector<float> y0 (64), y1 (64);
    const float* in[] = { x.data(), x.data() };
    float* out[] = { y0.data(), y1.data() };

    const int units = segment.getNewestUnits();
    EXPECT_EQ (units, 2 * 4 * 8);   // two outputs, four quarters of 512 groups in slices of 64
    int callsWithWork = 0, previous = units;
    // 384 calls of 64 samples cover three periods of 8192, at 128 calls each.
    for (int call = 0; call < 3 * 128; ++call)
    {
        segment.process (true, 64, in, out);
        const int done = segment.getNewestProgress();
        // each output's share is finished before the first inverse step that reads it
        if (segment.getStepsDoneThisPeriod() > 18)
        {
            EXPECT_GE (done, units / 2) << call;
        }
        if (segment.getStepsDoneThisPeriod() > 19)
        {
            EXPECT_EQ (done, units) << call;
        }
        // Progress falls back when a new period starts, so the whole new value counts as that
        // call's work.
        const int increment = done >= previous ? done - previous : done;   // down: a new period's share began
        // No call may do more than one output's share, so the work is spread across calls.
        EXPECT_LE (increment, units / 2) << call;
        if (increment > 0)
            ++callsWithWork;
        previous = done;
    }
    EXPECT_GE (callsWithWork, 3 * 3);   // at least three calls share it in each of the three periods
}

TEST (TimeDistributedSegment, SpreadsTheTransformsOverTheCalls)
{
    int routing[maxChannels][maxChannels];
    for (auto& row : routing) for (auto& v : row) v = -1;
    routing[0][0] = 0;
    routing[1][0] = 0;

    TDLine segment (DLine::middle, 10, 2, 1, 1, -1, 1, 0, routing);
    // 512 samples at exponent 10 fill exactly one partition.
    segment.setLength (512);   // f = 1
    std::vector<float> h (512, 0.25f);
    segment.setImpulse (0, h.data(), 0);
    std::vector<float> x (64, 1.0f), y (64);
    const float* in[] = { x.data(), x.data() };
    float* out[] = { y.data() };

    // 16 steps per transform, one input pair and one output: 32 steps over 8 calls of 64
    for (int call = 1; call <= 8; ++call)
    {
        segment.process (true, 64, in, out);
        if (call < 8)
        {
            // Four steps per 64-sample call: 32 steps over one 512-sample period.
            EXPECT_EQ (segment.getStepsDoneThisPeriod(), 4 * call);
        }
        if (call < 4)
        {
            // In calls 1 to 3 only 4, 8 and 12 of the first transform's 16 steps are done, so no
            // product has started.
            EXPECT_EQ (segment.getMacProgress(), 0);   // nothing multiplied before the spectra exist
        }
    }
    // After the 32nd step the counter restarts at 0.
    EXPECT_EQ (segment.getStepsDoneThisPeriod(), 0);   // the period ended in the eighth call
}
