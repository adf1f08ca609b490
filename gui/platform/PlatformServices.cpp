#include "gui/platform/PlatformServices.h"
#include "gui/platform/LinuxPlatformServices.h"
#include "model/PresetFolderScanner.h"
#include "model/RegularFileGuard.h"

#include <atomic>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ZvLib
{
    namespace
    {
        std::atomic<PlatformServices*> replacementServices { nullptr };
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
        // Exclusive: of two saves of one name, in this process or any other, one fails here.
        const auto path = file.getFullPathName();
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

        if (fd < 0)
            return errno == EEXIST ? CreateResult::exists : CreateResult::failed;

        bool ok = writeNewFileData (fd, file, data);
        ok = ::close (fd) == 0 && ok;

        if (! ok)
        {
            ::unlink (path.toRawUTF8());
            return CreateResult::failed;
        }

        return CreateResult::created;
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
