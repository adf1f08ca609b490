#pragma once

// A gain in decibels as the tools read it from their command lines: a decimal number with an
// optional sign ("-12", "+3.5", "-.5") or minus infinity ("-oo" or "-inf"), either one with an
// optional "dB" after it ("-92dB", "-oo dB"). Anything else is refused, so that a mistyped gain
// never plays at whatever level a lenient number reader makes of it.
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
            if (value.endsWithIgnoreCase ("db"))
                value = value.dropLastCharacters (2).trimEnd();

            if (value.equalsIgnoreCase ("-oo") || value.equalsIgnoreCase ("-inf"))
                return GainArgument { true, 0.0, "-oo" };

            if (! CommandLine::isDecimal (value) || ! std::isfinite (value.getDoubleValue()))
                return std::nullopt;

            return GainArgument { false, value.getDoubleValue(), value };
        }

        /** The words a tool's usage and error messages use for what parse() takes. */
        static constexpr const char* expected = "a number of decibels (-12, +3.5, -92 dB) or -oo or -inf";
    };
}
