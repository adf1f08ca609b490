#include "model/PresetFolderWorker.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <vector>

using ZvLib::PresetFolderWorker;

namespace
{
    /** Links made for one case, each with its last access set far back: a link read, or followed
        on a lookup, has its access time brought up to now, so one whose time is still old was not
        touched. */
    struct Links
    {
        explicit Links (const juce::File& baseToUse) : base (baseToUse) {}

        juce::File make (const juce::String& relativePath, const juce::String& target)
        {
            const auto link = base.getChildFile (relativePath);
            link.getParentDirectory().createDirectory();
            EXPECT_EQ (::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0) << relativePath;
            made.push_back (link);
            return link;
        }

        void ageAll() const
        {
            for (const auto& link : made)
                age (link);
        }

        static void age (const juce::File& link)
        {
            const timespec times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
            EXPECT_EQ (::utimensat (AT_FDCWD, link.getFullPathName().toRawUTF8(), times, AT_SYMLINK_NOFOLLOW), 0);
        }

        static bool touched (const juce::File& link)
        {
            struct stat info {};
            return ::lstat (link.getFullPathName().toRawUTF8(), &info) == 0 && info.st_atim.tv_sec != 1000000000;
        }

        const juce::File base;
        std::vector<juce::File> made;
    };

    /** Whether this file system brings a link's access time up when the link is read or
        followed (not where it is mounted without access times). */
    bool accessTimesShowLinkReads()
    {
        const auto base = ZvTest::makeTemporaryFolder ("access-times");
        base.getChildFile ("real").createDirectory();
        Links links (base);
        const auto read = links.make ("read", base.getChildFile ("real").getFullPathName());
        const auto followed = links.make ("followed", base.getChildFile ("real").getFullPathName());
        links.ageAll();

        char target[4096];
        const bool untouched = ! Links::touched (read) && ! Links::touched (followed);
        ::readlink (read.getFullPathName().toRawUTF8(), target, sizeof (target));
        base.getChildFile ("followed/.").isDirectory();
        return untouched && Links::touched (read) && Links::touched (followed);
    }
}

TEST (PresetFolderWorker, ResolveReadsTheLinkItselfAndNothingItLeadsTo)
{
    // A worker is found by the folder a path names. The link sits in the local settings folder,
    // what it leads to may be on a share that never answers: one level is read, never a link
    // beyond it, whatever the chain.
    struct Case
    {
        const char* name;
        const char* path;
        std::vector<std::pair<const char*, const char*>> links;   // path, target ("@" is the base)
        const char* expected;
    };
    const std::vector<Case> cases = {
        { "a folder", "real", {}, "real" },
        { "a missing path", "nothing", {}, "nothing" },
        { "a link to a folder", "l", { { "l", "@/real" } }, "real" },
        { "a link to a link to a folder", "l", { { "l", "@/l2" }, { "l2", "@/real" } }, "l2" },
        { "a relative link to a link", "l", { { "l", "l2" }, { "l2", "real" } }, "l2" },
        { "a link to a link in another folder", "settings/l", { { "settings/l", "../share/l2" }, { "share/l2", "../real" } }, "share/l2" },
        { "a link to a missing target", "l", { { "l", "@/gone" } }, "gone" },
        { "a link to a link to a missing target", "l", { { "l", "@/l2" }, { "l2", "@/gone" } }, "l2" },
        { "a link to a link in a loop", "l", { { "l", "l2" }, { "l2", "l3" }, { "l3", "l2" } }, "l2" },
        { "a link to itself", "l", { { "l", "l" } }, "l" },
    };

    // Access times tell which links were read, where the file system keeps them; the results are
    // checked either way.
    const bool seesReads = accessTimesShowLinkReads();
    if (! seesReads)
        std::cout << "link access times are not kept here: only the results are checked" << std::endl;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto base = ZvTest::makeTemporaryFolder ("resolve");
        ASSERT_TRUE (base.getChildFile ("real").createDirectory());
        Links links (base);
        for (const auto& [path, target] : c.links)
            links.make (path, juce::String (target).replace ("@", base.getFullPathName()));
        links.ageAll();

        EXPECT_EQ (PresetFolderWorker::resolve (base.getChildFile (c.path)).getFullPathName(),
                   base.getChildFile (c.expected).getFullPathName());

        // Only the first link was read: every link it leads to keeps its old access time.
        for (size_t i = 1; seesReads && i < links.made.size(); ++i)
            EXPECT_FALSE (Links::touched (links.made[i])) << links.made[i].getFullPathName() << " was read";
    }
}
