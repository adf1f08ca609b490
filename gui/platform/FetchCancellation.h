#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace ZvLib
{
    /** Lets one thread end another thread's blocking network request early without waiting for
        it. Ending a request can itself block for long (a network library joining its name
        resolver), so cancel() only marks the request and wakes a thread of the request's own,
        which runs what the request registered to end it. */
    class FetchCancellation
    {
    public:
        FetchCancellation() = default;

        /** Marks the request cancelled and wakes its aborting thread; any thread, never blocks.
            Later calls do nothing more. */
        void cancel();

        bool isCancelled() const noexcept { return cancelled.load(); }

        /** Registers what ends the running request (null to clear), on the request's thread.
            When cancel() came first, the aborter runs here at once. Clearing waits until an
            aborter that is running has returned, so what it ends may be destroyed afterwards. */
        void setAborter (std::function<void()> aborter);

        /** Waits until cancelled or the time has passed; true when cancelled. */
        bool waitForCancel (int timeoutMs) const;

        /** The aborting thread's work: waits until cancel() or finish(), and on cancel() runs the
            registered aborter there. */
        void abortWhenCancelled();

        /** The request has ended: abortWhenCancelled() returns without aborting anything. */
        void finish();

    private:
        /** Under the lock. */
        void abortIfCancelled();

        juce::CriticalSection lock;
        std::function<void()> abort;
        std::atomic<bool> cancelled { false };
        juce::WaitableEvent cancelledEvent { true }, wakeAborter { true };

        JUCE_DECLARE_NON_COPYABLE (FetchCancellation)
    };
}
