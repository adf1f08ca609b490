#pragma once

#include "model/BackgroundDeleteQueue100.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace ZvLib
{
    /** Where a transition processor's kernels go when they leave the audio path: the
        process-wide deletion queue, shared while this object holds it.

        When that queue is full, a kernel whose thread has ended is deleted at once; one whose
        initialisation still runs is never joined by the retiring thread (it may be the audio
        thread) but parked on a lock-free list until passOnParked can hand it on.

        KernelType has a juce::Thread base and a KernelType* link nextRetired that this class
        may use while the kernel is parked.
    */
    template <typename KernelType>
    class KernelRetirement
    {
    public:
        using DeleteQueue = BackgroundDeleteQueue100<KernelType, juce::CriticalSection>;

        KernelRetirement() : deleteQueue (DeleteQueue::acquire()) {}

        ~KernelRetirement()
        {
            releaseDeleteQueue();
        }

        /** Hands a kernel to the deletion queue, or deletes or parks it when that is full. */
        void retire (KernelType* k)
        {
            if (k == nullptr)
                return;

            if (deleteQueue != nullptr && deleteQueue->push (k))
                return;

            if (k->isThreadRunning())
            {
                k->signalThreadShouldExit();
                park (k);
                return;
            }

            delete k;
        }

        /** Passes parked kernels on to the deletion queue. What it refuses is deleted here when
            deleteHere is set or its thread has ended, and parked again otherwise. */
        void passOnParked (bool deleteHere)
        {
            auto* k = parked.exchange (nullptr, std::memory_order_acquire);

            while (k != nullptr)
            {
                auto* next = k->nextRetired;
                k->nextRetired = nullptr;

                if (deleteQueue != nullptr && deleteQueue->push (k))
                    ; // the deletion thread has it now
                else if (deleteHere || ! k->isThreadRunning())
                    delete k;
                else
                    park (k);

                k = next;
            }
        }

        /** Gives up this object's share of the deletion queue (the last holder deletes it); later
            retirements delete or park. */
        void releaseDeleteQueue()
        {
            if (deleteQueue == nullptr)
                return;

            deleteQueue = nullptr;
            DeleteQueue::release();
        }

    private:
        void park (KernelType* k)
        {
            auto* head = parked.load (std::memory_order_relaxed);

            do
            {
                k->nextRetired = head;
            }
            while (! parked.compare_exchange_weak (head, k, std::memory_order_release,
                                                   std::memory_order_relaxed));
        }

        DeleteQueue* deleteQueue = nullptr;
        std::atomic<KernelType*> parked { nullptr };

        JUCE_DECLARE_NON_COPYABLE (KernelRetirement)
    };
}
