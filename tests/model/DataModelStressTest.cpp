// Stress test of the convolution data model: audio faster than real time at random block sizes,
// parameter and arrangement changes, a state-load loop, prepares at changing rates and extra
// models created and destroyed, watched for progress. Takes about 40 s (VEQ2_STRESS_SECONDS);
// leave it out of quick runs with --gtest_filter=-*Stress* or ctest -E Stress.

#include "model/DataModelTestSupport.h"

#include "support/AllocationGuard.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

using ZvLib::ConvolutionPluginV2_MainData;

namespace
{
    int stressSeconds()
    {
        if (const char* text = std::getenv ("VEQ2_STRESS_SECONDS"))
            return juce::jlimit (1, 3600, std::atoi (text));

        return 40;
    }

    /** How long a part may make no progress before the run counts as hung. A sanitizer build
        on a machine with every core busy takes many seconds for one kernel. */
    constexpr int stallLimitMs =
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
        120000;
   #else
        20000;
   #endif

    struct Progress
    {
        std::atomic<juce::int64> audioBlocks { 0 }, stateLoads { 0 }, prepares { 0 }, messageRounds { 0 };
    };

    class Watchdog : public juce::Thread
    {
    public:
        explicit Watchdog (Progress& p) : juce::Thread ("Watchdog"), progress (p) {}

        void run() override
        {
            juce::int64 last[4] {};
            double since[4] {};
            const char* names[] = { "audio", "state loads", "prepares", "message thread" };

            for (int i = 0; i < 4; ++i)
                since[i] = juce::Time::getMillisecondCounterHiRes();

            while (! threadShouldExit())
            {
                wait (250);
                const juce::int64 now[] = { progress.audioBlocks.load(), progress.stateLoads.load(),
                                            progress.prepares.load(), progress.messageRounds.load() };
                const auto t = juce::Time::getMillisecondCounterHiRes();

                for (int i = 0; i < 4; ++i)
                {
                    if (now[i] != last[i])
                    {
                        last[i] = now[i];
                        since[i] = t;
                    }
                    else if (t - since[i] > stallLimitMs)
                    {
                        std::fprintf (stderr, "Watchdog: no progress of %s for %d s\n", names[i], stallLimitMs / 1000);
                        std::fflush (stderr);
                        std::abort();
                    }
                }
            }
        }

        Progress& progress;
    };
}

TEST (DataModelStress, OneMinuteOfEverythingAtOnce)
{
    ZvTest::MemoryLibrary library;
    {
        std::vector<std::vector<float>> small (4, std::vector<float> (3000, 0.0f));
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 3000; i += 37 + c)
                small[(size_t) c][(size_t) i] = 0.5f / (1.0f + (float) i / 300.0f);
        library.add ("Small", small, 44100.0);
    }
    juce::Array<ZvLib::FileAccessCallback*> callbacks { &library };

    ZvTest::FakeOwner owner (2, 2, 48000.0);
    auto model = std::make_unique<ConvolutionPluginV2_MainData> (owner, callbacks);
    constexpr int maxBlock = 4096;

    ZvTest::selectImpulse (*model, "VEQ2_20171130");
    model->updateInterconnectionLayout();
    ZvTest::setTiming (*model, 48000.0, maxBlock, 2);
    owner.prepared = true;
    model->requestKernelNow();
    model->transition.reset();

    Progress progress;
    Watchdog watchdog (progress);
    watchdog.startThread();

    std::atomic<bool> running { true };
    std::mutex audioGate;   // the host never prepares while its audio callback runs
    std::atomic<int> nonFinite { 0 }, unexplainedAllocations { 0 }, countdownAllocations { 0 };

    std::thread audio ([&] {
        std::mt19937 random (1);
        juce::AudioBuffer<float> in (2, maxBlock), out (2, maxBlock);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < maxBlock; ++i)
                in.setSample (c, i, noise (random));

        ZvTest::AllocationGuard guard;

        while (running.load())
        {
            const int n = 1 + (int) (random() % maxBlock);
            juce::AudioBuffer<float> inView (in.getArrayOfWritePointers(), 2, 0, n);
            juce::AudioBuffer<float> outView (out.getArrayOfWritePointers(), 2, 0, n);

            std::lock_guard<std::mutex> gate (audioGate);
            const juce::ScopedLock sl (owner.callbackLock);
            const int before = model->transition.getCountdownSamplesLeft();
            const auto allocationsBefore = ZvTest::threadAllocationCount();
            model->processBlock (outView, &inView);
            const auto allocations = ZvTest::threadAllocationCount() - allocationsBefore;

            // The one documented allocation: a kernel built when a countdown ends.
            if (allocations > 0)
            {
                if (before >= 0 && before <= n)
                    ++countdownAllocations;
                else
                    ++unexplainedAllocations;
            }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (out.getSample (c, i)))
                        ++nonFinite;

            ++progress.audioBlocks;
        }
    });

    std::thread presets ([&] {
        std::mt19937 random (2);

        while (running.load())
        {
            auto state = model->getState();

            auto parameters = state.getChildWithName ("Parameters");
            auto layout = parameters.getChildWithName ("InterconnectionLayout");

            switch (random() % 8)
            {
                case 0: parameters.setProperty ("Pitch", std::numeric_limits<double>::quiet_NaN(), nullptr); break;
                case 1: parameters.setProperty ("BeginPosition", 1.0e300, nullptr);
                        parameters.setProperty ("EndPosition", -std::numeric_limits<double>::infinity(), nullptr); break;
                case 2: layout.removeAllChildren (nullptr);
                        layout.appendChild (ZvLib::layoutToTree ({ { 0, 9999, 0 }, { 1, 2, 1 } }), nullptr); break;
                default:
                    // A sound state, so that most of the time real convolution runs.
                    parameters.setProperty ("Pitch", (double) ((int) (random() % 5) - 2), nullptr);
                    parameters.setProperty ("BeginPosition", 0.0, nullptr);
                    parameters.setProperty ("EndPosition", 0.3 + 0.1 * (double) (random() % 8), nullptr);
                    layout.removeAllChildren (nullptr);
                    layout.appendChild (ZvLib::layoutToTree (ZvLib::getLayoutItems (4000)), nullptr);
                    break;
            }

            model->setState (state);
            ++progress.stateLoads;
            juce::Thread::sleep (10 + (int) (random() % 60));
        }
    });

    std::thread host ([&] {
        std::mt19937 random (3);
        const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };

        while (running.load())
        {
            juce::Thread::sleep (200 + (int) (random() % 500));
            std::lock_guard<std::mutex> gate (audioGate);
            const double rate = rates[random() % 4];
            owner.sampleRate = rate;
            ZvTest::setTiming (*model, rate, maxBlock, 2);
            model->requestKernelNow();
            model->transition.reset();
            ++progress.prepares;
        }
    });

    // This thread is the message thread: parameter and arrangement changes, extra models.
    std::mt19937 random (4);
    std::vector<std::unique_ptr<ConvolutionPluginV2_MainData>> extras;
    ZvTest::FakeOwner extraOwner (2, 2, 44100.0);
    extraOwner.prepared = true;
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * stressSeconds();

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        switch (random() % 6)
        {
            case 0: model->parameters.setFloat ("Pitch", (float) ((int) (random() % 7) - 3)); break;
            case 1: model->parameters.setFloat ("BeginPosition", (float) (random() % 20) * 0.01f); break;
            case 2: model->parameters.setFloat ("EndPosition", 0.5f + (float) (random() % 50) * 0.01f); break;
            case 3: ZvTest::selectImpulse (*model, random() % 2 == 0 ? "Small" : "VEQ2_20171130");
                    model->updateInterconnectionLayout(); break;
            case 4:
                if (extras.size() < 3)
                {
                    auto extra = std::make_unique<ConvolutionPluginV2_MainData> (extraOwner, callbacks);
                    ZvTest::selectImpulse (*extra, "Small");
                    extra->updateInterconnectionLayout();
                    ZvTest::setTiming (*extra, 44100.0, maxBlock, 2);
                    extra->requestKernelNow();
                    extra->parameters.setFloat ("Pitch", 1.0f);
                    extras.push_back (std::move (extra));
                }
                break;
            default:
                if (! extras.empty())
                    extras.erase (extras.begin() + (long) (random() % extras.size()));
                break;
        }

        ZvTest::pumpMessages (5 + (int) (random() % 40));
        ++progress.messageRounds;
    }

    extras.clear();
    running = false;
    presets.join();
    host.join();
    audio.join();

    // Once the changes stop, everything settles.
    {
        juce::AudioBuffer<float> in (2, 2048), out (2, 2048);
        in.clear();
        EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] {
            const juce::ScopedLock sl (owner.callbackLock);
            model->processBlock (out, &in);
            return ! model->hasPendingWork();
        }, stallLimitMs));
    }

    model.reset();
    watchdog.signalThreadShouldExit();
    watchdog.notify();
    watchdog.waitForThreadToExit (-1);

    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_EQ (unexplainedAllocations.load(), 0);
    EXPECT_GT (progress.audioBlocks.load(), 50);   // a sanitizer build runs far slower
    EXPECT_GT (progress.stateLoads.load(), 5);
    EXPECT_GT (progress.prepares.load(), 3);
    std::printf ("audio blocks %lld, state loads %lld, prepares %lld, countdown allocations %d\n",
                 (long long) progress.audioBlocks.load(), (long long) progress.stateLoads.load(),
                 (long long) progress.prepares.load(), countdownAllocations.load());
}
