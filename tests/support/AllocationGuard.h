#pragma once

#include <cstddef>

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

    /** Counters kept per thread, read by the guard. */
    std::size_t threadAllocationCount() noexcept;
}
