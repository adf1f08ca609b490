#include "model/AudioFileArrangement.h"
#include "model/ImpulseContainerFile.h"
#include "model/ImpulseTestWriters.h"
#include "dsp/AudioSampleBufferZv.h"
#include "tools/FlacTestStream.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <sys/resource.h>

using FlacTest::FlacTestStream;

namespace
{
    // FLAC files whose frame headers number their samples far beyond what the file holds, or
    // whose frames are damaged, loaded as impulses through every path the plug-in has. libFLAC
    // gives at most 50 frames of silence for a jump, so nothing loaded may be longer than the
    // frames written and those.
    struct HostileFlac
    {
        const char* name;
        std::uint64_t total;
        std::uint64_t jumpTo;
        FlacTestStream::Damage damage;
    };

    constexpr std::uint64_t block = 4096;
    constexpr juce::int64 mostFrames = (3 + 50) * (juce::int64) block;

    const HostileFlac hostileFlacs[] {
        { "jump-2pow32", 0, (std::uint64_t) 1 << 32, FlacTestStream::Damage::none },
        { "jump-2pow32-within-total", (std::uint64_t) 1 << 33, (std::uint64_t) 1 << 32, FlacTestStream::Damage::none },
        { "jump-2pow32-past-total", 3 * block, (std::uint64_t) 1 << 32, FlacTestStream::Damage::none },
        { "jump-2pow31-8192", 0, ((std::uint64_t) 1 << 31) + 8192, FlacTestStream::Damage::none },
        { "jump-300M-within-total", 400000000, 300000000, FlacTestStream::Damage::none },
        { "jump-10M", 0, 10000000, FlacTestStream::Damage::none },
        { "damaged-header", 3 * block, 2 * block, FlacTestStream::Damage::header },
        { "damaged-body", 0, 2 * block, FlacTestStream::Damage::body },
    };

    juce::File writeHostileFlac (const HostileFlac& h, const juce::File& folder)
    {
        FlacTestStream::Info info;
        info.channels = 2;
        info.sampleRate = 48000;
        info.totalSamples = h.total;
        FlacTestStream stream (info);
        stream.frame (0, (int) block).frame (block, (int) block, FlacTestStream::Content::ramp, h.damage).frame (h.jumpTo, (int) block);
        const auto file = folder.getChildFile (juce::String (h.name) + ".flac");
        EXPECT_TRUE (stream.writeTo (file));
        return file;
    }

    // The most memory this process has held so far, in KiB.
    long peakMemory()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    void expectBoundedAudio (const ZvLib::AudioSampleBufferZv* buffer)
    {
        if (buffer == nullptr)
            return;
        EXPECT_LE (buffer->buffer.getNumChannels(), 2);
        EXPECT_LE (buffer->buffer.getNumSamples(), mostFrames);
        for (int c = 0; c < buffer->buffer.getNumChannels(); ++c)
            EXPECT_LE (buffer->buffer.getMagnitude (c, 0, buffer->buffer.getNumSamples()), 1.0f);
    }
}

TEST (AudioFileArrangementFlac, HostileFramesLoadBoundedOrNotAtAll)
{
    const auto folder = ZvTest::makeTemporaryFolder ("hostileflac");
    ImpulseTest::FakeContentLibrary library;
    juce::Array<ZvLib::FileAccessCallback*> callbacks { &library };

    const auto memoryBefore = peakMemory();
    for (const auto& h : hostileFlacs)
    {
        SCOPED_TRACE (h.name);
        const auto file = writeHostileFlac (h, folder);

        ZvLib::AudioFileArrangement arrangement (callbacks);
        juce::String messages;
        const auto loaded = arrangement.loadByExtension (file, messages);
        expectBoundedAudio (loaded.get());

        ZvLib::ImpulseContainerFile container;
        container.load (file.getFullPathName());
        const auto wrapped = container.takeBuffer();
        expectBoundedAudio (wrapped.get());

        // The chunk reader alone, without the impulse limits before it, where the total given
        // does not ask for the memory itself (the framework keeps the total's low 32 bits).
        if (h.total <= (std::uint64_t) mostFrames || h.total % ((std::uint64_t) 1 << 32) == 0)
        {
            ZvLib::AudioSampleBufferZv direct;
            direct.loadFromFile (file);
            expectBoundedAudio (&direct);
        }

        // Nothing refused that holds frames within the limits.
        if (h.total <= (std::uint64_t) mostFrames)
        {
            EXPECT_NE (loaded, nullptr) << messages;
            EXPECT_NE (wrapped, nullptr);
        }
    }
    // What the frames hold is a few MiB; a total given in the header is not taken for memory.
    EXPECT_LT (peakMemory() - memoryBefore, 256L * 1024);
}
