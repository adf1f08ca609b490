#pragma once

#include <juce_core/juce_core.h>

namespace ZvLib
{
    /** A content library: resolves relative file locations and hands out named impulses held in
        memory. */
    class FileAccessCallback
    {
    public:
        /** One named entry of a library; a size of 0 or less means the name is not held. */
        struct Content
        {
            juce::String name;
            const void* data = nullptr;
            int size = 0;
        };

        virtual ~FileAccessCallback() = default;

        /** The folder that relative paths are resolved against. */
        virtual juce::String getReferenceFolder() { return {}; }

        virtual juce::Identifier getLibraryIdentifier() { return {}; }

        /** The entry for a name; the data stays valid for the library's lifetime. */
        virtual Content lookup (const juce::String& name)
        {
            juce::ignoreUnused (name);
            return {};
        }
    };
}
