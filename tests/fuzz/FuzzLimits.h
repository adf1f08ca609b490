#pragma once

// What a reader may make of a file of a given size, checked by the fuzz targets: no format here
// holds more than 65536 frames in a byte, so a length beyond that is one the reader made up.
#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace FuzzLimits
{
    inline juce::int64 mostFramesIn (std::size_t fileBytes)     { return (juce::int64) fileBytes * 65536; }

    /** Ends the run, saying why, when the condition does not hold. */
    inline void require (bool condition, const char* what, juce::int64 value, juce::int64 limit)
    {
        if (condition)
            return;
        std::fprintf (stderr, "fuzz check failed: %s (%lld, limit %lld)\n", what, (long long) value, (long long) limit);
        std::abort();
    }
}
