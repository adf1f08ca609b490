#include "model/DataModelTestSupport.h"
#include "model/ImpulseShaping.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using ZvLib::CKernel;
using ZvLib::ConvolutionPluginV2_MainData;
using ZvLib::ImpulseShaping;
using ZvTest::FakeOwner;
using ZvTest::MemoryLibrary;

namespace
{
    /** Channel c: sample i = (c + 1) * 1000 + i, scaled down. */
    std::vector<std::vector<float>> numbered (int channels, int length)
    {
        std::vector<std::vector<float>> data ((size_t) channels, std::vector<float> ((size_t) length));

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                data[(size_t) c][(size_t) i] = (float) ((c + 1) * 1000 + i) * 1.0e-4f;

        return data;
    }

    struct KernelInit : public ::testing::Test
    {
        KernelInit()
        {
            library.add ("Four", numbered (4, 1000), 48000.0);
            library.add ("Two", numbered (2, 1000), 48000.0);
            library.add ("One", numbered (1, 1000), 48000.0);
            library.add ("Long", numbered (2, 48000), 48000.0);
            model = std::make_unique<ConvolutionPluginV2_MainData> (owner, callbacks);
            ZvTest::selectImpulse (*model, "Four");
            model->parameters.setInterconnectionLayout (ZvLib::layoutToTree (ZvLib::getLayoutItems (4000)));
        }

        /** A kernel initialised synchronously from the model's current state. */
        std::unique_ptr<CKernel> build (float autoGain = 1.0f)
        {
            std::unique_ptr<CKernel> k (model->createKernel());
            k->autoGainFactor = autoGain;
            k->start (0, 0);
            return k;
        }

        static const juce::AudioBuffer<float>& impulseOf (CKernel& k)
        {
            return *k.convolution.getImpulse();
        }

        MemoryLibrary library;
        juce::Array<ZvLib::FileAccessCallback*> callbacks { &library };
        FakeOwner owner { 2, 2, 48000.0 };
        std::unique_ptr<ConvolutionPluginV2_MainData> model;
    };
}

TEST_F (KernelInit, PitchSetsTheRateOfTheFetchedImpulse)
{
    const struct { float pitch; int length; } cases[] = { { 0.0f, 1000 }, { 12.0f, 500 }, { -12.0f, 2000 } };

    for (auto c : cases)
    {
        model->parameters.setFloat ("Pitch", c.pitch);
        auto k = build();
        ASSERT_TRUE (k->isReady) << c.pitch << " " << model->getLastError();
        EXPECT_EQ (impulseOf (*k).getNumSamples(), c.length) << c.pitch;
    }

    for (float bad : { 40.0f, -40.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        model->setLastError ({});
        model->parameters.setFloat ("Pitch", bad);
        auto k = build();
        EXPECT_FALSE (k->isReady);
        EXPECT_EQ (model->getLastError(), "convPluginData == nullptr || sampleRate < 1. || pitch < 0.1 || pitch > 5");
    }
}

TEST_F (KernelInit, RoutingIsFilteredAndTheImpulseCutOrPadded)
{
    struct Case
    {
        std::vector<ZvLib::ConvChannelMixItem> routing;
        size_t keptItems;
        int impulseChannels;
    };

    const Case cases[] = {
        { { { 0, 0, 0 }, { 1, 1, 1 } }, 2, 2 },                       // IR 0 and 1 of four
        { { { 0, 0, 0 }, { 1, 5, 1 } }, 2, 6 },                       // IR 5: two silent channels
        { { { 0, 0, 0 }, { 2, 1, 1 } }, 1, 1 },                       // In 2 on two inputs
        { { { 0, 0, 0 }, { 0, 1, 2 } }, 1, 1 },                       // Out 2 on two outputs
        { { { 0, 0, 0 }, { 1, 10000, 1 }, { 1, 64, 1 } }, 1, 1 },     // impulse channels beyond the engine's
        { { { 0, 0, 0 }, { -1, 1, 1 }, { 1, -2, 1 } }, 1, 1 },        // negative fields
    };

    for (const auto& c : cases)
    {
        model->parameters.setInterconnectionLayout (ZvLib::layoutToTree (c.routing));
        auto k = build();
        ASSERT_TRUE (k->isReady) << model->getLastError();
        EXPECT_EQ (k->channelMix.size(), c.keptItems);
        ASSERT_EQ (impulseOf (*k).getNumChannels(), c.impulseChannels);

        for (int ch = 0; ch < c.impulseChannels; ++ch)
            EXPECT_EQ (impulseOf (*k).getSample (ch, 10), ch < 4 ? (float) ((ch + 1) * 1000 + 10) * 1.0e-4f : 0.0f);
    }

    model->setLastError ({});
    model->parameters.setInterconnectionLayout (ZvLib::layoutToTree ({ { 2, 0, 0 }, { 0, 10000, 0 } }));
    EXPECT_FALSE (build()->isReady);
    EXPECT_EQ (model->getLastError(), "numIRs <=0");
}

TEST_F (KernelInit, BeginAndEndAreClampedBeforeUse)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct { double begin, end; int length, firstSample; } cases[] = {
        { 0.5, 0.5, 1, 500 },
        { 1.0, 1.0, 1, 999 },
        { 0.25, 0.75, 500, 250 },
        { 0.0, 1.0, 1000, 0 },
        { -inf, inf, 1000, 0 },
        { 1.0e300, -1.0e300, 1, 999 },
        { nan, nan, 1000, 0 },
        { nan, 0.5, 500, 0 },
    };

    model->parameters.setInterconnectionLayout (ZvLib::layoutToTree ({ { 0, 0, 0 } }));

    for (auto c : cases)
    {
        // Through the state, as a loaded preset would bring them.
        auto state = model->getState();
        state.getChildWithName ("Parameters").setProperty ("BeginPosition", c.begin, nullptr);
        state.getChildWithName ("Parameters").setProperty ("EndPosition", c.end, nullptr);
        model->setState (state);

        auto k = build();
        ASSERT_TRUE (k->isReady) << c.begin << " " << c.end;
        ASSERT_EQ (impulseOf (*k).getNumSamples(), c.length) << c.begin << " " << c.end;
        EXPECT_FLOAT_EQ (impulseOf (*k).getSample (0, 0), (float) (1000 + c.firstSample) * 1.0e-4f);
    }
}

TEST_F (KernelInit, AutomaticGain)
{
    model->parameters.setInterconnectionLayout (ZvLib::layoutToTree ({ { 0, 0, 0 } }));
    model->parameters.setBool ("AutoGain", true);
    EXPECT_FLOAT_EQ (impulseOf (*build (1.0f)).getSample (0, 3), 0.1003f);
    EXPECT_FLOAT_EQ (impulseOf (*build (0.5f)).getSample (0, 3), 0.05015f);
    EXPECT_EQ (impulseOf (*build (0.0f)).getMagnitude (0, 0, 1000), 0.0f);

    model->parameters.setBool ("AutoGain", false);
    EXPECT_FLOAT_EQ (impulseOf (*build (0.0f)).getSample (0, 3), 0.1003f);
}

TEST_F (KernelInit, ModulationMovesTheTailToASecondSet)
{
    ZvTest::selectImpulse (*model, "Long");
    model->parameters.setInterconnectionLayout (ZvLib::layoutToTree (ZvLib::getLayoutItems (3000)));
    model->parameters.setInt ("ModulationType", 2);

    // Without the flag nothing happens.
    auto plain = build();
    EXPECT_EQ (impulseOf (*plain).getNumChannels(), 2);

    model->allowModulation = true;
    auto k = build();
    ASSERT_TRUE (k->isReady) << model->getLastError();
    const auto& h = impulseOf (*k);
    ASSERT_EQ (h.getNumChannels(), 4);
    EXPECT_EQ (k->mixedOutputCount, 2);
    EXPECT_EQ (k->channelMix.size(), 4u);
    EXPECT_EQ (h.getMagnitude (2, 0, 12000), 0.0f);
    EXPECT_EQ (h.getMagnitude (3, 0, 12000), 0.0f);
    EXPECT_GT (h.getMagnitude (2, 12001, 1000), 0.0f);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; i += 997)
            EXPECT_NEAR (h.getSample (c, i) + h.getSample (c + 2, i), (float) ((c + 1) * 1000 + i) * 1.0e-4f, 1.0e-5f) << c << " " << i;

    // The folded output equals the plain kernel's.
    juce::AudioBuffer<float> in (2, 512), a (2, 512), b (4, 512);
    for (int i = 0; i < 512; ++i)
    {
        in.setSample (0, i, std::sin ((float) i * 0.1f));
        in.setSample (1, i, std::cos ((float) i * 0.07f));
    }
    plain->convolve (a, &in);
    k->convolve (b, &in);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            EXPECT_NEAR (a.getSample (c, i), b.getSample (c, i), 1.0e-3f * juce::jmax (1.0f, std::abs (a.getSample (c, i))));
}

TEST_F (KernelInit, ShapingOnlyWithItsFlag)
{
    model->parameters.setInterconnectionLayout (ZvLib::layoutToTree ({ { 0, 0, 0 }, { 1, 1, 1 } }));
    const auto reference = build();

    juce::ValueTree envelope = [] {
        ZvLib::Envelope e;
        e.addPoint (true, false, 0.0, 0.2);
        e.addPoint (false, true, 1.0, 0.9);
        return e.toTree();
    }();

    model->parameters.setVolumeEnvelope (envelope);
    model->parameters.setStereoWidthEnvelope (envelope);
    model->parameters.setFloat ("DecayPerSecond", -60.0f);

    const auto unshaped = build();
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (impulseOf (*unshaped).getSample (c, i), impulseOf (*reference).getSample (c, i));

    model->shapeImpulse = true;
    const auto shaped = build();
    EXPECT_NE (impulseOf (*shaped).getSample (0, 500), impulseOf (*reference).getSample (0, 500));
}

TEST (KernelShaping, FrameFunctions)
{
    auto frame = [] (void (*f) (float* const*, int, float), float l, float r, float v) {
        float a = l, b = r;
        float* channels[] = { &a, &b };
        f (channels, 2, v);
        return std::make_pair (a, b);
    };

    EXPECT_FLOAT_EQ (frame (ImpulseShaping::applyVolume, 0.5f, 0.25f, 1.0f).first, 0.5f);
    EXPECT_NEAR (frame (ImpulseShaping::applyVolume, 0.5f, 0.25f, 0.0f).first, 0.5e-10f, 1.0e-15f);
    EXPECT_NEAR (frame (ImpulseShaping::applyVolume, 1.0f, 0.0f, 0.5f).first, 1.0e-5f, 1.0e-10f);

    auto width = [&] (float v) { return frame (ImpulseShaping::applyStereoWidth, 1.0f, 0.5f, v); };
    EXPECT_FLOAT_EQ (width (0.5f).first, 1.0f);
    EXPECT_FLOAT_EQ (width (0.5f).second, 0.5f);
    EXPECT_FLOAT_EQ (width (0.0f).first, 0.75f);
    EXPECT_FLOAT_EQ (width (0.0f).second, 0.75f);
    EXPECT_FLOAT_EQ (width (1.0f).first, 0.25f);
    EXPECT_FLOAT_EQ (width (1.0f).second, -0.25f);

    auto pan = [&] (float v) { return frame (ImpulseShaping::applyPan, 1.0f, 1.0f, v); };
    EXPECT_NEAR (pan (0.5f).first, 1.0f, 1.0e-6f);
    EXPECT_NEAR (pan (0.5f).second, 1.0f, 1.0e-6f);
    EXPECT_NEAR (pan (0.0f).first, 1.4142135f, 1.0e-6f);
    EXPECT_NEAR (pan (0.0f).second, 0.0f, 1.0e-6f);
    EXPECT_NEAR (pan (1.0f).first, 0.0f, 1.0e-6f);

    EXPECT_NEAR (ImpulseShaping::envelopeCutOff (0.0f, 48000.0), 20.0, 1.0e-9);
    EXPECT_NEAR (ImpulseShaping::envelopeCutOff (1.0f, 96000.0), 30000.0, 1.0e-6);
    EXPECT_EQ (ImpulseShaping::envelopeCutOff (1.0f, 48000.0), 24000.0);

    // One channel: width and pan leave it alone.
    float mono = 0.7f;
    float* one[] = { &mono };
    ImpulseShaping::applyStereoWidth (one, 1, 0.0f);
    ImpulseShaping::applyPan (one, 1, 0.0f);
    EXPECT_EQ (mono, 0.7f);
}

TEST_F (KernelInit, FailedKernelOutputsSilence)
{
    ZvTest::selectImpulse (*model, "unknown");
    auto k = build();
    EXPECT_FALSE (k->isReady);
    EXPECT_TRUE (k->isInitDone());

    juce::AudioBuffer<float> in (2, 64), out (2, 64);
    in.clear();
    out.setSample (1, 5, 1.0f);
    k->convolve (out, &in);
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);
    EXPECT_TRUE (out.hasBeenCleared());
}

//==================================================================================================
namespace
{
    struct Layouts : public ::testing::Test
    {
        Layouts()
        {
            library.add ("One", numbered (1, 100), 48000.0);
            library.add ("Two", numbered (2, 100), 48000.0);
            library.add ("Three", numbered (3, 100), 48000.0);
        }

        MemoryLibrary library;
        juce::Array<ZvLib::FileAccessCallback*> callbacks { &library };
    };
}

TEST_F (Layouts, TableOfCodes)
{
    EXPECT_EQ (ZvLib::getLayoutName (4000), "True Stereo");
    EXPECT_EQ (ZvLib::getLayoutName (0), "None");
    EXPECT_EQ (ZvLib::getLayoutName (1234), "");
    EXPECT_TRUE (ZvLib::getLayoutItems (1234).empty());
    EXPECT_TRUE (ZvLib::getLayoutItems (0).empty());
    EXPECT_EQ (ZvTest::routingText (ZvLib::getLayoutItems (2001)), ZvTest::routingText ({ { 0, 0, 0 }, { 0, 3, 1 } }));
    EXPECT_EQ (ZvTest::routingText (ZvLib::getLayoutItems (2500)), ZvTest::routingText ({ { 0, 0, 0 }, { 1, 0, 1 } }));
    EXPECT_EQ (ZvTest::routingText (ZvLib::getLayoutItems (3001)), ZvTest::routingText ({ { 0, 0, 0 }, { 1, 3, 1 } }));

    const auto tree = ZvLib::layoutToTree (ZvLib::getLayoutItems (4000));
    EXPECT_EQ (tree.getType().toString(), "ConvChannelMixLayout");
    EXPECT_EQ (tree.getNumChildren(), 4);
    EXPECT_EQ (ZvTest::routingText (ZvLib::readConvChannelMixLayout (tree)), ZvTest::routingText (ZvLib::getLayoutItems (4000)));
}

TEST_F (Layouts, ChoiceFromChannelCounts)
{
    // -1: nothing chosen, the previous layout (code 2500 here) stays.
    const struct { int ins, outs; const char* impulse; int code; } cases[] = {
        { 2, 2, "VEQ2_20171130", 4000 }, { 2, 2, "Two", 3000 }, { 2, 2, "One", -1 }, { 2, 2, "Three", -1 },
        { 1, 2, "Two", 2000 }, { 1, 2, "VEQ2_20171130", 2001 }, { 1, 2, "One", -1 }, { 1, 1, "Three", 1000 },
        { 2, 1, "Two", -1 }, { 0, 2, "Two", -1 }, { 2, 0, "Two", -1 }, { 2, 2, "missing", -1 }, { 6, 8, "Two", 3000 },
    };

    for (auto c : cases)
    {
        FakeOwner owner (c.ins, c.outs);
        ConvolutionPluginV2_MainData model (owner, callbacks);
        model.announceLayout = true;
        model.parameters.setInterconnectionLayout (ZvLib::layoutToTree (ZvLib::getLayoutItems (2500)));
        ZvTest::selectImpulse (model, c.impulse);
        model.updateInterconnectionLayout();

        const auto stored = ZvLib::readConvChannelMixLayout (model.parameters.getChildTree ("InterconnectionLayout"));
        const int expected = c.code < 0 ? 2500 : c.code;
        EXPECT_EQ (ZvTest::routingText (stored), ZvTest::routingText (ZvLib::getLayoutItems (expected))) << c.ins << " " << c.outs << " " << c.impulse;
        EXPECT_EQ (owner.getNotices(), c.code < 0 ? juce::StringArray() : juce::StringArray (ZvLib::getLayoutName (c.code)))
            << c.ins << " " << c.outs << " " << c.impulse;

        // A second call finds the same layout: nothing stored, nothing announced.
        const int counter = model.parameters.getChangeCounter();
        model.updateInterconnectionLayout();
        EXPECT_EQ (model.parameters.getChangeCounter(), counter);
        EXPECT_LE (owner.getNotices().size(), 1);
    }

    // Without announceLayout nothing is announced.
    FakeOwner owner;
    ConvolutionPluginV2_MainData model (owner, callbacks);
    ZvTest::selectImpulse (model, "VEQ2_20171130");
    model.updateInterconnectionLayout();
    EXPECT_TRUE (owner.getNotices().isEmpty());
    EXPECT_EQ (ZvLib::readConvChannelMixLayout (model.parameters.getChildTree ("InterconnectionLayout")).size(), 4u);
}
