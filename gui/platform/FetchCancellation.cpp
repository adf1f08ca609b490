#include "gui/platform/FetchCancellation.h"

#include <utility>

namespace ZvLib
{
    void FetchCancellation::cancel()
    {
        if (cancelled.exchange (true))
            return;

        cancelledEvent.signal();
        wakeAborter.signal();
    }

    void FetchCancellation::setAborter (std::function<void()> aborter)
    {
        const juce::ScopedLock sl (lock);
        abort = std::move (aborter);
        abortIfCancelled();
    }

    bool FetchCancellation::waitForCancel (int timeoutMs) const
    {
        return cancelledEvent.wait (timeoutMs);
    }

    void FetchCancellation::abortWhenCancelled()
    {
        wakeAborter.wait (-1);

        // An aborter cleared before this has nothing left to end.
        const juce::ScopedLock sl (lock);
        abortIfCancelled();
    }

    void FetchCancellation::abortIfCancelled()
    {
        // Taken out first: each aborter runs once at most.
        if (cancelled.load() && abort != nullptr)
            std::exchange (abort, nullptr)();
    }

    void FetchCancellation::finish()
    {
        wakeAborter.signal();
    }
}
