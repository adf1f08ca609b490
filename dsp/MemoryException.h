#pragma once

namespace ZvLib
{
    /** Thrown by value when a sample buffer could not get its memory. */
    class MemoryException
    {
    };
}
