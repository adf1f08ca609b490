#include "dsp/StateValue.h"

#include <cmath>
#include <limits>

namespace ZvLib
{
    int StateValue::clampToInt (double value, int defaultValue) noexcept
    {
        if (std::isnan (value))
            return defaultValue;

        // Both ends are exact doubles, so the clamped value always fits.
        constexpr auto lowest = (double) std::numeric_limits<int>::min();
        constexpr auto highest = (double) std::numeric_limits<int>::max();
        return (int) juce::jlimit (lowest, highest, value);
    }

    juce::int64 StateValue::clampToInt64 (double value, juce::int64 defaultValue) noexcept
    {
        if (std::isnan (value))
            return defaultValue;

        // 2^63 itself is out of range; the largest double below it is 2^63 - 1024.
        constexpr auto lowest = -9223372036854775808.0;
        constexpr auto highest = 9223372036854774784.0;
        return (juce::int64) juce::jlimit (lowest, highest, value);
    }

    float StateValue::clampToFloat (double value, float defaultValue) noexcept
    {
        if (std::isnan (value))
            return defaultValue;

        constexpr auto highest = (double) std::numeric_limits<float>::max();
        return (float) juce::jlimit (-highest, highest, value);
    }

    int StateValue::toInt (const juce::var& value, int defaultValue) noexcept
    {
        if (value.isDouble())
            return clampToInt ((double) value, defaultValue);

        if (value.isInt64())
            return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                                    (juce::int64) value);

        return (int) value;
    }

    juce::int64 StateValue::toInt64 (const juce::var& value, juce::int64 defaultValue) noexcept
    {
        if (value.isDouble())
            return clampToInt64 ((double) value, defaultValue);

        return (juce::int64) value;
    }

    float StateValue::toFloat (const juce::var& value, float defaultValue) noexcept
    {
        return clampToFloat ((double) value, defaultValue);
    }
}
