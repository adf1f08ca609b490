#include "model/CKernel.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    // Loads a convolution whose impulse channel k is a unit impulse of gain k + 1.
    void loadScaledUnitImpulses (ZvLib::CKernel& k, int numIns, int numOuts,
                                 std::vector<ZvLib::ConvChannelMixItem> mix)
    {
        int numIRs = 0;
        for (auto& m : mix)
            numIRs = juce::jmax (numIRs, m.IR + 1);

        auto* impulse = new juce::AudioBuffer<float> (numIRs, 256);
        impulse->clear();
        for (int c = 0; c < numIRs; ++c)
            impulse->setSample (c, 0, (float) (c + 1));

        k.channelMix = mix;
        ASSERT_TRUE (k.convolution.setImpulse (numIns, numOuts, impulse,
                                               new std::vector<ZvLib::ConvChannelMixItem> (mix)));
        k.isReady = true;
    }

    juce::AudioBuffer<float> makeInput (int numSamples)
    {
        juce::AudioBuffer<float> in (2, numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            in.setSample (0, i, std::sin ((float) i * 0.1f));
            in.setSample (1, i, std::cos ((float) i * 0.07f));
        }
        return in;
    }
}

TEST (CKernel, NotReadyPlaysSilenceAndLeavesAClearOutputAlone)
{
    ZvLib::CKernel k;
    EXPECT_EQ (k.getThreadName(), "KernelWithThreadInit");
    EXPECT_FALSE (k.isReady);
    EXPECT_EQ (k.modulationType, 1);
    EXPECT_EQ (k.autoGainFactor, 1.0f);

    auto in = makeInput (64);
    juce::AudioBuffer<float> out (2, 64);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (out.getWritePointer (c), 0.5f, 64);

    k.convolve (out, &in);
    EXPECT_TRUE (out.hasBeenCleared());
    EXPECT_EQ (out.getMagnitude (0, 64), 0.0f);

    // Already marked clear: nothing is written.
    const_cast<float*> (out.getReadPointer (0))[3] = 0.25f;
    k.convolve (out, &in);
    EXPECT_EQ (out.getReadPointer (0)[3], 0.25f);
}

TEST (CKernel, ConvolvesFoldsModulatedOutputsAndClearsTheRest)
{
    constexpr int n = 200;
    const auto in = makeInput (n);
    const std::vector<ZvLib::ConvChannelMixItem> stereoWithModulatedCopy { { 0, 0, 0 }, { 1, 1, 1 }, { 0, 2, 2 }, { 1, 3, 3 } };

    struct Case { int modulationType; float gain0, gain1; };
    for (auto c : { Case { 2, 4.0f, 6.0f }, Case { 3, 4.0f, 6.0f }, Case { 1, 1.0f, 2.0f }, Case { 4, 1.0f, 2.0f } })
    {
        SCOPED_TRACE (c.modulationType);
        ZvLib::CKernel k;
        loadScaledUnitImpulses (k, 2, 4, stereoWithModulatedCopy);
        k.modulationType = c.modulationType;
        k.mixedOutputCount = 2;

        juce::AudioBuffer<float> out (6, n);
        for (int ch = 0; ch < 6; ++ch)
            juce::FloatVectorOperations::fill (out.getWritePointer (ch), 9.0f, n);

        k.convolve (out, const_cast<juce::AudioBuffer<float>*> (&in));
        EXPECT_FALSE (out.hasBeenCleared());

        for (int i = 0; i < n; ++i)
        {
            ASSERT_NEAR (out.getSample (0, i), c.gain0 * in.getSample (0, i), 1.0e-4f) << i;
            ASSERT_NEAR (out.getSample (1, i), c.gain1 * in.getSample (1, i), 1.0e-4f) << i;
            ASSERT_NEAR (out.getSample (2, i), 3.0f * in.getSample (0, i), 1.0e-4f) << i;
            ASSERT_NEAR (out.getSample (3, i), 4.0f * in.getSample (1, i), 1.0e-4f) << i;
            ASSERT_EQ (out.getSample (4, i), 0.0f);
            ASSERT_EQ (out.getSample (5, i), 0.0f);
        }
    }
}

TEST (CKernel, IdentityIsTheParametersCountAndTheArrangementHash)
{
    ZvLib::CKernel a, b;
    a.parametersChangeCount = b.parametersChangeCount = 7;
    a.impulseListHash = b.impulseListHash = 0x1234567890LL;
    a.sampleRate = 44100.0;
    b.sampleRate = 96000.0;
    b.numOutputChannels = 6;
    b.isReady = true;
    EXPECT_TRUE (a.isSameAs (b));

    b.parametersChangeCount = 8;
    EXPECT_FALSE (a.isSameAs (b));
    b.parametersChangeCount = 7;
    b.impulseListHash = 1;
    EXPECT_FALSE (b.isSameAs (a));
}
