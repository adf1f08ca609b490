#include "processor/PresetInstaller.h"

#include "model/PresetFolderScanner.h"
#include "model/RegularFileGuard.h"
#include "processor/ProcessorStateKeeper.h"
#include "processor/ZVAudioProcessor.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ZvLib
{
    juce::String PresetInstaller::makeHash (const std::vector<Preset>& factoryPresets)
    {
        juce::String hash;
        for (const auto& p : factoryPresets)
            hash << juce::MD5 (p.data).toHexString();
        return hash;
    }

    bool PresetInstaller::install (const juce::File& folder, const juce::String& extension,
                                   const std::vector<Preset>& factoryPresets, bool deleteOldFactoryPresets,
                                   bool writeDefault, const std::function<void()>& callReturned)
    {
        // Each call on the folder may wait as long as the share; whoever waits hears of each.
        const auto returned = [&callReturned] (auto result)
        {
            if (callReturned != nullptr)
                callReturned();
            return result;
        };

        if (! returned (folder.exists()))
            returned (folder.createDirectory());

        if (! returned (folder.isDirectory()) || ! returned (folder.hasWriteAccess()))
            return false;

        const auto factoryFolder = folder.getChildFile (ZVAudioProcessor::getFactoryPresetFolderName());

        bool whole = false;

        // A link in its place leads out of the preset folder: nothing there is ours to delete or write.
        if (! returned (factoryFolder.isSymbolicLink()))
        {
            // One call on the folder at a time where it may wait, each reported.
            if (! returned (factoryFolder.exists()))
                returned (::mkdir (factoryFolder.getFullPathName().toRawUTF8(), 0755));

            whole = returned (factoryFolder.isDirectory());

            if (deleteOldFactoryPresets)
            {
                const auto old = PresetFolderScanner::scan (factoryFolder, "*." + extension,
                                                            [&returned] { return returned (false); });
                whole = ! old.truncated && whole;

                for (const auto& f : old.files)
                    whole = returned (::unlink (f.getFullPathName().toRawUTF8()) == 0 || errno == ENOENT) && whole;
            }

            for (const auto& p : factoryPresets)
            {
                if (p.name.startsWith ("remove__"))
                    continue;

                const auto fileName = ProcessorStateKeeper::escapePresetName (p.name);
                if (fileName.isEmpty())
                    continue;

                const auto file = factoryFolder.getChildFile (fileName + "." + extension);
                if (! returned (RegularFileGuard::isPathTaken (file)) && file.getParentDirectory() == factoryFolder)
                    whole = RegularFileGuard::writeWhole (file, p.data, callReturned) && whole;
            }
        }

        // Never through a link: a dangling "Default" link must not create its target.
        if (writeDefault)
            returned (RegularFileGuard::createEmptyFile (folder.getChildFile ("Default." + extension)));

        return whole;
    }
}
