#pragma once

#include "model/BackgroundDeleteQueue.h"
#include "model/ProcessWideObject.h"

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
        static BackgroundDeleteQueue100* acquire()      { return ProcessWideObject<BackgroundDeleteQueue100>::join(); }

        /** Gives up one hold; the last holder deletes the queue, which joins the thread and
            deletes what is still queued. */
        static void release()                           { ProcessWideObject<BackgroundDeleteQueue100>::leave(); }

        /** Number of holders right now (for diagnostics). */
        static int getUserCount()                       { return ProcessWideObject<BackgroundDeleteQueue100>::getNumUsers(); }

    private:
        JUCE_DECLARE_NON_COPYABLE (BackgroundDeleteQueue100)
    };
}
