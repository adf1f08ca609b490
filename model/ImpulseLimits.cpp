#include "model/ImpulseLimits.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace ZvLib
{
    bool ImpulseLimits::isUsableSampleRate (double rate) noexcept
    {
        return std::isfinite (rate) && rate > 0.0 && rate <= 10.0e6;
    }

    bool ImpulseLimits::isReadableRegularFile (const juce::File& file)
    {
        const auto path = file.getFullPathName();

        if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || path.startsWithChar ('~'))
            return false;

        struct stat info {};

        if (::stat (path.toRawUTF8(), &info) != 0)
            return false;

        return S_ISREG (info.st_mode) && info.st_size >= 0 && (std::int64_t) info.st_size <= maxFileSize;
    }

    bool ImpulseLimits::isAllowedSize (std::int64_t numChannels, std::int64_t numSamples) noexcept
    {
        return numChannels >= 0 && numChannels <= maxChannels
            && numSamples >= 0 && numSamples <= maxLength
            && numChannels * numSamples <= maxTotalSamples;
    }

    bool ImpulseLimits::isValidUtf8 (const void* data, size_t numBytes) noexcept
    {
        if (numBytes == 0)
            return true;

        if (data == nullptr || numBytes > (size_t) std::numeric_limits<int>::max())
            return false;

        const auto* bytes = static_cast<const char*> (data);

        // The framework's check stops at a NUL, so each NUL-free run is checked on its own.
        for (size_t start = 0; start < numBytes;)
        {
            const auto* nul = static_cast<const char*> (std::memchr (bytes + start, 0, numBytes - start));
            const auto end = nul != nullptr ? (size_t) (nul - bytes) : numBytes;

            if (! juce::CharPointer_UTF8::isValidString (bytes + start, (int) (end - start)))
                return false;

            start = end + 1;
        }

        return true;
    }

    std::int64_t ImpulseLimits::parseDigits (const juce::String& text, int maxDigits) noexcept
    {
        const auto length = text.length();

        if (length < 1 || length > juce::jmin (maxDigits, 18))
            return -1;

        std::int64_t value = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c < '0' || c > '9')
                return -1;

            value = value * 10 + (c - '0');
        }

        return value;
    }
}
