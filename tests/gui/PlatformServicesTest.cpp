#include "gui/FakePlatformServices.h"
#include "gui/platform/LinuxPlatformServices.h"
#include "model/PluginProperties.h"
#include "model/PresetFolderScanner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using ZvLib::LinuxPlatformServices;

TEST (LinuxPlatformServices, TargetsArePassedAsOneArgumentWithoutAShell)
{
    std::vector<juce::StringArray> started;
    LinuxPlatformServices services ([&] (const juce::StringArray& arguments)
    {
        started.push_back (arguments);
        return true;
    });

    const auto folder = ZvTest::makeTemporaryFolder ("reveal \"quoted\" $(x)");
    const auto file = folder.getChildFile ("a;b.tpr");
    file.replaceWithText ("x");

    const juce::URL awkward ("https://orvanel.com/a?b=c;d&e=$(f)' \"g");

    struct Case { std::function<bool()> call; bool result; juce::StringArray arguments; };
    const Case cases[] = {
        { [&] { return services.openInBrowser (awkward); }, true, { "xdg-open", awkward.toString (true) } },
        { [&] { return services.openInBrowser (juce::URL ("http://example.org")); }, true,
          { "xdg-open", "http://example.org" } },
        { [&] { return services.openInBrowser (juce::URL ("file:///etc/passwd")); }, false, {} },
        { [&] { return services.openInBrowser (juce::URL ("javascript:alert(1)")); }, false, {} },
        { [&] { return services.revealInFileBrowser (file); }, true, { "xdg-open", folder.getFullPathName() } },
        { [&] { return services.revealInFileBrowser (folder); }, true, { "xdg-open", folder.getFullPathName() } },
        { [&] { return services.revealInFileBrowser (folder.getChildFile ("missing/x")); }, false, {} },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        started.clear();
        EXPECT_EQ (cases[i].call(), cases[i].result) << "case " << i;

        juce::StringArray commands;
        for (const auto& arguments : started)
            commands.add (arguments.joinIntoString ("|"));

        EXPECT_EQ (commands.joinIntoString ("\n"), cases[i].arguments.joinIntoString ("|")) << "case " << i;
    }

    for (auto* refused : { "", "-n", "--help" })
        EXPECT_TRUE (LinuxPlatformServices::makeOpenCommand (refused).isEmpty()) << refused;
}

TEST (LinuxPlatformServices, TextRequestsAreHttpsOnlyAndSettingsFolderIsThePropertiesBase)
{
    LinuxPlatformServices services ([] (const juce::StringArray&) { return false; });
    ZvLib::FetchCancellation cancellation;

    // Refused before any connection is made.
    const auto plain = services.fetchText (juce::URL ("http://127.0.0.1:9/check.php"), 100, cancellation);
    EXPECT_FALSE (plain.connected);
    EXPECT_TRUE (plain.body.isEmpty());

    cancellation.cancel();
    EXPECT_FALSE (services.fetchText (juce::URL ("https://127.0.0.1:9/"), 100, cancellation).connected);

    // The makers' settings folders are made below this folder.
    const auto base = services.getSettingsFolder();
    const auto settingsFile = ZvLib::PluginProperties::chooseFile ("P", "M", base);
    EXPECT_TRUE (settingsFile.isAChildOf (base));
    EXPECT_EQ (base, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

TEST (PlatformServices, ReplacementIsInstalledForItsScope)
{
    auto* system = &ZvLib::PlatformServices::get();
    {
        ZvTest::FakePlatformServices fake;
        EXPECT_EQ (&ZvLib::PlatformServices::get(), &fake);
    }
    EXPECT_EQ (&ZvLib::PlatformServices::get(), system);
    EXPECT_EQ (ZvLib::PlatformServices::getPlatformName(), "linux");
}

TEST (PlatformServices, PresetFilesThroughTheSystemsOwnAccess)
{
    LinuxPlatformServices services ([] (const juce::StringArray&) { return false; });
    const auto folder = ZvTest::makeTemporaryFolder ("services-files");
    const auto file = folder.getChildFile ("a.tpr");
    const juce::MemoryBlock data ("state", 5);

    using Created = ZvLib::PlatformServices::CreateResult;
    EXPECT_EQ (services.createNewFile (file, data), Created::created);
    juce::MemoryBlock read;
    EXPECT_TRUE (services.readFile (file, 5, read));
    EXPECT_EQ (read, data);
    EXPECT_FALSE (services.readFile (file, 4, read));   // over the cap: refused, nothing kept
    EXPECT_EQ (read.getSize(), 0u);

    // A FIFO is refused unread: opening it would block.
    const auto fifo = folder.getChildFile ("pipe.tpr");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (services.readFile (fifo, 1024, read));
    EXPECT_FALSE (services.deleteFile (folder));

    juce::StringArray names;
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE (fd, 0);
    services.readDirectory (fd, [&] (const char* name) { names.add (name); return true; });
    ::close (fd);
    names.sort (false);
    EXPECT_EQ (names.joinIntoString ("|"), "a.tpr|pipe.tpr");

    // A new file never replaces anything at its path, a dangling link included, and a failed
    // one leaves nothing behind.
    const auto dangling = folder.getChildFile ("dangling.tpr");
    ASSERT_EQ (::symlink (folder.getChildFile ("target.tpr").getFullPathName().toRawUTF8(),
                          dangling.getFullPathName().toRawUTF8()), 0);
    struct Case { juce::File path; Created expected; };
    const Case cases[] = {
        { file, Created::exists },
        { folder, Created::exists },
        { fifo, Created::exists },
        { dangling, Created::exists },
        { folder.getChildFile ("missing/a.tpr"), Created::failed },
    };
    for (const auto& c : cases)
        EXPECT_EQ (services.createNewFile (c.path, juce::MemoryBlock ("other", 5)), c.expected) << c.path.getFullPathName();

    EXPECT_FALSE (folder.getChildFile ("target.tpr").exists());
    EXPECT_TRUE (services.readFile (file, 5, read));
    EXPECT_EQ (read, data);

    EXPECT_TRUE (services.deleteFile (file));
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (services.deleteFile (file));
}

namespace
{
    /** The names in a folder, hidden ones and dangling links included, sorted and joined by "|". */
    std::string entriesOf (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
            names.add (entry.path().filename().string());
        names.sort (false);
        return names.joinIntoString ("|").toStdString();
    }

    const char* nameOf (ZvLib::PlatformServices::CreateResult result)
    {
        using Created = ZvLib::PlatformServices::CreateResult;
        return result == Created::created ? "created" : result == Created::exists ? "exists" : "failed";
    }

    /** Makes a file only where nothing stands at its name, as another process saving would. */
    void createExclusively (const juce::File& file, const juce::MemoryBlock& data)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        EXPECT_EQ (::write (fd, data.getData(), data.getSize()), (ssize_t) data.getSize());
        ::close (fd);
    }
}

TEST (PlatformServices, ANewFileAppearsOnlyWholeAndAFailedOneTakesNothingOfOthers)
{
    // The file was made under its name and written there: while a share held the write it stood
    // empty, for good when the process or the share died, and a failed write removed whatever
    // held the name by then, another process's preset too. Where the share had neither hard
    // links nor renames that never replace, it was still made under its name and written there.
    using Created = ZvLib::PlatformServices::CreateResult;
    using Services = ZvLib::PlatformServices;
    ZvTest::FakePlatformServices services;
    const auto base = ZvTest::makeTemporaryFolder ("publishing");
    const juce::MemoryBlock ours ("ours", 4), theirs ("theirs", 6), old ("old", 3);

    enum class Before { nothing, file, folder, danglingLink, linkToFile };

    // What another process does at the name while the data is written, or while the name is
    // claimed (where a claim is made): saves there if the name is free, or puts its own file
    // there whatever stands (deleting it first), or a link of its own to its file beside it.
    enum class Meanwhile { nothing, saves, replaces, replacesClaim, replacesClaimWithLink };

    struct Case
    {
        const char* what;
        Before before;
        Meanwhile meanwhile;
        bool writeFails, claimRenameFails;
        Created expected[2];     // by link or rename, by a claim
        const char* entries[2];  // the folder afterwards
        const juce::MemoryBlock* heldUnlessCreated;
        bool claimIdentityFails = false;   // as on a share that dropped after the claim was made
    };

    const Case cases[] = {
        { "a new name", Before::nothing, Meanwhile::nothing, false, false,
          { Created::created, Created::created }, { "a.tpr", "a.tpr" }, nullptr },
        { "a file", Before::file, Meanwhile::nothing, false, false,
          { Created::exists, Created::exists }, { "a.tpr", "a.tpr" }, &old },
        { "a folder", Before::folder, Meanwhile::nothing, false, false,
          { Created::exists, Created::exists }, { "a.tpr", "a.tpr" }, nullptr },
        { "a dangling link", Before::danglingLink, Meanwhile::nothing, false, false,
          { Created::exists, Created::exists }, { "a.tpr", "a.tpr" }, nullptr },
        { "a link to a file", Before::linkToFile, Meanwhile::nothing, false, false,
          { Created::exists, Created::exists }, { "a.tpr|target.tpr", "a.tpr|target.tpr" }, &old },
        // The name is free while the data is written: the other save takes it, this one gives way.
        { "saved meanwhile", Before::nothing, Meanwhile::saves, false, false,
          { Created::exists, Created::exists }, { "a.tpr", "a.tpr" }, &theirs },
        { "a failed write", Before::nothing, Meanwhile::nothing, true, false,
          { Created::failed, Created::failed }, { "", "" }, nullptr },
        { "a failed write, replaced meanwhile", Before::nothing, Meanwhile::replaces, true, false,
          { Created::failed, Created::failed }, { "a.tpr", "a.tpr" }, &theirs },
        // A claim replaced by someone else's file is theirs: never renamed over.
        { "a claim replaced", Before::nothing, Meanwhile::replacesClaim, false, false,
          { Created::created, Created::exists }, { "a.tpr", "a.tpr" }, &theirs },
        // A failed rename removes the claim, and only while it is ours.
        { "a failed rename over the claim", Before::nothing, Meanwhile::nothing, false, true,
          { Created::created, Created::failed }, { "a.tpr", "" }, nullptr },
        { "a failed rename over a replaced claim", Before::nothing, Meanwhile::replacesClaim, false, true,
          { Created::created, Created::failed }, { "a.tpr", "a.tpr" }, &theirs },
        // A claim that cannot be identified is removed too, by what the name holds, never when
        // that is someone else's file.
        { "a claim that cannot be identified", Before::nothing, Meanwhile::nothing, false, false,
          { Created::created, Created::failed }, { "a.tpr", "" }, nullptr, true },
        { "a replaced claim that cannot be identified", Before::nothing, Meanwhile::replacesClaim, false, false,
          { Created::created, Created::failed }, { "a.tpr", "a.tpr" }, &theirs, true },
        // A link put in place of a link claim is theirs as well, whatever it leads to.
        { "a claim replaced by a link", Before::nothing, Meanwhile::replacesClaimWithLink, false, false,
          { Created::created, Created::exists }, { "a.tpr", "a.tpr|target.tpr" }, &theirs },
        { "a failed rename over a claim replaced by a link", Before::nothing, Meanwhile::replacesClaimWithLink, false, true,
          { Created::created, Created::failed }, { "a.tpr", "a.tpr|target.tpr" }, &theirs },
        { "a claim replaced by a link that cannot be identified", Before::nothing, Meanwhile::replacesClaimWithLink, false, false,
          { Created::created, Created::failed }, { "a.tpr", "a.tpr|target.tpr" }, &theirs, true },
    };

    struct Way { int publishing; const char* name; bool claims; const char* claimReads; };
    const Way ways[] = {
        { Services::byLink, "by link", false, "" },
        { Services::byRenameNoReplace, "by rename", false, "" },
        // Neither: the claim is a link to the whole temporary file, or an empty file where the
        // share has no symbolic links either.
        { Services::byClaimWithSymlink | Services::byClaimWithEmptyFile, "by a link claiming the name", true, "ours" },
        { Services::byClaimWithEmptyFile, "by an empty file claiming the name", true, "" },
    };

    for (int way = 0; way < (int) std::size (ways); ++way)
    {
        for (size_t i = 0; i < std::size (cases); ++i)
        {
            const auto& c = cases[i];
            const auto& w = ways[way];
            SCOPED_TRACE (juce::String (c.what) + ", " + w.name);

            const auto folder = base.getChildFile (juce::String (way) + "-" + juce::String (i));
            ASSERT_TRUE (folder.createDirectory());
            const auto file = folder.getChildFile ("a.tpr"), target = folder.getChildFile ("target.tpr");
            const auto pathName = file.getFullPathName();
            const char* path = pathName.toRawUTF8();

            switch (c.before)
            {
                case Before::nothing:      break;
                case Before::file:         createExclusively (file, old); break;
                case Before::folder:       ASSERT_TRUE (file.createDirectory()); break;
                case Before::danglingLink: ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), path), 0); break;
                case Before::linkToFile:   createExclusively (target, old);
                                           ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), path), 0); break;
            }

            int dataWrites = 0, claims = 0;
            bool stoodWhileWritten = false, listedWhileClaimed = false;
            std::string readWhileClaimed = "(nothing)";
            services.setFileAccess ([&] (const juce::String& operation, const juce::File& f)
            {
                if (f != file)
                    return;

                if (operation == "data")
                {
                    ++dataWrites;
                    struct stat st {};
                    stoodWhileWritten = ::lstat (path, &st) == 0;

                    if (c.meanwhile == Meanwhile::replaces)
                        ::unlink (path);
                    if (c.meanwhile == Meanwhile::saves || c.meanwhile == Meanwhile::replaces)
                        createExclusively (file, theirs);
                }
                else if (operation == "claim" || operation == "publish")
                {
                    if (operation == "claim")
                    {
                        // What anyone reading the name finds while it is claimed, or for good if
                        // the share dropped now.
                        ++claims;
                        juce::MemoryBlock read;
                        readWhileClaimed = services.readFile (file, 100, read) ? read.toString().toStdString() : "(unreadable)";
                        listedWhileClaimed = ZvLib::PresetFolderScanner::scan (folder, "*.tpr").files.contains (file);
                    }

                    // Replaced last thing before the rename over the claim, or before its
                    // identity is read where that fails.
                    const bool replacesClaim = c.meanwhile == Meanwhile::replacesClaim
                                               || c.meanwhile == Meanwhile::replacesClaimWithLink;
                    if (replacesClaim && (operation == "claim") == c.claimIdentityFails)
                    {
                        ::unlink (path);
                        if (c.meanwhile == Meanwhile::replacesClaim)
                        {
                            createExclusively (file, theirs);
                        }
                        else
                        {
                            createExclusively (target, theirs);
                            EXPECT_EQ (::symlink (target.getFullPathName().toRawUTF8(), path), 0);
                        }
                    }
                }
            });
            services.publishing = w.publishing;
            services.failDataWrites = c.writeFails;
            services.failClaimRenames = c.claimRenameFails;
            services.failClaimIdentities = c.claimIdentityFails;

            const auto result = services.createNewFile (file, ours);
            services.setFileAccess (nullptr);

            EXPECT_STREQ (nameOf (result), nameOf (c.expected[w.claims ? 1 : 0]));
            EXPECT_EQ (entriesOf (folder), c.entries[w.claims ? 1 : 0]);   // nothing left over, hidden or not

            if (c.before == Before::nothing)
            {
                // The name is free while the data is written, whatever the way.
                EXPECT_EQ (dataWrites, 1);
                EXPECT_FALSE (stoodWhileWritten);

                if (w.claims && ! c.writeFails && c.meanwhile != Meanwhile::saves)
                {
                    EXPECT_EQ (claims, 1);
                    EXPECT_TRUE (listedWhileClaimed);
                    EXPECT_EQ (readWhileClaimed, w.claimReads);
                }
                else
                {
                    EXPECT_EQ (claims, 0);
                }
            }

            const auto* held = result == Created::created ? &ours : c.heldUnlessCreated;
            if (held != nullptr)
            {
                juce::MemoryBlock read;
                EXPECT_TRUE (file.loadFileAsData (read));
                EXPECT_EQ (read.toString().toStdString(), held->toString().toStdString());
            }

            struct stat st {};
            if (result == Created::created)
            {
                EXPECT_TRUE (::lstat (path, &st) == 0 && S_ISREG (st.st_mode));
            }
            else if (c.before == Before::folder)
            {
                EXPECT_TRUE (file.isDirectory());
            }
            else if (c.before == Before::danglingLink || c.before == Before::linkToFile
                     || c.meanwhile == Meanwhile::replacesClaimWithLink)
            {
                EXPECT_TRUE (::lstat (path, &st) == 0 && S_ISLNK (st.st_mode));
            }
        }
    }

    services.failClaimRenames = false;
    services.failClaimIdentities = false;
}

TEST (FetchCancellation, CancelReturnsAtOnceAndTheAbortingThreadEndsTheRequest)
{
    std::atomic<int> aborted { 0 };
    juce::WaitableEvent abortStarted, abortReleased;
    std::thread::id abortedOn;

    // Ending the request blocks, as a network library joining its resolver does: cancel() does
    // not wait for it, the aborting thread runs it once, and clearing waits until it returned.
    ZvLib::FetchCancellation first;
    first.setAborter ([&]
    {
        abortedOn = std::this_thread::get_id();
        abortStarted.signal();
        abortReleased.wait (30000);
        ++aborted;
    });
    std::thread aborter ([&] { first.abortWhenCancelled(); });
    EXPECT_FALSE (first.waitForCancel (0));

    first.cancel();
    first.cancel();
    EXPECT_EQ (aborted.load(), 0);   // returned while the abort was still held
    EXPECT_TRUE (first.waitForCancel (0));

    ASSERT_TRUE (abortStarted.wait (5000));
    abortReleased.signal();
    first.setAborter (nullptr);
    EXPECT_EQ (aborted.load(), 1);
    EXPECT_EQ (abortedOn, aborter.get_id());
    aborter.join();

    // Registered after the cancel: runs at once on the registering thread, and not again.
    ZvLib::FetchCancellation second;
    second.cancel();
    second.setAborter ([&] { ++aborted; });
    EXPECT_EQ (aborted.load(), 2);
    second.abortWhenCancelled();
    EXPECT_EQ (aborted.load(), 2);

    // A request that ended uncancelled releases its aborting thread without aborting.
    ZvLib::FetchCancellation third;
    third.setAborter ([&] { ++aborted; });
    std::thread idle ([&] { third.abortWhenCancelled(); });
    third.setAborter (nullptr);
    third.finish();
    idle.join();
    third.cancel();
    EXPECT_EQ (aborted.load(), 2);
}
