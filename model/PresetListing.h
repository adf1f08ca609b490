#pragma once

#include "model/PresetFolderScanner.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace ZvLib
{
    /** A preset folder's files in display order, with their names (paths relative to the folder)
        and groups (the folder holding each, relative to the preset folder; empty at the top).

        The order: snapshots last, factory presets before them with the "Default" one first, then
        groups and names in natural order ignoring case, a name before the longer names it starts. */
    class PresetListing
    {
    public:
        /** The two groups that go last. */
        struct Order
        {
            juce::String factoryGroup, snapshotGroup;

            bool operator== (const Order& other) const
            {
                return factoryGroup == other.factoryGroup && snapshotGroup == other.snapshotGroup;
            }
        };

        PresetListing() = default;
        PresetListing (const juce::File& folder, const Order& order);

        juce::Array<juce::File> files;
        juce::StringArray names, groups;
        bool truncated = false;   ///< the scan reached one of its bounds, or was stopped

        /** Puts a file of the folder in its place in the order, unless it is listed already. */
        void insert (const juce::File& file);

        /** Takes a file off the list. */
        void remove (const juce::File& file);

        /** Scans and orders a folder's preset files (see PresetFolderScanner::scan). */
        static PresetListing read (const juce::File& folder, const juce::String& wildcard, const Order& order,
                                   const std::function<bool()>& shouldStop = {},
                                   PresetFolderScanner::DirectoryReader reader = {});

        /** Negative when a comes before b in the order of folder's presets, positive after. */
        static int compare (const juce::File& a, const juce::File& b, const juce::File& folder, const Order& order);

        /** A file's group: its folder's path relative to the preset folder, empty at the top. */
        static juce::String getGroupOf (const juce::File& file, const juce::File& folder);

        /** A path inside the folder relative to it, worked out from the names alone (the
            framework's own looks at the folder, which on a share may wait). */
        static juce::String getRelativePath (const juce::File& file, const juce::File& folder);

    private:
        juce::File folder;
        Order order;
    };
}
