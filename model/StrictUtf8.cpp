#include "model/StrictUtf8.h"

namespace ZvLib
{
    bool StrictUtf8::isValid (const void* data, std::size_t numBytes) noexcept
    {
        if (numBytes == 0)
            return true;

        if (data == nullptr)
            return false;

        const auto* p = static_cast<const unsigned char*> (data);
        const auto* const end = p + numBytes;

        while (p < end)
        {
            const unsigned lead = *p++;

            if (lead < 0x80)
                continue;

            // The allowed range of the first continuation byte depends on the lead byte; that
            // is what shuts out overlong forms, surrogates and values above U+10FFFF.
            int numContinuation = 0;
            unsigned low = 0x80, high = 0xbf;

            if (lead >= 0xc2 && lead <= 0xdf)       { numContinuation = 1; }
            else if (lead == 0xe0)                  { numContinuation = 2; low = 0xa0; }
            else if (lead == 0xed)                  { numContinuation = 2; high = 0x9f; }
            else if (lead >= 0xe1 && lead <= 0xef)  { numContinuation = 2; }
            else if (lead == 0xf0)                  { numContinuation = 3; low = 0x90; }
            else if (lead >= 0xf1 && lead <= 0xf3)  { numContinuation = 3; }
            else if (lead == 0xf4)                  { numContinuation = 3; high = 0x8f; }
            else                                    { return false; }

            if (end - p < numContinuation)
                return false;

            if (*p < low || *p > high)
                return false;

            for (int i = 1; i < numContinuation; ++i)
                if ((p[i] & 0xc0) != 0x80)
                    return false;

            p += numContinuation;
        }

        return true;
    }

    std::size_t StrictUtf8::byteOrderMarkLength (const void* data, std::size_t numBytes) noexcept
    {
        const auto* p = static_cast<const unsigned char*> (data);
        return data != nullptr && numBytes >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf ? 3 : 0;
    }
}
