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

    PlatformServices::CreateResult PlatformServices::createNewFile (const juce::File& file, const juce::MemoryBlock& data)
    {
        // All of it relative to the folder, opened once: the temporary file stays beside the
        // name, and no link at the name is ever followed.
        const Descriptor folder (::open (file.getParentDirectory().getFullPathName().toRawUTF8(),
                                         O_PATH | O_DIRECTORY | O_CLOEXEC));
        const auto name = file.getFileName().toStdString();

        if (folder.fd < 0 || name.empty())
            return CreateResult::failed;

        // Spares writing the data for a name that is taken; the publishing decides all the same.
        struct stat existing {};
        if (::fstatat (folder.fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
            return CreateResult::exists;

        const auto writeWhole = [&] (int fd)
        {
            return writeNewFileData (fd, file, data) && ::fsync (fd) == 0;
        };

        const int ways = getPublishing();

        if ((ways & (byLink | byRenameNoReplace)) != 0)
        {
            std::string temporary;
            int fd = -1;

            for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
            {
                temporary = makeTemporaryName();
                fd = ::openat (folder.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

                if (fd < 0 && errno != EEXIST)
                    return CreateResult::failed;
            }

            if (fd < 0)
                return CreateResult::failed;

            const auto discard = [&] { ::unlinkat (folder.fd, temporary.c_str(), 0); };
            const bool written = writeWhole (fd);

            if (::close (fd) != 0 || ! written)
            {
                discard();
                return CreateResult::failed;
            }

            if ((ways & byLink) != 0)
            {
                const bool linked = ::linkat (folder.fd, temporary.c_str(), folder.fd, name.c_str(), 0) == 0;
                const int error = linked ? 0 : errno;

                if (linked || ! isLinkUnsupported (error))
                {
                    discard();
                    return linked ? CreateResult::created : error == EEXIST ? CreateResult::exists : CreateResult::failed;
                }
            }

            if ((ways & byRenameNoReplace) != 0)
            {
                if (::renameat2 (folder.fd, temporary.c_str(), folder.fd, name.c_str(), RENAME_NOREPLACE) == 0)
                    return CreateResult::created;

                const int error = errno;

                if (! isRenameNoReplaceUnsupported (error))
                {
                    discard();
                    return error == EEXIST ? CreateResult::exists : CreateResult::failed;
                }
            }

            discard();
        }

        if ((ways & byExclusiveCreate) == 0)
            return CreateResult::failed;

        // Where neither way exists, the name itself is made exclusively, and stands while written.
        const int fd = ::openat (folder.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

        if (fd < 0)
            return errno == EEXIST ? CreateResult::exists : CreateResult::failed;

        // A failed file is removed only while the name still holds it, as checked while it is
        // open (so its number cannot pass to another file): someone may have put theirs there.
        struct stat made {}, now {};
        const bool known = ::fstat (fd, &made) == 0;
        const bool written = writeWhole (fd);
        const bool stillMade = known && ::fstatat (folder.fd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0
                                   && now.st_dev == made.st_dev && now.st_ino == made.st_ino;

        if (::close (fd) == 0 && written)
            return CreateResult::created;

        if (stillMade)
            ::unlinkat (folder.fd, name.c_str(), 0);

        return CreateResult::failed;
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
