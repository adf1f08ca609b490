#pragma once

#include <juce_core/juce_core.h>

namespace ZvLib
{
    /**
        Numbers read from trees that came from outside (host states, presets, impulse files).

        The framework converts a double to an integer or a float with a plain cast, which is
        undefined for NaN and for values out of the target's range. These conversions clamp a
        double to the target's range first and give the default for NaN. Every other kind of
        value keeps the framework's conversion rules.
    */
    struct StateValue
    {
        static int toInt (const juce::var& value, int defaultValue) noexcept;
        static juce::int64 toInt64 (const juce::var& value, juce::int64 defaultValue) noexcept;

        /** NaN gives the default; anything else is clamped to the finite float range. */
        static float toFloat (const juce::var& value, float defaultValue) noexcept;

        /** The clamped conversions on plain doubles. */
        static int clampToInt (double value, int defaultValue) noexcept;
        static juce::int64 clampToInt64 (double value, juce::int64 defaultValue) noexcept;
        static float clampToFloat (double value, float defaultValue) noexcept;
    };
}
