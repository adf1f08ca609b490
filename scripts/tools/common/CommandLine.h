#pragma once

// The command line of the tools: its words, read as UTF-8, and the files they name relative to
// the folder the tool was started in.
#include <juce_core/juce_core.h>

#include <cstring>

#include <sys/stat.h>

namespace Veq2Tools
{
    struct CommandLine
    {
        CommandLine (int argc, char** argv)
        {
            for (int i = 1; i < argc; ++i)
            {
                const auto bytes = (int) std::strlen (argv[i]);
                if (notUtf8 == 0 && ! juce::CharPointer_UTF8::isValidString (argv[i], bytes + 1))
                    notUtf8 = i;
                args.add (juce::String::fromUTF8 (argv[i], bytes));
            }
        }

        juce::File file (int i) const    { return juce::File::getCurrentWorkingDirectory().getChildFile (args[i]); }

        /** Whether the first word is -h or --help, alone. */
        bool asksForHelp() const         { return args.size() == 1 && (args[0] == "-h" || args[0] == "--help"); }

        /** Empty when every word is UTF-8; else a line saying which one is not (a name in another
            encoding cannot be told apart from the file it would be read as). */
        juce::String encodingError() const
        {
            return notUtf8 == 0 ? juce::String()
                                : "argument " + juce::String (notUtf8) + " is not UTF-8 text";
        }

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

        /** Whether two paths name one file (the same device and inode, whatever the spelling or
            links); false when either is missing. */
        static bool isSameFile (const juce::File& a, const juce::File& b)
        {
            struct stat sa {}, sb {};
            return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0
                   && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
        }

        /** Things named in a sentence: "a", "a and b", "a, b and c". */
        static juce::String listed (juce::StringArray things)
        {
            const auto last = things[things.size() - 1];
            things.remove (things.size() - 1);
            return things.isEmpty() ? last : things.joinIntoString (", ") + " and " + last;
        }

        juce::StringArray args;
        int notUtf8 = 0;   // the first word that is not UTF-8 (counting from 1), or 0
    };
}
