#pragma once

// Counts the calls into the memory allocator that one thread makes between arm() and disarm(),
// whoever makes them: the host or a plug-in it loaded. Other threads are never counted.
//
// In a plain build veq2host itself provides malloc and the rest of its family and exports them,
// so the C++ library's operator new and every library loaded later (a plug-in) call them; they
// count and hand the call on to the C library's allocator. Under AddressSanitizer or
// ThreadSanitizer the sanitizer's allocator calls hooks of ours instead.
namespace Veq2Tools::AllocationCounter
{
    struct Counts
    {
        long allocations = 0; // malloc, calloc, realloc, the aligned forms, operator new
        long releases = 0;    // free, operator delete
    };

    /** Starts counting on the calling thread from zero. Allocates nothing. */
    void arm() noexcept;

    /** Stops counting on the calling thread and returns what it counted since arm(). */
    Counts disarm() noexcept;

    /** True when an operator new and delete on an armed thread are each counted once. */
    bool works();
}
