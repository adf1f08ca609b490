#pragma once

#include "model/CooperativeThreadStop.h"
#include "model/CreationQueue.h"

#include <atomic>
#include <new>

namespace ZvLib
{
    /** A CreationQueue kept topped up by its own thread, every 100 ms. */
    template <typename T, typename Lock>
    class BackgroundCreationQueue : public CreationQueue<T, Lock>,
                                    public juce::Thread
    {
    public:
        explicit BackgroundCreationQueue (int capacity)
            : CreationQueue<T, Lock> (capacity),
              juce::Thread ("BackgroundCreationQueue")
        {
            startThread();
        }

        ~BackgroundCreationQueue() override
        {
            stopThreadCooperatively (*this);
        }

        void run() override
        {
            while (! threadShouldExit())
            {
                try
                {
                    this->fill();
                }
                catch (const std::bad_alloc&)
                {
                    // Out of memory: the stock stays short and the next tick tries again.
                }

                juce::Thread::sleep (100);
            }
        }

    private:
        JUCE_DECLARE_NON_COPYABLE (BackgroundCreationQueue)
    };
}
