#include "model/PresetFolderScanner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

using ZvLib::PresetFolderScanner;

namespace
{
    /** A preset folder and a folder beside it, outside, that holds a preset of its own. */
    struct Folders
    {
        Folders()
            : folder (ZvTest::makeTemporaryFolder ("scan")),
              outside (ZvTest::makeTemporaryFolder ("outside"))
        {
            outside.getChildFile ("o.x").replaceWithText ("outside");
            write ("a.x");
        }

        void write (const juce::String& relativePath)
        {
            auto file = folder.getChildFile (relativePath);
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("x");
        }

        void link (const juce::String& relativePath, const juce::File& target)
        {
            const auto file = folder.getChildFile (relativePath);
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (target.createSymbolicLink (file, true)) << relativePath;
        }

        juce::StringArray scan (bool& truncated, const std::function<bool()>& shouldStop = {})
        {
            const auto result = PresetFolderScanner::scan (folder, "*.x", shouldStop);
            truncated = result.truncated;

            juce::StringArray names;
            for (const auto& file : result.files)
            {
                EXPECT_TRUE (file.isAChildOf (folder)) << file.getFullPathName();
                names.add (file.getRelativePathFrom (folder));
            }
            return names;
        }

        juce::File folder, outside;
    };
}

TEST (PresetFolderScanner, StaysInsideTheFolderWhateverItsLinksPointAt)
{
    struct Case
    {
        const char* what;
        std::function<void (Folders&)> setUp;
        juce::StringArray expected;   // in scan order: breadth first, names in byte order
    };

    const Case cases[] = {
        { "link to /", [] (Folders& f) { f.link ("root", juce::File ("/")); }, { "a.x" } },
        { "link to /usr", [] (Folders& f) { f.link ("usr", juce::File ("/usr")); }, { "a.x" } },
        { "link cycle", [] (Folders& f)
          {
              f.write ("sub/b.x");
              f.link ("sub/back", f.folder);
              f.link ("self", f.folder.getChildFile ("sub"));
          },
          { "a.x", "sub/b.x" } },
        { "link to a folder outside", [] (Folders& f) { f.link ("ext", f.outside); }, { "a.x" } },
        { "links to files", [] (Folders& f)
          {
              f.write ("sub/b.x");
              f.link ("in.x", f.folder.getChildFile ("sub/b.x"));      // inside: listed
              f.link ("out.x", f.outside.getChildFile ("o.x"));         // outside: not
              f.link ("up.x", f.folder.getChildFile ("../outside-missing.x"));
              f.link ("dir.x", f.folder.getChildFile ("sub"));          // a folder: not
          },
          { "a.x", "in.x", "sub/b.x" } },
        { "not regular files", [] (Folders& f)
          {
              ASSERT_EQ (mkfifo (f.folder.getChildFile ("pipe.x").getFullPathName().toRawUTF8(), 0600), 0);
              f.write ("notes.txt");
          },
          { "a.x" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Folders f;
        c.setUp (f);

        bool truncated = true;
        EXPECT_EQ (f.scan (truncated), c.expected);
        EXPECT_FALSE (truncated);
    }
}

TEST (PresetFolderScanner, AFolderThatIsALinkIsScannedWithinWhereItLeads)
{
    Folders f;
    f.write ("sub/b.x");
    f.link ("in.x", f.folder.getChildFile ("sub/b.x"));

    const auto alias = f.outside.getChildFile ("alias");
    ASSERT_TRUE (f.folder.createSymbolicLink (alias, true));

    const auto result = PresetFolderScanner::scan (alias, "*.x");
    juce::StringArray names;
    for (const auto& file : result.files)
        names.add (file.getRelativePathFrom (alias));

    EXPECT_EQ (names, juce::StringArray ({ "a.x", "in.x", "sub/b.x" }));
}

TEST (PresetFolderScanner, StopsAtItsBoundsAndWhenAsked)
{
    {
        SCOPED_TRACE ("depth");
        Folders f;
        juce::String path;
        for (int level = 1; level <= PresetFolderScanner::maxDepth + 2; ++level)
        {
            path << "d" << level << "/";
            f.write (path + "f.x");
        }

        bool truncated = false;
        const auto names = f.scan (truncated);
        EXPECT_TRUE (truncated);
        EXPECT_EQ (names.size(), 1 + PresetFolderScanner::maxDepth);
        EXPECT_TRUE (names.contains ("d1/d2/d3/d4/d5/d6/d7/d8/f.x"));
    }

    {
        SCOPED_TRACE ("files");
        Folders f;
        for (int i = 0; i < PresetFolderScanner::maxFiles + 10; ++i)
            f.write ("p" + juce::String (i) + ".x");

        bool truncated = false;
        EXPECT_EQ (f.scan (truncated).size(), PresetFolderScanner::maxFiles);
        EXPECT_TRUE (truncated);

        SCOPED_TRACE ("asked to stop");
        int asked = 0;
        EXPECT_LT (f.scan (truncated, [&] { return ++asked > 10; }).size(), 11);
        EXPECT_TRUE (truncated);
    }

    {
        SCOPED_TRACE ("missing folder");
        EXPECT_TRUE (PresetFolderScanner::scan (juce::File ("/nonexistent-veq2-folder"), "*.x").files.isEmpty());
        EXPECT_TRUE (PresetFolderScanner::scan (juce::File(), "*.x").files.isEmpty());
    }
}

TEST (PresetFolderScanner, ItsBoundsAndAStopApplyWhileAFolderIsRead)
{
    // A folder that would hand out ten million names: the scan takes no more than it may look at,
    // and a stop ends it at the next name, not after the whole folder.
    Folders f;
    struct Case { const char* what; std::function<bool()> shouldStop; int namesTaken; bool listsA; };
    int asked = 0;
    const Case cases[] = {
        { "entries", {}, PresetFolderScanner::maxEntries + 1, true },
        { "stop", [&] { return ++asked > 7; }, 6, false },   // asked twice before the folder is read
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int offered = 0;
        const auto endless = [&] (int fd, const std::function<bool (const char*)>& take)
        {
            PresetFolderScanner::readDirectory (fd, [&] (const char* name) { ++offered; return take (name); });
            for (int i = 0; i < 10000000; ++i)
            {
                ++offered;
                if (! take (("missing-" + std::to_string (i) + ".x").c_str()))
                    return;
            }
        };

        const auto result = PresetFolderScanner::scan (f.folder, "*.x", c.shouldStop, endless);
        EXPECT_EQ (offered, c.namesTaken);
        EXPECT_TRUE (result.truncated);
        EXPECT_EQ (result.files.contains (f.folder.getChildFile ("a.x")), c.listsA);
    }
}

TEST (PresetFolderScanner, AStopArrivingAnywhereEndsTheScanBeforeTheNextDirectoryRead)
{
    // A stop may arrive while the scan waits in the system (on a share that stopped answering),
    // after any of its asks: then at most the listing that was about to start still runs, and
    // nothing after it. Each ask in turn is the one after which the stop arrives.
    Folders f;
    f.write ("sub/b.x");
    f.write ("sub/deeper/c.x");

    int asksInAll = 0;
    PresetFolderScanner::scan (f.folder, "*.x", [&] { ++asksInAll; return false; });
    ASSERT_GT (asksInAll, 6);

    for (int stopAfter = 1; stopAfter <= asksInAll; ++stopAfter)
    {
        SCOPED_TRACE (stopAfter);
        int asks = 0, readsAfterTheStop = 0;
        bool stopped = false;

        const auto shouldStop = [&]
        {
            const bool answer = stopped;
            stopped = stopped || ++asks == stopAfter;
            return answer;
        };

        PresetFolderScanner::scan (f.folder, "*.x", shouldStop, [&] (int fd, const std::function<bool (const char*)>& take)
        {
            if (stopped)
            {
                ++readsAfterTheStop;
                EXPECT_EQ (asks, stopAfter);   // the listing right after the ask, not a later one
            }
            PresetFolderScanner::readDirectory (fd, take);
        });

        EXPECT_LE (readsAfterTheStop, 1);
    }
}
