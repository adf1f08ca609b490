#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace ZvLib
{
    /** Fixed maxima for everything an impulse file declares, checked before anything is
        allocated from it. */
    struct ImpulseLimits
    {
        /** Channels of one impulse (the engine routes at most this many). */
        static constexpr int maxChannels = 64;

        /** Samples per channel of one impulse, before or after resampling. */
        static constexpr int maxLength = 1 << 24;

        /** Samples of all channels of one impulse together. */
        static constexpr std::int64_t maxTotalSamples = std::int64_t (1) << 27;

        /** Largest impulse or audio file that is opened. */
        static constexpr std::int64_t maxFileSize = std::int64_t (1) << 30;

        /** Largest inflated compressed header of a container file. */
        static constexpr std::int64_t maxHeaderSize = std::int64_t (16) << 20;

        /** Largest tree impulse file that is read: the most samples allowed, as 32-bit floats,
            plus room for the header's worth of picture, attributes and tree structure. */
        static constexpr std::int64_t maxTreeFileSize = maxTotalSamples * 4 + maxHeaderSize;

        /** Nesting depth allowed in a binary tree. */
        static constexpr int maxTreeDepth = 32;

        /** True for a finite, positive sample rate up to 10 MHz. */
        static bool isUsableSampleRate (double rate) noexcept;

        /** True when the path is absolute and names a regular file (no folder, FIFO, socket or
            device) of at most maxFileSize bytes. Never opens the file. */
        static bool isReadableRegularFile (const juce::File& file);

        /** Parses a text of 1 to maxDigits (at most 18) decimal digits; -1 for anything else. */
        static std::int64_t parseDigits (const juce::String& text, int maxDigits = 9) noexcept;

        /** True when a buffer of this many channels and samples stays within the maxima. */
        static bool isAllowedSize (std::int64_t numChannels, std::int64_t numSamples) noexcept;
    };
}
