#include "model/DataModelTestSupport.h"

#include "support/AllocationGuard.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <random>
#include <thread>

using ZvLib::ConvolutionPluginV2_MainData;
using ZvTest::FakeOwner;
using ZvTest::MemoryLibrary;

namespace
{
    struct DataModel : public ::testing::Test
    {
        MemoryLibrary library;
        juce::Array<ZvLib::FileAccessCallback*> callbacks { &library };

        std::unique_ptr<ConvolutionPluginV2_MainData> makeModel (FakeOwner& owner)
        {
            return std::make_unique<ConvolutionPluginV2_MainData> (owner, callbacks);
        }

        /** Prepared owner, built-in impulse, layout chosen, timing set, first kernel built. */
        void prepare (ConvolutionPluginV2_MainData& model, FakeOwner& owner, int maxBlock = 4096)
        {
            ZvTest::selectImpulse (model, "VEQ2_20171130");
            model.updateInterconnectionLayout();
            ZvTest::setTiming (model, owner.getSampleRate(), maxBlock, 2);
            ZvTest::pumpMessages (20);   // the selection's change messages, before preparation
            owner.prepared = true;
            model.requestKernelNow();
            model.transition.reset();
        }

        static void fillNoise (juce::AudioBuffer<float>& b, unsigned seed)
        {
            std::mt19937 random (seed);
            std::uniform_real_distribution<float> d (-1.0f, 1.0f);

            for (int c = 0; c < b.getNumChannels(); ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (c, i, d (random));
        }

        /** Runs input through the model in blocks of varying size; returns the output. */
        static juce::AudioBuffer<float> run (ConvolutionPluginV2_MainData& model, FakeOwner& owner,
                                             const juce::AudioBuffer<float>& input)
        {
            juce::AudioBuffer<float> output (input.getNumChannels(), input.getNumSamples());
            const int sizes[] = { 1, 64, 100, 512, 7, 333, 1024 };
            int block = 0;

            for (int start = 0; start < input.getNumSamples();)
            {
                const int n = juce::jmin (sizes[block++ % 7], input.getNumSamples() - start);
                juce::AudioBuffer<float> in (const_cast<float* const*> (input.getArrayOfReadPointers()), input.getNumChannels(), start, n);
                juce::AudioBuffer<float> out (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
                const juce::ScopedLock sl (owner.callbackLock);
                model.processBlock (out, &in);
                start += n;
            }

            return output;
        }

        static double maxAbs (const std::vector<std::vector<double>>& y)
        {
            double m = 0.0;

            for (auto& c : y)
                for (auto v : c)
                    m = std::max (m, std::abs (v));

            return m;
        }
    };
}

//==================================================================================================
TEST_F (DataModel, FreshStateHasSevenChildrenInOrder)
{
    FakeOwner owner;
    auto model = makeModel (owner);
    EXPECT_FALSE (model->analyseImpulse || model->shapeImpulse || model->announceLayout || model->allowModulation);
    EXPECT_EQ (model->autoGainFactor.load(), 1.0f);
    EXPECT_TRUE (model->getLastError().isEmpty());

    const auto state = model->getState();
    EXPECT_EQ (state.getType().toString(), "ConvolutionPluginMainData");
    EXPECT_EQ (ConvolutionPluginV2_MainData::getStateIdentifier().toString(), "ConvolutionPluginMainData");
    EXPECT_EQ (state.getNumProperties(), 0);

    const char* expected[] = { "AudioFileArrangement", "Parameters", "ImpulseFileAttributes", "IRFileBrowserSettings",
                               "AudioThumbnailSettings", "IRZoomSettings", "EarlyReflectionsZoomSettings" };
    ASSERT_EQ (state.getNumChildren(), 7);

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (state.getChild (i).getType().toString(), expected[i]);

    const auto thumb = state.getChildWithName ("AudioThumbnailSettings");
    EXPECT_EQ ((double) thumb.getProperty ("LogResolution"), 120.0);
    EXPECT_EQ ((int) thumb.getProperty ("ShowSingleChannel"), 0);
    EXPECT_TRUE ((bool) thumb.getProperty ("Logarithmic"));
}

TEST_F (DataModel, NoKernelBeforePrepare)
{
    FakeOwner owner;
    auto model = makeModel (owner);
    ZvTest::setTiming (*model, 48000.0, 512, 2);
    ZvTest::selectImpulse (*model, "VEQ2_20171130");
    model->parameters.setFloat ("Pitch", 1.0f);
    ZvTest::pumpMessages (150);

    EXPECT_EQ (model->transition.getCountdownSamplesLeft(), -1);
    EXPECT_EQ (model->getKernelImpulseFetchCount(), 0);
    EXPECT_EQ (model->transition.getCurrentKernel(), nullptr);
    EXPECT_FALSE (model->hasPendingWork());
}

TEST_F (DataModel, CreateKernelFillsIdentityEvenWithEmptyStock)
{
    FakeOwner owner (1, 2, 44100.0);
    auto model = makeModel (owner);
    ZvTest::selectImpulse (*model, "VEQ2_20171130");

    while (auto* k = model->getKernelStock().pop())
        delete k;

    std::unique_ptr<ZvLib::CKernel> k (model->createKernel());
    ASSERT_NE (k, nullptr);
    EXPECT_EQ (k->mainData, model.get());
    EXPECT_EQ (k->sampleRate, 44100.0);
    EXPECT_EQ (k->numInputChannels, 1);
    EXPECT_EQ (k->numOutputChannels, 2);
    EXPECT_EQ (k->impulseListHash, model->arrangement.getContentHash());
    EXPECT_EQ (k->parametersChangeCount, model->parameters.getChangeCounter());

    std::unique_ptr<ZvLib::CKernel> same (model->createKernel());
    EXPECT_TRUE (k->isSameAs (*same));
    model->parameters.setFloat ("Pitch", 2.0f);
    std::unique_ptr<ZvLib::CKernel> other (model->createKernel());
    EXPECT_FALSE (k->isSameAs (*other));
}

//==================================================================================================
TEST_F (DataModel, LastErrorTexts)
{
    struct Case
    {
        const char* name;
        std::function<void (ConvolutionPluginV2_MainData&)> change;
        juce::String expected;
    };

    const juce::String pitchText = "convPluginData == nullptr || sampleRate < 1. || pitch < 0.1 || pitch > 5";

    const Case cases[] = {
        { "unknown impulse", [] (auto& m) { ZvTest::selectImpulse (m, "no such impulse"); }, "!firBuffer" },
        { "no layout", [] (auto& m) { m.parameters.setInterconnectionLayout (juce::ValueTree ("ConvChannelMixLayout")); }, "numIRs <=0" },
        { "only foreign routes", [] (auto& m) {
              m.parameters.setInterconnectionLayout (ZvLib::layoutToTree ({ { 2, 0, 0 }, { 0, 64, 0 }, { 0, 10000, 1 }, { -1, 0, 0 }, { 0, 0, -3 } }));
          }, "numIRs <=0" },
        { "pitch 40", [] (auto& m) { m.parameters.setFloat ("Pitch", 40.0f); }, pitchText },
        { "pitch NaN", [] (auto& m) { m.parameters.setFloat ("Pitch", std::numeric_limits<float>::quiet_NaN()); }, pitchText },
        { "pitch inf", [] (auto& m) { m.parameters.setFloat ("Pitch", -std::numeric_limits<float>::infinity()); }, pitchText },
        { "engine refuses 82 impulse channels", [] (auto& m) {
              m.allowModulation = true;
              m.parameters.setInt ("ModulationType", 2);
              m.parameters.setInterconnectionLayout (ZvLib::layoutToTree ({ { 0, 40, 0 } }));
          }, "Engine Error -1002" },
    };

    for (const auto& c : cases)
    {
        FakeOwner owner;
        auto model = makeModel (owner);
        prepare (*model, owner);
        ASSERT_TRUE (model->getLastError().isEmpty()) << model->getLastError();
        ASSERT_TRUE (model->transition.getCurrentKernel()->isReady);

        c.change (*model);
        model->requestKernelNow();
        EXPECT_EQ (model->getLastError(), c.expected) << c.name;
        ASSERT_NE (model->transition.getCurrentKernel(), nullptr);
        EXPECT_FALSE (model->transition.getCurrentKernel()->isReady) << c.name;

        // A kernel that failed plays silence.
        juce::AudioBuffer<float> in (2, 256), out (2, 256);
        fillNoise (in, 1);
        out.setSample (0, 0, 1.0f);
        {
            const juce::ScopedLock sl (owner.callbackLock);
            model->processBlock (out, &in);
        }
        EXPECT_EQ (out.getMagnitude (0, 256), 0.0f) << c.name;
    }
}

//==================================================================================================
TEST_F (DataModel, EndToEndTrueStereoEqualsDirectConvolution)
{
    FakeOwner owner (2, 2, 48000.0);
    auto model = makeModel (owner);
    prepare (*model, owner);

    const auto layout = ZvLib::readConvChannelMixLayout (model->parameters.getChildTree ("InterconnectionLayout"));
    ASSERT_EQ (layout.size(), 4u);
    ASSERT_EQ (ZvTest::routingText (layout), ZvTest::routingText (ZvLib::getLayoutItems (4000)));
    ASSERT_TRUE (model->transition.getCurrentKernel()->isReady) << model->getLastError();

    juce::String messages;
    const auto reference = model->arrangement.createBuffer (true, messages, 48000.0);
    ASSERT_NE (reference, nullptr);
    ASSERT_EQ (reference->getNumChannels(), 4);
    ASSERT_EQ (reference->buffer.getNumSamples(), 24005);

    const int numSamples = 1500;
    juce::AudioBuffer<float> input (2, numSamples);
    fillNoise (input, 7);

    const auto output = run (*model, owner, input);
    const auto expected = ZvTest::directConvolution (input, reference->buffer, layout, 2, numSamples);
    const double tolerance = 1.0e-5 * juce::jmax (1.0, maxAbs (expected));

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            ASSERT_NEAR (output.getSample (c, i), expected[(size_t) c][(size_t) i], tolerance) << c << " " << i;
}

TEST_F (DataModel, ParameterChangeCrossFadesWithoutDiscontinuity)
{
    FakeOwner owner (2, 2, 48000.0);
    auto model = makeModel (owner);
    model->parameters.setFloat ("EndPosition", 0.1f);
    prepare (*model, owner);

    // Shorter lengths keep the reference cheap.
    auto& t = model->transition;
    {
        const juce::ScopedLock sl (owner.callbackLock);
        t.setTiming (2000, (int) (20 * owner.getSampleRate()), 500);
    }

    juce::String messages;
    const auto full = model->arrangement.createBuffer (true, messages, 48000.0);
    const auto trimmed = [&] (float begin, float end) {
        const int a = (int) ((double) begin * full->buffer.getNumSamples());
        const int n = (int) ((double) end * full->buffer.getNumSamples()) - a;
        juce::AudioBuffer<float> b (4, n);
        for (int c = 0; c < 4; ++c)
            b.copyFrom (c, 0, full->buffer, c, a, n);
        return b;
    };
    const auto oldImpulse = trimmed (0.0f, 0.1f);
    const auto newImpulse = trimmed (0.02f, 0.1f);
    const auto layout = ZvLib::getLayoutItems (4000);

    auto* const first = t.getCurrentKernel();
    model->parameters.setFloat ("BeginPosition", 0.02f);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return t.getNumRunningInits() == 0 && t.getNumQueuedForAudio() > 0; }, 5000));

    const int numSamples = 6000;
    juce::AudioBuffer<float> input (2, numSamples);
    fillNoise (input, 3);
    const auto output = run (*model, owner, input);
    ASSERT_NE (t.getCurrentKernel(), first);
    EXPECT_EQ (t.getFadeSamplesLeft(), 0);

    const auto yOld = ZvTest::directConvolution (input, oldImpulse, layout, 2, numSamples);
    const auto yNew = ZvTest::directConvolution (input, newImpulse, layout, 2, numSamples);
    const double tolerance = 1.0e-5 * juce::jmax (1.0, maxAbs (yOld));

    for (int c = 0; c < 2; ++c)
    {
        int lastOld = -1, firstNew = numSamples;

        for (int i = 0; i < numSamples; ++i)
        {
            const double o = output.getSample (c, i), a = yOld[(size_t) c][(size_t) i], b = yNew[(size_t) c][(size_t) i];
            ASSERT_GE (o, juce::jmin (a, b) - tolerance) << i;
            ASSERT_LE (o, juce::jmax (a, b) + tolerance) << i;

            if (std::abs (o - a) <= tolerance && std::abs (a - b) > 100 * tolerance)
                lastOld = i;
            if (std::abs (o - b) > tolerance)
                firstNew = numSamples;
            else if (firstNew == numSamples)
                firstNew = i;
        }

        // The old kernel plays through the pre-roll, then the fade runs its full length.
        EXPECT_GE (lastOld, 499);
        EXPECT_GE (firstNew, lastOld + 1900);
        EXPECT_LT (firstNew, numSamples);
    }
}

TEST_F (DataModel, GetStateSetStateRebuildsOnceSynchronously)
{
    FakeOwner owner;
    auto model = makeModel (owner);
    prepare (*model, owner);
    ZvTest::pumpMessages (100);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! model->hasPendingWork(); }, 5000));

    // Drain whatever the preparation's change messages queued.
    {
        juce::AudioBuffer<float> in (2, 48000), out (2, 48000);
        in.clear();
        const juce::ScopedLock sl (owner.callbackLock);
        model->processBlock (out, &in);
    }
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! model->hasPendingWork(); }, 5000));

    const auto state = model->getState();
    const int fetchesBefore = model->getKernelImpulseFetchCount();
    auto* const before = model->transition.getCurrentKernel();

    model->setState (state);
    EXPECT_EQ (model->getKernelImpulseFetchCount(), fetchesBefore + 1);
    auto* const rebuilt = model->transition.getCurrentKernel();
    ASSERT_NE (rebuilt, before);
    EXPECT_TRUE (rebuilt->isReady);

    // The change messages bring one more kernel of the same identity, which is never switched in.
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return model->getKernelImpulseFetchCount() == fetchesBefore + 2
                                                         && model->transition.getNumRunningInits() == 0; }, 5000));
    juce::AudioBuffer<float> in (2, 4096), out (2, 4096);
    fillNoise (in, 5);

    for (int i = 0; i < 20; ++i)
    {
        const juce::ScopedLock sl (owner.callbackLock);
        model->processBlock (out, &in);
    }

    EXPECT_EQ (model->transition.getCurrentKernel(), rebuilt);
    EXPECT_EQ (model->transition.getPreviousKernel(), nullptr);
    EXPECT_FALSE (model->hasPendingWork());
    EXPECT_EQ (model->getState().toXmlString(), state.toXmlString());
}

TEST_F (DataModel, SetStateWithMissingChildrenEmptiesThem)
{
    FakeOwner owner;
    auto model = makeModel (owner);
    prepare (*model, owner);

    model->setState (juce::ValueTree ("ConvolutionPluginMainData"));
    EXPECT_EQ (model->arrangement.getNumItems(), 0);
    EXPECT_TRUE (model->arrangement.memoryAccessIdentifier.isEmpty());
    EXPECT_EQ (model->getLastError(), "numIRs <=0");

    model->setState (juce::ValueTree());
    EXPECT_EQ (model->getState().getNumChildren(), 7);
}

TEST_F (DataModel, TwoChangesBuildOneKernelNowAndOneAfterTheCountdown)
{
    FakeOwner owner;
    auto model = makeModel (owner);
    prepare (*model, owner);
    auto& t = model->transition;
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return t.getNumRunningInits() == 0 && t.getCountdownSamplesLeft() == -1; }, 5000));
    const int start = model->getKernelImpulseFetchCount();

    model->parameters.setFloat ("EndPosition", 0.9f);
    ZvTest::pumpMessages (100);
    model->parameters.setFloat ("EndPosition", 0.8f);
    ZvTest::pumpMessages (100);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return t.getNumRunningInits() == 0; }, 5000));
    EXPECT_EQ (model->getKernelImpulseFetchCount(), start + 1);
    EXPECT_EQ (t.getCountdownSamplesLeft(), 48000);

    // One second of audio later the audio thread builds the second one.
    juce::AudioBuffer<float> in (2, 1000), out (2, 1000);
    in.clear();
    for (int i = 0; i < 48; ++i)
    {
        const juce::ScopedLock sl (owner.callbackLock);
        model->processBlock (out, &in);
    }
    EXPECT_EQ (t.getCountdownSamplesLeft(), -1);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return model->getKernelImpulseFetchCount() == start + 2
                                                         && t.getNumRunningInits() == 0; }, 5000));
}

TEST_F (DataModel, HasPendingWorkWhileAKernelInitialises)
{
    FakeOwner owner;
    auto model = makeModel (owner);
    std::atomic<bool> hold { false }, held { false };
    model->setKernelBuildStartHook ([&] {
        while (hold.load())
        {
            held = true;
            juce::Thread::sleep (1);
        }
    });
    prepare (*model, owner);
    ZvTest::pumpMessages (50);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return model->transition.getNumRunningInits() == 0; }, 5000));

    hold = true;
    model->parameters.setFloat ("EndPosition", 0.5f);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return held.load(); }, 5000));
    EXPECT_TRUE (model->hasPendingWork());
    hold = false;

    juce::AudioBuffer<float> in (2, 4096), out (2, 4096);
    in.clear();
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] {
        const juce::ScopedLock sl (owner.callbackLock);
        model->processBlock (out, &in);
        return ! model->hasPendingWork();
    }, 10000));
}

//==================================================================================================
// Lock order: a state load holding dataLock must always get the callback lock next, even while a
// preparation asks for its immediate kernel on another thread.
TEST_F (DataModel, PrepareWaitsForDataLockBeforeTakingTheCallbackLock)
{
    FakeOwner owner;
    auto model = makeModel (owner);
    prepare (*model, owner);
    const auto state = model->getState();

    std::promise<void> prepared;
    std::thread preparer;
    bool gotCallbackLock = false;
    {
        const juce::ScopedLock dl (model->getDataLock());   // a state load in progress

        preparer = std::thread ([&] {
            model->requestKernelNow();
            prepared.set_value();
        });
        juce::Thread::sleep (100);

        // The preparation must not be holding the callback lock while it waits.
        for (int i = 0; i < 2000 && ! gotCallbackLock; ++i)
        {
            gotCallbackLock = owner.callbackLock.tryEnter();
            if (! gotCallbackLock)
                juce::Thread::sleep (1);
        }

        if (gotCallbackLock)
            owner.callbackLock.exit();

        model->setState (state);
    }

    EXPECT_TRUE (gotCallbackLock);
    const bool finished = prepared.get_future().wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    ASSERT_TRUE (finished);
    preparer.join();
    EXPECT_TRUE (model->transition.getCurrentKernel()->isReady);
}

// A state load must not wait for an initialisation that itself waits for dataLock.
TEST_F (DataModel, StateLoadWhileAnInitialisationWaitsForTheDataLock)
{
    FakeOwner owner;
    auto model = makeModel (owner);
    std::atomic<int> reached { 0 };
    model->setKernelBuildStartHook ([&] {
        if (juce::Thread::getCurrentThread() != nullptr)
            ++reached;
    });
    prepare (*model, owner);
    ZvTest::pumpMessages (50);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return model->transition.getNumRunningInits() == 0; }, 5000));
    const auto state = model->getState();
    reached = 0;

    double elapsed = 0.0;
    {
        const juce::ScopedLock dl (model->getDataLock());
        model->parameters.setFloat ("EndPosition", 0.5f);
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return reached.load() > 0; }, 5000));
        juce::Thread::sleep (50);   // the initialisation now waits for dataLock
        ASSERT_EQ (model->transition.getNumRunningInits(), 1);

        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        model->setState (state);
        elapsed = juce::Time::getMillisecondCounterHiRes() - t0;
    }

    EXPECT_LT (elapsed, 3000.0);
    EXPECT_TRUE (model->transition.getCurrentKernel()->isReady);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return model->transition.getNumRunningInits() == 0; }, 5000));
}

// An audio thread waiting for an initialisation gives way to a state load that needs the
// callback lock, while that initialisation waits for the state load's dataLock.
TEST_F (DataModel, AudioWaitGivesWayToStateLoad)
{
    FakeOwner owner;
    auto model = makeModel (owner);
    std::atomic<int> reached { 0 };
    model->setKernelBuildStartHook ([&] {
        if (juce::Thread::getCurrentThread() != nullptr)
            ++reached;
    });
    prepare (*model, owner);
    ZvTest::pumpMessages (50);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return model->transition.getNumRunningInits() == 0; }, 5000));
    {
        const juce::ScopedLock sl (owner.callbackLock);
        const double rate = owner.getSampleRate();
        model->transition.setTiming (juce::jmax (1, (int) rate), 64, (int) (0.25 * rate));
    }
    const auto state = model->getState();
    reached = 0;

    std::atomic<bool> audioRunning { true };
    std::thread audio;
    double elapsed = 0.0;
    {
        const juce::ScopedLock dl (model->getDataLock());
        model->parameters.setFloat ("EndPosition", 0.5f);
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return reached.load() > 0; }, 5000));

        audio = std::thread ([&] {
            juce::AudioBuffer<float> in (2, 256), out (2, 256);
            in.clear();
            while (audioRunning.load())
            {
                const juce::ScopedLock sl (owner.callbackLock);
                model->processBlock (out, &in);
            }
        });
        juce::Thread::sleep (100);   // the audio thread now waits for the initialisation

        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        model->setState (state);
        elapsed = juce::Time::getMillisecondCounterHiRes() - t0;
    }

    audioRunning = false;
    audio.join();
    EXPECT_LT (elapsed, 3000.0);
}

// Destroying a model while one of its kernels initialises: the model waits for that
// initialisation, which gives up, even though another model keeps the deletion queue alive.
TEST_F (DataModel, DestructionWaitsForRunningInitialisations)
{
    FakeOwner owner;
    auto keeper = makeModel (owner);
    auto model = makeModel (owner);
    std::atomic<bool> inside { false }, release { false };
    model->setKernelBuildStartHook ([&] {
        if (juce::Thread::getCurrentThread() == nullptr)
            return;
        inside = true;
        while (! release.load())
            juce::Thread::sleep (1);
    });
    prepare (*model, owner);
    model->parameters.setFloat ("EndPosition", 0.5f);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return inside.load(); }, 5000));

    std::thread releaser ([&] {
        juce::Thread::sleep (200);
        release = true;
    });

    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    model.reset();
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - t0, 150.0);
    releaser.join();
    juce::Thread::sleep (200);   // a kernel still touching the model would show up under ASan here
}

//==================================================================================================
TEST_F (DataModel, AudioPathAllocatesNothing)
{
    FakeOwner owner;
    auto model = makeModel (owner);
    prepare (*model, owner);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! model->hasPendingWork(); }, 5000));

    juce::AudioBuffer<float> in (2, 4096), out (2, 4096);
    fillNoise (in, 9);
    const int sizes[] = { 1, 17, 64, 4096, 333 };
    ZvTest::AllocationGuard guard;

    for (int i = 0; i < 40; ++i)
    {
        juce::AudioBuffer<float> inView (in.getArrayOfWritePointers(), 2, 0, sizes[i % 5]);
        juce::AudioBuffer<float> outView (out.getArrayOfWritePointers(), 2, 0, sizes[i % 5]);
        const juce::ScopedLock sl (owner.callbackLock);
        model->processBlock (outView, &inView);
    }

    EXPECT_EQ (guard.getCount(), 0u);
}
