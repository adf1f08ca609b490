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
            : DeletionQueue<T, Lock> (capacity),
              juce::Thread ("BackgroundDeleteQueue")
        {
            startThread();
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

    private:
        JUCE_DECLARE_NON_COPYABLE (BackgroundDeleteQueue)
    };
}
