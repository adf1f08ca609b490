#pragma once

// A FLAC stream written bit by bit for the tests: STREAMINFO, then frames numbered by their first
// sample (variable block size), each mono or multichannel, constant or verbatim, with the header's
// CRC-8 and the frame's CRC-16 right unless a frame is meant to be damaged.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace FlacTest
{
    /** The sample a test stream holds at a place in the file: never 0, so that silence given in
        its place shows. */
    inline int rampSample (std::uint64_t position)   { return 1 + (int) (position % 1000); }

    class FlacTestStream
    {
    public:
        enum class Content { silence, ramp };
        enum class Damage { none, header, body };

        struct Info
        {
            int channels = 1, bits = 16, sampleRate = 44100;
            std::uint64_t totalSamples = 0;   // 0: unknown
            int minBlockSize = 4096, maxBlockSize = 4096;
            int minFrameSize = 0, maxFrameSize = 0;   // 0: unknown
        };

        explicit FlacTestStream (const Info& streamInfo) : info (streamInfo)
        {
            for (auto c : { 'f', 'L', 'a', 'C' })
                put ((std::uint64_t) c, 8);
            put (1, 1);   // the last metadata block
            put (0, 7);   // STREAMINFO
            put (34, 24);
            put ((std::uint64_t) info.minBlockSize, 16);
            put ((std::uint64_t) info.maxBlockSize, 16);
            put ((std::uint64_t) info.minFrameSize, 24);
            put ((std::uint64_t) info.maxFrameSize, 24);
            put ((std::uint64_t) info.sampleRate, 20);
            put ((std::uint64_t) info.channels - 1, 3);
            put ((std::uint64_t) info.bits - 1, 5);
            put (info.totalSamples, 36);
            for (int i = 0; i < 16; ++i)
                put (0, 8);
        }

        /** A frame of `length` samples whose header says it starts at `firstSample`. A ramp holds
            rampSample() of the place the frame says, on every channel. */
        FlacTestStream& frame (std::uint64_t firstSample, int length, Content content = Content::ramp,
                               Damage damage = Damage::none)
        {
            const auto frameStart = bytes.size();
            put (0x3ffe, 14);   // sync
            put (0, 1);
            put (1, 1);         // variable block size: the header numbers samples
            put (7, 4);         // block size in 16 bits after the number
            put (0, 4);         // sample rate from STREAMINFO
            put ((std::uint64_t) info.channels - 1, 4);
            put (0, 3);         // sample size from STREAMINFO
            put (0, 1);
            putCodedNumber (firstSample);
            put ((std::uint64_t) length - 1, 16);
            auto headerCrc = crc8 (frameStart);
            if (damage == Damage::header)
                headerCrc ^= 0x5a;
            put (headerCrc, 8);

            for (int c = 0; c < info.channels; ++c)
            {
                put (0, 1);
                put (content == Content::silence ? 0 : 1, 6);   // constant or verbatim
                put (0, 1);
                if (content == Content::silence)
                    put (0, info.bits);
                else
                    for (int i = 0; i < length; ++i)
                        put ((std::uint64_t) rampSample (firstSample + (std::uint64_t) i), info.bits);
            }
            while (bitCount % 8 != 0)
                put (0, 1);

            auto frameCrc = crc16 (frameStart);
            if (damage == Damage::body)
                frameCrc ^= 0x5a5a;
            put (frameCrc, 16);
            return *this;
        }

        /** Bytes that are no frame, where a frame was lost. */
        FlacTestStream& garbage (int count)
        {
            for (int i = 0; i < count; ++i)
                put (0x55, 8);
            return *this;
        }

        const std::vector<std::uint8_t>& getBytes() const noexcept   { return bytes; }

        bool writeTo (const juce::File& file) const
        {
            return file.replaceWithData (bytes.data(), bytes.size());
        }

    private:
        void put (std::uint64_t value, int numBits)
        {
            for (int i = numBits; --i >= 0;)
            {
                if (bitCount % 8 == 0)
                    bytes.push_back (0);
                if (((value >> i) & 1) != 0)
                    bytes.back() = (std::uint8_t) (bytes.back() | (0x80 >> (bitCount % 8)));
                ++bitCount;
            }
        }

        /** The header's number, coded as UTF-8 is, extended to 36 bits. */
        void putCodedNumber (std::uint64_t value)
        {
            if (value < 0x80)
            {
                put (value, 8);
                return;
            }
            int extra = 1;
            while (extra < 6 && value >= (std::uint64_t) 1 << (5 * extra + 6))
                ++extra;
            put ((((std::uint64_t) 1 << (extra + 1)) - 1) << 1, extra + 2);
            put (value >> (6 * extra), 6 - extra);
            for (int i = extra; --i >= 0;)
            {
                put (2, 2);
                put ((value >> (6 * i)) & 0x3f, 6);
            }
        }

        std::uint64_t crc8 (size_t from) const
        {
            std::uint32_t crc = 0;
            for (auto i = from; i < bytes.size(); ++i)
            {
                crc ^= bytes[i];
                for (int b = 0; b < 8; ++b)
                    crc = ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1) & 0xff;
            }
            return crc;
        }

        std::uint64_t crc16 (size_t from) const
        {
            std::uint32_t crc = 0;
            for (auto i = from; i < bytes.size(); ++i)
            {
                crc ^= (std::uint32_t) bytes[i] << 8;
                for (int b = 0; b < 8; ++b)
                    crc = ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1) & 0xffff;
            }
            return crc;
        }

        Info info;
        std::vector<std::uint8_t> bytes;
        std::uint64_t bitCount = 0;
    };
}
