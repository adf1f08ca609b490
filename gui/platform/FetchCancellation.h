#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace ZvLib
{
    /** Lets one thread end another thread's blocking network request early. The thread doing the
        request registers how to abort it; cancel() from any thread runs that and wakes waiters. */
    class FetchCancellation
    {
    public:
        FetchCancellation() = default;

        /** Marks the request cancelled and aborts it; later calls do nothing more. */
        void cancel();

        bool isCancelled() const noexcept { return cancelled.load(); }

        /** Registers what ends the running request (null to clear). When cancel() came first,
            the aborter runs at once. */
        void setAborter (std::function<void()> aborter);

        /** Waits until cancelled or the time has passed; true when cancelled. */
        bool waitForCancel (int timeoutMs) const;

    private:
        juce::CriticalSection lock;
        std::function<void()> abort;
        std::atomic<bool> cancelled { false };
        juce::WaitableEvent cancelledEvent { true };

        JUCE_DECLARE_NON_COPYABLE (FetchCancellation)
    };
}
