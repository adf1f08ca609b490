#include "model/RegularFileGuard.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using ZvLib::RegularFileGuard;

TEST (RegularFileGuard, ReadsOnlyRegularFilesWithinTheCap)
{
    const auto folder = ZvTest::makeTemporaryFolder ("guard");
    const auto regular = folder.getChildFile ("regular.bin");
    ASSERT_TRUE (regular.replaceWithText ("0123456789"));
    const auto fifo = folder.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto linkToRegular = folder.getChildFile ("link-to-regular");
    ASSERT_EQ (::symlink (regular.getFullPathName().toRawUTF8(), linkToRegular.getFullPathName().toRawUTF8()), 0);
    const auto linkToZero = folder.getChildFile ("link-to-zero");
    ASSERT_EQ (::symlink ("/dev/zero", linkToZero.getFullPathName().toRawUTF8()), 0);
    const auto dangling = folder.getChildFile ("dangling");
    ASSERT_EQ (::symlink (folder.getChildFile ("nowhere").getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);

    struct Case { const char* what; juce::File file; std::int64_t cap; bool readable; };

    const Case cases[] = {
        { "regular file",                 regular,                     10,   true },
        { "link to a regular file",       linkToRegular,               10,   true },
        { "one byte over the cap",        regular,                     9,    false },
        { "FIFO",                         fifo,                        1000, false },
        { "link to /dev/zero",            linkToZero,                  1000, false },
        { "/dev/zero",                    juce::File ("/dev/zero"),    1000, false },
        { "folder",                       folder,                      1 << 20, false },
        { "dangling link",                dangling,                    1000, false },
        { "missing file",                 folder.getChildFile ("x"),   1000, false },
        { "no path",                      juce::File(),                1000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (RegularFileGuard::isRegularFile (c.file, c.cap), c.readable);

        juce::MemoryBlock data ("stale", 5);
        const auto start = juce::Time::getMillisecondCounter();
        EXPECT_EQ (RegularFileGuard::readWhole (c.file, c.cap, data), c.readable);
        EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
        EXPECT_EQ (data.toString(), c.readable ? juce::String ("0123456789") : juce::String());
    }
}

TEST (RegularFileGuard, CreatesNothingThroughALink)
{
    const auto folder = ZvTest::makeTemporaryFolder ("guard-create");
    const auto target = folder.getChildFile ("target");
    const auto dangling = folder.getChildFile ("Default.tpr");
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), dangling.getFullPathName().toRawUTF8()), 0);

    EXPECT_TRUE (RegularFileGuard::isPathTaken (dangling));
    EXPECT_FALSE (RegularFileGuard::createEmptyFile (dangling));
    EXPECT_FALSE (target.exists());

    const auto existing = folder.getChildFile ("existing");
    ASSERT_TRUE (existing.replaceWithText ("keep"));
    EXPECT_FALSE (RegularFileGuard::createEmptyFile (existing));
    EXPECT_EQ (existing.loadFileAsString(), "keep");

    const auto fresh = folder.getChildFile ("fresh");
    EXPECT_FALSE (RegularFileGuard::isPathTaken (fresh));
    EXPECT_TRUE (RegularFileGuard::createEmptyFile (fresh));
    EXPECT_TRUE (fresh.existsAsFile());
    EXPECT_EQ (fresh.getSize(), 0);

    EXPECT_TRUE (RegularFileGuard::isPathTaken (juce::File()));
    EXPECT_FALSE (RegularFileGuard::createEmptyFile (juce::File()));
}

TEST (RegularFileGuard, AWholeWriteIsFlushedBeforeItsNameAndAFailedOneChangesNothing)
{
    // The temporary file was renamed over the name unflushed, its close unchecked: a share that
    // reported a lost write only there left the name holding a short or empty file.
    const auto base = ZvTest::makeTemporaryFolder ("guard-write");
    const juce::MemoryBlock data ("whole", 5);

    // What stands at the name before: nothing, an old file, or a link to an old file elsewhere
    // (replaced by the new file itself, never written through).
    enum class Before { nothing, file, link };
    enum class Fails { nothing, flush, close };
    struct Case { const char* what; Before before; Fails fails; bool written; const char* holds; };

    const Case cases[] = {
        { "a new file",                      Before::nothing, Fails::nothing, true,  "whole" },
        { "over an old file",                Before::file,    Fails::nothing, true,  "whole" },
        { "over a link",                     Before::link,    Fails::nothing, true,  "whole" },
        { "a failed flush",                  Before::nothing, Fails::flush,   false, nullptr },
        { "a failed flush over an old file", Before::file,    Fails::flush,   false, "old" },
        { "a failed flush over a link",      Before::link,    Fails::flush,   false, "old" },
        { "a failed close",                  Before::nothing, Fails::close,   false, nullptr },
        { "a failed close over an old file", Before::file,    Fails::close,   false, "old" },
        { "a failed close over a link",      Before::link,    Fails::close,   false, "old" },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.what);
        const auto folder = base.getChildFile (juce::String ((int) i));
        ASSERT_TRUE (folder.createDirectory());
        const auto file = folder.getChildFile ("a.tpr");
        const auto target = base.getChildFile ("target-" + juce::String ((int) i) + ".tpr");
        if (c.before == Before::file)
        {
            ASSERT_TRUE (file.replaceWithText ("old"));
        }
        if (c.before == Before::link)
        {
            ASSERT_TRUE (target.replaceWithText ("old"));
            ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
        }

        int flushes = 0, closes = 0;
        juce::String heldWhileFlushed = "(not flushed)";
        RegularFileGuard::Closing closing;
        closing.flush = [&] (int fd)
        {
            ++flushes;
            heldWhileFlushed = file.loadFileAsString();
            if (c.fails != Fails::flush)
                return ::fsync (fd) == 0;
            errno = EIO;
            return false;
        };
        closing.close = [&] (int fd)
        {
            ++closes;
            const bool closed = ::close (fd) == 0;
            if (c.fails != Fails::close)
                return closed;
            errno = EIO;
            return false;
        };

        EXPECT_EQ (RegularFileGuard::writeWhole (file, data, {}, closing), c.written);
        EXPECT_EQ (flushes, 1);
        EXPECT_EQ (closes, 1);
        EXPECT_EQ (heldWhileFlushed, c.before != Before::nothing ? "old" : "");   // the name is untouched until then

        // Nothing left over, hidden or not.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), c.holds != nullptr ? 1 : 0);
        if (c.holds != nullptr)
        {
            EXPECT_EQ (file.loadFileAsString(), c.holds);
        }

        // A link is replaced whole or left as it was; what it leads to is never written.
        if (c.before == Before::link)
        {
            struct stat st {};
            ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &st), 0);
            EXPECT_EQ (S_ISLNK (st.st_mode), ! c.written);
            EXPECT_EQ (target.loadFileAsString(), "old");
        }
    }
}

namespace
{
    int openDescriptors()
    {
        return juce::File ("/proc/self/fd").getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    }

    /** Makes writes past the given size fail with EFBIG, as a full disk fails them, while it lives. */
    struct FileSizeLimit
    {
        explicit FileSizeLimit (rlim_t bytes)
        {
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            ::getrlimit (RLIMIT_FSIZE, &previous);
            rlimit limited = previous;
            limited.rlim_cur = bytes;
            set = ::setrlimit (RLIMIT_FSIZE, &limited) == 0;
        }

        ~FileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &previous);
            std::signal (SIGXFSZ, previousHandler);
        }

        rlimit previous {};
        void (*previousHandler) (int) = nullptr;
        bool set = false;
    };
}

TEST (RegularFileGuard, AWholeWriteWorksWithTheSystemsOwnFlushAndClose)
{
    // Every write above brings its own flush and close: here the system's do the work.
    const auto base = ZvTest::makeTemporaryFolder ("guard-system-write");
    juce::MemoryBlock big (256 * 1024);
    juce::Random random (7);
    random.fillBitsRandomly (big.getData(), big.getSize());
    const juce::MemoryBlock small ("second", 6);

    // Written whole under the name, first new, then over the old file; no descriptor stays open.
    const auto folder = base.getChildFile ("ok");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("a.tpr");
    const int descriptorsBefore = openDescriptors();

    for (const auto* data : { static_cast<const juce::MemoryBlock*> (&big), &small })
    {
        EXPECT_TRUE (RegularFileGuard::writeWhole (file, *data));
        EXPECT_EQ (openDescriptors(), descriptorsBefore);
        juce::MemoryBlock read;
        EXPECT_TRUE (RegularFileGuard::readWhole (file, 1 << 20, read));
        EXPECT_TRUE (read == *data);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    }

    // The system refuses the write part way: nothing under a new name, an old file kept, nothing
    // left over and no descriptor open.
    for (bool oldFile : { false, true })
    {
        SCOPED_TRACE (oldFile ? "over an old file" : "a new file");
        const auto refused = base.getChildFile (oldFile ? "refused-old" : "refused-new");
        ASSERT_TRUE (refused.createDirectory());
        const auto name = refused.getChildFile ("a.tpr");
        if (oldFile)
        {
            ASSERT_TRUE (name.replaceWithText ("old"));
        }

        const int before = openDescriptors();
        {
            const FileSizeLimit limit (4096);
            ASSERT_TRUE (limit.set);
            EXPECT_FALSE (RegularFileGuard::writeWhole (name, big));
        }
        EXPECT_EQ (openDescriptors(), before);
        EXPECT_EQ (refused.getNumberOfChildFiles (juce::File::findFilesAndDirectories), oldFile ? 1 : 0);
        EXPECT_EQ (RegularFileGuard::isPathTaken (name), oldFile);
        if (oldFile)
        {
            EXPECT_EQ (name.loadFileAsString(), "old");
        }
    }
}
