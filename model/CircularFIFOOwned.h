#pragma once

#include "model/CircularFIFO.h"

namespace ZvLib
{
    /** A CircularFIFO that owns what is queued: clearing it or destroying it deletes every object
        still in the ring, through the object's virtual destructor.
    */
    template <typename T, typename WriteLock, typename ReadLock>
    class CircularFIFOOwned : public CircularFIFO<T, WriteLock, ReadLock>
    {
    public:
        explicit CircularFIFOOwned (int capacity)
            : CircularFIFO<T, WriteLock, ReadLock> (capacity)
        {
        }

        ~CircularFIFOOwned() override
        {
            deleteQueued();
        }

        void clear() override
        {
            deleteQueued();
        }

    private:
        void deleteQueued()
        {
            while (this->getNumReady() > 0)
                delete this->pop();
        }

        JUCE_DECLARE_NON_COPYABLE (CircularFIFOOwned)
    };
}
