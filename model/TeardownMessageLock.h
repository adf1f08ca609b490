#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace ZvLib
{
    /** Keeps the framework's message loop from delivering anything while an object is torn down.

        Hosts may destroy a plug-in on a thread of their own while the plug-in's message thread
        keeps delivering change messages, timers and async updates to it. Declared as the first
        member of a class and acquired at the start of its destructor, the lock is held until
        every member is gone: no message callback runs meanwhile, and pending ones cancelled under
        it can no longer reach the object. On the message thread itself, or without a message
        manager, acquiring does nothing.

        Nothing that is waited for while the lock is held may need the message thread.
    */
    class TeardownMessageLock
    {
    public:
        TeardownMessageLock() = default;
        ~TeardownMessageLock();

        void acquire();

    private:
        std::unique_ptr<juce::MessageManagerLock> lock;

        JUCE_DECLARE_NON_COPYABLE (TeardownMessageLock)
    };
}
