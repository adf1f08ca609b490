#include "model/RegularFileGuard.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZvLib
{
    namespace
    {
        /** The path as the system sees it, or nothing for a relative or '~' path. */
        juce::String usablePath (const juce::File& file)
        {
            const auto path = file.getFullPathName();

            if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || path.startsWithChar ('~'))
                return {};

            return path;
        }

        bool isRegularWithin (const struct stat& info, std::int64_t maxBytes) noexcept
        {
            return S_ISREG (info.st_mode) && info.st_size >= 0 && (std::int64_t) info.st_size <= maxBytes;
        }

        struct ScopedDescriptor
        {
            explicit ScopedDescriptor (int d) noexcept : fd (d) {}
            ~ScopedDescriptor() { if (fd >= 0) ::close (fd); }
            int fd;
        };
    }

    bool RegularFileGuard::isRegularFile (const juce::File& file, std::int64_t maxBytes)
    {
        const auto path = usablePath (file);
        struct stat info {};

        return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && isRegularWithin (info, maxBytes);
    }

    bool RegularFileGuard::readWhole (const juce::File& file, std::int64_t maxBytes, juce::MemoryBlock& result)
    {
        result.reset();
        const auto path = usablePath (file);
        struct stat before {};

        if (path.isEmpty() || maxBytes < 0 || ::stat (path.toRawUTF8(), &before) != 0 || ! isRegularWithin (before, maxBytes))
            return false;

        // Non-blocking, so that a FIFO put in its place since the check cannot hold us here.
        const ScopedDescriptor descriptor (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};

        if (descriptor.fd < 0 || ::fstat (descriptor.fd, &opened) != 0 || ! isRegularWithin (opened, maxBytes)
             || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino)
            return false;

        // Read straight into the result; a file that grew since fstat is refused.
        const auto expected = (size_t) opened.st_size;
        result.setSize (expected, false);
        size_t numDone = 0;

        for (;;)
        {
            char probe;
            auto* target = numDone < expected ? static_cast<char*> (result.getData()) + numDone : &probe;
            const auto wanted = numDone < expected ? expected - numDone : (size_t) 1;
            const auto numRead = ::read (descriptor.fd, target, wanted);

            if (numRead < 0 && errno == EINTR)
                continue;

            if (numRead < 0 || (numRead > 0 && numDone >= expected))
            {
                result.reset();
                return false;
            }

            if (numRead == 0)
                break;

            numDone += (size_t) numRead;
        }

        result.setSize (numDone, false);
        return true;
    }

    bool RegularFileGuard::isPathTaken (const juce::File& file)
    {
        const auto path = usablePath (file);
        struct stat info {};

        // A path that cannot be examined counts as taken: nothing is created there.
        if (path.isEmpty())
            return true;

        return ::lstat (path.toRawUTF8(), &info) == 0 || errno != ENOENT;
    }

    bool RegularFileGuard::createEmptyFile (const juce::File& file)
    {
        const auto path = usablePath (file);

        if (path.isEmpty())
            return false;

        const ScopedDescriptor descriptor (::open (path.toRawUTF8(),
                                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
        return descriptor.fd >= 0;
    }

    bool RegularFileGuard::writeWhole (const juce::File& file, const juce::MemoryBlock& data,
                                       const std::function<void()>& callReturned, const Closing& closing)
    {
        const auto returned = [&callReturned] { if (callReturned != nullptr) callReturned(); };
        const auto path = usablePath (file);

        if (path.isEmpty())
            return false;

        const auto temporary = file.getSiblingFile ("." + file.getFileName() + ".writing-"
                                                    + juce::String::toHexString (juce::Random().nextInt64()));
        const auto temporaryPath = temporary.getFullPathName();
        const int fd =
            ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
        returned();

        if (fd < 0)
            return false;

        bool written = true;
        for (size_t done = 0; written && done < data.getSize();)
        {
            const auto n = ::write (fd, static_cast<const char*> (data.getData()) + done, data.getSize() - done);
            written = n > 0 || (n < 0 && errno == EINTR);
            done += n > 0 ? (size_t) n : 0;
        }
        returned();

        // Renamed only once on disk whole: a share may report a lost write at the flush or the close.
        written = written && (closing.flush != nullptr ? closing.flush (fd) : ::fsync (fd) == 0);
        returned();
        const bool closed = closing.close != nullptr ? closing.close (fd) : ::close (fd) == 0;
        returned();

        if (written && closed && ::rename (temporaryPath.toRawUTF8(), path.toRawUTF8()) == 0)
        {
            returned();
            return true;
        }

        returned();
        ::unlink (temporaryPath.toRawUTF8());
        returned();
        return false;
    }
}
