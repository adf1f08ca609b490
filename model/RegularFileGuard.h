#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include <cstdint>

namespace ZvLib
{
    /**
        Access to files named by outside input (states, presets, settings): only regular files
        within a size cap are read, and nothing is ever created through a symbolic link.

        A FIFO would block the opening thread, a device such as /dev/zero never ends, and a
        dangling link would let a write create a file wherever it points. Paths must be
        absolute and must not start with '~'.
    */
    struct RegularFileGuard
    {
        /** True when stat (which follows links) finds a regular file of at most maxBytes.
            Never opens the file. */
        static bool isRegularFile (const juce::File& file, std::int64_t maxBytes);

        /** Reads a whole file that isRegularFile accepts. The file is opened without blocking
            and checked again on the open descriptor (the same file, still regular, still
            within the cap), then read to its end; more than maxBytes fails. On failure the
            block is empty. */
        static bool readWhole (const juce::File& file, std::int64_t maxBytes, juce::MemoryBlock& result);

        /** True when anything is at the path, a dangling symbolic link included (lstat). */
        static bool isPathTaken (const juce::File& file);

        /** Creates an empty regular file where nothing is yet; fails on anything already there,
            a symbolic link included, so nothing is created through one. */
        static bool createEmptyFile (const juce::File& file);

        /** What writeWhole does to its temporary file once the data is written: flush it to
            disk, then close it (the descriptor is closed whatever close returns), each false with
            errno set when it failed. Empty, the system's fsync and close; tests make them fail. */
        struct Closing
        {
            std::function<bool (int fd)> flush, close;
        };

        /** Writes data to a new hidden file beside file, flushes it to disk, then renames it to
            file's name (which it replaces, a link included, never following it): whoever reads
            the name finds nothing or the whole file. Nothing is left over on failure.
            callReturned, when given, is called after each call on the folder that returned. */
        static bool writeWhole (const juce::File& file, const juce::MemoryBlock& data,
                                const std::function<void()>& callReturned = {}, const Closing& closing = {});
    };
}
