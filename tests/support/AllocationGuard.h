#pragma once

#include <cstddef>

namespace juce { class CriticalSection; }

namespace ZvTest
{
    /** Counts the global operator new calls made on the current thread while it lives.

        The counting operator new of the test programs asks a thread-local switch, so other
        threads (message thread, background workers) never disturb a count.
    */
    class AllocationGuard
    {
    public:
        AllocationGuard();
        ~AllocationGuard();

        /** Number of allocations on this thread since construction. */
        std::size_t getCount() const noexcept;

        /** Largest single allocation on this thread since construction, in bytes. */
        std::size_t getLargest() const noexcept;

        AllocationGuard (const AllocationGuard&) = delete;
        AllocationGuard& operator= (const AllocationGuard&) = delete;

    private:
        std::size_t startCount;
        std::size_t previousLargest;
        bool previouslyActive;
    };

    /** Counts the global operator new calls the current thread makes while it owns the given
        lock, for as long as the guard lives: what a thread allocates while another (the audio
        thread) may be waiting for that lock. Linux only: the owner is read from the glibc mutex
        inside the framework's lock. Guards of this kind do not nest.
    */
    class LockHeldAllocationGuard
    {
    public:
        explicit LockHeldAllocationGuard (const juce::CriticalSection& lock);
        ~LockHeldAllocationGuard();

        /** Allocations on this thread while it owned the lock, since construction. */
        std::size_t getCount() const noexcept;

        LockHeldAllocationGuard (const LockHeldAllocationGuard&) = delete;
        LockHeldAllocationGuard& operator= (const LockHeldAllocationGuard&) = delete;

    private:
        std::size_t startCount;
    };

    /** Counters kept per thread, read by the guard. */
    std::size_t threadAllocationCount() noexcept;
}
