#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ZvLib
{
    /**
        Lists the preset files below a folder without ever leaving it.

        Sub-folders are searched breadth first, each folder's entries in byte order of their
        names. Symbolic links to folders are never followed, so neither a link out of the folder
        (to "/", say, which would lead into /proc) nor a link cycle is walked; a folder reached
        twice (a bind mount) is searched once. A link to a file is listed only when the file it
        resolves to lies inside the folder; other links, devices, FIFOs and sockets are skipped.
        The folder itself may be a link: its resolved path is the boundary.

        Bounds, for a folder someone filled by mistake or on purpose:
        - maxFiles listed files: 128 times the rows a panel shows, more presets than anyone keeps,
          and each one becomes a row of the preset list;
        - maxDepth folder levels below the folder: the product's own groups are one level deep;
        - maxEntries directory entries read: a large tree without presets ends early too.
        Entries are counted, and a stop request heeded, as the directory is read, so a folder of a
        million files costs no more than one of maxEntries. A scan that stops at a bound keeps what
        it found so far and says so.
    */
    class PresetFolderScanner
    {
    public:
        static constexpr int maxFiles = 4096;
        static constexpr int maxDepth = 8;
        static constexpr int maxEntries = 65536;

        struct Result
        {
            juce::Array<juce::File> files;   ///< paths inside the folder, as given, in scan order
            bool truncated = false;          ///< a bound was reached, or the scan was stopped
        };

        /** Reads the entries of the folder open at folderFd (which stays open), handing each name
            but "." and ".." to take, until there are none left or take returns false. */
        using DirectoryReader = std::function<void (int folderFd, const std::function<bool (const char* name)>& take)>;

        /** The system's directory reading, one entry at a time. */
        static void readDirectory (int folderFd, const std::function<bool (const char* name)>& take);

        /** Scans folder for files whose names match the wildcard ("*.ext"). shouldStop, when
            given, is asked before each folder is opened and again before it is read, at each entry
            read and before each entry is looked at, and ends the scan when it returns true: no
            directory is opened, read or looked into after that. reader, when given, replaces readDirectory. */
        static Result scan (const juce::File& folder, const juce::String& wildcard,
                            const std::function<bool()>& shouldStop = {}, DirectoryReader reader = {});
    };
}
