#include "support/AllocationGuard.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <new>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

// The framework's lock on Linux is a recursive pthread mutex and nothing else.
static_assert (sizeof (juce::CriticalSection) == sizeof (pthread_mutex_t));

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t allocationCount = 0;
    thread_local std::size_t largestAllocation = 0;

    thread_local const pthread_mutex_t* watchedLock = nullptr;
    thread_local std::size_t allocationsWhileHeld = 0;
    thread_local pid_t threadId = 0;

    /** glibc keeps the owning thread's id in the mutex while it is held. */
    bool ownsWatchedLock() noexcept
    {
        if (watchedLock == nullptr)
            return false;

        if (threadId == 0)
            threadId = (pid_t) syscall (SYS_gettid);

        return __atomic_load_n (&watchedLock->__data.__owner, __ATOMIC_RELAXED) == threadId;
    }

    void note (std::size_t size) noexcept
    {
        if (ownsWatchedLock())
            ++allocationsWhileHeld;

        if (counting)
        {
            ++allocationCount;
            if (size > largestAllocation)
                largestAllocation = size;
        }
    }

    void* allocate (std::size_t size)
    {
        note (size);
        if (size == 0)
            size = 1;

        for (;;)
        {
            if (auto* p = std::malloc (size))
                return p;

            auto handler = std::get_new_handler();
            if (handler == nullptr)
                throw std::bad_alloc();
            handler();
        }
    }

    void* allocateAligned (std::size_t size, std::size_t alignment)
    {
        note (size);
        if (size == 0)
            size = 1;

        const auto rounded = (size + alignment - 1) / alignment * alignment;

        for (;;)
        {
            if (auto* p = std::aligned_alloc (alignment, rounded))
                return p;

            auto handler = std::get_new_handler();
            if (handler == nullptr)
                throw std::bad_alloc();
            handler();
        }
    }
}

namespace ZvTest
{
    AllocationGuard::AllocationGuard()
        : startCount (allocationCount), previousLargest (largestAllocation), previouslyActive (counting)
    {
        largestAllocation = 0;
        counting = true;
    }

    AllocationGuard::~AllocationGuard()
    {
        counting = previouslyActive;
        if (previousLargest > largestAllocation)
            largestAllocation = previousLargest;
    }

    std::size_t AllocationGuard::getCount() const noexcept   { return allocationCount - startCount; }
    std::size_t AllocationGuard::getLargest() const noexcept { return largestAllocation; }

    LockHeldAllocationGuard::LockHeldAllocationGuard (const juce::CriticalSection& lock)
        : startCount (allocationsWhileHeld)
    {
        watchedLock = reinterpret_cast<const pthread_mutex_t*> (&lock);
    }

    LockHeldAllocationGuard::~LockHeldAllocationGuard()   { watchedLock = nullptr; }

    std::size_t LockHeldAllocationGuard::getCount() const noexcept { return allocationsWhileHeld - startCount; }

    std::size_t threadAllocationCount() noexcept { return allocationCount; }
}

void* operator new (std::size_t size)                                  { return allocate (size); }
void* operator new[] (std::size_t size)                                { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a)              { return allocateAligned (size, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t size, std::align_val_t a)            { return allocateAligned (size, static_cast<std::size_t> (a)); }

// <new> declares the sized forms only where sized deallocation is on (GCC's default, not Clang's).
#if ! defined (__cpp_sized_deallocation)
void operator delete (void* p, std::size_t) noexcept;
void operator delete[] (void* p, std::size_t) noexcept;
void operator delete (void* p, std::size_t, std::align_val_t) noexcept;
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept;
#endif

void operator delete (void* p) noexcept                                { std::free (p); }
void operator delete[] (void* p) noexcept                              { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                   { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                 { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept              { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept            { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
