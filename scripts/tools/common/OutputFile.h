#pragma once

// A file a tool writes whole or not at all. The bytes go into a new hidden file in the output's
// folder, which takes the output's name only once it is complete, synced and closed without
// error; until then an earlier file of that name stays as it was. A symbolic link named as the
// output stays a link: the file it leads to is what gets written.
#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Veq2Tools
{
    class OutputFile
    {
    public:
        /** Why a tool must not write the file it was asked to write (empty when it may): a
            folder, device or pipe under the name; a missing folder or one it may not write in;
            a file the user may not replace. Said in one line naming the requested file. */
        static juce::String refusal (const juce::File& requested)
        {
            const auto out = requested.getFullPathName();
            juce::String target;
            if (const auto loop = followLinks (out, target); loop != 0)
                return "cannot write " + out + ": " + systemWords (loop);

            struct stat st {};
            const bool exists = ::stat (target.toRawUTF8(), &st) == 0;
            if (exists && S_ISDIR (st.st_mode))
                return out + " is a folder: give a file to write";
            if (exists && ! S_ISREG (st.st_mode))
                return out + " is not a regular file: give a file to write";

            const auto folder = folderOf (target);
            // A folder inside one that cannot be entered is not writable rather than missing.
            struct stat fs {};
            const int folderError = ::stat (folder.toRawUTF8(), &fs) == 0 ? 0 : errno;
            if (folderError == 0 ? ! S_ISDIR (fs.st_mode) : folderError != EACCES)
                return "cannot write " + out + ": no folder " + folder;
            if (::access (folder.toRawUTF8(), W_OK | X_OK) != 0)
                return "cannot write " + out + ": the folder " + folder + " is not writable ("
                       + systemWords (errno).toLowerCase() + ")";

            // A file of another user is never replaced by one of ours, even where its mode
            // would let us write into it; only root can give the new file the old owner.
            if (exists && ::access (target.toRawUTF8(), W_OK) != 0)
                return "cannot write " + out + ": permission denied";
            if (exists && st.st_uid != ::geteuid() && ::geteuid() != 0)
                return "cannot write " + out + ": it belongs to another user";
            return {};
        }

        /** Sets up how a tool's signals treat its outputs; called first thing in main, before
            any thread starts, since a signal may reach any thread. A write past a file size
            limit fails with EFBIG like one on a full disk rather than killing the tool; an
            interrupt, hangup or termination removes the hidden file of an output being written
            (see SignalCleanup). */
        static void prepareSignals()
        {
            ::signal (SIGXFSZ, SIG_IGN);
            SignalCleanup::install();
        }

        /** Makes the hidden file the bytes go into; hasFailed() says whether that failed. */
        explicit OutputFile (const juce::File& requested) : name (requested.getFullPathName())
        {
            if (const auto loop = followLinks (name, target); loop != 0)
            {
                firstError = loop;
                return;
            }

            // The name may be as long as a folder allows: the hidden one takes at most 200 bytes of it.
            auto hidden = juce::File (target).getFileName();
            while (std::strlen (hidden.toRawUTF8()) > 200)
                hidden = hidden.dropLastCharacters (1);
            std::string pattern = (folderOf (target) + "/." + hidden + ".XXXXXX").toStdString();

            SignalCleanup::block (true);
            fd = ::mkostemp (pattern.data(), O_CLOEXEC);
            if (fd < 0)
                firstError = errno;
            else
            {
                temporary = pattern;
                SignalCleanup::hold (temporary);
            }
            SignalCleanup::block (false);
        }

        ~OutputFile()
        {
            discard();
        }

        OutputFile (const OutputFile&) = delete;
        OutputFile& operator= (const OutputFile&) = delete;

        /** A stream into the hidden file, for a writer to own (null when there is no file). It
            must be gone before commit(). */
        std::unique_ptr<juce::OutputStream> createStream()
        {
            return fd < 0 ? nullptr : std::make_unique<Stream> (fd, firstError);
        }

        /** Puts the complete file in place of the output; empty when that worked, else
            getError(), with the hidden file removed. */
        juce::String commit()
        {
            if (fd >= 0 && firstError == 0)
            {
                takeOldOwnerAndMode();
                if (firstError == 0 && ::fsync (fd) != 0)
                    firstError = errno;
            }
            if (fd >= 0 && ::close (fd) != 0 && firstError == 0)
                firstError = errno;
            fd = -1;

            if (firstError == 0 && ::rename (temporary.c_str(), target.toRawUTF8()) != 0)
                firstError = errno;
            if (firstError != 0)
            {
                discard();
                return getError();
            }

            SignalCleanup::release (temporary);
            temporary.clear();
            return {};
        }

        /** Whether anything has failed: making the file, or a write into it. */
        bool hasFailed() const          { return firstError != 0; }

        /** "cannot write OUT: " and the system's words for the first thing that failed. */
        juce::String getError() const
        {
            return "cannot write " + name + (firstError != 0 ? ": " + systemWords (firstError) : juce::String());
        }

    private:
        /** Writes straight to the file, remembering the first error; it seeks, so the WAV
            writer can go back to its header. */
        class Stream : public juce::OutputStream
        {
        public:
            Stream (int fileDescriptor, int& errorToKeep) : fd (fileDescriptor), error (errorToKeep) {}

            void flush() override {}
            juce::int64 getPosition() override    { return position; }

            bool setPosition (juce::int64 newPosition) override
            {
                if (error != 0)
                    return false;
                if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
                    return keep (errno);
                position = newPosition;
                return true;
            }

            bool write (const void* data, size_t size) override
            {
                auto* bytes = static_cast<const char*> (data);
                while (size > 0 && error == 0)
                {
                    const auto written = ::write (fd, bytes, size);
                    if (written < 0 && errno == EINTR)
                        continue;
                    if (written <= 0)
                        return keep (written < 0 ? errno : EIO);
                    bytes += written;
                    size -= (size_t) written;
                    position += written;
                }
                return error == 0;
            }

        private:
            bool keep (int e)
            {
                if (error == 0)
                    error = e;
                return false;
            }

            int fd;
            int& error;
            juce::int64 position = 0;
        };

        /** Removes what a killed tool began: an interrupt, hangup or termination removes the
            hidden file, then ends the tool as the signal would have. Only a signal left at its
            default action is taken over; one that was ignored stays ignored. */
        struct SignalCleanup
        {
            static void install()
            {
                static const bool installed = takeOver();
                juce::ignoreUnused (installed);
            }

            static void hold (const std::string& path)
            {
                install();
                if (path.size() < room)
                {
                    std::memcpy (pending(), path.c_str(), path.size() + 1);
                    held() = 1;
                }
            }

            static void release (const std::string& path)
            {
                if (held() != 0 && path == pending())
                    held() = 0;
            }

            /** Keeps the signals out while the path held and the file there disagree. */
            static void block (bool shouldBlock)
            {
                sigset_t set;
                sigemptyset (&set);
                for (const int s : signals)
                    sigaddset (&set, s);
                ::pthread_sigmask (shouldBlock ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
            }

        private:
            static constexpr int signals[] = { SIGINT, SIGTERM, SIGHUP };

            static constexpr size_t room = PATH_MAX + 64;
            static char* pending()                   { static char path[room] {}; return path; }
            static volatile sig_atomic_t& held()     { static volatile sig_atomic_t h = 0; return h; }

            static bool takeOver()
            {
                for (const int s : signals)
                {
                    struct sigaction now {};
                    if (::sigaction (s, nullptr, &now) != 0 || now.sa_handler != SIG_DFL || (now.sa_flags & SA_SIGINFO) != 0)
                        continue;
                    struct sigaction handler {};
                    handler.sa_handler = removeAndEnd;
                    sigemptyset (&handler.sa_mask);
                    ::sigaction (s, &handler, nullptr);
                }
                return true;
            }

            static void removeAndEnd (int s)
            {
                if (held() != 0)
                    ::unlink (pending());
                ::signal (s, SIG_DFL);
                ::raise (s);
            }
        };

        /** The file a chain of links ends at (relative ones read from the link's folder), or
            PATH itself when it is no link; 0, or ELOOP for a loop or a chain too long. */
        static int followLinks (const juce::String& path, juce::String& end)
        {
            end = path;
            for (int hops = 0; hops <= 40; ++hops)
            {
                struct stat st {};
                if (::lstat (end.toRawUTF8(), &st) != 0 || ! S_ISLNK (st.st_mode))
                    return 0;

                char link[PATH_MAX] {};
                const auto length = ::readlink (end.toRawUTF8(), link, sizeof (link) - 1);
                if (length <= 0)
                    return 0;
                const auto to = juce::String::fromUTF8 (link, (int) length);
                end = to.startsWithChar ('/') ? to : folderOf (end) + "/" + to;
            }
            return ELOOP;
        }

        static juce::String systemWords (int error)   { return juce::String (std::strerror (error)); }

        static juce::String folderOf (const juce::String& path)
        {
            const auto folder = path.upToLastOccurrenceOf ("/", false, false);
            return folder.isEmpty() ? juce::String ("/") : folder;
        }

        void takeOldOwnerAndMode()
        {
            struct stat old {};
            mode_t mode;
            if (::stat (target.toRawUTF8(), &old) == 0)
            {
                mode = old.st_mode & 07777;
                // Root replacing a user's file leaves it theirs.
                if (::geteuid() == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
                    && ::fchown (fd, old.st_uid, old.st_gid) != 0)
                    firstError = errno;
            }
            else
            {
                const auto mask = ::umask (0);
                ::umask (mask);
                mode = 0666 & ~mask;
            }
            if (firstError == 0 && ::fchmod (fd, mode) != 0)
                firstError = errno;
        }

        void discard()
        {
            if (fd >= 0)
                ::close (fd);
            fd = -1;
            if (! temporary.empty())
            {
                ::unlink (temporary.c_str());
                SignalCleanup::release (temporary);
                temporary.clear();
            }
        }

        juce::String name, target;
        std::string temporary;
        int fd = -1;
        int firstError = 0;
    };
}
