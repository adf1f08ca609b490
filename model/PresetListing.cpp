/*
 * Turns a folder scan into an ordered preset list with parallel arrays of files, relative names
 * and groups, and keeps that order when single files are inserted or removed. The order lives only
 * in compareKeys, which works on a SortKey computed once per file. read stable-sorts the scanned
 * keys. insert binary-searches with the same comparison, so an inserted file lands where a fresh
 * read would put it.
 */
#include "model/PresetListing.h"

#include <algorithm>
#include <vector>

namespace ZvLib
{
    namespace
    {
        /** What the order looks at, worked out once per file. */
        struct SortKey
        {
            // The strings are worked out once here, not again at every comparison of the sort.
            SortKey (const juce::File& f, const juce::File& folder)
                : file (f),
                  parentName (f.getParentDirectory().getFileName()),
                  group (PresetListing::getGroupOf (f, folder)),
                  name (f.getFileNameWithoutExtension()),
                  fileNameLength (f.getFileName().length()),
                  isDefault (f.getFileName().startsWith ("Default."))
            {
            }

            juce::File file;
            juce::String parentName, group, name;
            int fileNameLength;
            bool isDefault;
        };

        int compareKeys (const SortKey& a, const SortKey& b, const PresetListing::Order& order)
        {
            // Only the last folder name is compared, so files in a folder named like the snapshot
            // group sort after everything else. Those in the factory group come just before them:
            // a snapshot file against a factory file is decided by the first pass.
            for (const auto* last : { &order.snapshotGroup, &order.factoryGroup })
            {
                const bool lastA = a.parentName == *last, lastB = b.parentName == *last;
                if (lastA != lastB)
                    return lastA ? 1 : -1;
            }

            // Within the factory group, files whose names start with "Default." come first.
            if (a.parentName == order.factoryGroup && b.parentName == order.factoryGroup && a.isDefault != b.isDefault)
                return a.isDefault ? -1 : 1;

            // Groups compare naturally and without case, so "Pad 2" comes before "Pad 10".
            if (a.group != b.group)
                if (const int c = a.group.compareNatural (b.group, false); c != 0)
                    return c;

            // When one name begins with the other, the shorter comes first, for example "Lead"
            // before "Lead-1". The lengths compared include the extension.
            if (a.fileNameLength != b.fileNameLength)
            {
                if (b.name.startsWith (a.name)) return -1;
                if (a.name.startsWith (b.name)) return 1;
            }

            return a.name.compareNatural (b.name, false);
        }
    }

    PresetListing::PresetListing (const juce::File& f, const Order& o)
        : folder (f), order (o)
    {
    }

    juce::String PresetListing::getGroupOf (const juce::File& file, const juce::File& folder)
    {
        const auto parent = file.getParentDirectory();
        // Files directly in the folder have an empty group; folder/Pads/Soft/x gives "Pads/Soft".
        return parent == folder ? juce::String() : getRelativePath (parent, folder);
    }

    juce::String PresetListing::getRelativePath (const juce::File& file, const juce::File& folder)
    {
        const auto path = file.getFullPathName();
        const auto prefix = folder.getFullPathName() + juce::File::getSeparatorString();

        // Outside the folder, JUCE's relative path is used instead, which may contain "..".
        return path.startsWith (prefix) ? path.substring (prefix.length()) : file.getRelativePathFrom (folder);
    }

    int PresetListing::compare (const juce::File& a, const juce::File& b, const juce::File& folder, const Order& order)
    {
        return compareKeys (SortKey (a, folder), SortKey (b, folder), order);
    }

    PresetListing PresetListing::read (const juce::File& folder, const juce::String& wildcard, const Order& order,
                                       const std::function<bool()>& shouldStop,
                                       PresetFolderScanner::DirectoryReader reader)
    {
        PresetListing listing (folder, order);

        // A default File or a missing folder gives an empty listing that is not marked truncated.
        if (folder == juce::File() || ! folder.isDirectory())
            return listing;

        const auto scan = PresetFolderScanner::scan (folder, wildcard, shouldStop, std::move (reader));
        listing.truncated = scan.truncated;

        std::vector<SortKey> keys;
        keys.reserve ((size_t) scan.files.size());
        for (const auto& file : scan.files)
            keys.emplace_back (file, folder);

        // A stable sort keeps the scan's order among keys that compare equal.
        std::stable_sort (keys.begin(), keys.end(),
                          [&order] (const SortKey& a, const SortKey& b) { return compareKeys (a, b, order) < 0; });

        for (const auto& key : keys)
        {
            listing.files.add (key.file);
            listing.names.add (getRelativePath (key.file, folder));
            listing.groups.add (key.group);
        }

        return listing;
    }

    void PresetListing::insert (const juce::File& file)
    {
        // A file already listed is not added twice.
        if (files.contains (file))
            return;

        // After every file that does not come later: the place a fresh read would give it.
        const SortKey key (file, folder);
        // Finds the first entry that sorts after the new file. For example, inserting C into [A,
        // B, D] gives position 2: middle 1 (B) moves low to 2, and middle 2 (D) moves high to 2.
        int low = 0, high = files.size();

        while (low < high)
        {
            const int middle = (low + high) / 2;
            if (compareKeys (key, SortKey (files[middle], folder), order) < 0)
                high = middle;
            else
                low = middle + 1;
        }

        // The three arrays stay the same length and aligned by index.
        files.insert (low, file);
        names.insert (low, getRelativePath (file, folder));
        groups.insert (low, key.group);
    }

    void PresetListing::remove (const juce::File& file)
    {
        // A file not listed leaves the listing as it was.
        const int index = files.indexOf (file);
        if (index < 0)
            return;

        files.remove (index);
        names.remove (index);
        groups.remove (index);
    }
}
