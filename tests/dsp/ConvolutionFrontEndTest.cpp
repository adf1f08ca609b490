#include "dsp/OptimizedConvolution.h"
#include "dsp/TimeConvolution.h"
#include "support/AllocationGuard.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using ZvLib::ConvChannelMixItem;

namespace
{
    using ZvTest::noise;

    std::vector<double> direct (const std::vector<float>& x, const float* h, int L)
    {
        return ZvTest::directConvolution (x.data(), (int) x.size(), h, L);
    }

    juce::AudioBuffer<float>* makeImpulse (int channels, int length, unsigned seed)
    {
        auto* b = new juce::AudioBuffer<float> (channels, length);
        for (int c = 0; c < channels; ++c)
        {
            const auto n = noise (length, seed + unsigned (c), 0.05f);
            b->copyFrom (c, 0, n.data(), length);
        }
        return b;
    }

    using Mix = std::vector<ConvChannelMixItem>;

    std::vector<std::vector<int>> flatten (const Mix& mix)
    {
        std::vector<std::vector<int>> v;
        for (auto item : mix) v.push_back ({ item.In, item.IR, item.Out });
        return v;
    }
}

TEST (OptimizedConvolution, MapsCallerChannelsOntoTheEngine)
{
    struct Row
    {
        int ins, outs;
        Mix mix;
        bool ok;
        int status;
        std::vector<int> used, usedOut, unusedOut;
        Mix renumbered;
        int engineIns, engineOuts;
    };

    const Row rows[] = {
        { 2, 2, { { 0, 0, 0 }, { 0, 1, 1 } }, true, 0, { 0 }, { 0, 1 }, {}, { { 0, 0, 0 }, { 0, 1, 1 } }, 1, 2 },
        { 2, 2, { { 1, 0, 1 } }, true, 0, { 1 }, { 1 }, { 0 }, { { 0, 0, 0 } }, 1, 1 },
        { 4, 2, { { 0, 0, 0 }, { 3, 1, 1 } }, true, 0, { 0, 3 }, { 0, 1 }, {}, { { 0, 0, 0 }, { 1, 1, 1 } }, 2, 2 },
        { 2, 2, { { 0, 0, 0 }, { 2, 0, 0 } }, false, 2017110201, {}, {}, {}, {}, 0, 0 },
        { 2, 2, { { 0, 0, 5 } }, false, 2017110202, {}, {}, {}, {}, 0, 0 },
        { 2, 2, { { 3, 0, 5 } }, false, 2017110201, {}, {}, {}, {}, 0, 0 },   // In checked first
        { 2, 2, { { 0, 7, 0 }, { 1, 0, 1 } }, false, -20, { 0, 1 }, { 0, 1 }, {}, {}, 2, 2 }, // missing IR dropped
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << "ins " << r.ins << " first item " << r.mix[0].In << "," << r.mix[0].IR << "," << r.mix[0].Out);
        ZvLib::OptimizedConvolution conv;
        EXPECT_EQ (conv.setImpulse (r.ins, r.outs, makeImpulse (2, 200, 1), new Mix (r.mix)), r.ok);
        EXPECT_EQ (conv.getStatus(), r.status);
        if (r.status == 0 || r.status == -20)
        {
            EXPECT_EQ (conv.getUsedInputs(), r.used);
            EXPECT_EQ (conv.getUsedOutputs(), r.usedOut);
            EXPECT_EQ (conv.getUnusedOutputs(), r.unusedOut);
        }
        if (r.ok)
        {
            EXPECT_EQ (flatten (*conv.getChannelMix()), flatten (r.renumbered));
            EXPECT_EQ (conv.getEngine()->getNumInputs(), r.engineIns);
            EXPECT_EQ (conv.getEngine()->getNumOutputs(), r.engineOuts);
        }
    }
}

TEST (OptimizedConvolution, EverySystemLayoutAgainstDirectConvolution)
{
    struct Layout { int code; int channels; Mix mix; };
    const Layout layouts[] = {
        { 1000, 1, { { 0, 0, 0 } } },
        { 1000, 2, { { 0, 0, 0 } } },   // on a stereo processor: output 1 unused and cleared
        { 2000, 2, { { 0, 0, 0 }, { 0, 1, 1 } } },
        { 2001, 2, { { 0, 0, 0 }, { 0, 3, 1 } } },
        { 2500, 2, { { 0, 0, 0 }, { 1, 0, 1 } } },
        { 3000, 2, { { 0, 0, 0 }, { 1, 1, 1 } } },
        { 3001, 2, { { 0, 0, 0 }, { 1, 3, 1 } } },
        { 4000, 2, { { 0, 0, 0 }, { 0, 1, 1 }, { 1, 2, 0 }, { 1, 3, 1 } } },
    };

    const int L = 3000, length = 7000;
    const std::vector<std::vector<float>> x { noise (length, 21), noise (length, 22) };

    auto* sharedImpulse = makeImpulse (4, L, 30);
    const juce::AudioBuffer<float> impulseCopy (*sharedImpulse);
    delete sharedImpulse;

    for (const auto& layout : layouts)
    {
        const int channels = layout.channels;
        SCOPED_TRACE (testing::Message() << "channels " << channels);
        std::vector<std::vector<double>> expected (size_t (channels), std::vector<double> (size_t (length), 0.0));
        for (auto item : layout.mix)
        {
            const auto y = direct (x[size_t (item.In)], impulseCopy.getReadPointer (item.IR), L);
            for (int t = 0; t < length; ++t) expected[size_t (item.Out)][size_t (t)] += y[size_t (t)];
        }

        for (int block : { 64, 1000 })
            for (bool inPlace : { false, true })
            {
                SCOPED_TRACE (testing::Message() << "layout " << layout.code << " block " << block << " in place " << inPlace);
                ZvLib::OptimizedConvolution conv;
                ASSERT_TRUE (conv.setImpulse (channels, channels, new juce::AudioBuffer<float> (impulseCopy), new Mix (layout.mix)));

                std::vector<std::vector<float>> buffers (size_t (channels), std::vector<float> (size_t (length), 9.0f));
                std::vector<std::vector<float>> ins (x.begin(), x.begin() + channels);
                if (inPlace) buffers = ins;

                for (int pos = 0; pos < length; pos += block)
                {
                    const int n = std::min (block, length - pos);
                    std::vector<float*> outPtrs;
                    std::vector<const float*> inPtrs;
                    for (int c = 0; c < channels; ++c)
                    {
                        outPtrs.push_back (buffers[size_t (c)].data() + pos);
                        inPtrs.push_back (ins[size_t (c)].data() + pos);
                    }
                    if (inPlace) conv.processInPlace (n, outPtrs.data(), channels);
                    else         conv.process (n, inPtrs.data(), outPtrs.data(), true);
                }

                for (int c = 0; c < channels; ++c)
                    for (int t = 0; t < length; ++t)
                        ASSERT_NEAR (buffers[size_t (c)][size_t (t)], expected[size_t (c)][size_t (t)], 2e-5) << "channel " << c << " t " << t;
            }
    }
}

TEST (OptimizedConvolution, WithoutRoutingListEachChannelUsesItsImpulseChannelOrTheLast)
{
    ZvLib::OptimizedConvolution conv;
    auto* impulse = makeImpulse (1, 500, 3);
    const juce::AudioBuffer<float> copy (*impulse);
    ASSERT_TRUE (conv.setImpulse (2, 2, impulse, nullptr));
    const auto x0 = noise (2000, 1), x1 = noise (2000, 2);
    std::vector<float> y0 (2000), y1 (2000);
    const float* in[] = { x0.data(), x1.data() };
    float* out[] = { y0.data(), y1.data() };
    conv.process (2000, in, out, true);
    const auto e0 = direct (x0, copy.getReadPointer (0), 500), e1 = direct (x1, copy.getReadPointer (0), 500);
    for (size_t t = 0; t < 2000; ++t)
    {
        ASSERT_NEAR (y0[t], e0[t], 1e-5);
        ASSERT_NEAR (y1[t], e1[t], 1e-5);
    }
}

TEST (OptimizedConvolution, FailedSetupOrChannelMismatchClearsInsteadOfPassingAudio)
{
    std::vector<float> a (300, 0.7f), b (300, -0.3f), in (300, 1.0f);
    float* channels[] = { a.data(), b.data() };

    ZvLib::OptimizedConvolution never;
    const float* inputs[] = { in.data(), in.data() };
    never.process (300, inputs, channels, true);        // never set up: nothing to clear, no crash

    ZvLib::OptimizedConvolution failed;
    EXPECT_FALSE (failed.setImpulse (2, 2, makeImpulse (1, 100, 1), new Mix { { 0, 0, 0 }, { 0, 0, 5 } }));
    failed.processInPlace (300, channels, 2);
    for (size_t t = 0; t < 300; ++t) { ASSERT_EQ (a[t], 0.0f); ASSERT_EQ (b[t], 0.0f); }

    std::fill (a.begin(), a.end(), 0.5f);
    std::fill (b.begin(), b.end(), 0.5f);
    failed.process (300, inputs, channels, true);
    for (size_t t = 0; t < 300; ++t) { ASSERT_EQ (a[t], 0.0f); ASSERT_EQ (b[t], 0.0f); }

    ZvLib::OptimizedConvolution bad;   // no list, more outputs than inputs: output 1 reached by nothing
    EXPECT_FALSE (bad.setImpulse (1, 2, makeImpulse (1, 100, 1), nullptr));
    EXPECT_EQ (bad.getStatus(), -20);
    std::fill (a.begin(), a.end(), 0.5f);
    std::fill (b.begin(), b.end(), 0.5f);
    bad.process (300, inputs, channels, true);
    for (size_t t = 0; t < 300; ++t) { ASSERT_EQ (a[t], 0.0f); ASSERT_EQ (b[t], 0.0f); }

    ZvLib::OptimizedConvolution good;
    ASSERT_TRUE (good.setImpulse (2, 2, makeImpulse (2, 100, 1), new Mix { { 0, 0, 0 }, { 1, 1, 1 } }));
    std::vector<float> c (300, 0.5f);
    float* three[] = { a.data(), b.data(), c.data() };
    good.processInPlace (300, three, 3);
    for (size_t t = 0; t < 300; ++t) { ASSERT_EQ (a[t], 0.0f); ASSERT_EQ (c[t], 0.0f); }
}

TEST (OptimizedConvolution, LongInPlaceBlocksGoInSlicesWithoutAllocating)
{
    const int L = 2000, length = 10000;
    auto makeConv = [&]
    {
        auto conv = std::make_unique<ZvLib::OptimizedConvolution>();
        EXPECT_TRUE (conv->setImpulse (2, 2, makeImpulse (4, L, 5), new Mix { { 0, 0, 0 }, { 0, 1, 1 }, { 1, 2, 0 }, { 1, 3, 1 } }));
        return conv;
    };

    const auto x0 = noise (length, 1), x1 = noise (length, 2);
    auto whole = makeConv();
    auto a = x0, b = x1;
    float* ab[] = { a.data(), b.data() };
    {
        ZvTest::AllocationGuard guard;
        whole->processInPlace (length, ab, 2);
        EXPECT_EQ (guard.getCount(), 0u);
    }

    auto small = makeConv();
    auto c = x0, d = x1;
    for (int pos = 0; pos < length; pos += 64)
    {
        float* cd[] = { c.data() + pos, d.data() + pos };
        small->processInPlace (std::min (64, length - pos), cd, 2);
    }
    for (size_t t = 0; t < size_t (length); ++t)
    {
        ASSERT_NEAR (a[t], c[t], 1e-6);
        ASSERT_NEAR (b[t], d[t], 1e-6);
    }
}

TEST (OptimizedConvolution, ProcessAllocatesNothingAndResetSilences)
{
    ZvLib::OptimizedConvolution conv;
    ASSERT_TRUE (conv.setImpulse (2, 2, makeImpulse (4, 30000, 5), new Mix { { 0, 0, 0 }, { 0, 1, 1 }, { 1, 2, 0 }, { 1, 3, 1 } }));
    auto x = noise (512, 1);
    std::vector<float> y0 (512), y1 (512);
    const float* in[] = { x.data(), x.data() };
    float* out[] = { y0.data(), y1.data() };
    ZvTest::AllocationGuard guard;
    for (int k = 0; k < 20; ++k)
        conv.process (512, in, out, true);
    conv.reset();
    EXPECT_EQ (guard.getCount(), 0u);

    std::fill (x.begin(), x.end(), 0.0f);
    conv.process (512, in, out, true);
    for (size_t t = 0; t < 512; ++t) { ASSERT_EQ (y0[t], 0.0f); ASSERT_EQ (y1[t], 0.0f); }
}

//==================================================================================================

TEST (TimeConvolution, IsAnOrdinaryCausalFir)
{
    const std::vector<std::vector<float>> kernels { { 0.0f, 0.25f, 0.5f, 0.25f }, { 1.0f, 0.0f, 0.0f, 0.0f }, { 0.7f },
                                                    { 0.1f, 0.2f, 0.4f, 0.2f, 0.1f }, noise (255, 8), noise (64, 9) };
    for (const auto& k : kernels)
        for (int block : { 1, 7, 64, 1000 })
        {
            SCOPED_TRACE (testing::Message() << "taps " << k.size() << " block " << block);
            ZvLib::TimeConvolution conv;
            auto* kernel = new juce::AudioBuffer<float> (1, int (k.size()));
            kernel->copyFrom (0, 0, k.data(), int (k.size()));
            EXPECT_TRUE (conv.setImpulse (0, 2, kernel, nullptr));
            EXPECT_FALSE (conv.isPartitioned());

            const auto x0 = noise (3000, 1), x1 = noise (3000, 2);
            auto a = x0, b = x1;
            for (int pos = 0; pos < 3000; pos += block)
            {
                float* ch[] = { a.data() + pos, b.data() + pos };
                conv.processInPlace (std::min (block, 3000 - pos), ch, 2);
            }
            const auto e0 = direct (x0, k.data(), int (k.size())), e1 = direct (x1, k.data(), int (k.size()));
            for (size_t t = 0; t < 3000; ++t)
            {
                ASSERT_NEAR (a[t], e0[t], 2e-5);
                ASSERT_NEAR (b[t], e1[t], 2e-5);
            }

            // reset: the next block behaves as after silence
            conv.reset();
            std::vector<float> imp (8, 0.0f);
            imp[0] = 1.0f;
            float* one[] = { imp.data() };
            conv.processInPlace (8, one, 1);
            for (size_t t = 0; t < 8; ++t)
                ASSERT_FLOAT_EQ (imp[t], t < k.size() ? k[t] : 0.0f);
        }
}

TEST (TimeConvolution, ClearsChannelsBeyondItsHistory)
{
    ZvLib::TimeConvolution conv;
    auto* kernel = new juce::AudioBuffer<float> (1, 3);
    kernel->clear();
    kernel->setSample (0, 0, 1.0f);
    conv.setImpulse (2, 1, kernel, nullptr);
    std::vector<float> a (10, 0.5f), b (10, 0.5f);
    float* ch[] = { a.data(), b.data() };
    conv.processInPlace (10, ch, 2);
    for (size_t t = 0; t < 10; ++t) { ASSERT_EQ (a[t], 0.5f); ASSERT_EQ (b[t], 0.0f); }
}

TEST (DotProduct, MatchesDoubleSum)
{
    for (int n : { 0, 1, 2, 3, 5, 8, 31, 32, 37, 100, 1001 })
    {
        const auto a = noise (n, 1), b = noise (n, 2);
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += double (a[size_t (i)]) * double (b[size_t (i)]);
        EXPECT_NEAR (ZvLib::dotProduct (a.data(), b.data(), n), sum, 1e-5 * std::max (1, n)) << n;
    }
}
