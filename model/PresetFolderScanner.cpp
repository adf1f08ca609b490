/*
 * Walks a folder tree breadth first from an absolute path and collects the regular files, and
 * links to regular files that resolve inside the folder's resolved path, whose names match a
 * wildcard. Each folder is opened by path and identified by device and inode, so a folder reached
 * twice is searched once. It is read through a replaceable reader that counts entries against
 * maxEntries and heeds the stop callback. Its names are then sorted and each is looked at with
 * fstatat relative to the open descriptor. Sub-folders are queued up to maxDepth, and reaching any
 * bound or a stop sets truncated but keeps the files found so far.
 */
#include "model/PresetFolderScanner.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZvLib
{
    namespace
    {
        /** The resolved path, or nothing when it cannot be resolved. */
        std::string realPathOf (const std::string& path)
        {
            // With a null buffer realpath allocates the result, so it is copied and released with
            // free.
            char* resolved = ::realpath (path.c_str(), nullptr);

            if (resolved == nullptr)
                return {};

            std::string result (resolved);
            std::free (resolved);
            return result;
        }

        // True only when path lies strictly below root after a '/': with root "/a/b", "/a/b/c"
        // passes while "/a/bc" and "/a/b" itself fail, and so does an empty path.
        bool isWithin (const std::string& path, const std::string& root)
        {
            // A root of "/" already ends in the separator, so any absolute path longer than "/" is
            // inside it.
            if (root == "/")
                return path.size() > 1 && path[0] == '/';

            return path.size() > root.size() && path.compare (0, root.size(), root) == 0 && path[root.size()] == '/';
        }

        /** Closes a descriptor when it goes. */
        struct OpenFolder
        {
            // A failed open leaves a negative fd, which is then never closed.
            explicit OpenFolder (int d) : fd (d) {}
            ~OpenFolder() { if (fd >= 0) ::close (fd); }
            OpenFolder (const OpenFolder&) = delete;
            OpenFolder& operator= (const OpenFolder&) = delete;

            const int fd;
        };

        struct Folder
        {
            std::string path;
            int depth;
        };
    }

    void PresetFolderScanner::readDirectory (int folderFd, const std::function<bool (const char*)>& take)
    {
        // The copy is what closedir closes, so folderFd stays open for the scan's later fstatat
        // calls, as DirectoryReader requires.
        const int fd = ::dup (folderFd);
        if (fd < 0)
            return;

        DIR* dir = ::fdopendir (fd);
        if (dir == nullptr)
        {
            ::close (fd);
            return;
        }

        // readdir returns null both at the end and on an error, and either one ends the listing.
        while (const dirent* entry = ::readdir (dir))
        {
            const char* name = entry->d_name;
            if (std::strcmp (name, ".") != 0 && std::strcmp (name, "..") != 0 && ! take (name))
                break;
        }

        ::closedir (dir);
    }

    PresetFolderScanner::Result PresetFolderScanner::scan (const juce::File& folder, const juce::String& wildcard,
                                                           const std::function<bool()>& shouldStop, DirectoryReader reader)
    {
        Result result;

        const auto rootPath = folder.getFullPathName().toStdString();
        // A relative or empty path gives an empty result that is not marked truncated.
        if (rootPath.empty() || rootPath[0] != '/')
            return result;

        // The resolved root bounds where links may lead; a root that cannot be resolved is not
        // scanned.
        const auto boundary = realPathOf (rootPath);
        if (boundary.empty())
            return result;

        if (reader == nullptr)
            reader = &readDirectory;

        const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();
        std::set<std::pair<dev_t, ino_t>> searched;
        std::deque<Folder> pending { { rootPath, 0 } };
        int entries = 0;
        bool stopped = false;

        const auto asked = [&] { return shouldStop != nullptr && shouldStop(); };

        while (! pending.empty() && entries <= maxEntries)
        {
            const auto current = pending.front();
            pending.pop_front();

            if (asked())
            {
                result.truncated = true;
                return result;
            }

            // Below the top, a folder that was swapped for a link since it was seen is not opened.
            const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (current.depth > 0 ? O_NOFOLLOW : 0);
            // The top folder may be a link, so following it is allowed only at depth 0.
            const OpenFolder opened (::open (current.path.c_str(), flags));
            const int dirFd = opened.fd;

            struct stat info {};
            // A folder that fails to open or stat, or whose device and inode were searched
            // already, is skipped without marking truncated.
            if (dirFd < 0 || ::fstat (dirFd, &info) != 0 || ! searched.insert ({ info.st_dev, info.st_ino }).second)
                continue;

            // The open may have waited as long as the share: asked again before the listing.
            if (asked())
            {
                result.truncated = true;
                return result;
            }

            // The bounds and a stop apply while the folder is read: a huge folder is never read
            // whole. What was read is sorted, so each folder is searched in byte order.
            std::vector<std::string> names;
            // The entry count runs over the whole scan, not per folder: a root holding 65000
            // entries leaves 536 for all its sub-folders, and the name that takes the count to
            // 65537 is refused and not kept.
            reader (dirFd, [&] (const char* name)
            {
                if (asked())
                {
                    stopped = true;
                    return false;
                }

                if (++entries > maxEntries)
                    return false;

                names.emplace_back (name);
                return true;
            });

            if (stopped)
            {
                result.truncated = true;
                return result;
            }

            // Comparing std::string sorts by bytes, not by locale or case.
            std::sort (names.begin(), names.end());

            for (const auto& name : names)
            {
                if (asked())
                {
                    result.truncated = true;
                    return result;
                }

                // Avoids a doubled separator when the folder is "/".
                const auto path = current.path == "/" ? "/" + name : current.path + "/" + name;
                struct stat entry {};

                // Not following links here means a link to a folder is never seen as a directory,
                // so it is never queued; a name that vanished since it was read is skipped.
                if (::fstatat (dirFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;

                if (S_ISDIR (entry.st_mode))
                {
                    // With maxDepth 8, a sub-folder at depth 8 is still searched, but the folders
                    // inside it are not, and the scan says so.
                    if (current.depth < maxDepth)
                        pending.push_back ({ path, current.depth + 1 });
                    else
                        result.truncated = true;

                    continue;
                }

                const juce::String fileName (juce::CharPointer_UTF8 (name.c_str()));
                if (! fileName.matchesWildcard (wildcard, ignoreCase))
                    continue;

                if (S_ISLNK (entry.st_mode))
                {
                    // Followed only to a regular file that stays inside the folder.
                    struct stat target {};
                    // The second fstatat follows the link, and realPathOf resolves the whole
                    // chain; an unresolvable path comes back empty and fails isWithin.
                    if (::fstatat (dirFd, name.c_str(), &target, 0) != 0 || ! S_ISREG (target.st_mode)
                        || ! isWithin (realPathOf (path), boundary))
                        continue;
                }
                else if (! S_ISREG (entry.st_mode))
                {
                    continue;
                }

                // Checked before adding, so the 4097th match ends the scan with 4096 files.
                if (result.files.size() >= maxFiles)
                {
                    result.truncated = true;
                    return result;
                }

                result.files.add (juce::File (juce::String (juce::CharPointer_UTF8 (path.c_str()))));
            }
        }

        // Only a refused entry takes the count past maxEntries.
        if (entries > maxEntries)
            result.truncated = true;

        return result;
    }
}
