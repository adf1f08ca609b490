#pragma once

#include "gui/platform/PlatformServices.h"

#include <atomic>
#include <cerrno>
#include <functional>

namespace ZvTest
{
    /** Platform services that start no program and use no network: they record what they were
        asked and answer text requests through a replaceable function. Directory reads and preset
        file access go to the system's own, through replaceable functions that tests use to make
        them slow. Installed while it lives; whatever was started through it must end first. */
    class FakePlatformServices : public ZvLib::PlatformServices
    {
    public:
        using Fetcher = std::function<FetchResult (const juce::URL&, int, ZvLib::FetchCancellation&)>;
        using Take = std::function<bool (const char* name)>;

        /** Reads a directory in place of the system; system is the system's own reading. */
        using DirectoryReader = std::function<void (int folderFd, const Take& take,
                                                    const std::function<void (int, const Take&)>& system)>;

        /** Called before each preset file is read ("read"), created ("write"), its data written
            ("data", with the file it is made for), the identity of the name's claim read
            ("claim"), its temporary file renamed over that claim ("publish") or deleted
            ("delete"), and before a file or folder is shown ("reveal"). */
        using FileAccess = std::function<void (const juce::String& operation, const juce::File& file)>;

        FakePlatformServices() : replacement (*this) {}

        bool openInBrowser (const juce::URL& url) override
        {
            opened.add (url.toString (true));
            return true;
        }

        bool revealInFileBrowser (const juce::File& file) override
        {
            access ("reveal", file);
            const juce::ScopedLock sl (lock);
            revealed.add (file);
            return true;
        }

        FetchResult fetchText (const juce::URL& url, int timeoutMs, ZvLib::FetchCancellation& cancellation) override
        {
            Fetcher f;
            {
                const juce::ScopedLock sl (lock);
                fetched.add (url.toString (true));
                timeouts.add (timeoutMs);
                f = fetcher;
            }
            return f != nullptr ? f (url, timeoutMs, cancellation) : FetchResult();
        }

        void readDirectory (int folderFd, const Take& take) override
        {
            const auto reader = get (directoryReader);
            const auto system = [this] (int fd, const Take& t) { PlatformServices::readDirectory (fd, t); };

            if (reader != nullptr)
                reader (folderFd, take, system);
            else
                system (folderFd, take);
        }

        bool readFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data) override
        {
            access ("read", file);
            return PlatformServices::readFile (file, maxBytes, data);
        }

        CreateResult createNewFile (const juce::File& file, const juce::MemoryBlock& data,
                                    const std::function<void()>& callReturned = {}) override
        {
            access ("write", file);
            const int wait = callWaitMs.load();

            if (wait <= 0)
                return PlatformServices::createNewFile (file, data, callReturned);

            return PlatformServices::createNewFile (file, data, [wait, &callReturned]
            {
                juce::Thread::sleep (wait);
                if (callReturned != nullptr)
                    callReturned();
            });
        }

        bool deleteFile (const juce::File& file) override
        {
            access ("delete", file);
            return PlatformServices::deleteFile (file);
        }

        /** Replaces the hooks (any thread). */
        void setDirectoryReader (DirectoryReader reader)
        {
            const juce::ScopedLock sl (lock);
            directoryReader = std::move (reader);
        }

        void setFileAccess (FileAccess hook)
        {
            const juce::ScopedLock sl (lock);
            fileAccess = std::move (hook);
        }

        juce::File getSettingsFolder() override                { return settingsFolder; }
        bool canWriteTo (const juce::File& folder) override     { return ! readOnly.contains (folder); }

        juce::StringArray getFetched() const
        {
            const juce::ScopedLock sl (lock);
            return fetched;
        }

        /** While set, the data of a new file is written half, then its write fails. */
        std::atomic<bool> failDataWrites { false };

        /** The ways a new file may be published (Publishing flags): a file system without hard
            links, say, or with neither hard links nor renames that never replace, or without
            symbolic links too. */
        std::atomic<int> publishing { byLink | byRenameNoReplace | byClaimWithSymlink | byClaimWithEmptyFile };

        /** While set, the identity of the name's claim cannot be read from its descriptor, as
            from a share that dropped. */
        std::atomic<bool> failClaimIdentities { false };

        /** While set, renaming a new file over the name's claim fails. */
        std::atomic<bool> failClaimRenames { false };

        /** Above 0: each call a new file's creation makes on the folder returns that late, as on
            a share answering every call slowly. */
        std::atomic<int> callWaitMs { 0 };

        juce::StringArray opened;
        juce::Array<juce::File> revealed;
        juce::Array<juce::File> readOnly;
        juce::File settingsFolder;
        Fetcher fetcher;
        juce::Array<int> timeouts;

    protected:
        int getPublishing() override { return publishing.load(); }

        bool writeNewFileData (int fd, const juce::File& file, const juce::MemoryBlock& data) override
        {
            access ("data", file);

            if (! failDataWrites.load())
                return PlatformServices::writeNewFileData (fd, file, data);

            PlatformServices::writeNewFileData (fd, file, juce::MemoryBlock (data.getData(), data.getSize() / 2));
            return false;
        }

        bool readClaimIdentity (int claimFd, const juce::File& file, struct stat& identity) override
        {
            access ("claim", file);

            if (! failClaimIdentities.load())
                return PlatformServices::readClaimIdentity (claimFd, file, identity);

            errno = EIO;
            return false;
        }

        bool renameOverClaim (int folderFd, const char* temporary, const juce::File& file,
                              const struct stat& claim) override
        {
            access ("publish", file);

            if (! failClaimRenames.load())
                return PlatformServices::renameOverClaim (folderFd, temporary, file, claim);

            errno = EIO;
            return false;
        }

    private:
        template <typename Hook>
        Hook get (const Hook& hook) const
        {
            const juce::ScopedLock sl (lock);
            return hook;
        }

        void access (const juce::String& operation, const juce::File& file)
        {
            if (const auto hook = get (fileAccess))
                hook (operation, file);
        }

        juce::CriticalSection lock;
        juce::StringArray fetched;
        DirectoryReader directoryReader;
        FileAccess fileAccess;
        ZvLib::PlatformServices::ScopedReplacement replacement;
    };
}
