#pragma once

#include "dsp/AudioSampleBufferZv.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace ZvLib
{
    /** Reader of the impulse container format ("nuv"): an XML header string followed by the
        channels' samples, in blocks (header version above 2.0) or in the older compatibility
        layout. It can also wrap a plain audio file in the same in-memory form. Read only.

        Everything a file declares (lengths, channel indices, sample counts, the compressed
        header) is checked against the bytes the file still holds and against ImpulseLimits
        before anything is allocated from it.
    */
    class ImpulseContainerFile
    {
    public:
        /** Exclusive-or value of the sample words of a scrambled ("crypted") file. */
        static constexpr std::uint32_t sampleScramblingValue = 0x5a3c96e1u;

        /** Prefix of a compressed header's "cfh_data" value. */
        static constexpr const char* compressedHeaderMarker = "abe6f4214";

        ImpulseContainerFile();
        ~ImpulseContainerFile();

        /** Reads a container ("nuv" extension, any letter case) or wraps any other audio file. */
        bool load (const juce::String& path);

        /** Reads a container; true when the body matches the header's channel pool. */
        bool readContainer (const juce::String& path);

        /** Wraps a plain audio file. */
        bool importAudioFile (const juce::String& path);

        /** Hands the buffer over (null when none was read). */
        std::unique_ptr<AudioSampleBufferZv> takeBuffer();

        bool getBoolAttribute (const juce::String& name, bool defaultValue) const;
        void setChannelConf (int channelConf);

        juce::String getLog() const;
        juce::String getErrorText() const;
        juce::String getPictureText() const;
        int getStatus() const;

        /** A copy of the parsed header. */
        std::unique_ptr<juce::XmlElement> getHeaderCopy() const;

        /** Helpers, public for tests. */
        static std::unique_ptr<juce::XmlElement> readHeader (juce::InputStream& input);
        static juce::String decodeCompressedHeader (const juce::String& attributeValue);
        std::unique_ptr<juce::MemoryBlock> readBlock (juce::InputStream& input);
        bool readAudioDataBlock (AudioSampleBufferZv& target, const juce::MemoryBlock& block, bool scrambled);
        static juce::String readPictureBlock (const juce::MemoryBlock& block);
        static std::unique_ptr<AudioSampleBufferZv> readAudioFileAsBuffer (const juce::String& path);

    private:
        bool readBlockLayout (juce::InputStream& input, bool scrambled);
        bool readCompatibilityLayout (juce::InputStream& input, bool scrambled);
        bool readSamples (AudioSampleBufferZv& target, juce::InputStream& input,
                          std::int64_t channel, std::int64_t count, bool scrambled);
        bool checkConsistency();

        juce::CriticalSection lock;
        juce::String log;
        juce::String errorText;
        std::unique_ptr<juce::XmlElement> header;
        int status = 0;
        juce::String pictureText;
        std::unique_ptr<AudioSampleBufferZv> buffer;

        JUCE_DECLARE_NON_COPYABLE (ImpulseContainerFile)
    };
}
