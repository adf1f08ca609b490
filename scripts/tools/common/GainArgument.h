#pragma once

// A gain in decibels as the tools read it from their command lines: a decimal number with an
// optional sign ("-12", "+3.5", "-.5") or minus infinity ("-oo" or "-inf"), either one with an
// optional "dB" after it ("-92dB", "-oo dB"). The minus sign may be the typographic one (U+2212,
// "−6"). Anything else is refused, so that a mistyped gain never plays at whatever level a
// lenient number reader makes of it.
#include "CommandLine.h"

#include <cmath>
#include <optional>

namespace Veq2Tools
{
    struct GainArgument
    {
        bool minusInfinity = false;
        double decibels = 0.0;   // when not minus infinity
        juce::String text;       // "-oo", or the number as given, without its unit

        static std::optional<GainArgument> parse (const juce::String& argument)
        {
            auto value = argument.trim();
            if (value.startsWithChar ((juce::juce_wchar) 0x2212))
                value = "-" + value.substring (1);
            if (value.endsWithIgnoreCase ("db"))
                value = value.dropLastCharacters (2).trimEnd();

            if (value.equalsIgnoreCase ("-oo") || value.equalsIgnoreCase ("-inf"))
                return GainArgument { true, 0.0, "-oo" };

            if (! CommandLine::isDecimal (value) || ! std::isfinite (value.getDoubleValue()))
                return std::nullopt;

            return GainArgument { false, value.getDoubleValue(), value };
        }

        /** "Output Gain"'s range in decibels: a gain outside it plays at its nearer end. */
        static constexpr double lowestDecibels = -120.0, highestDecibels = 24.0;

        /** A line saying that the gain is outside "Output Gain"'s range and where it is clamped
            to, or empty when it is inside (minus infinity is the bottom of the range itself). */
        juce::String clampNote() const
        {
            if (minusInfinity || (decibels >= lowestDecibels && decibels <= highestDecibels))
                return {};
            const bool above = decibels > highestDecibels;
            return "a gain of " + text + " dB is " + (above ? "above" : "below") + " the range of \"Output Gain\": clamped to "
                   + (above ? "+24 dB" : "-120 dB");
        }

        /** The words a tool's usage and error messages use for what parse() takes. */
        static constexpr const char* expected = "a number of decibels (-12, +3.5, -92 dB) or -oo or -inf";
    };
}
