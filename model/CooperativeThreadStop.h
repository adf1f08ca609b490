#pragma once

#include <juce_core/juce_core.h>

namespace ZvLib
{
    /** Asks a thread to exit, wakes it from a wait and joins it, however long that takes.

        The thread is never killed: killing a thread leaves its locks and the objects it was
        working on in an undefined state. A join that takes longer than a second is logged once
        a second so that a stuck thread shows up. Must not be called on the thread itself.
    */
    inline void stopThreadCooperatively (juce::Thread& thread)
    {
        jassert (juce::Thread::getCurrentThread() != &thread);

        thread.signalThreadShouldExit();
        thread.notify();

        for (int seconds = 1; ! thread.waitForThreadToExit (1000); ++seconds)
        {
            thread.notify();
            juce::Logger::writeToLog ("Still waiting for thread \"" + thread.getThreadName()
                                      + "\" to finish (" + juce::String (seconds) + " s)");
        }
    }
}
