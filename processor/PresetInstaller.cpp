#include "processor/PresetInstaller.h"

#include "model/RegularFileGuard.h"
#include "processor/ProcessorStateKeeper.h"
#include "processor/ZVAudioProcessor.h"

#include <juce_cryptography/juce_cryptography.h>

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
            if (! returned (factoryFolder.exists()))
                returned (factoryFolder.createDirectory());

            whole = returned (factoryFolder.isDirectory());

            if (deleteOldFactoryPresets)
                for (const auto& f : returned (factoryFolder.findChildFiles (juce::File::findFiles, true, "*." + extension,
                                                                             juce::File::FollowSymlinks::no)))
                    whole = returned (f.deleteFile()) && whole;

            for (const auto& p : factoryPresets)
            {
                if (p.name.startsWith ("remove__"))
                    continue;

                const auto fileName = ProcessorStateKeeper::escapePresetName (p.name);
                if (fileName.isEmpty())
                    continue;

                const auto file = factoryFolder.getChildFile (fileName + "." + extension);
                if (! returned (RegularFileGuard::isPathTaken (file)) && file.getParentDirectory() == factoryFolder)
                    whole = returned (file.replaceWithData (p.data.getData(), p.data.getSize())) && whole;
            }
        }

        // Never through a link: a dangling "Default" link must not create its target.
        if (writeDefault)
            returned (RegularFileGuard::createEmptyFile (folder.getChildFile ("Default." + extension)));

        return whole;
    }
}
