#include "TestProcessor.h"

#include "support/AllocationGuard.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ZvTest;
using ZvLib::ZVAudioProcessor;

namespace
{
    juce::AudioProcessor::BusesLayout layout (int ins, int outs)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (ins > 0 ? juce::AudioChannelSet::canonicalChannelSet (ins) : juce::AudioChannelSet::disabled());
        l.outputBuses.add (outs > 0 ? juce::AudioChannelSet::canonicalChannelSet (outs) : juce::AudioChannelSet::disabled());
        return l;
    }

    juce::AudioBuffer<float> constantBlock (int channels, int n, float value)
    {
        juce::AudioBuffer<float> b (channels, n);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), value, n);
        return b;
    }
}

TEST (ZVAudioProcessor, BusLayouts)
{
    struct Case { int ins, outs, maxChannels; juce::PluginHostType::HostType host; bool expected; };
    const Case cases[] = {
        { 1, 2, 2, juce::PluginHostType::UnknownHost, true },
        { 2, 2, 2, juce::PluginHostType::UnknownHost, true },
        { 2, 1, 2, juce::PluginHostType::UnknownHost, false },
        { 0, 2, 2, juce::PluginHostType::UnknownHost, false },
        { 3, 3, 2, juce::PluginHostType::UnknownHost, false },
        { 4, 4, 8, juce::PluginHostType::UnknownHost, true },
        { 4, 4, 8, juce::PluginHostType::AbletonLive11, false },
        { 2, 2, 8, juce::PluginHostType::AbletonLiveGeneric, true },
    };

    for (const auto& c : cases)
    {
        TestProcessor::Options o;
        o.maxIn = o.maxOut = c.maxChannels;
        o.host = c.host;
        o.withProperties = false;
        TestProcessor p (o);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (c.ins, c.outs)), c.expected)
            << c.ins << "/" << c.outs << " max " << c.maxChannels << " host " << (int) c.host;
    }
}

TEST (ZVAudioProcessor, ActiveChannelRulePerHost)
{
    struct Case { juce::PluginHostType::HostType host; const char* path; int expected; };
    const Case cases[] = {
        { juce::PluginHostType::UnknownHost,     "/usr/bin/ardour",                2 },
        { juce::PluginHostType::UnknownHost,     "/Applications/MainStage 3.app",  -1 },
        { juce::PluginHostType::UnknownHost,     "/Applications/garageband.app",   -1 },
        { juce::PluginHostType::AppleLogic,      "/Applications/Logic.app",        -1 },
        { juce::PluginHostType::SteinbergCubase10, "/Applications/Cubase.app",     -1 },
        { juce::PluginHostType::SteinbergTestHost, "/x/editorhost",                -1 },
    };

    for (const auto& c : cases)
    {
        TestProcessor::Options o;
        o.host = c.host;
        o.hostPath = c.path;
        o.withProperties = false;
        TestProcessor p (o);
        hostPrepare (p, 48000.0, 64);
        EXPECT_EQ (p.getActiveAudioChannelsSetting(), c.expected) << c.path;
        EXPECT_EQ (p.getNumActiveAudioChannels(), 2) << c.path;
    }
}

TEST (ZVAudioProcessor, ChannelNames)
{
    struct Case { const char* stored; int index; bool shortForm; const char* expected; };
    const Case cases[] = {
        { "L", 0, true, "L" },        { "L", 0, false, "Left" },
        { "R", 1, true, "R" },        { "R", 1, false, "Right" },
        { "C", 0, false, "Center" },  { "M", 0, false, "Mono" },
        { "SC:L", 2, false, "Sidechain Left" }, { "SC:L", 2, true, "SC:L" },
        { "Ls", 3, true, "Ls" },      { "Ls", 3, false, "Ls (4)" },
        { "", 0, false, "Left" },     { "", 1, true, "R" },
        { "", 5, true, "6" },         { "", 5, false, "Channel 6" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ZVAudioProcessor::formatChannelName (c.stored, c.index, c.shortForm), c.expected)
            << c.stored << " " << c.index << " " << c.shortForm;

    TestProcessor p;
    hostPrepare (p, 48000.0, 64);
    EXPECT_EQ (p.getInputChannelName (0, false), "Left");
    EXPECT_EQ (p.getInputChannelName (1, true), "R");
    EXPECT_EQ (p.getOutputChannelName (1, false), "Right");
    EXPECT_EQ (p.getOutputChannelName (7, false), "Channel 8");
}

TEST (ZVAudioProcessor, JobsSplitBlocksAtTheirPosition)
{
    TestProcessor p;
    hostPrepare (p, 48000.0, 64);

    int runs = 0, deletions = 0;
    auto block = constantBlock (2, 64, 0.5f);

    // Delay 100 over blocks of 64: runs after 36 samples of the second block.
    p.addJob (new CountingJob (100, &runs, &deletions, &p));
    p.subBlocks.clear();
    hostBlock (p, block);
    EXPECT_EQ (runs, 0);
    hostBlock (p, block);
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (deletions, 1);
    EXPECT_EQ (p.subBlocks, (std::vector<int> { 64, 36, 28 }));
    EXPECT_EQ (CountingJob::ranAfterSamples, p.processedSamples - 28);

    // Two jobs at one position, and a delay that spans three blocks.
    p.subBlocks.clear();
    p.addJob (new CountingJob (10, &runs, &deletions));
    p.addJob (new CountingJob (0, &runs, &deletions));
    hostBlock (p, block);
    EXPECT_EQ (runs, 3);
    EXPECT_EQ (p.subBlocks, (std::vector<int> { 10, 54 }));

    p.subBlocks.clear();
    p.addJob (new CountingJob (150, &runs, &deletions));
    hostBlock (p, block);
    hostBlock (p, block);
    EXPECT_EQ (runs, 3);
    hostBlock (p, block);
    EXPECT_EQ (runs, 4);
    EXPECT_EQ (p.subBlocks, (std::vector<int> { 64, 64, 22, 42 }));
    EXPECT_EQ (deletions, 4);
}

TEST (ZVAudioProcessor, FadeRampIsExactAndReversesFromReachedLevel)
{
    TestProcessor p;
    hostPrepare (p, 48000.0, 512);

    p.addJob (new ZVAudioProcessor::FadeLevelJob (&p, 0.0f, 0.2f));

    // 0.2 s at 48 kHz: 9600 samples from 1 down to 0.
    std::vector<float> out;
    for (int b = 0; b < 20; ++b)
    {
        auto block = constantBlock (1 + 1, 512, 1.0f);
        hostBlock (p, block);
        for (int i = 0; i < 512; ++i)
            out.push_back (block.getSample (0, i));
    }

    const float length = 9600.0f;
    for (int j : { 0, 1, 100, 4800, 9599 })
        EXPECT_FLOAT_EQ (out[(size_t) j], (float) j / length * -1.0f + 1.0f) << j;
    for (size_t j = 9600; j < out.size(); ++j)
        ASSERT_EQ (out[j], 0.0f) << j;

    auto cleared = constantBlock (2, 512, 1.0f);
    hostBlock (p, cleared);
    EXPECT_EQ (cleared.getMagnitude (0, 512), 0.0f);

    // Fade in over 0.2 s, then reverse to 0 after 2400 samples: starts from 0.25.
    p.addJob (new ZVAudioProcessor::FadeLevelJob (&p, 1.0f, 0.2f));
    auto b1 = constantBlock (2, 2400, 1.0f);
    hostBlock (p, b1);
    EXPECT_FLOAT_EQ (b1.getSample (0, 2399), 2399.0f / 9600.0f);

    p.addJob (new ZVAudioProcessor::FadeLevelJob (&p, 0.0f, 0.2f));
    auto b2 = constantBlock (2, 16, 1.0f);
    hostBlock (p, b2);
    EXPECT_FLOAT_EQ (b2.getSample (0, 0), 0.25f);
    EXPECT_LT (b2.getSample (0, 15), 0.25f);
}

TEST (ZVAudioProcessor, FadeBeforePrepareTakesEffectAtOnceAndSleepIsBounded)
{
    TestProcessor p;
    // Neither rate nor block size known: 50 ms on top of the fade time.
    EXPECT_EQ (p.getFadeSleepMilliseconds (0.2f, true), 250);

    ZVAudioProcessor::FadeLevelJob job (&p, 0.0f, 0.2f);
    job.run();
    hostPrepare (p, 48000.0, 64);
    auto block = constantBlock (2, 64, 1.0f);
    hostBlock (p, block);
    EXPECT_EQ (block.getSample (0, 0), 1.0f);   // a ramp of length 1 ends after its first sample
    EXPECT_EQ (block.getMagnitude (1, 63), 0.0f);

    // 2 x 64 / 48000 s = 2.67 ms.
    EXPECT_EQ (p.getFadeSleepMilliseconds (0.2f, true), 202);
    EXPECT_EQ (p.getFadeSleepMilliseconds (0.3f, false), 301);
}

namespace
{
    /** Runs on the queue-control thread, so its count is atomic. */
    struct AtomicCountingJob : public ZVAudioProcessor::Job
    {
        explicit AtomicCountingJob (std::atomic<int>& r) : runs (r) {}
        void run() override { ++runs; }
        std::atomic<int>& runs;
    };
}

TEST (ZVAudioProcessor, QueueControlThreadRunsJobsWhenCallbacksStop)
{
    TestProcessor p;
    hostPrepare (p, 48000.0, 64);
    auto block = constantBlock (2, 64, 1.0f);
    hostBlock (p, block);

    std::atomic<int> runs { 0 };
    p.addJob (new AtomicCountingJob (runs));

    juce::Thread::sleep (500);
    EXPECT_EQ (runs.load(), 0);

    for (int i = 0; i < 50 && runs.load() == 0; ++i)
        juce::Thread::sleep (50);
    EXPECT_EQ (runs.load(), 1);
}

TEST (ZVAudioProcessor, FullQueueRunsQueuedJobsFirstAndLosesNone)
{
    TestProcessor p;
    int runs = 0, deletions = 0;

    // 100 slots, one always free: 99 jobs fit; the next one flushes them first.
    for (int i = 0; i < 99; ++i)
        p.addJob (new CountingJob (0, &runs, &deletions));
    EXPECT_EQ (runs, 0);

    p.addJob (new CountingJob (0, &runs, &deletions));
    EXPECT_EQ (runs, 99);

    p.flushJobs();
    EXPECT_EQ (runs, 100);
    EXPECT_EQ (deletions, 100);
}

TEST (ZVAudioProcessor, QueuedJobsAreDeletedUnrunWithTheProcessor)
{
    int runs = 0, deletions = 0;
    {
        TestProcessor p;
        p.addJob (new CountingJob (0, &runs, &deletions));
        p.addJob (new CountingJob (5, &runs, &deletions));
    }
    EXPECT_EQ (runs, 0);
    EXPECT_EQ (deletions, 2);
}

TEST (ZVAudioProcessor, BypassDelaysByTheReportedLatency)
{
    TestProcessor::Options o;
    o.filters = true;
    o.factor = 2;
    o.filterSize = 32;
    o.withProperties = false;
    TestProcessor p (o);
    hostPrepare (p, 48000.0, 64);
    ASSERT_EQ (p.getLatencySamples(), 32);

    // Processed blocks keep the line filled; the first bypassed block already comes out delayed.
    std::vector<float> input, output;
    int t = 0;
    for (int b = 0; b < 6; ++b)
    {
        juce::AudioBuffer<float> block (2, 64);
        for (int i = 0; i < 64; ++i, ++t)
        {
            block.setSample (0, i, (float) t);
            block.setSample (1, i, (float) -t);
        }
        hostBlock (p, block, b >= 3);
        if (b >= 3)
            for (int i = 0; i < 64; ++i)
                output.push_back (block.getSample (0, i));
    }

    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_EQ (output[i], (float) (3 * 64 + (int) i - 32)) << i;

    // A block larger than prepared passes undelayed.
    juce::AudioBuffer<float> big = constantBlock (2, 4096, 3.0f);
    hostBlock (p, big, true);
    EXPECT_EQ (big.getSample (0, 0), 3.0f);
}

TEST (ZVAudioProcessor, SilenceBeforePrepareAndWhileSuspended)
{
    TestProcessor p;
    auto block = constantBlock (2, 64, 1.0f);
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 64), 0.0f);
    EXPECT_TRUE (p.subBlocks.empty());

    hostPrepare (p, 48000.0, 64);
    int runs = 0;
    p.addJob (new CountingJob (10, &runs, nullptr));
    p.suspendProcessing (true);
    auto b2 = constantBlock (2, 64, 1.0f);
    p.processBlock (b2, midi);
    EXPECT_EQ (b2.getMagnitude (0, 64), 0.0f);
    EXPECT_EQ (runs, 1);
    p.suspendProcessing (false);
}

TEST (ZVAudioProcessor, ProcessBlockAllocatesNothing)
{
    TestProcessor p;
    hostPrepare (p, 48000.0, 256);
    auto block = constantBlock (2, 256, 1.0f);
    hostBlock (p, block);

    p.subBlocks.reserve (100);
    juce::MidiBuffer midi;
    ZvTest::AllocationGuard guard;
    for (int i = 0; i < 10; ++i)
        p.processBlock (block, midi);
    EXPECT_EQ (guard.getCount(), 0u);
}

TEST (ZVAudioProcessor, SharedObjectsLiveWithTheirLastUser)
{
    const int before = ZVAudioProcessor::getSharedUserCount();
    const int kit = ZVAudioProcessor::getSignalKitInitialisations();

    for (int order = 0; order < 2; ++order)
    {
        auto a = std::make_unique<TestProcessor>();
        auto b = std::make_unique<TestProcessor>();
        EXPECT_EQ (a->shared, b->shared);
        EXPECT_EQ (ZVAudioProcessor::getSharedUserCount(), before + 2);
        EXPECT_EQ (a->getAuxManager().intern, b->getAuxManager().intern);

        if (order == 0) { a.reset(); b.reset(); }
        else            { b.reset(); a.reset(); }

        EXPECT_EQ (ZVAudioProcessor::getSharedUserCount(), before);
    }

    EXPECT_EQ (ZVAudioProcessor::getSignalKitInitialisations(), juce::jmax (1, kit));
}

TEST (ZVAudioProcessor, UnpreparedProcessorStopsQuickly)
{
    for (int i = 0; i < 5; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        {
            TestProcessor p;
        }
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 3000.0);
    }
}

namespace
{
    /** Blocks of a constant signal processed on a thread of their own, as a host's rendering
        thread does: the callback lock held, what reached the processor and what came out counted. */
    struct OfflineRender
    {
        std::atomic<int> blocks { 0 };
        int silentBlocks = 0;
        juce::int64 samplesProcessed = 0;
        int preparesAfterFirstBlock = -1, latencyAfterFirstBlock = -1;

        void run (TestProcessor& p, int numBlocks)
        {
            juce::MidiBuffer midi;
            const auto processedBefore = p.processedSamples;
            for (int i = 0; i < numBlocks; ++i)
            {
                auto block = constantBlock (2, 64, 0.5f);
                {
                    const juce::ScopedLock sl (p.getCallbackLock());
                    if (p.isSuspended())
                        block.clear();   // as the wrappers do
                    else
                        p.processBlock (block, midi);
                }
                if (blocks++ == 0)
                {
                    preparesAfterFirstBlock = p.prepareCount;
                    latencyAfterFirstBlock = p.getLatencySamples();
                }
                // The filters' latency delays the signal by less than a block.
                if (block.getMagnitude (0, 64) == 0.0f)
                    ++silentBlocks;
            }
            samplesProcessed += p.processedSamples - processedBefore;
        }
    };

    TestProcessor::Options oversampledBy2()
    {
        TestProcessor::Options o;
        o.filters = true;
        o.factor = 2;
        o.filterSize = 32;
        o.withProperties = false;
        return o;
    }
}

// A host that goes offline from its own thread in the middle of processing and bounces at once,
// with the plug-in's message thread slow to prepare: the first offline block already plays with
// the offline oversampling, no block is silenced or skipped for the re-prepare, and the message
// thread re-prepares nothing. Back in real time, a switch off the message thread re-prepares
// there.
TEST (ZVAudioProcessor, OfflineSwitchRePreparesInTheNextBlockAndSilencesNone)
{
    TestProcessor p (oversampledBy2());
    hostPrepare (p, 48000.0, 64);
    p.getOverSamplingConfigurationForWrite().factorOffline = 4;
    const int preparesBefore = p.prepareCount;
    const int realtimeLatency = p.getLatencySamples();

    std::atomic<bool> messageThreadPreparing { false }, hostDone { false };
    p.onPrepareAudio = [&] {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            messageThreadPreparing = true;
            juce::Thread::sleep (300);
        }
    };

    OfflineRender render;
    std::thread host ([&] {
        p.setNonRealtime (true);
        // Gives a re-prepare on the message thread every chance to be under way.
        for (int i = 0; i < 50 && ! messageThreadPreparing; ++i)
            juce::Thread::sleep (10);
        render.run (p, 20);
        hostDone = true;
    });
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return hostDone.load(); }, 20000));
    host.join();
    ZvTest::pumpMessages (100);
    p.onPrepareAudio = nullptr;

    EXPECT_FALSE (messageThreadPreparing.load());
    EXPECT_EQ (render.preparesAfterFirstBlock, preparesBefore + 1);
    EXPECT_EQ (render.latencyAfterFirstBlock, 32);
    EXPECT_EQ (render.samplesProcessed, 20 * 64);
    EXPECT_EQ (render.silentBlocks, 0);
    EXPECT_EQ (p.prepareCount, preparesBefore + 1);

    std::thread audio ([&] { p.setNonRealtime (false); });
    audio.join();
    EXPECT_EQ (p.prepareCount, preparesBefore + 1);
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return p.prepareCount > preparesBefore + 1; }, 2000));
    EXPECT_EQ (p.getLatencySamples(), realtimeLatency);
}

// The usual order of a bounce: offline switch, prepare and process, all on the host's thread,
// the message thread late for all of it. The host's prepare is the only one, whenever the
// message thread gets round to the switch, and every block is processed.
TEST (ZVAudioProcessor, OfflineSwitchBeforeTheHostPreparesAddsNoRePrepare)
{
    for (const int pumpAfterBlocks : { 0, 5 })
    {
        TestProcessor p (oversampledBy2());
        p.getOverSamplingConfigurationForWrite().factorOffline = 4;

        OfflineRender render;
        std::thread host ([&] {
            p.setNonRealtime (true);
            hostPrepare (p, 48000.0, 64);
            render.run (p, pumpAfterBlocks);
        });
        host.join();
        ZvTest::pumpMessages (100);

        std::thread more ([&] { render.run (p, 20); });
        while (! ZvTest::pumpMessagesUntil ([&] { return render.blocks.load() == pumpAfterBlocks + 20; }, 10)) {}
        more.join();

        EXPECT_EQ (p.prepareCount, 1) << pumpAfterBlocks;
        EXPECT_EQ (p.getLatencySamples(), 32) << pumpAfterBlocks;
        EXPECT_EQ (render.samplesProcessed, (pumpAfterBlocks + 20) * 64) << pumpAfterBlocks;
        EXPECT_EQ (render.silentBlocks, 0) << pumpAfterBlocks;
    }
}

namespace
{
    struct GestureRecorder : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override
        {
            (starting ? begins : ends)++;
        }
        int begins = 0, ends = 0;
    };
}

TEST (ZVAudioProcessor, ScopedParameterChangeOpensOneGesture)
{
    TestProcessor p;
    auto* param = new juce::AudioParameterFloat (juce::ParameterID ("g", 1), "g", 0.0f, 1.0f, 0.5f);
    p.addHostedParameter (std::unique_ptr<juce::HostedAudioProcessorParameter> (param));

    GestureRecorder recorder;
    param->addListener (&recorder);

    p.beginScopedParameterChange (0, 10);
    ZvTest::pumpMessages (300);
    p.beginScopedParameterChange (0, 10);
    EXPECT_EQ (recorder.begins, 1);

    ZvTest::pumpMessages (700);
    EXPECT_EQ (recorder.ends, 0);
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return recorder.ends == 1; }, 2000));
    EXPECT_EQ (recorder.begins, 1);

    param->removeListener (&recorder);
}
