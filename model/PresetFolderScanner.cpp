#include "model/PresetFolderScanner.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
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
            char* resolved = ::realpath (path.c_str(), nullptr);

            if (resolved == nullptr)
                return {};

            std::string result (resolved);
            std::free (resolved);
            return result;
        }

        bool isWithin (const std::string& path, const std::string& root)
        {
            if (root == "/")
                return path.size() > 1 && path[0] == '/';

            return path.size() > root.size() && path.compare (0, root.size(), root) == 0 && path[root.size()] == '/';
        }

        /** The names in an open folder (its descriptor is taken over), sorted. */
        std::vector<std::string> readNames (int fd)
        {
            std::vector<std::string> names;

            if (DIR* dir = ::fdopendir (fd))
            {
                while (const dirent* entry = ::readdir (dir))
                {
                    const std::string name (entry->d_name);
                    if (name != "." && name != "..")
                        names.push_back (name);
                }

                ::closedir (dir);
            }
            else
            {
                ::close (fd);
            }

            std::sort (names.begin(), names.end());
            return names;
        }

        struct Folder
        {
            std::string path;
            int depth;
        };
    }

    PresetFolderScanner::Result PresetFolderScanner::scan (const juce::File& folder, const juce::String& wildcard,
                                                           const std::function<bool()>& shouldStop)
    {
        Result result;

        const auto rootPath = folder.getFullPathName().toStdString();
        if (rootPath.empty() || rootPath[0] != '/')
            return result;

        const auto boundary = realPathOf (rootPath);
        if (boundary.empty())
            return result;

        const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();
        std::set<std::pair<dev_t, ino_t>> searched;
        std::deque<Folder> pending { { rootPath, 0 } };
        int entries = 0;

        const auto stop = [&]
        {
            result.truncated = true;
            return result;
        };

        while (! pending.empty())
        {
            const auto current = pending.front();
            pending.pop_front();

            // Below the top, a folder that was swapped for a link since it was seen is not opened.
            const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (current.depth > 0 ? O_NOFOLLOW : 0);
            const int fd = ::open (current.path.c_str(), flags);
            if (fd < 0)
                continue;

            struct stat info {};
            if (::fstat (fd, &info) != 0 || ! searched.insert ({ info.st_dev, info.st_ino }).second)
            {
                ::close (fd);
                continue;
            }

            const int dirFd = ::dup (fd);
            const auto names = readNames (fd);

            for (const auto& name : names)
            {
                if (++entries > maxEntries || (shouldStop != nullptr && shouldStop()))
                {
                    if (dirFd >= 0)
                        ::close (dirFd);
                    return stop();
                }

                const auto path = current.path == "/" ? "/" + name : current.path + "/" + name;
                struct stat entry {};

                if (dirFd < 0 || ::fstatat (dirFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;

                if (S_ISDIR (entry.st_mode))
                {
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
                    if (::fstatat (dirFd, name.c_str(), &target, 0) != 0 || ! S_ISREG (target.st_mode)
                        || ! isWithin (realPathOf (path), boundary))
                        continue;
                }
                else if (! S_ISREG (entry.st_mode))
                {
                    continue;
                }

                if (result.files.size() >= maxFiles)
                {
                    ::close (dirFd);
                    return stop();
                }

                result.files.add (juce::File (juce::String (juce::CharPointer_UTF8 (path.c_str()))));
            }

            if (dirFd >= 0)
                ::close (dirFd);
        }

        return result;
    }
}
