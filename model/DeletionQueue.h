#pragma once

#include "model/CircularFIFO.h"

namespace ZvLib
{
    /** A queue of objects to delete later, on the thread that empties it.

        Any number of writers, serialised by the write lock of type Lock; one reader.
    */
    template <typename T, typename Lock>
    class DeletionQueue
    {
    public:
        explicit DeletionQueue (int capacity) : fifo (capacity) {}

        virtual ~DeletionQueue()
        {
            deleteQueued();
        }

        /** Queues an object for deletion; false when the queue is full (the caller keeps it). */
        bool push (T* item)    { return fifo.push (item); }

        CircularFIFO<T*, Lock, juce::DummyCriticalSection> fifo;

    protected:
        void deleteQueued()
        {
            while (fifo.getNumReady() > 0)
                delete fifo.pop();
        }

    private:
        JUCE_DECLARE_NON_COPYABLE (DeletionQueue)
    };
}
