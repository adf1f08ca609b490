#pragma once

#include "gui/platform/FetchCancellation.h"

#include <juce_core/juce_core.h>

#include <functional>

#include <sys/stat.h>

namespace ZvLib
{
    /** What the user interface asks of the operating system: the web browser, the file browser,
        HTTPS text requests, the folder the settings live in and the preset files. One instance
        serves the process; tests install their own for a scope, so they never start a browser or
        use the network, and can make the preset folder as slow as a share.

        Work handed to a thread of its own may use the services after the call that started it
        returned: replacements outlive what was started through them. */
    class PlatformServices
    {
    public:
        /** The answer of a text request: connected false when no answer arrived at all. */
        struct FetchResult
        {
            bool connected = false;
            int statusCode = 0;
            juce::String body;
        };

        virtual ~PlatformServices() = default;

        /** Opens an address in the default web browser; false when that could not be started. */
        virtual bool openInBrowser (const juce::URL& url) = 0;

        /** Shows a file or folder in the system's file browser. */
        virtual bool revealInFileBrowser (const juce::File& file) = 0;

        /** Fetches a text by HTTPS GET, blocking the calling thread (never the message thread) for at
            most about timeoutMs, or until cancelled. What ends the request early is registered with
            the cancellation and runs on the request's aborting thread, as it may block too. */
        virtual FetchResult fetchText (const juce::URL& url, int timeoutMs, FetchCancellation& cancellation) = 0;

        /** The folder holding the makers' settings folders, checked for write access. */
        virtual juce::File getSettingsFolder() = 0;

        /** Whether this process may create and change files in the folder. */
        virtual bool canWriteTo (const juce::File& folder) = 0;

        /** Reads the entries of the folder open at folderFd (which stays open), handing each name
            but "." and ".." to take until there are none left or take returns false; it may
            block as long as the file system does. The system's own: PresetFolderScanner. */
        virtual void readDirectory (int folderFd, const std::function<bool (const char* name)>& take);

        /** Reads a whole regular file of at most maxBytes (RegularFileGuard::readWhole); false,
            with data empty, otherwise. */
        virtual bool readFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data);

        enum class CreateResult { created, exists, failed };

        /** Creates a new file holding data, never replacing anything: exists when something is
            at the path already (a file, a folder or a link), failed when the file could not be
            made or written whole (nothing it made is left then). No data is ever written under
            the name: it is written to a hidden temporary file beside it first, flushed to disk,
            then published under the name by one of the ways below. callReturned, when given, is
            called on the calling thread after each call on the folder that returned. */
        virtual CreateResult createNewFile (const juce::File& file, const juce::MemoryBlock& data,
                                            const std::function<void()>& callReturned = {});

        /** The ways a new file is published, each tried where the file system lacks the ones
            before it: a hard link to the temporary file, a rename of it that never replaces,
            and (where it has neither) claiming the name exclusively, then renaming the temporary
            file over that claim. The claim is a symbolic link to the temporary file, or an
            empty file where symbolic links are missing too. */
        enum Publishing { byLink = 1, byRenameNoReplace = 2, byClaimWithSymlink = 4, byClaimWithEmptyFile = 8 };

        /** Deletes a file (never a folder); false when there was none or it stayed. */
        virtual bool deleteFile (const juce::File& file);

        /** The services in use: the installed replacement, else the system's own. */
        static PlatformServices& get();

        /** The platform's short name as sent to the maker's server ("linux", "mac", "win"). */
        static juce::String getPlatformName();

        /** Installs replacement services while it lives (message thread, one at a time). */
        class ScopedReplacement
        {
        public:
            explicit ScopedReplacement (PlatformServices& replacement);
            ~ScopedReplacement();

        private:
            PlatformServices* previous;

            JUCE_DECLARE_NON_COPYABLE (ScopedReplacement)
        };

    protected:
        /** Seams for test services: the ways of publishing tried (Publishing flags, all of them
            here), the writing of a new file's data whole to fd (false when it could not), the
            reading of the identity of the name's claim from its open descriptor (false when it
            could not), and the rename of the temporary file over the name's claim, done only
            while the name still holds the claim (false with errno set when it failed, EEXIST
            when the name holds something else), which they may hold or make fail. */
        virtual int getPublishing() { return byLink | byRenameNoReplace | byClaimWithSymlink | byClaimWithEmptyFile; }
        virtual bool writeNewFileData (int fd, const juce::File& file, const juce::MemoryBlock& data);
        virtual bool readClaimIdentity (int claimFd, const juce::File& file, struct stat& identity);
        virtual bool renameOverClaim (int folderFd, const char* temporary, const juce::File& file,
                                      const struct stat& claim);
    };
}
