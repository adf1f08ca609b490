#include "model/RegularFileGuard.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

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
