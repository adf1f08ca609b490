#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace ZvTest
{
    /** The temporary folder that HOME points to for the whole test run. */
    juce::File getTemporaryHome();

    /** Dispatches message-thread events on the calling (main) thread for the given time. */
    void pumpMessages (int milliseconds);

    /** Dispatches messages until the condition holds or the time-out passes; returns the condition. */
    bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds);

    /** A fresh empty folder below the temporary HOME. */
    juce::File makeTemporaryFolder (const juce::String& prefix);
}
