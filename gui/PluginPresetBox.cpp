#include "gui/PluginPresetBox.h"
#include "gui/platform/PlatformServices.h"
#include "processor/ZVAudioProcessor.h"

#include <algorithm>

namespace ZvLib
{
    namespace
    {
        constexpr float fadeOutSeconds = 0.1f;
        constexpr float fadeInSeconds = 0.3f;
    }

    PluginPresetBox::PluginPresetBox (ZVAudioProcessor* p)
        : PresetBox ({}),
          juce::Thread ("Preset setter"),
          sleeper ([] (int ms) { juce::Thread::sleep (ms); }),
          processor (p)
    {
        // The preset thread posts to this component; its weak-reference anchor is made here, on
        // the message thread, and not lazily there.
        const juce::WeakReference<juce::Component> anchor (this);

        addChildComponent (waitIndicator);
        refreshList();
    }

    PluginPresetBox::~PluginPresetBox()
    {
        // A load in progress uses the processor, the pending file and the wait indicator.
        stopThread (-1);

        if (fadeInOwed.exchange (false))
            processor->addJob (new ZVAudioProcessor::FadeLevelJob (processor, 1.0f, fadeInSeconds));
    }

    //==============================================================================================
    juce::String PluginPresetBox::getGroupOf (const juce::File& file, const juce::File& folder)
    {
        const auto parent = file.getParentDirectory();
        return parent == folder ? juce::String() : parent.getRelativePathFrom (folder);
    }

    int PluginPresetBox::compare (const juce::File& a, const juce::File& b, const juce::File& folder)
    {
        const auto parentA = a.getParentDirectory().getFileName();
        const auto parentB = b.getParentDirectory().getFileName();
        const auto factory = ZVAudioProcessor::getFactoryPresetFolderName();

        for (const auto* last : { PresetBox::snapshotGroup, factory.toRawUTF8() })
        {
            const bool lastA = parentA == last, lastB = parentB == last;
            if (lastA != lastB)
                return lastA ? 1 : -1;
        }

        if (parentA == factory && parentB == factory)
        {
            const bool defaultA = a.getFileName().startsWith ("Default.");
            const bool defaultB = b.getFileName().startsWith ("Default.");
            if (defaultA != defaultB)
                return defaultA ? -1 : 1;
        }

        const auto groupA = getGroupOf (a, folder), groupB = getGroupOf (b, folder);
        if (groupA != groupB)
            if (const int c = groupA.compareNatural (groupB, false); c != 0)
                return c;

        const auto nameA = a.getFileNameWithoutExtension(), nameB = b.getFileNameWithoutExtension();

        if (a.getFileName().length() != b.getFileName().length())
        {
            if (nameB.startsWith (nameA)) return -1;
            if (nameA.startsWith (nameB)) return 1;
        }

        return nameA.compareNatural (nameB, false);
    }

    void PluginPresetBox::refreshList()
    {
        const juce::ScopedLock sl (listLock);

        files.clear();
        presetNames.clear();
        presetGroups.clear();

        const auto folder = processor->getPresetFolder();
        if (! folder.isDirectory())
            return;

        auto found = folder.findChildFiles (juce::File::findFiles, true, processor->getPresetFileWildcard(),
                                            juce::File::FollowSymlinks::noCycles);

        std::stable_sort (found.begin(), found.end(),
                          [&folder] (const juce::File& a, const juce::File& b) { return compare (a, b, folder) < 0; });

        for (const auto& file : found)
        {
            files.add (file);
            presetNames.add (file.getRelativePathFrom (folder));
            presetGroups.add (getGroupOf (file, folder));
        }
    }

    juce::File PluginPresetBox::getPresetFile (int index)
    {
        const juce::ScopedLock sl (listLock);
        return files[index];
    }

    //==============================================================================================
    int PluginPresetBox::getNumPresets()
    {
        const juce::ScopedLock sl (listLock);
        return files.size();
    }

    juce::String PluginPresetBox::getPresetName (int index)
    {
        const juce::ScopedLock sl (listLock);
        return presetNames[index];
    }

    bool PluginPresetBox::isPresetSelectable (int)
    {
        return true;
    }

    juce::String PluginPresetBox::getPresetFileName (int index)
    {
        const auto file = getPresetFile (index);
        return file == juce::File() ? juce::String() : file.getFileNameWithoutExtension();
    }

    juce::String PluginPresetBox::getPresetGroup (int index)
    {
        const juce::ScopedLock sl (listLock);
        return presetGroups[index];
    }

    bool PluginPresetBox::isFactoryPreset (int index)
    {
        return getPresetGroup (index) == ZVAudioProcessor::getFactoryPresetFolderName();
    }

    bool PluginPresetBox::isGroupWritable (const juce::String& group)
    {
        return ! group.equalsIgnoreCase (ZVAudioProcessor::getFactoryPresetFolderName());
    }

    juce::String PluginPresetBox::getCurrentPresetName()
    {
        return processor->getActivePreset();
    }

    void PluginPresetBox::setCurrentPresetName (const juce::String& name)
    {
        processor->setActivePreset (name);
    }

    bool PluginPresetBox::isCurrentPresetModified()
    {
        return processor->activePresetModified.load();
    }

    void PluginPresetBox::setCurrentPresetModified (bool modified)
    {
        processor->activePresetModified = modified;
    }

    juce::String PluginPresetBox::decodeName (const juce::String& name)
    {
        return name.replace ("__backslash__", "\\").replace ("__slash__", "/");
    }

    juce::String PluginPresetBox::decodePresetName (const juce::String& name)
    {
        return decodeName (name);
    }

    void PluginPresetBox::showWarning (const juce::String& text)
    {
        processor->addWarningMessage (text);
    }

    //==============================================================================================
    bool PluginPresetBox::loadPreset (int index)
    {
        const juce::ScopedLock sl (listLock);

        if (! juce::isPositiveAndBelow (index, files.size()) || isThreadRunning())
            return false;

        const auto file = files[index];

        if (file.getFileName() == "Default." + processor->getPresetFileExtension() && file.getSize() == 0)
        {
            processor->restoreInitialState();
            return true;
        }

        waitIndicator.show();

        if (processor->fadesOnPresetLoad() && juce::MessageManager::existsAndIsCurrentThread())
        {
            processor->addJob (new ZVAudioProcessor::FadeLevelJob (processor, 0.0f, fadeOutSeconds));
            fadeInOwed = true;
            sleeper (processor->getFadeSleepMilliseconds (fadeOutSeconds, true));
        }

        {
            const juce::ScopedLock pl (pendingLock);
            pendingFile = file;
        }

        startThread();
        return true;
    }

    void PluginPresetBox::run()
    {
        juce::File file;
        {
            const juce::ScopedLock pl (pendingLock);
            file = pendingFile;
        }

        processor->loadPresetFile (file);
        postCommandMessage (loadDoneCommand);
        waitIndicator.hideLater();
    }

    void PluginPresetBox::handleCommandMessage (int commandId)
    {
        PresetBox::handleCommandMessage (commandId);

        if (commandId == loadDoneCommand && processor->fadesOnPresetLoad()
            && juce::MessageManager::existsAndIsCurrentThread())
            postFadeIn();
    }

    void PluginPresetBox::postFadeIn()
    {
        if (! fadeInOwed.exchange (false))
            return;

        processor->addJob (new ZVAudioProcessor::FadeLevelJob (processor, 1.0f, fadeInSeconds));
        sleeper (processor->getFadeSleepMilliseconds (fadeInSeconds, false));
    }

    //==============================================================================================
    bool PluginPresetBox::deletePreset (const juce::String& presetName)
    {
        juce::File file;
        {
            const juce::ScopedLock sl (listLock);
            const int index = presetNames.indexOf (presetName);
            if (index < 0)
                return false;
            file = files[index];
        }

        const auto folder = processor->getPresetFolder();
        const auto factoryFolder = folder.getChildFile (ZVAudioProcessor::getFactoryPresetFolderName());

        if (! file.isAChildOf (folder) || file.isAChildOf (factoryFolder) || ! file.existsAsFile())
            return false;

        const bool deleted = file.deleteFile();
        refreshList();
        return deleted;
    }

    juce::String PluginPresetBox::savePreset (const juce::String& name, const juce::String& group)
    {
        juce::MemoryBlock state;
        processor->writeState (state);

        const auto escaped = ZVAudioProcessor::escapePresetName (name);
        const auto folder = processor->getPresetFolder();

        if (escaped.isEmpty() || folder == juce::File())
            return {};

        auto target = folder;

        if (group.isEmpty())
        {
            if (name == snapshotGroup)
                return {};
        }
        else
        {
            target = folder.getChildFile (group);

            if (! target.isAChildOf (folder))
                return {};

            if (! target.isDirectory() && ! target.createDirectory())
                return {};
        }

        const auto extension = "." + processor->getPresetFileExtension();
        auto file = target.getChildFile (escaped + extension);

        if (file.getParentDirectory() != target)
            return {};

        if (file.exists())
        {
            // An existing preset is never overwritten: numbered names, and none when they run out.
            file = juce::File();

            for (int k = 1; k <= 99 && file == juce::File(); ++k)
            {
                const auto candidate = target.getChildFile (escaped + " (" + juce::String (k) + ")" + extension);
                if (! candidate.exists())
                    file = candidate;
            }

            if (file == juce::File())
                return {};
        }

        if (! file.replaceWithData (state.getData(), state.getSize()))
            return {};

        refreshList();
        return file.getRelativePathFrom (folder);
    }

    void PluginPresetBox::openPresetFolder()
    {
        const auto folder = processor->getPresetFolder();
        const auto children = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");

        PlatformServices::get().revealInFileBrowser (children.isEmpty() ? folder : children.getFirst());
    }

    //==============================================================================================
    void PluginPresetBox::resized()
    {
        PresetBox::resized();
        waitIndicator.setBounds (getLocalBounds());
    }
}
