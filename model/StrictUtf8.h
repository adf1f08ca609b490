#pragma once

#include <cstddef>

namespace ZvLib
{
    /** Checks bytes from outside (files, states, inflated headers) before they become strings.

        Well-formed means the shortest encoding of every code point: no overlong forms, no
        surrogates (U+D800 to U+DFFF), nothing above U+10FFFF, no stray continuation bytes and
        no sequence cut short by the end of the data. A NUL byte is a valid character; callers
        that stop at the first NUL check only the bytes before it.

        The framework's own check accepts overlong forms, which its strings later measure
        differently from their byte length, so that check is never relied on. */
    struct StrictUtf8
    {
        static bool isValid (const void* data, std::size_t numBytes) noexcept;

        /** The number of bytes of a leading byte-order mark (0 or 3). */
        static std::size_t byteOrderMarkLength (const void* data, std::size_t numBytes) noexcept;
    };
}
