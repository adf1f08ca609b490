#pragma once

#include "model/BackgroundDeleteQueue.h"

namespace ZvLib
{
    /** The one deletion queue of the process, 100 slots, shared by every user and deleted with
        its last user. */
    template <typename T, typename Lock>
    class BackgroundDeleteQueue100 : public BackgroundDeleteQueue<T, Lock>
    {
    public:
        BackgroundDeleteQueue100() : BackgroundDeleteQueue<T, Lock> (100, false)
        {
            this->startThread();
        }

        ~BackgroundDeleteQueue100() override
        {
            stopThreadCooperatively (*this);
        }

        /** The shared queue, created (and its thread started) by the first holder. */
        static BackgroundDeleteQueue100* acquire()
        {
            const juce::SpinLock::ScopedLockType sl (sharedLock);

            if (userCount++ == 0)
                sharedInstance = new BackgroundDeleteQueue100();

            return sharedInstance;
        }

        /** Gives up one hold; the last holder deletes the queue. The deletion, which joins the
            thread and deletes what is still queued, runs after the spin lock is let go. */
        static void release()
        {
            BackgroundDeleteQueue100* toDelete = nullptr;

            {
                const juce::SpinLock::ScopedLockType sl (sharedLock);
                jassert (userCount > 0);

                if (--userCount == 0)
                {
                    toDelete = sharedInstance;
                    sharedInstance = nullptr;
                }
            }

            delete toDelete;
        }

        /** Number of holders right now (for diagnostics). */
        static int getUserCount()
        {
            const juce::SpinLock::ScopedLockType sl (sharedLock);
            return userCount;
        }

    private:
        static inline BackgroundDeleteQueue100* sharedInstance = nullptr;
        static inline int userCount = 0;
        static inline juce::SpinLock sharedLock;

        JUCE_DECLARE_NON_COPYABLE (BackgroundDeleteQueue100)
    };
}
