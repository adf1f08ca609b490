#include "AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <malloc.h>

namespace
{
    // Thread-local in the executable: read and written without any call, so the allocator's
    // own entry points can use them.
    thread_local bool armed = false;
    thread_local Veq2Tools::AllocationCounter::Counts counts;

    inline void noteAllocation() noexcept
    {
        if (armed)
            ++counts.allocations;
    }

    inline void noteRelease (const volatile void* p) noexcept
    {
        if (armed && p != nullptr)
            ++counts.releases;
    }
}

#if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)

extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
    void allocationHook (const volatile void*, size_t) { noteAllocation(); }
    void releaseHook (const volatile void* p)          { noteRelease (p); }

    const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (allocationHook, releaseHook);
}

#else

// The C library's allocator under its own names. Its memory is the same whichever name is
// called, so the functions not replaced here (malloc_usable_size, ...) keep working. The
// replacements are visible outside the executable (see CMakeLists.txt).
#define VEQ2_EXPORTED __attribute__ ((visibility ("default")))

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);
    void __libc_free (void*);

    VEQ2_EXPORTED void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    VEQ2_EXPORTED void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    VEQ2_EXPORTED void* realloc (void* p, size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    VEQ2_EXPORTED void free (void* p)
    {
        noteRelease (p);
        __libc_free (p);
    }

    VEQ2_EXPORTED void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    VEQ2_EXPORTED void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    VEQ2_EXPORTED int posix_memalign (void** result, size_t alignment, size_t size)
    {
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL

        noteAllocation();
        auto* p = __libc_memalign (alignment, size);
        if (p == nullptr && size != 0)
            return 12; // ENOMEM

        *result = p;
        return 0;
    }

    VEQ2_EXPORTED void* valloc (size_t size)
    {
        noteAllocation();
        return __libc_valloc (size);
    }

    VEQ2_EXPORTED void* pvalloc (size_t size)
    {
        noteAllocation();
        return __libc_pvalloc (size);
    }
}

#endif

namespace Veq2Tools::AllocationCounter
{
    void arm() noexcept
    {
        counts = {};
        armed = true;
    }

    Counts disarm() noexcept
    {
        armed = false;
        return counts;
    }

    bool works()
    {
        // operator new lives in the C++ library, a shared library like a plug-in: its call to
        // malloc is counted only if this executable's malloc is the one the libraries use.
        arm();
        auto* volatile p = new int (1);
        delete p;
        const auto seen = disarm();
        return seen.allocations == 1 && seen.releases == 1;
    }
}
