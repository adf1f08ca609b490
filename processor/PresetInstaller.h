#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace ZvLib
{
    /** Puts a product's factory presets and its empty "Default" preset into the preset folder.
        Runs on the folder's PresetFolderWorker: the folder may be on a share that answers late
        or never, and nobody waits for it. */
    class PresetInstaller
    {
    public:
        struct Preset
        {
            juce::String name;
            juce::MemoryBlock data;
        };

        /** Creates the folder when missing and, when it is a writable folder, the factory group
            in it; deletes the factory group's preset files first when deleteOldFactoryPresets
            (the factory list changed), writes each factory preset that is missing (names
            starting "remove__" excepted) and, when writeDefault, an empty "Default" preset
            where there is none. Nothing is ever written through a link. True when the factory
            group is as the list has it (its digest may be kept from then on). callReturned,
            when given, is called after each call on the folder that returned. */
        static bool install (const juce::File& folder, const juce::String& extension,
                             const std::vector<Preset>& factoryPresets, bool deleteOldFactoryPresets,
                             bool writeDefault, const std::function<void()>& callReturned = {});

        /** The digest the properties file keeps of a factory list. */
        static juce::String makeHash (const std::vector<Preset>& factoryPresets);
    };
}
