#pragma once

#include <juce_core/juce_core.h>

namespace ZvLib
{
    /** Answers display names of a processor's channels. */
    class ChannelNamesCallback
    {
    public:
        virtual ~ChannelNamesCallback() = default;
        virtual juce::String getInputChannelName (int index, bool shortForm) const = 0;
        virtual juce::String getOutputChannelName (int index, bool shortForm) const = 0;
    };
}
