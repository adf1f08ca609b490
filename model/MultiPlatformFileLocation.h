#pragma once

#include "model/FileAccessCallback.h"

#include <juce_data_structures/juce_data_structures.h>

namespace ZvLib
{
    /** Where a file was stored: its absolute path and a path relative to a content library's
        folder, so that it can be found again when either still holds. */
    class MultiPlatformFileLocation
    {
    public:
        MultiPlatformFileLocation() = default;

        /** Reads the tree form; the reference is the callback whose library identifier matches
            "ReferencePathType", else the first one. Without any callback the location stays
            empty and cannot be resolved. */
        MultiPlatformFileLocation (const juce::ValueTree& tree, const juce::Array<FileAccessCallback*>& callbacks);

        juce::ValueTree toTree() const;

        /** The stored file when it exists, else the file relative to the library when that
            exists, else an empty file and the error text "No files found at:\n" + describe().
            Only absolute paths naming regular files within ImpulseLimits::maxFileSize count
            as existing: a FIFO or device named in a saved state is never opened. */
        juce::File resolveFile (juce::String& errorText) const;

        juce::File getReferencedFile() const;
        juce::String describe() const;

        /** The stored absolute path as text (also when it is not a usable absolute path). */
        juce::String getAbsolutePathText() const;

        /** The file at the stored absolute path; empty when the stored text is not absolute. */
        juce::File absoluteFile;
        juce::String relativePath;
        FileAccessCallback* reference = nullptr;

    private:
        juce::String absolutePathText;
    };
}
