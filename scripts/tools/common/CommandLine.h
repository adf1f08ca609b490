#pragma once

// The command line of the tools: its words, and the files they name relative to the folder the
// tool was started in.
#include <juce_core/juce_core.h>

namespace Veq2Tools
{
    struct CommandLine
    {
        CommandLine (int argc, char** argv)
        {
            for (int i = 1; i < argc; ++i)
                args.add (argv[i]);
        }

        juce::File file (int i) const    { return juce::File::getCurrentWorkingDirectory().getChildFile (args[i]); }

        /** A plain decimal number: an optional sign, digits with at most one point among or
            after them, nothing else ("-12", "+0.5", ".5", "3."; not "1e3", "0x10" or "12 s"). */
        static bool isDecimal (const juce::String& text)
        {
            auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;
            const auto point = digits.indexOfChar ('.');
            if (point >= 0)
                digits = digits.substring (0, point) + digits.substring (point + 1);
            return digits.isNotEmpty() && digits.containsOnly ("0123456789");
        }

        /** A whole number from 1 to maximum, in plain digits. */
        static bool isCount (const juce::String& text, int maximum = 1 << 30)
        {
            return text.isNotEmpty() && text.length() <= 10 && text.containsOnly ("0123456789")
                   && text.getLargeIntValue() >= 1 && text.getLargeIntValue() <= maximum;
        }

        juce::StringArray args;
    };
}
