#include "gui/platform/PlatformServices.h"
#include "gui/platform/LinuxPlatformServices.h"
#include "model/PresetFolderScanner.h"
#include "model/RegularFileGuard.h"

#include <atomic>
#include <cstdio>
#include <random>
#include <string>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZvLib
{
    namespace
    {
        std::atomic<PlatformServices*> replacementServices { nullptr };

        struct Descriptor
        {
            explicit Descriptor (int f) : fd (f) {}
            ~Descriptor() { if (fd >= 0) ::close (fd); }

            const int fd;

            JUCE_DECLARE_NON_COPYABLE (Descriptor)
        };

        /** A name no preset list shows: hidden, and its only dot the first character, so no
            "*.<extension>" matches it. */
        std::string makeTemporaryName()
        {
            std::random_device source;
            char name[32];
            std::snprintf (name, sizeof (name), ".saving-%08x%08x", (unsigned) source(), (unsigned) source());
            return name;
        }

        /** Errors of link() that say the file system has no hard links (or allows a file one
            name only), rather than that this link failed. */
        bool isLinkUnsupported (int error)
        {
            return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
        }

        /** Errors of renameat2() that say the system or the file system cannot rename without
            replacing. */
        bool isRenameNoReplaceUnsupported (int error)
        {
            return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
        }
    }

    PlatformServices& PlatformServices::get()
    {
        if (auto* replacement = replacementServices.load())
            return *replacement;

        static LinuxPlatformServices systemServices;
        return systemServices;
    }

    void PlatformServices::readDirectory (int folderFd, const std::function<bool (const char*)>& take)
    {
        PresetFolderScanner::readDirectory (folderFd, take);
    }

    bool PlatformServices::readFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data)
    {
        return RegularFileGuard::readWhole (file, maxBytes, data);
    }

    bool PlatformServices::writeNewFileData (int fd, const juce::File&, const juce::MemoryBlock& data)
    {
        auto* bytes = static_cast<const char*> (data.getData());
        size_t written = 0;

        while (written < data.getSize())
        {
            const auto n = ::write (fd, bytes + written, data.getSize() - written);
            if (n > 0)
                written += (size_t) n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                return false;
        }

        return true;
    }

    bool PlatformServices::renameOverClaim (int folderFd, const char* temporary, const juce::File& file,
                                            const struct stat& claim)
    {
        // Checked last thing before the rename: someone may have put their file there meanwhile.
        const auto name = file.getFileName().toStdString();
        struct stat now {};

        if (::fstatat (folderFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0
             || now.st_dev != claim.st_dev || now.st_ino != claim.st_ino)
        {
            errno = EEXIST;
            return false;
        }

        return ::renameat (folderFd, temporary, folderFd, name.c_str()) == 0;
    }

    bool PlatformServices::readClaimIdentity (int claimFd, const juce::File&, struct stat& identity)
    {
        return ::fstat (claimFd, &identity) == 0;
    }

    PlatformServices::CreateResult PlatformServices::createNewFile (const juce::File& file, const juce::MemoryBlock& data,
                                                                    const std::function<void()>& callReturned)
    {
        // Each call on the folder may wait as long as the share: whoever waits is told of each
        // one that returned.
        const auto returned = [&callReturned] { if (callReturned != nullptr) callReturned(); };

        // All of it relative to the folder, opened once: the temporary file stays beside the
        // name, and no link at the name is ever followed.
        const Descriptor folder (::open (file.getParentDirectory().getFullPathName().toRawUTF8(),
                                         O_PATH | O_DIRECTORY | O_CLOEXEC));
        returned();
        const auto name = file.getFileName().toStdString();

        if (folder.fd < 0 || name.empty())
            return CreateResult::failed;

        const auto identityAtName = [&] (struct stat& st)
        {
            const bool found = ::fstatat (folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            returned();
            return found;
        };

        // Spares writing the data for a name that is taken; the publishing decides all the same.
        struct stat existing {};
        if (identityAtName (existing))
            return CreateResult::exists;

        const int ways = getPublishing();
        std::string temporary;
        int fd = -1;

        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
        {
            temporary = makeTemporaryName();
            fd = ::openat (folder.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            returned();

            if (fd < 0 && errno != EEXIST)
                return CreateResult::failed;
        }

        if (fd < 0)
            return CreateResult::failed;

        const auto discard = [&] { ::unlinkat (folder.fd, temporary.c_str(), 0); returned(); };
        bool written = writeNewFileData (fd, file, data);
        returned();
        written = written && ::fsync (fd) == 0;
        returned();
        const bool closed = ::close (fd) == 0;
        returned();

        if (! closed || ! written)
        {
            discard();
            return CreateResult::failed;
        }

        if ((ways & byLink) != 0)
        {
            const bool linked = ::linkat (folder.fd, temporary.c_str(), folder.fd, name.c_str(), 0) == 0;
            const int error = linked ? 0 : errno;
            returned();

            if (linked || ! isLinkUnsupported (error))
            {
                discard();
                return linked ? CreateResult::created : error == EEXIST ? CreateResult::exists : CreateResult::failed;
            }
        }

        if ((ways & byRenameNoReplace) != 0)
        {
            const bool renamed = ::renameat2 (folder.fd, temporary.c_str(), folder.fd, name.c_str(), RENAME_NOREPLACE) == 0;
            const int error = renamed ? 0 : errno;
            returned();

            if (renamed)
                return CreateResult::created;

            if (! isRenameNoReplaceUnsupported (error))
            {
                discard();
                return error == EEXIST ? CreateResult::exists : CreateResult::failed;
            }
        }

        // Neither way: the name is claimed exclusively, then the whole temporary file is renamed
        // over that claim, which replaces only our own. The claim is a link to the temporary
        // file, so that whoever lists or reads the name meanwhile (or after the share dropped
        // between the two calls) finds the whole data; where links are missing too, an empty
        // file, which stands empty only for the rename (read then, it is refused as any empty
        // preset but "Default"). The claim is held open until the end, so that its number
        // cannot pass to another file: the name holds our claim exactly while it holds that number.
        int claimFd = -1;
        int error = ENOTSUP;
        bool claimedByLink = false;

        if ((ways & byClaimWithSymlink) != 0)
        {
            claimedByLink = ::symlinkat (temporary.c_str(), folder.fd, name.c_str()) == 0;
            error = claimedByLink ? 0 : errno;
            returned();

            if (claimedByLink)
            {
                claimFd = ::openat (folder.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
                returned();
            }
        }

        if (error != 0 && (ways & byClaimWithEmptyFile) != 0 && isLinkUnsupported (error))
        {
            claimFd = ::openat (folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            error = claimFd >= 0 ? 0 : errno;
            returned();
        }

        if (error != 0)
        {
            discard();
            return error == EEXIST ? CreateResult::exists : CreateResult::failed;
        }

        const Descriptor claim (claimFd);
        struct stat made {}, now {};
        const bool identified = claim.fd >= 0 && readClaimIdentity (claim.fd, file, made);

        // Whether the name still holds the claim made above. Known by number, it is the same file
        // as our descriptor. Unknown, a link claim is a link to our random temporary name, and an
        // empty-file claim any empty regular file of ours: it holds nobody's data.
        const auto holdsOurClaim = [&]
        {
            if (! identityAtName (now))
                return false;

            if (identified)
                return now.st_dev == made.st_dev && now.st_ino == made.st_ino;

            if (! claimedByLink)
                return S_ISREG (now.st_mode) && now.st_size == 0 && now.st_uid == ::geteuid();

            if (! S_ISLNK (now.st_mode))
                return false;

            char target[64];
            const auto length = ::readlinkat (folder.fd, name.c_str(), target, sizeof (target));
            returned();
            return length == (ssize_t) temporary.size()
                   && temporary.compare (0, temporary.size(), target, (size_t) length) == 0;
        };

        const auto removeOurClaim = [&]
        {
            if (holdsOurClaim())
            {
                ::unlinkat (folder.fd, name.c_str(), 0);
                returned();
            }
        };

        // Never left to point at a temporary file about to go, nor to hold the name for good.
        if (! identified)
        {
            removeOurClaim();
            discard();
            return CreateResult::failed;
        }

        const bool renamed = renameOverClaim (folder.fd, temporary.c_str(), file, made);
        error = renamed ? 0 : errno;
        returned();

        if (renamed)
            return CreateResult::created;

        // A claim that failed is removed only while the name still holds it.
        if (error != EEXIST)
            removeOurClaim();

        discard();
        return error == EEXIST ? CreateResult::exists : CreateResult::failed;
    }

    bool PlatformServices::deleteFile (const juce::File& file)
    {
        return file.existsAsFile() && file.deleteFile();
    }

    juce::String PlatformServices::getPlatformName()
    {
       #if JUCE_MAC
        return "mac";
       #elif JUCE_WINDOWS
        return "win";
       #else
        return "linux";
       #endif
    }

    PlatformServices::ScopedReplacement::ScopedReplacement (PlatformServices& replacement)
        : previous (replacementServices.exchange (&replacement))
    {
    }

    PlatformServices::ScopedReplacement::~ScopedReplacement()
    {
        replacementServices.store (previous);
    }
}
