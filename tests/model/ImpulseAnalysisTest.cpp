#include "model/DataModelTestSupport.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using ZvLib::ConvolutionPluginV2_MainData;
using ZvTest::FakeOwner;
using ZvTest::MemoryLibrary;
using PeakArray = ZvLib::AudioPeakFinder::MagnitudePeakArray;

namespace
{
    /** 0.1 s at 44.1 kHz: peaks of the given magnitudes at the given samples. */
    std::vector<std::vector<float>> spikes (std::initializer_list<std::pair<int, float>> at, int length = 4410, int channels = 2)
    {
        std::vector<std::vector<float>> data ((size_t) channels, std::vector<float> ((size_t) length, 0.0f));

        for (auto& channel : data)
            for (auto [index, value] : at)
                channel[(size_t) index] = value;

        return data;
    }

    struct Analysis : public ::testing::Test
    {
        Analysis()
        {
            library.add ("Spikes", spikes ({ { 100, 0.5f }, { 400, 0.2f }, { 800, 0.06f }, { 1200, 0.04f }, { 4405, 0.3f } }), 44100.0);
            library.add ("Quarter", spikes ({ { 10, 0.25f }, { 20, -0.1f } }), 44100.0);
            library.add ("Silent", spikes ({}), 44100.0);
            model = std::make_unique<ConvolutionPluginV2_MainData> (owner, callbacks);
            model->analyseImpulse = true;
            ZvTest::selectImpulse (*model, "Spikes");
        }

        float analyse (std::shared_ptr<PeakArray>* peaks = nullptr)
        {
            float gain = -1.0f;
            std::shared_ptr<PeakArray> ignored;
            model->getImpulse (&gain, peaks != nullptr ? peaks : &ignored, 48000.0);
            return gain;
        }

        MemoryLibrary library;
        juce::Array<ZvLib::FileAccessCallback*> callbacks { &library };
        FakeOwner owner;
        std::unique_ptr<ConvolutionPluginV2_MainData> model;
    };
}

TEST_F (Analysis, RunsOnlyWhenItsInputsChange)
{
    analyse();
    analyse();
    EXPECT_EQ (model->getAnalysisRunCount(), 1);

    model->parameters.setFloat ("Pitch", 5.0f);
    analyse();
    EXPECT_EQ (model->getAnalysisRunCount(), 1);

    // 2 ms is 88 samples, 3 ms 132: a different fingerprint.
    const auto before = model->computeAnalysisFingerprint();
    model->parameters.setFloat ("EarlyReflectionsPeakDistanceMs", 3.0f);
    EXPECT_EQ ((std::uint64_t) model->computeAnalysisFingerprint() * 89u, (std::uint64_t) before * 133u);
    analyse();
    EXPECT_EQ (model->getAnalysisRunCount(), 2);

    ZvTest::selectImpulse (*model, "Quarter");
    analyse();
    EXPECT_EQ (model->getAnalysisRunCount(), 3);

    // An impulse that cannot be built leaves the fingerprint alone, so the next call tries again.
    ZvTest::selectImpulse (*model, "missing");
    EXPECT_EQ (analyse(), 1.0f);
    analyse();
    EXPECT_EQ (model->getAnalysisRunCount(), 3);
}

TEST_F (Analysis, GainMethods)
{
    model->parameters.setInt ("AutoGainMethod", 2);
    ZvTest::selectImpulse (*model, "Quarter");
    EXPECT_FLOAT_EQ (analyse(), 4.0f);
    EXPECT_FLOAT_EQ (model->autoGainFactor.load(), 4.0f);

    ZvTest::selectImpulse (*model, "Silent");
    EXPECT_FLOAT_EQ (analyse(), 100.0f);

    model->parameters.setInt ("AutoGainMethod", 1);
    ZvTest::selectImpulse (*model, "Quarter");
    juce::String messages;
    const auto buffer = model->arrangement.createBuffer (true, messages, 44100.0);
    EXPECT_FLOAT_EQ (analyse(), buffer->estimateAutoGain());
}

TEST_F (Analysis, PeaksAndThreshold)
{
    std::shared_ptr<PeakArray> peaks;
    model->parameters.setFloat ("EarlyReflectionsRelativeThresholdDB", 20.0f);
    analyse (&peaks);
    ASSERT_NE (peaks, nullptr);
    ASSERT_EQ (peaks->size(), 2u);

    // A 300 ms window searches all of the 0.1 s impulse, the last samples included; 20 dB
    // below 0.5 is 0.05, so 0.04 goes.
    for (const auto& channel : *peaks)
    {
        ASSERT_EQ (channel.size(), 4u);
        EXPECT_FLOAT_EQ (channel[0].magnitude, 0.5f);
        EXPECT_DOUBLE_EQ (channel[0].time, 100.0 / 44100.0);
        EXPECT_FLOAT_EQ (channel[1].magnitude, 0.3f);
        EXPECT_DOUBLE_EQ (channel[1].time, 4405.0 / 44100.0);
        EXPECT_FLOAT_EQ (channel[3].magnitude, 0.06f);

        for (const auto& peak : channel)
            EXPECT_EQ (peak.gain, 1.0f);
    }

    {
        const juce::ScopedLock sl (model->peakLock);
        EXPECT_EQ (model->peakArray, peaks);
    }

    // A window shorter than the peak distance keeps no peak at all.
    model->parameters.setFloat ("EarlyReflectionsAnalysisWindowSizeMs", 1.0f);
    analyse (&peaks);
    ASSERT_EQ (peaks->size(), 2u);
    EXPECT_TRUE ((*peaks)[0].empty());
    EXPECT_TRUE ((*peaks)[1].empty());
}

TEST_F (Analysis, MethodZeroMeansNoAnalysis)
{
    model->parameters.setInt ("AutoGainMethod", 0);
    EXPECT_EQ (model->computeAnalysisFingerprint(), 0);
    std::shared_ptr<PeakArray> peaks;
    EXPECT_EQ (analyse (&peaks), 1.0f);
    EXPECT_EQ (model->getAnalysisRunCount(), 0);
    ASSERT_NE (peaks, nullptr);
    EXPECT_TRUE (peaks->empty());
}

TEST_F (Analysis, EarlyReflectionsAtDensityZeroKeepTheSamples)
{
    model->shapeImpulse = true;
    model->parameters.setBool ("AutoGain", false);
    model->parameters.setInterconnectionLayout (ZvLib::layoutToTree (ZvLib::getLayoutItems (3000)));
    owner.sampleRate = 44100.0;
    std::unique_ptr<ZvLib::CKernel> k (model->createKernel());
    k->start (0, 0);
    ASSERT_TRUE (k->isReady) << model->getLastError();

    const auto& h = *k->convolution.getImpulse();
    EXPECT_EQ (h.getSample (0, 100), 0.5f);
    EXPECT_EQ (h.getSample (1, 400), 0.2f);

    const juce::ScopedLock sl (model->peakLock);
    for (const auto& channel : *model->peakArray)
        for (const auto& peak : channel)
            EXPECT_EQ (peak.gain, 1.0f);
}

TEST_F (Analysis, NegativeDensityRemovesStrongPeaks)
{
    model->shapeImpulse = true;
    model->parameters.setBool ("AutoGain", false);
    model->parameters.setFloat ("EarlyReflectionsDensity", -0.5f);   // above -18 dB goes
    model->parameters.setInterconnectionLayout (ZvLib::layoutToTree (ZvLib::getLayoutItems (3000)));
    owner.sampleRate = 44100.0;
    std::unique_ptr<ZvLib::CKernel> k (model->createKernel());
    k->start (0, 0);
    ASSERT_TRUE (k->isReady) << model->getLastError();

    const auto& h = *k->convolution.getImpulse();
    EXPECT_NEAR (h.getSample (0, 100), 0.0f, 1.0e-6f);
    EXPECT_NEAR (h.getSample (0, 400), 0.0f, 1.0e-6f);
    EXPECT_EQ (h.getSample (0, 800), 0.06f);

    const juce::ScopedLock sl (model->peakLock);
    const auto& first = (*model->peakArray)[0];
    ASSERT_EQ (first.size(), 5u);
    EXPECT_EQ (first[0].gain, 0.0f);
    EXPECT_EQ (first[3].magnitude, 0.06f);
    EXPECT_EQ (first[3].gain, 1.0f);
}
