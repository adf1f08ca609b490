#include "processor/VEQ2AudioProcessor.h"

#include "dsp/ResampleBuffer.h"
#include "model/ImpulseTestWriters.h"
#include "model/TreeImpulseContent.h"
#include "support/AllocationGuard.h"
#include "support/TestEnvironment.h"

#include "model/PresetFolderWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    void prepare (VEQ2AudioProcessor& p, double rate, int block, bool monoInput = false)
    {
        if (monoInput)
            p.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::stereo() } });
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    }

    /** Runs n samples of the input through the processor in blocks, like a host. */
    juce::AudioBuffer<float> run (VEQ2AudioProcessor& p, const juce::AudioBuffer<float>& input, int block)
    {
        juce::AudioBuffer<float> out (2, input.getNumSamples());
        juce::AudioBuffer<float> work (2, block);
        juce::MidiBuffer midi;

        for (int pos = 0; pos < input.getNumSamples(); pos += block)
        {
            const int n = juce::jmin (block, input.getNumSamples() - pos);
            juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), 2, 0, n);
            view.clear();
            for (int c = 0; c < input.getNumChannels(); ++c)
                view.copyFrom (c, 0, input, c, pos, n);

            const juce::ScopedLock sl (p.getCallbackLock());
            p.processBlock (view, midi);

            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, pos, view, c, 0, n);
        }
        return out;
    }

    /** The built-in impulse as the kernel sees it at 48 kHz: resampled with level compensation. */
    std::unique_ptr<juce::AudioBuffer<float>> builtInAt48k()
    {
        const auto content = VEQ2AudioProcessor::getBuiltInImpulse();
        auto impulse = ZvLib::readTreeImpulse (content.data, (size_t) content.size, true, false, nullptr);
        if (impulse == nullptr || impulse->buffer == nullptr)
            return nullptr;
        return ZvLib::resampleBuffer (impulse->buffer->buffer, true, impulse->buffer->getSampleRate(), 48000.0);
    }
}

TEST (VEQ2AudioProcessor, Identity)
{
    VEQ2AudioProcessor p;
    EXPECT_EQ (p.getName(), "VEQ2 Processor");
    EXPECT_EQ (p.getProductId(), "VEQ2Processor");
    EXPECT_EQ (p.getVersion(), "1.0.019");
    EXPECT_EQ (VEQ2AudioProcessor::getPresetFileExtension(), "VEQ2ProcessorPreset");
    EXPECT_EQ (p.getPresetFolder().getFileName(), "VEQ2 Processor Presets");
    ASSERT_TRUE (ZvLib::PresetFolderWorker::forFolder (p.getPresetFolder())->waitUntilIdle (5000));
    EXPECT_TRUE (p.getPresetFolder().getChildFile ("Default.VEQ2ProcessorPreset").existsAsFile());
    EXPECT_EQ (p.getParameters().size(), 1);
    EXPECT_EQ (p.getParameters()[0]->getName (100), "Output Gain");

    juce::PluginDescription d;
    p.fillInPluginDescription (d);
    EXPECT_EQ (d.name, "VEQ2 Processor");
    EXPECT_EQ (d.uniqueId, 1829914946);
    EXPECT_EQ (d.pluginFormatName, "QXTAudioPluginFormat");
    EXPECT_EQ (d.category, "Internal");
    EXPECT_EQ (d.manufacturerName, "Orvanel");
    EXPECT_EQ (d.version, "1.0");
    EXPECT_EQ (d.fileOrIdentifier, "QXT_VEQ2Processor_Plugin_Internal");
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);

    const auto skin = p.getSkinConfiguration();
    EXPECT_EQ (skin.id.toString(), "VEQ2ProcessorSKIN");
    EXPECT_EQ (skin.groups.size(), 3);

    VEQ2AudioProcessor::QVConvolverContentLibraryCallback library (p);
    EXPECT_EQ (library.getLibraryIdentifier().toString(), "QVConvolverContentLibrary");
    EXPECT_GT (library.lookup ("VEQ2_20171130").size, 1000000);
    EXPECT_EQ (library.lookup ("veq2_20171130").size, 0);
}

TEST (VEQ2AudioProcessor, UnitImpulseGivesTheResampledResponseWithHeadroom)
{
    const auto expected = builtInAt48k();
    ASSERT_NE (expected, nullptr);
    ASSERT_EQ (expected->getNumChannels(), 4);

    const int length = expected->getNumSamples() + 64;

    for (const bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono in" : "stereo in");
        VEQ2AudioProcessor p;
        prepare (p, 48000.0, 512, mono);

        juce::AudioBuffer<float> input (mono ? 1 : 2, length);
        input.clear();
        input.setSample (0, 0, 1.0f);
        const auto out = run (p, input, 512);

        // Stereo: L gets channel 0 (LL), R channel 1 (LR). Mono feeds both outputs.
        for (int c = 0; c < 2; ++c)
        {
            double worst = 0.0, peak = 0.0;
            for (int s = 0; s < expected->getNumSamples(); ++s)
            {
                const int ir = mono ? (c == 0 ? 0 : 3) : c;
                const double want = expected->getSample (ir, s) * 0.39810717;
                worst = std::max (worst, std::abs (out.getSample (c, s) - want));
                peak = std::max (peak, std::abs (want));
            }
            // Float tolerance on the scale of the response (the direct path's peak is about 0.34).
            EXPECT_LT (worst, 1.0e-5 * 0.34) << "channel " << c << " first samples "
                << out.getSample (c, 0) << " " << out.getSample (c, 1) << " " << out.getSample (c, 100)
                << " want " << expected->getSample (mono ? (c == 0 ? 0 : 3) : c, 0) * 0.39810717 << " "
                << expected->getSample (mono ? (c == 0 ? 0 : 3) : c, 100) * 0.39810717;
            EXPECT_GT (peak, 0.0);
        }
    }
}

TEST (VEQ2AudioProcessor, GainRampIsGeometricAndContinuesFromTheLevelReached)
{
    VEQ2AudioProcessor p;
    prepare (p, 48000.0, 480);

    auto& ramp = p.gainRamp;
    EXPECT_FLOAT_EQ (ramp.current, 0.39810717f);
    EXPECT_EQ (p.gainRampLength, 4800);

    // Once audio has played, a change ramps.
    juce::AudioBuffer<float> ones (2, 480);
    ones.clear();
    run (p, ones, 480);
    p.getOutputGain().setValue (p.getOutputGain().getValueForText ("-20 dB"));

    const float start = 0.39810717f, target = 0.039810717f;
    std::vector<float> gains;
    for (int b = 0; b < 5; ++b)
    {
        ones.clear();
        auto out = run (p, ones, 480);   // silence in: the ramp itself is read back below
        juce::ignoreUnused (out);
        gains.push_back (ramp.current);
    }

    // After k blocks of 480 samples the level is start x (target / start)^(480k / 4800).
    for (size_t k = 0; k < gains.size(); ++k)
        EXPECT_NEAR (gains[k], start * std::pow (target / start, 480.0f * (float) (k + 1) / 4800.0f), 1.0e-5f) << k;

    // Half way, a new target starts a new ramp from the level reached.
    const float reached = ramp.current;
    p.getOutputGain().setValue (p.getOutputGain().getValueForText ("0 dB"));
    ones.clear();
    run (p, ones, 480);
    EXPECT_EQ (ramp.remaining, 4800 - 480);
    EXPECT_NEAR (ramp.current, reached * std::pow (start / reached, 0.1f), 1.0e-5f);
}

TEST (VEQ2AudioProcessor, GainGivenBeforeTheFirstBlockPlaysFromItsFirstSample)
{
    // Hosts that send parameter values with the audio set the gain between the prepare (or a
    // reset) and the first block: that block plays at it from its first sample, and a change
    // after it still ramps.
    const auto impulse = [] (int length)
    {
        juce::AudioBuffer<float> x (2, length);
        x.clear();
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < length; s += 64)
                x.setSample (c, s, 0.25f);
        return x;
    };

    struct Case { const char* gain; bool resetFirst; float expected; };
    const Case cases[] = { { "-12 dB", false, 0.39810717f * 0.25118864f },
                           { "-12 dB", true,  0.39810717f * 0.25118864f },
                           { "-120 dB", false, 1.0e-5f },
                           { "+6 dB",  true,  0.39810717f * 1.9952623f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.gain) + (c.resetFirst ? ", after a reset" : ", after a prepare"));
        // The reference has the same history at 0 dB.
        VEQ2AudioProcessor reference, p;
        const auto input = impulse (2048);
        for (auto* q : { &reference, &p })
        {
            prepare (*q, 48000.0, 256);
            if (c.resetFirst)
            {
                run (*q, input, 256);
                q->reset();
            }
        }
        const auto atZero = run (reference, input, 256);
        p.getOutputGain().setValue (p.getOutputGain().getValueForText (c.gain));
        const auto out = run (p, input, 256);

        for (int ch = 0; ch < 2; ++ch)
        {
            for (int s = 0; s < 2048; s += 64)
            {
                if (std::abs (atZero.getSample (ch, s)) > 1.0e-3f)
                {
                    ASSERT_NEAR (out.getSample (ch, s) / atZero.getSample (ch, s), c.expected / 0.39810717f,
                                 1.0e-3f * c.expected / 0.39810717f) << "channel " << ch << ", sample " << s;
                }
            }
        }
        EXPECT_FALSE (p.gainRamp.remaining > 0);

        // Audio has played: the next change ramps over a tenth of a second.
        p.getOutputGain().setValue (p.getOutputGain().getValueForText ("0 dB"));
        run (p, impulse (256), 256);
        EXPECT_EQ (p.gainRamp.remaining, 4800 - 256);
    }
}

TEST (VEQ2AudioProcessor, LimiterCatchesAStepAtOnceAndReleasesSlowly)
{
    VEQ2AudioProcessor p;
    prepare (p, 48000.0, 480);
    p.getOutputGain().setDecibels (ZvLib::DecibelValue (24.0f, false), false);
    p.resetAudio();

    // A loud burst: far above full scale after the convolution and +24 dB.
    juce::AudioBuffer<float> burst (2, 480);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (burst.getWritePointer (c), 1.0f, 480);
    const auto out = run (p, burst, 480);
    EXPECT_LE (out.getMagnitude (0, 480), 1.0f + 1.0e-6f);
    EXPECT_TRUE (p.isLimiterActive (0));

    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    run (p, silence, 480);
    EXPECT_FALSE (p.isLimiterActive (0));
}

// One bad input sample must neither poison the convolution nor switch the limiter off: with
// +20 dB input around it, the output stays finite and at or below full scale, and the signal
// comes back through the limiter's release.
TEST (VEQ2AudioProcessor, NonFiniteOrHugeInputSampleLeavesTheOutputFiniteAndLimited)
{
    const float badSamples[] = { std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max() };

    const int length = 72000;   // 1.5 s at 48 kHz

    juce::AudioBuffer<float> input (2, length);
    for (int s = 0; s < length; ++s)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, s, 10.0f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * s / 48000.0));

    for (const float bad : badSamples)
    {
        SCOPED_TRACE (bad);
        VEQ2AudioProcessor p;
        prepare (p, 48000.0, 256);

        auto in = input;
        in.setSample (0, 300, bad);
        const auto out = run (p, in, 256);

        float peak = 0.0f;
        int firstBad = -1;
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < length; ++s)
            {
                const float x = out.getSample (c, s);
                if (! std::isfinite (x) && firstBad < 0)
                    firstBad = s;
                peak = std::isfinite (x) ? juce::jmax (peak, std::abs (x)) : peak;
            }

        EXPECT_EQ (firstBad, -1);
        EXPECT_LE (peak, 1.0f);
        EXPECT_GT (out.getMagnitude (0, length - 12000, 12000), 0.5f);
        EXPECT_GT (out.getMagnitude (1, length - 12000, 12000), 0.5f);
    }
}

TEST (VEQ2AudioProcessor, MetersAreFedOnlyWithAnEditorOpen)
{
    VEQ2AudioProcessor p;
    prepare (p, 48000.0, 256);

    juce::AudioBuffer<float> input (2, 256);
    for (int s = 0; s < 256; ++s)
        input.setSample (0, s, 0.5f), input.setSample (1, s, 0.5f);

    run (p, input, 256);
    EXPECT_EQ (p.inputMeter.getNumMeasured(), 0);

    p.openEditorCount = 1;
    run (p, input, 256);
    EXPECT_GT (p.inputMeter.getNumMeasured(), 0);
    EXPECT_GT (p.inputMeter.getPeak (0), 0.4f);
    p.openEditorCount = 0;
}

TEST (VEQ2AudioProcessor, ProcessingAllocatesNothingAtThePreparedBlockSize)
{
    VEQ2AudioProcessor p;
    prepare (p, 48000.0, 256);

    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    block.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    {
        const juce::ScopedLock sl (p.getCallbackLock());
        p.processBlock (block, midi);
    }

    ZvTest::AllocationGuard guard;
    for (int i = 0; i < 50; ++i)
    {
        const juce::ScopedLock sl (p.getCallbackLock());
        p.processBlock (block, midi);
    }
    EXPECT_EQ (guard.getCount(), 0u);
}

TEST (VEQ2AudioProcessor, AnyLoadedStateEndsOnTheBuiltInImpulseWithoutAutoGain)
{
    VEQ2AudioProcessor p;

    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    auto mainData = tree.getChildWithName (ZvLib::ConvolutionPluginV2_MainData::getStateIdentifier());
    ASSERT_TRUE (mainData.isValid());

    // Point the state somewhere else and turn automatic gain on.
    for (int i = 0; i < mainData.getNumChildren(); ++i)
    {
        auto child = mainData.getChild (i);
        if (child.hasProperty ("AutoGain"))
            child.setProperty ("AutoGain", true, nullptr);
        if (child.hasProperty ("MemoryAccessIdentifier"))
            child.setProperty ("MemoryAccessIdentifier", "SomethingElse", nullptr);
    }

    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    p.setStateInformation (out.getData(), (int) out.getDataSize());

    EXPECT_FALSE (p.getMainData().parameters.getBool ("AutoGain", true));
    EXPECT_EQ (p.getMainData().parameters.getInt ("AutoGainMethod", 0), 1);

    // A state without the product's trees still selects the built-in impulse.
    juce::ValueTree bare ("Data");
    juce::MemoryOutputStream bareOut;
    bare.writeToStream (bareOut);
    p.setStateInformation (bareOut.getData(), (int) bareOut.getDataSize());
    EXPECT_FALSE (p.getMainData().parameters.getBool ("AutoGain", true));
}

namespace
{
    // Sanitizer builds keep shadow memory beside every allocation.
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    constexpr bool sanitizedBuild = true;
   #else
    constexpr bool sanitizedBuild = false;
   #endif

    std::int64_t peakResidentKilobytes()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (std::int64_t) usage.ru_maxrss;
    }

    /** Milliseconds a thread of this process has spent ready to run but waiting for a
        processor, from the scheduler's statistics (0 where the system keeps none). On a busy
        test machine this is time lost to other processes, not time spent in the code under test. */
    double runQueueDelayMs (pid_t thread)
    {
        std::ifstream stats ("/proc/self/task/" + std::to_string (thread) + "/schedstat");
        long long onProcessor = 0, waiting = 0;
        stats >> onProcessor >> waiting;
        return (double) waiting * 1.0e-6;
    }

    double runQueueDelayMs()    { return runQueueDelayMs ((pid_t) syscall (SYS_gettid)); }

    /** The host's audio thread, paced at real time: the callback lock, then the block. What a
        state load can cost the audio is the wait for the callback lock, counted as the lock is
        held: without the time the machine gave other processes meanwhile, both while this thread
        waited and while the loading thread (the one that made this object) held the lock. (The
        blocks themselves are not timed: on a busy machine their processor time says more about
        the machine than the code.) Each output block's peak is kept, and whether it was silent
        or suspended. */
    class PacedAudioThread
    {
    public:
        PacedAudioThread (VEQ2AudioProcessor& processor, int blockSize, double sampleRate, float amplitudeToUse = 0.1f)
            : p (processor), block (blockSize), blockMs (1000.0 * blockSize / sampleRate),
              amplitude (amplitudeToUse), loader ((pid_t) syscall (SYS_gettid)), thread ([this] { run(); })
        {
        }

        ~PacedAudioThread()     { stop(); }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

        int getBlocks() const noexcept          { return blocks.load(); }
        /** True once the audio thread has gone to sleep waiting for the callback lock. */
        bool isBlockedOnLock() const
        {
            if (! waitingForLock.load())
                return false;
            std::ifstream stat ("/proc/self/task/" + std::to_string (audioThread.load()) + "/stat");
            std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
            const auto end = text.rfind (") ");
            return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
        }

        // Valid once stopped.
        double longestWaitMs = 0.0;
        float maxPeak = 0.0f;
        int silentBlocks = 0;      // once sound has started
        int suspendedBlocks = 0;

    private:
        void run()
        {
            audioThread = (pid_t) syscall (SYS_gettid);
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            auto next = std::chrono::steady_clock::now();
            bool soundStarted = false;
            for (int s = 0; running.load(); ++s)
            {
                for (int i = 0; i < block; ++i)
                    for (int c = 0; c < 2; ++c)
                        buffer.setSample (c, i, amplitude * (float) std::sin (0.05 * (s * block + i)));

                // The statistics are read outside the timed span: on a busy machine a read can
                // itself be held up.
                const auto preempted0 = runQueueDelayMs() + runQueueDelayMs (loader);
                const auto t0 = juce::Time::getMillisecondCounterHiRes();
                waitingForLock = true;
                {
                    // As the framework's wrappers do: a suspended processor is not called.
                    const juce::ScopedLock sl (p.getCallbackLock());
                    waitingForLock = false;
                    const auto waitMs = juce::Time::getMillisecondCounterHiRes() - t0;
                    longestWaitMs = juce::jmax (longestWaitMs, waitMs - (runQueueDelayMs() + runQueueDelayMs (loader) - preempted0));
                    lockTaken.signal();
                    if (p.isSuspended())
                    {
                        buffer.clear();
                        ++suspendedBlocks;
                    }
                    else
                    {
                        p.processBlock (buffer, midi);
                    }
                }

                const auto peak = buffer.getMagnitude (0, block);
                maxPeak = juce::jmax (maxPeak, peak);
                silentBlocks += soundStarted && peak < 1.0e-6f ? 1 : 0;
                soundStarted = soundStarted || peak >= 1.0e-6f;
                ++blocks;

                next += std::chrono::microseconds ((int) (blockMs * 1000.0));
                std::this_thread::sleep_until (next);
            }
        }

        VEQ2AudioProcessor& p;
        const int block;
        const double blockMs;
        const float amplitude;
        const pid_t loader;
        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        std::atomic<bool> waitingForLock { false };
        std::atomic<pid_t> audioThread { 0 };

    public:
        /** Signalled each time the audio thread has taken the lock and counted its wait. */
        juce::WaitableEvent lockTaken { true };

    private:
        std::thread thread;
    };

    /** Holds the processor's callback lock, as a state load that kept it would, for the given
        milliseconds of this thread's own processor time, or asleep, from the moment the audio
        thread sleeps waiting for it. */
    void holdCallbackLock (VEQ2AudioProcessor& p, PacedAudioThread& audio, double ms, bool asleep)
    {
        {
            const juce::ScopedLock sl (p.getCallbackLock());
            while (! audio.isBlockedOnLock())
                std::this_thread::yield();

            audio.lockTaken.reset();
            if (asleep)
            {
                std::this_thread::sleep_for (std::chrono::microseconds ((int) (ms * 1000.0)));
            }
            else
            {
                const auto cpuMs = [] {
                    timespec t {};
                    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
                    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
                };
                for (const auto start = cpuMs(); cpuMs() - start < ms;)
                {
                }
            }
        }

        // Blocked, not ready to run, until the audio thread has counted its wait: time this
        // thread spent ready to run meanwhile would be counted out of that wait as well.
        audio.lockTaken.wait (10000);
    }
}

// The measure the lock checks below rely on: a lock held for 50 ms, busy or asleep, shows as a
// wait longer than a block however busy the machine is.
TEST (VEQ2AudioProcessor, PacedAudioThreadSeesTheCallbackLockHeldLong)
{
    constexpr int block = 1024;
    constexpr double rate = 48000.0;

    for (const bool asleep : { false, true })
    {
        SCOPED_TRACE (asleep ? "held asleep" : "held busy");
        VEQ2AudioProcessor p;
        prepare (p, rate, block);
        PacedAudioThread audio (p, block, rate);
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return audio.getBlocks() >= 5; }, 5000));

        holdCallbackLock (p, audio, 50.0, asleep);
        const int blocksAfter = audio.getBlocks();
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return audio.getBlocks() >= blocksAfter + 3; }, 5000));
        audio.stop();

        EXPECT_GT (audio.longestWaitMs, 1000.0 * block / rate);
    }
}

// A host loads a state while playing. The state names a large audio file as its impulse, which
// the product never plays: the file is never read, and the audio callback never waits for the
// state load or for a kernel build longer than one block.
TEST (VEQ2AudioProcessor, StateLoadDuringPlaybackNeverStallsTheAudioNorReadsTheNamedFile)
{
    constexpr int block = 1024;
    constexpr double rate = 48000.0;
    const double blockMs = 1000.0 * block / rate;

    // 4M samples: 16 MB once read as floats, for each of the eight items naming it.
    const auto folder = ZvTest::makeTemporaryFolder ("large-impulse");
    juce::WavAudioFormat wav;
    const auto large = ImpulseTest::writeAudioFile (folder.getChildFile ("large.wav"), wav, 1, 4 << 20, rate);
    ASSERT_GT (large.getSize(), 8 << 20);

    VEQ2AudioProcessor p;
    prepare (p, rate, block);

    juce::MemoryBlock block0;
    p.getStateInformation (block0);
    auto tree = juce::ValueTree::readFromData (block0.getData(), block0.getSize());
    auto arrangement = tree.getChildWithName (ZvLib::ConvolutionPluginV2_MainData::getStateIdentifier())
                           .getChildWithName ("AudioFileArrangement");
    ASSERT_TRUE (arrangement.isValid());
    arrangement.setProperty ("MemoryAccessIdentifier", juce::String(), nullptr);
    for (int i = 0; i < 8; ++i)
    {
        juce::ValueTree location ("MultiPlatformFileLocation");
        location.setProperty ("SavedOnWindows", false, nullptr);
        location.setProperty ("AbsolutePath", large.getFullPathName(), nullptr);
        location.setProperty ("RelativePath", "", nullptr);
        juce::ValueTree item ("Item");
        item.setProperty ("TrackNumber", 0, nullptr);
        item.appendChild (location, nullptr);
        arrangement.appendChild (item, nullptr);
    }
    // A state saved on a mono track: the channel count it brings makes the processor prepare
    // itself again.
    tree.getChildWithName ("ZVAudioProcessorData").setProperty ("activeAudioChannels", 1, nullptr);

    juce::MemoryOutputStream hostile;
    tree.writeToStream (hostile);

    PacedAudioThread audio (p, block, rate);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return audio.getBlocks() >= 20; }, 5000));
    const auto residentBefore = peakResidentKilobytes();

    p.setStateInformation (hostile.getData(), (int) hostile.getDataSize());

    // The change messages bring the restored settings' kernel in through the cross-fade.
    ZvTest::pumpMessages (300);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! p.getMainData().hasPendingWork(); }, 10000));
    const int blocksAfter = audio.getBlocks();
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return audio.getBlocks() >= blocksAfter + 10; }, 5000));

    audio.stop();
    // Sanitizer builds: their runtime alone stalls the audio thread for tens of milliseconds
    // around the lock, loaded or not; reading the named file would hold it for seconds there.
    EXPECT_LT (audio.longestWaitMs, (sanitizedBuild ? 10 : 1) * blockMs);

    // Reading the file would take far more: about 600 MB in a release build.
    EXPECT_LT (peakResidentKilobytes() - residentBefore, (sanitizedBuild ? 192 : 48) * 1024);
    EXPECT_EQ (p.getMainData().arrangement.memoryAccessIdentifier, VEQ2AudioProcessor::builtInImpulseName);
    EXPECT_EQ (p.getMainData().arrangement.getNumItems(), 0);
    EXPECT_EQ (p.getActiveAudioChannelsSetting(), 1);
}

// A host state, a preset loaded on the preset box's thread and an A/B switch on the message
// thread, each six times while a tone 12 dB above full scale plays: the audio goes on with the
// old state until the new one applies. No block leaves the limiter's ceiling, none is suspended,
// and none is silent but in the designed fades around an A/B switch.
TEST (VEQ2AudioProcessor, StateLoadsPlayThrough)
{
    constexpr int block = 256;
    constexpr double rate = 48000.0;
    const auto folder = ZvTest::makeTemporaryFolder ("playthrough");

    struct Case { const char* name; bool fades; std::function<void (VEQ2AudioProcessor&, const juce::MemoryBlock&)> load; };
    const Case cases[] = {
        { "host state", false, [] (VEQ2AudioProcessor& p, const juce::MemoryBlock& state) {
              p.setStateInformation (state.getData(), (int) state.getSize()); } },
        { "preset file", false, [&] (VEQ2AudioProcessor& p, const juce::MemoryBlock& state) {
              const auto file = folder.getChildFile ("Loud.VEQ2ProcessorPreset");
              file.replaceWithData (state.getData(), state.getSize());
              std::thread presetThread ([&] { p.loadPresetFile (file); });
              presetThread.join(); } },
        { "A/B switch", true, [] (VEQ2AudioProcessor& p, const juce::MemoryBlock&) { p.switchAB(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VEQ2AudioProcessor p;
        prepare (p, rate, block);
        juce::MemoryBlock state;
        p.getStateInformation (state);

        PacedAudioThread audio (p, block, rate, 4.0f);
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return audio.getBlocks() >= 10; }, 5000));
        for (int i = 0; i < 6; ++i)
        {
            c.load (p, state);
            const int blocksAfter = audio.getBlocks();
            ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return audio.getBlocks() >= blocksAfter + 5; }, 5000));
        }
        audio.stop();

        EXPECT_LE (audio.maxPeak, 1.0f);
        EXPECT_EQ (audio.suspendedBlocks, 0);
        if (! c.fades)
        {
            EXPECT_EQ (audio.silentBlocks, 0);
        }
    }
}

namespace
{
    juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    juce::Identifier numbered (const char* prefix, int i)  { return prefix + juce::String (i); }

    /** The processor's default state with parameter 0 at 0.125, so a load shows in it. */
    juce::ValueTree markedState()
    {
        static const juce::MemoryBlock block = [] {
            VEQ2AudioProcessor p;
            juce::MemoryBlock written;
            p.getStateInformation (written);
            return written;
        }();

        auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
        tree.getChildWithName ("Parameters").setProperty ("p0", 0.125f, nullptr);
        return tree;
    }

    /** More than the product writes in earnest: every envelope with a thousand points, and
        sixty-four impulse channels routed and sixty-four arrangement items with long paths. */
    juce::ValueTree largestRealisticState()
    {
        auto tree = markedState();
        auto mainData = tree.getChildWithName (ZvLib::ConvolutionPluginV2_MainData::getStateIdentifier());

        std::function<void (juce::ValueTree)> fill = [&] (juce::ValueTree node) {
            for (auto child : node)
                fill (child);

            if (node.hasType ("EnvelopePoints"))
                for (int i = node.getNumChildren(); i < 1000; ++i)
                    node.appendChild (juce::ValueTree ("EnvelopePoint", { { "X", i / 1000.0 }, { "Y", 0.5 }, { "ID", i + 10 },
                                                                          { "IsStart", false }, { "IsEnd", false } }), nullptr);

            if (node.hasType ("ConvChannelMixLayout"))
                for (int ir = node.getNumChildren(); ir < 64; ++ir)
                    node.appendChild (juce::ValueTree ("ConvChannelMixItem", { { "In", ir % 2 }, { "IR", ir }, { "Out", ir % 2 } }), nullptr);
        };
        fill (mainData);

        auto arrangement = mainData.getChildWithName ("AudioFileArrangement");
        for (int i = 0; i < 64; ++i)
        {
            const auto path = "/" + juce::String::repeatedString ("long folder name/", 200) + juce::String (i) + ".wav";
            juce::ValueTree location ("MultiPlatformFileLocation", { { "SavedOnWindows", false }, { "AbsolutePath", path },
                                                                     { "RelativePath", path } });
            juce::ValueTree item ("Item", { { "TrackNumber", i } });
            item.appendChild (location, nullptr);
            arrangement.appendChild (item, nullptr);
        }

        return tree;
    }

    /** A state whose "Parameters" hold parameter 0 at 0.125 and count more properties, written
        by hand: the framework's own tree takes the square of their number to build. */
    juce::MemoryBlock manyParameters (int count)
    {
        juce::MemoryOutputStream out;
        out.writeString ("Data");
        out.writeCompressedInt (0);
        out.writeCompressedInt (1);
        out.writeString ("Parameters");
        out.writeCompressedInt (count + 1);
        out.writeString ("p0");
        juce::var (0.125).writeToStream (out);
        for (int i = 0; i < count; ++i)
        {
            out.writeString ("x" + juce::String (i));
            juce::var (i).writeToStream (out);
        }
        out.writeCompressedInt (0);
        out.writeCompressedInt (0);
        return out.getMemoryBlock();
    }

    /** A chain of nodes nested far deeper than any tree is read, written by hand (the
        framework's writer recurses). */
    juce::MemoryBlock deepChain (int depth)
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < depth; ++i)
        {
            out.writeString (i == 0 ? "Data" : "ZVAudioProcessorData");
            out.writeCompressedInt (0);
            out.writeCompressedInt (i + 1 < depth ? 1 : 0);
        }
        return out.getMemoryBlock();
    }
}

// State blocks of 1.2 to 2.4 MB in every shape that makes the framework's reader slow, and the
// largest state the product itself would write: each loads or is refused within 100 ms (the
// sanitizer builds, several times slower, get ten times that). Refused ones change nothing.
TEST (VEQ2AudioProcessor, HugeStatesOfAnyShapeLoadOrAreRefusedQuickly)
{

    const auto withChildren = [] (int count, int propertiesEach, bool distinctNames) {
        auto tree = markedState();
        auto mainData = tree.getChildWithName (ZvLib::ConvolutionPluginV2_MainData::getStateIdentifier());
        for (int i = 0; i < count; ++i)
        {
            juce::ValueTree child ("EnvelopePoint");
            for (int k = 0; k < propertiesEach; ++k)
                child.setProperty (numbered ("n", distinctNames ? i * propertiesEach + k : k), k, nullptr);
            mainData.appendChild (child, nullptr);
        }
        return bytesOf (tree);
    };

    const auto withProperty = [] (const juce::var& value) {
        auto tree = markedState();
        tree.getChildWithName ("ZVAudioProcessorData").getChildWithName ("PermanentData").setProperty ("activePreset", value, nullptr);
        return bytesOf (tree);
    };

    juce::Array<juce::var> manyElements;
    for (int i = 0; i < 200000; ++i)
        manyElements.add (i);

    const struct { const char* name; juce::MemoryBlock block; bool loads; } cases[] = {
        { "100,000 properties in one node",           manyParameters (100000), false },
        { "100,000 tiny child nodes",                 withChildren (100000, 0, false), false },
        { "nodes nested 100,000 deep",                deepChain (100000), false },
        { "many properties of distinct names spread", withChildren (12500, 8, true), false },
        { "many properties of shared names spread",   withChildren (25000, 5, false), false },
        { "an array of 200,000 elements",             withProperty (manyElements), false },
        { "one huge binary property",                 withProperty (juce::MemoryBlock (1400000, true)), true },
        { "one huge string property",                 withProperty (juce::String::repeatedString ("ab", 700000)), true },
        { "the largest realistic state",              bytesOf (largestRealisticState()), true },
    };

    // The thread sanitizer slows reading a tree some thirty times; the quadratic shapes took
    // seconds in release builds, so they still stand out.
    const double boundMs = sanitizedBuild ? 3000.0 : 100.0;
    VEQ2AudioProcessor p;
    const auto defaultState = bytesOf (markedState());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + juce::String (", ") + juce::String ((int) c.block.getSize()) + " bytes");

        p.getParameters()[0]->setValueNotifyingHost (0.75f);
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        const auto preempted0 = runQueueDelayMs();
        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        const auto ms = juce::Time::getMillisecondCounterHiRes() - t0 - (runQueueDelayMs() - preempted0);

        EXPECT_LT (ms, boundMs);
        EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), c.loads ? 0.125f : 0.75f);

        // Whatever was read, the processor's own state still reads back.
        p.setStateInformation (defaultState.getData(), (int) defaultState.getSize());
        juce::MemoryBlock written;
        p.getStateInformation (written);
        EXPECT_TRUE (VEQ2AudioProcessor::readStateTree (written.getData(), (int) written.getSize()).isValid());
        ZvTest::pumpMessages (10);
    }
}

// While the host loads huge states, the audio thread never waits for the callback lock longer
// than one block. In sanitizer builds ten blocks: there the audio thread alone, with nothing
// loading, was seen to stall for up to 75 ms around taking the lock; a load holding the lock
// takes seconds there.
TEST (VEQ2AudioProcessor, HugeStateLoadsNeverHoldTheAudio)
{
    constexpr int block = 1024;
    constexpr double rate = 48000.0;

    VEQ2AudioProcessor p;
    prepare (p, rate, block);

    const juce::MemoryBlock states[] = { manyParameters (100000), bytesOf (largestRealisticState()) };

    PacedAudioThread audio (p, block, rate);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return audio.getBlocks() >= 20; }, 5000));

    for (const auto& state : states)
    {
        p.setStateInformation (state.getData(), (int) state.getSize());
        ZvTest::pumpMessages (50);
    }

    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! p.getMainData().hasPendingWork(); }, 10000));
    const int blocksAfter = audio.getBlocks();
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return audio.getBlocks() >= blocksAfter + 10; }, 5000));

    audio.stop();
    EXPECT_LT (audio.longestWaitMs, (sanitizedBuild ? 10 : 1) * 1000.0 * block / rate);
    EXPECT_FLOAT_EQ (p.getParameters()[0]->getValue(), 0.125f);
}

// Hosts may destroy the plug-in on their own thread while its message thread still delivers
// what the host's last calls caused: a re-prepare after an offline switch, the change messages
// of a state load. None of them may reach a processor that is being destroyed (the thread
// sanitizer build reports any overlap).
TEST (VEQ2AudioProcessor, DestroyedOnAHostThreadWhileTheMessageThreadDelivers)
{
    for (int round = 0; round < 3; ++round)
    {
        auto p = std::make_unique<VEQ2AudioProcessor>();
        prepare (*p, 48000.0, 256);

        juce::MemoryBlock state;
        p->getStateInformation (state);

        std::atomic<bool> destroyed { false };
        std::thread host ([&] {
            p->setNonRealtime (true);
            p->setStateInformation (state.getData(), (int) state.getSize());
            p->setNonRealtime (false);
            juce::Thread::sleep (round * 5);
            p.reset();
            destroyed = true;
        });

        const bool finished = ZvTest::pumpMessagesUntil ([&] { return destroyed.load(); }, 30000);
        host.join();
        ASSERT_TRUE (finished);
        ZvTest::pumpMessages (20);
    }
}

namespace
{
    /** Threads of this process right now. */
    int countThreads()
    {
        std::ifstream status ("/proc/self/status");
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("Threads:", 0) == 0)
                return std::stoi (line.substr (8));
        return 0;
    }

    /** The first child process started after arming: on which thread, and how many threads ran. */
    struct FirstChildWatch
    {
        static inline std::atomic<bool> armed { false };
        static inline std::atomic<int> children { 0 };
        static inline std::atomic<int> threads { 0 };
        static inline std::atomic<long> startedOn { 0 };

        static bool arm()
        {
            static const bool installed = pthread_atfork (&beforeFork, nullptr, nullptr) == 0;
            children = 0;
            threads = 0;
            startedOn = 0;
            armed = true;
            return installed;
        }

        static void beforeFork()
        {
            if (armed.load() && children++ == 0)
            {
                threads = countThreads();
                startedOn = (long) ::syscall (SYS_gettid);
            }
        }
    };
}

// Making the framework's desktop starts child processes here (the theme and scale queries run a
// settings program when the X server publishes no settings). A child started while another
// thread holds the allocator's lock can hang before it runs the program (the sanitizers'
// allocators), so the first instance has the desktop made on the message thread before it starts
// a thread of its own, whichever thread makes the instance.
TEST (VEQ2AudioProcessor, FirstInstanceHasTheDesktopMadeBeforeItStartsAThread)
{
    struct Case
    {
        const char* name;
        bool onHostThread;
    };
    const Case cases[] = { { "made on the message thread", false }, { "made on a thread of the host", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The framework as a plug-in's is before its first instance: no desktop yet.
        juce::shutdownJuce_GUI();
        juce::initialiseJuce_GUI();

        const long messageThread = (long) ::syscall (SYS_gettid);
        std::unique_ptr<VEQ2AudioProcessor> p;
        std::atomic<bool> made { false };
        juce::WaitableEvent letHostGo;
        std::thread host;
        const int threadsBefore = countThreads() + (c.onHostThread ? 1 : 0);
        ASSERT_TRUE (FirstChildWatch::arm());

        if (c.onHostThread)
        {
            const auto makeAndHold = [&]
            {
                p = std::make_unique<VEQ2AudioProcessor>();
                made = true;
                letHostGo.wait (30000);
            };
            host = std::thread (makeAndHold);
            EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return made.load(); }, 30000));
        }
        else
        {
            p = std::make_unique<VEQ2AudioProcessor>();
        }

        // The skin store's repaint timer asks for the desktop too.
        ZvTest::pumpMessages (2 * ZvLib::SkinDb::SkinStoreInternal::repaintDelayMs);
        FirstChildWatch::armed = false;
        letHostGo.signal();
        if (host.joinable())
            host.join();
        p.reset();
        ZvTest::pumpMessages (20);

        if (FirstChildWatch::children.load() == 0)
            GTEST_SKIP() << "making the desktop started no child process (the display publishes its settings)";

        EXPECT_EQ (FirstChildWatch::startedOn.load(), messageThread);
        EXPECT_LE (FirstChildWatch::threads.load(), threadsBefore);
    }
}

TEST (VEQ2AudioProcessor, WorksWithoutAUsableHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    setenv ("HOME", "/nonexistent/veq2-home", 1);
    {
        VEQ2AudioProcessor p;
        prepare (p, 44100.0, 128);
        juce::AudioBuffer<float> input (2, 1024);
        input.clear();
        input.setSample (0, 0, 1.0f);
        const auto out = run (p, input, 128);
        EXPECT_GT (out.getMagnitude (0, 1024), 0.0f);
    }
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE (juce::File ("/nonexistent/veq2-home").exists());
}

TEST (VEQ2AudioProcessor, StoredPitchThatFailsItsCheckDoesNotSilenceThePlugIn)
{
    juce::MemoryBlock defaults;
    VEQ2AudioProcessor ().getStateInformation (defaults);

    struct Case { const char* key; juce::var stored; double expected; };
    const Case cases[] = {
        { "Pitch",          std::numeric_limits<double>::quiet_NaN(), 0.0 },
        { "Pitch",          std::numeric_limits<double>::infinity(),  0.0 },
        { "Pitch",          1.0e300,                                  0.0 },
        { "Pitch",          12.0,                                     12.0 },
        { "BeginPosition",  0.99,                                     0.99 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + c.stored.toString());
        auto tree = juce::ValueTree::readFromData (defaults.getData(), defaults.getSize());
        auto parameters = tree.getChildWithName (ZvLib::ConvolutionPluginV2_MainData::getStateIdentifier())
                              .getChildWithName ("Parameters");
        ASSERT_TRUE (parameters.isValid());
        parameters.setProperty (c.key, c.stored, nullptr);
        juce::MemoryOutputStream state;
        tree.writeToStream (state);

        VEQ2AudioProcessor p;
        p.setStateInformation (state.getData(), (int) state.getDataSize());
        EXPECT_EQ (p.getMainData().parameters.getDouble (c.key, 0.0), c.expected);

        prepare (p, 48000.0, 256);
        juce::AudioBuffer<float> input (2, 4096);
        input.clear();
        input.setSample (0, 0, 1.0f);
        input.setSample (1, 0, 1.0f);
        const auto out = run (p, input, 256);
        EXPECT_GT (out.getMagnitude (0, 4096), 0.0f);
        EXPECT_TRUE (p.getMainData().getLastError().isEmpty()) << p.getMainData().getLastError();
    }
}

TEST (VEQ2AudioProcessor, HostileSettingsFileNeitherStallsNorIsOverwritten)
{
    const auto settings = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Orvanel/VEQ2 Processor/VEQ2 Processor.settings");
    settings.getParentDirectory().createDirectory();
    const juce::String hostile ("<a><?x?>b</a>");
    ASSERT_TRUE (settings.replaceWithText (hostile));

    {
        const auto start = juce::Time::getMillisecondCounter();
        VEQ2AudioProcessor p;
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u);

        // The presets still live next to the settings file.
        EXPECT_EQ (p.getPresetFolder(), settings.getParentDirectory().getChildFile ("VEQ2 Processor Presets"));
        prepare (p, 48000.0, 256);
        juce::AudioBuffer<float> input (2, 2048);
        input.clear();
        input.setSample (0, 0, 1.0f);
        EXPECT_GT (run (p, input, 256).getMagnitude (0, 2048), 0.0f);
    }

    ZvTest::pumpMessages (200);
    EXPECT_EQ (settings.loadFileAsString(), hostile);
    settings.deleteFile();
}
