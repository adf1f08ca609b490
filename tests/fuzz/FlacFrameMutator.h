#pragma once

// A mutator that knows where a FLAC stream keeps its numbers: now and then it gives one frame a
// new frame or sample number (coded as the frame header codes it, 1 to 7 bytes), may turn the
// blocking strategy over, may zero the stream's total or set its frame sizes, and then makes the
// checksums right. Numbers far from where reading stands are what the byte-wise mutations
// almost never make with valid checksums. The rest of the time libFuzzer mutates as usual.
#include "FlacChecksums.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace FlacFrameMutator
{
    /** The number coded as a frame header codes it: 1 byte below 0x80, else a lead byte whose
        leading ones count the bytes, then 6 bits a byte; up to 36 bits in 7 bytes. */
    inline std::vector<std::uint8_t> codeNumber (std::uint64_t value)
    {
        value &= (std::uint64_t { 1 } << 36) - 1;
        if (value < 0x80)
            return { (std::uint8_t) value };

        int length = 2;
        while (length < 7 && value >= (std::uint64_t { 1 } << (5 * length + 1)))
            ++length;

        std::vector<std::uint8_t> coded ((std::size_t) length);
        for (int i = length - 1; i > 0; --i)
        {
            coded[(std::size_t) i] = (std::uint8_t) (0x80 | (value & 0x3f));
            value >>= 6;
        }
        coded[0] = length == 7 ? (std::uint8_t) 0xfe : (std::uint8_t) ((0xff00 >> length) | value);
        return coded;
    }

    /** A number to put in a frame header: mostly far ahead, at sizes that cross 32 bits, the
        int range and the coding's byte boundaries. */
    template <typename Random>
    std::uint64_t pickNumber (Random& random)
    {
        static const std::uint64_t near[] = { 0, 1, 4096, 65535, 10'000'000, 300'000'000, 0x7fffffff, 0x80000000,
                                              0xffffffff, std::uint64_t { 1 } << 32, (std::uint64_t { 1 } << 36) - 1 };
        switch (random() % 4)
        {
            case 0:  return near[random() % (sizeof (near) / sizeof (near[0]))];
            case 1:  return near[random() % (sizeof (near) / sizeof (near[0]))] + random() % 8192;
            case 2:  return ((std::uint64_t) random() << 5) ^ random();
            default: return ((std::uint64_t) random() << 32 | random()) >> (random() % 36);
        }
    }

    /** Changes the stream's numbers in place, at most maxSize bytes long; false when the bytes
        are no FLAC stream with a frame. */
    template <typename Random>
    bool mutate (std::vector<std::uint8_t>& bytes, std::size_t maxSize, Random& random)
    {
        const auto start = FlacChecksums::metadataEnd (bytes);
        if (start == 0 || start > bytes.size())
            return false;

        std::vector<std::size_t> frames;
        for (std::size_t at = start; at + 1 < bytes.size(); ++at)
            if (FlacChecksums::headerLength (bytes, at) > 0)
                frames.push_back (at);
        if (frames.empty())
            return false;

        // STREAMINFO, where it is the first block.
        std::size_t info = 0;
        for (std::size_t at = 0; at + 4 <= bytes.size() && at < start; ++at)
            if (std::memcmp (bytes.data() + at, "fLaC", 4) == 0)
            {
                info = at + 8;
                break;
            }
        if (info != 0 && (bytes[info - 4] & 0x7f) == 0 && info + 18 <= bytes.size())
        {
            if (random() % 3 == 0)
            {
                bytes[info + 13] &= 0xf0;
                std::fill (bytes.begin() + (std::ptrdiff_t) info + 14, bytes.begin() + (std::ptrdiff_t) info + 18, 0);
            }
            if (random() % 6 == 0)
                for (std::size_t i = 4; i < 10; ++i)
                    bytes[info + i] = (std::uint8_t) random();
        }

        // The blocking strategy, for every frame at once.
        if (random() % 3 == 0)
            for (auto at : frames)
                bytes[at + 1] ^= 1;

        // One frame's number, or a run of frames numbered from there.
        const auto chosen = (std::size_t) random() % frames.size();
        const auto step = random() % 2 == 0 ? (std::uint64_t) 0 : (std::uint64_t) (random() % 2 == 0 ? 1 : 4096);
        const auto last = step == 0 ? chosen + 1 : frames.size();
        auto number = pickNumber (random);
        std::ptrdiff_t shift = 0;

        for (auto i = chosen; i < last; ++i, number += step)
        {
            const auto at = (std::size_t) ((std::ptrdiff_t) frames[i] + shift);
            const auto first = bytes[at + 4];
            int ones = 0;
            while (ones < 8 && (first & (0x80 >> ones)) != 0)
                ++ones;
            const auto oldLength = (std::size_t) (ones == 0 ? 1 : ones);
            const auto coded = codeNumber (number);

            if (bytes.size() - oldLength + coded.size() > maxSize)
                break;
            bytes.erase (bytes.begin() + (std::ptrdiff_t) (at + 4), bytes.begin() + (std::ptrdiff_t) (at + 4 + oldLength));
            bytes.insert (bytes.begin() + (std::ptrdiff_t) (at + 4), coded.begin(), coded.end());
            shift += (std::ptrdiff_t) coded.size() - (std::ptrdiff_t) oldLength;
        }

        FlacChecksums::fix (bytes);
        return true;
    }
}

#if ! defined (VEQ2_FUZZ_REPLAY)
extern "C" std::size_t LLVMFuzzerMutate (std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace FlacFrameMutator
{
    /** The body of a target's LLVMFuzzerCustomMutator: a FLAC input's numbers one time in four,
        libFuzzer's own mutations otherwise. */
    inline std::size_t customMutate (std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed)
    {
        std::minstd_rand random (seed);
        if (random() % 4 == 0)
        {
            std::vector<std::uint8_t> bytes (data, data + size);
            if (mutate (bytes, maxSize, random) && bytes.size() <= maxSize)
            {
                std::copy (bytes.begin(), bytes.end(), data);
                return bytes.size();
            }
        }
        return LLVMFuzzerMutate (data, size, maxSize);
    }
}
#endif
