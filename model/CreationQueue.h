#pragma once

#include "model/CircularFIFO.h"

namespace ZvLib
{
    /** A stock of default-constructed objects, built ahead of time so that whoever needs one
        does not pay for its construction.

        One writer (the thread that fills the stock) and any number of readers, serialised by
        the read lock of type Lock.
    */
    template <typename T, typename Lock>
    class CreationQueue
    {
    public:
        explicit CreationQueue (int capacity) : fifo (capacity) {}

        virtual ~CreationQueue()
        {
            while (fifo.getNumReady() > 0)
                delete fifo.pop();
        }

        /** The oldest object of the stock, or null when the stock is empty. */
        T* pop()    { return fifo.pop(); }

        /** Tops the stock up. Only the filling thread calls this. */
        void fill()
        {
            while (fifo.getFreeSpace() >= 2)
            {
                auto* item = new T();

                if (! fifo.push (item))
                {
                    delete item;
                    break;
                }
            }
        }

        CircularFIFO<T*, juce::DummyCriticalSection, Lock> fifo;

    private:
        JUCE_DECLARE_NON_COPYABLE (CreationQueue)
    };
}
