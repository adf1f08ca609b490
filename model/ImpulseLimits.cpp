#include "model/ImpulseLimits.h"

#include "model/RegularFileGuard.h"

#include <cmath>

namespace ZvLib
{
    bool ImpulseLimits::isUsableSampleRate (double rate) noexcept
    {
        return std::isfinite (rate) && rate > 0.0 && rate <= 10.0e6;
    }

    bool ImpulseLimits::isReadableRegularFile (const juce::File& file)
    {
        return RegularFileGuard::isRegularFile (file, maxFileSize);
    }

    bool ImpulseLimits::isAllowedSize (std::int64_t numChannels, std::int64_t numSamples) noexcept
    {
        return numChannels >= 0 && numChannels <= maxChannels
            && numSamples >= 0 && numSamples <= maxLength
            && numChannels * numSamples <= maxTotalSamples;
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
