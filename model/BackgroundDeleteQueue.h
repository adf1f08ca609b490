#pragma once

#include "model/CooperativeThreadStop.h"
#include "model/DeletionQueue.h"

namespace ZvLib
{
    /** A DeletionQueue emptied every 100 ms by its own thread. */
    template <typename T, typename Lock>
    class BackgroundDeleteQueue : public DeletionQueue<T, Lock>,
                                  public juce::Thread
    {
    public:
        explicit BackgroundDeleteQueue (int capacity)
            : BackgroundDeleteQueue (capacity, true)
        {
        }

        /** Joins the thread (it may be in the middle of a deletion, which is let finish), then
            deletes what is left on the calling thread. */
        ~BackgroundDeleteQueue() override
        {
            stopThreadCooperatively (*this);
            this->deleteQueued();
        }

        void run() override
        {
            while (! threadShouldExit())
            {
                this->deleteQueued();
                juce::Thread::sleep (100);
            }
        }

    protected:
        /** For derived classes, which start the thread once they are fully built (and stop it
            first thing in their destructor). */
        BackgroundDeleteQueue (int capacity, bool startNow)
            : DeletionQueue<T, Lock> (capacity),
              juce::Thread ("BackgroundDeleteQueue")
        {
            if (startNow)
                startThread();
        }

    private:
        JUCE_DECLARE_NON_COPYABLE (BackgroundDeleteQueue)
    };
}
