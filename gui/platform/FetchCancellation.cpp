#include "gui/platform/FetchCancellation.h"

namespace ZvLib
{
    void FetchCancellation::cancel()
    {
        const juce::ScopedLock sl (lock);

        if (cancelled.exchange (true))
            return;

        if (abort != nullptr)
            abort();

        cancelledEvent.signal();
    }

    void FetchCancellation::setAborter (std::function<void()> aborter)
    {
        const juce::ScopedLock sl (lock);
        abort = std::move (aborter);

        if (cancelled.load() && abort != nullptr)
            abort();
    }

    bool FetchCancellation::waitForCancel (int timeoutMs) const
    {
        return cancelledEvent.wait (timeoutMs);
    }
}
