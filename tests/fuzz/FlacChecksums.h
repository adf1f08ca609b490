#pragma once

// Makes the checksums of a FLAC stream's frames right, so that a fuzzer's changes to a frame
// header's numbers reach the reader instead of ending at libFLAC's checksum test. Every place
// after the metadata where a frame header can start counts as one: its CRC-8 is set, and the
// CRC-16 in the last two bytes before the next one (or the end).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace FlacChecksums
{
    inline std::uint8_t crc8 (const std::uint8_t* data, std::size_t size)
    {
        std::uint8_t crc = 0;
        for (std::size_t i = 0; i < size; ++i)
        {
            crc ^= data[i];
            for (int bit = 0; bit < 8; ++bit)
                crc = (std::uint8_t) ((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
        }
        return crc;
    }

    inline std::uint16_t crc16 (const std::uint8_t* data, std::size_t size)
    {
        std::uint16_t crc = 0;
        for (std::size_t i = 0; i < size; ++i)
        {
            crc ^= (std::uint16_t) (data[i] << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = (std::uint16_t) ((crc & 0x8000) != 0 ? (crc << 1) ^ 0x8005 : crc << 1);
        }
        return crc;
    }

    /** Where the metadata ends (after an ID3 tag, the marker and the blocks); 0 when the bytes
        do not begin as a FLAC stream. */
    inline std::size_t metadataEnd (const std::vector<std::uint8_t>& bytes)
    {
        std::size_t pos = 0;
        if (bytes.size() >= 10 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3')
            pos = 10 + (((std::size_t) bytes[6] & 0x7f) << 21 | ((std::size_t) bytes[7] & 0x7f) << 14
                        | ((std::size_t) bytes[8] & 0x7f) << 7 | ((std::size_t) bytes[9] & 0x7f));
        if (pos + 4 > bytes.size() || bytes[pos] != 'f' || bytes[pos + 1] != 'L' || bytes[pos + 2] != 'a' || bytes[pos + 3] != 'C')
            return 0;
        pos += 4;
        for (bool last = false; ! last && pos + 4 <= bytes.size();)
        {
            last = (bytes[pos] & 0x80) != 0;
            pos += 4 + ((std::size_t) bytes[pos + 1] << 16 | (std::size_t) bytes[pos + 2] << 8 | bytes[pos + 3]);
        }
        return pos;
    }

    /** The length of the frame header at that place, without its CRC-8; 0 when none starts there. */
    inline std::size_t headerLength (const std::vector<std::uint8_t>& bytes, std::size_t at)
    {
        if (at + 5 > bytes.size() || bytes[at] != 0xff || (bytes[at + 1] & 0xfe) != 0xf8 || (bytes[at + 3] & 1) != 0)
            return 0;
        std::size_t n = 4;
        // The frame or sample number: UTF-8 coded, 1 to 7 bytes.
        const auto first = bytes[at + 4];
        int ones = 0;
        while (ones < 8 && (first & (0x80 >> ones)) != 0)
            ++ones;
        if (ones == 1 || ones == 8)
            return 0;
        n += ones == 0 ? 1 : (std::size_t) ones;
        const int blockCode = bytes[at + 2] >> 4, rateCode = bytes[at + 2] & 0x0f;
        n += blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
        n += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
        return at + n + 1 <= bytes.size() ? n : 0;
    }

    /** Sets every frame's checksums; false when there was nothing to set. */
    inline bool fix (std::vector<std::uint8_t>& bytes)
    {
        const auto start = metadataEnd (bytes);
        if (start == 0)
            return false;

        std::vector<std::size_t> frames;
        for (std::size_t at = start; at + 1 < bytes.size(); ++at)
            if (headerLength (bytes, at) > 0)
                frames.push_back (at);

        for (std::size_t i = 0; i < frames.size(); ++i)
        {
            const auto at = frames[i];
            const auto n = headerLength (bytes, at);
            bytes[at + n] = crc8 (bytes.data() + at, n);
            const auto end = i + 1 < frames.size() ? frames[i + 1] : bytes.size();
            if (end >= at + n + 3)
            {
                const auto crc = crc16 (bytes.data() + at, end - 2 - at);
                bytes[end - 2] = (std::uint8_t) (crc >> 8);
                bytes[end - 1] = (std::uint8_t) crc;
            }
        }
        return ! frames.empty();
    }
}
