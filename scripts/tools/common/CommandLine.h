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

        juce::StringArray args;
    };
}
