#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace ZvLib
{
    /** A fixed-size ring of pointers for handing objects from one thread to another without
        allocating.

        T is a pointer type. The write side and the read side each take a lock of their own
        type: juce::CriticalSection where several threads use that side, juce::DummyCriticalSection
        where only one thread does. One slot is always kept free, so at most capacity - 1 pointers
        are queued and a writer never touches the slot a reader has only just released.
    */
    template <typename T, typename WriteLock, typename ReadLock>
    class CircularFIFO
    {
    public:
        explicit CircularFIFO (int capacity)
        {
            jassert (capacity >= 2);
            slots.insertMultiple (0, T(), juce::jmax (2, capacity));
        }

        virtual ~CircularFIFO() = default;

        /** Queues an item; false when fewer than two slots are free (the item stays with the caller). */
        bool push (T item)
        {
            jassert (item != nullptr);
            const typename WriteLock::ScopedLockType sl (writeLock);

            const int w = writeIndex.load (std::memory_order_relaxed);
            const int r = readIndex.load (std::memory_order_acquire);

            if (freeSpace (r, w) < 2)
                return false;

            slots.getReference (w) = item;
            writeIndex.exchange (advance (w));
            return true;
        }

        /** Takes the oldest item, or null when nothing is queued. */
        T pop()
        {
            const typename ReadLock::ScopedLockType sl (readLock);

            const int r = readIndex.load (std::memory_order_relaxed);
            const int w = writeIndex.load (std::memory_order_acquire);

            if (readyCount (r, w) <= 0)
                return T();

            T item = slots.getReference (r);
            slots.getReference (r) = T();
            readIndex.exchange (advance (r));
            return item;
        }

        int getNumReady() const noexcept
        {
            return readyCount (readIndex.load (std::memory_order_acquire),
                               writeIndex.load (std::memory_order_acquire));
        }

        int getFreeSpace() const noexcept
        {
            return freeSpace (readIndex.load (std::memory_order_acquire),
                              writeIndex.load (std::memory_order_acquire));
        }

        int getCapacity() const noexcept   { return slots.size(); }

        /** Forgets everything queued without deleting it. */
        virtual void clear()
        {
            const typename WriteLock::ScopedLockType wl (writeLock);
            const typename ReadLock::ScopedLockType rl (readLock);

            writeIndex.exchange (0);
            readIndex.exchange (0);

            for (auto& s : slots)
                s = T();
        }

    protected:
        int readyCount (int r, int w) const noexcept
        {
            const int n = w - r;
            return n < 0 ? n + slots.size() : n;
        }

        int freeSpace (int r, int w) const noexcept
        {
            const int n = r - w;
            return n <= 0 ? n + slots.size() : n;
        }

        int advance (int index) const noexcept
        {
            return index + 1 >= slots.size() ? 0 : index + 1;
        }

        std::atomic<int> readIndex { 0 };
        std::atomic<int> writeIndex { 0 };
        juce::Array<T> slots;
        WriteLock writeLock;
        ReadLock readLock;

        JUCE_DECLARE_NON_COPYABLE (CircularFIFO)
    };
}
