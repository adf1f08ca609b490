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
                                   bool writeDefault)
    {
        if (! folder.exists())
            folder.createDirectory();

        if (! folder.isDirectory() || ! folder.hasWriteAccess())
            return false;

        const auto factoryFolder = folder.getChildFile (ZVAudioProcessor::getFactoryPresetFolderName());

        bool whole = false;

        // A link in its place leads out of the preset folder: nothing there is ours to delete or write.
        if (! factoryFolder.isSymbolicLink())
        {
            if (! factoryFolder.exists())
                factoryFolder.createDirectory();

            whole = factoryFolder.isDirectory();

            if (deleteOldFactoryPresets)
                for (const auto& f : factoryFolder.findChildFiles (juce::File::findFiles, true, "*." + extension,
                                                                   juce::File::FollowSymlinks::no))
                    whole = f.deleteFile() && whole;

            for (const auto& p : factoryPresets)
            {
                if (p.name.startsWith ("remove__"))
                    continue;

                const auto fileName = ProcessorStateKeeper::escapePresetName (p.name);
                if (fileName.isEmpty())
                    continue;

                const auto file = factoryFolder.getChildFile (fileName + "." + extension);
                if (! RegularFileGuard::isPathTaken (file) && file.getParentDirectory() == factoryFolder)
                    whole = file.replaceWithData (p.data.getData(), p.data.getSize()) && whole;
            }
        }

        // Never through a link: a dangling "Default" link must not create its target.
        if (writeDefault)
            RegularFileGuard::createEmptyFile (folder.getChildFile ("Default." + extension));

        return whole;
    }
}
