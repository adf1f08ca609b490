#include "gui/PluginPresetBox.h"
#include "gui/platform/PlatformServices.h"
#include "model/PresetFolderScanner.h"
#include "processor/ZVAudioProcessor.h"

#include <algorithm>
#include <vector>

namespace ZvLib
{
    namespace
    {
        constexpr float fadeOutSeconds = 0.1f;
        constexpr float fadeInSeconds = 0.3f;

        /** What the order of presets looks at, worked out once per file. */
        struct SortKey
        {
            SortKey (const juce::File& f, const juce::File& folder)
                : file (f),
                  parentName (f.getParentDirectory().getFileName()),
                  group (PluginPresetBox::getGroupOf (f, folder)),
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

        int compareKeys (const SortKey& a, const SortKey& b, const juce::String& factory)
        {
            for (const auto* last : { PresetBox::snapshotGroup, factory.toRawUTF8() })
            {
                const bool lastA = a.parentName == last, lastB = b.parentName == last;
                if (lastA != lastB)
                    return lastA ? 1 : -1;
            }

            if (a.parentName == factory && b.parentName == factory && a.isDefault != b.isDefault)
                return a.isDefault ? -1 : 1;

            if (a.group != b.group)
                if (const int c = a.group.compareNatural (b.group, false); c != 0)
                    return c;

            if (a.fileNameLength != b.fileNameLength)
            {
                if (b.name.startsWith (a.name)) return -1;
                if (a.name.startsWith (b.name)) return 1;
            }

            return a.name.compareNatural (b.name, false);
        }
    }

    /** Reads the folder off the message thread and hands the list to the box. */
    class PluginPresetBox::ListReadJob : public juce::ThreadPoolJob
    {
    public:
        ListReadJob (PluginPresetBox& b, int g, const juce::File& f, const juce::String& w)
            : juce::ThreadPoolJob ("Preset list"), box (b), generation (g), folder (f), wildcard (w)
        {
        }

        JobStatus runJob() override
        {
            const auto abandoned = [this] { return shouldExit() || box.requestedRead.load() != generation; };
            auto listing = readFolder (folder, wildcard, abandoned);

            if (! abandoned())
                box.install (std::move (listing), generation);

            return jobHasFinished;
        }

    private:
        PluginPresetBox& box;
        const int generation;
        const juce::File folder;
        const juce::String wildcard;
    };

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

        // A folder read within a few milliseconds is listed at once; a larger one is read on the
        // reader thread, so that opening the editor never waits for it.
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + quickReadMs;
        bool tooSlow = false;
        const int generation = ++requestedRead;
        auto listing = readFolder (processor->getPresetFolder(), processor->getPresetFileWildcard(),
                                   [&] { return tooSlow = juce::Time::getMillisecondCounterHiRes() > giveUpAt; });

        if (tooSlow)
            startListRead();
        else
            install (std::move (listing), generation);
    }

    PluginPresetBox::~PluginPresetBox()
    {
        // The read stops at its next directory entry.
        listReader.removeAllJobs (true, 10000);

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
        return compareKeys (SortKey (a, folder), SortKey (b, folder), ZVAudioProcessor::getFactoryPresetFolderName());
    }

    PluginPresetBox::Listing PluginPresetBox::readFolder (const juce::File& folder, const juce::String& wildcard,
                                                          const std::function<bool()>& shouldStop)
    {
        Listing listing;

        if (folder == juce::File() || ! folder.isDirectory())
            return listing;

        const auto scan = PresetFolderScanner::scan (folder, wildcard, shouldStop);
        listing.truncated = scan.truncated;

        std::vector<SortKey> keys;
        keys.reserve ((size_t) scan.files.size());
        for (const auto& file : scan.files)
            keys.emplace_back (file, folder);

        const auto factory = ZVAudioProcessor::getFactoryPresetFolderName();
        std::stable_sort (keys.begin(), keys.end(),
                          [&factory] (const SortKey& a, const SortKey& b) { return compareKeys (a, b, factory) < 0; });

        for (const auto& key : keys)
        {
            listing.files.add (key.file);
            listing.names.add (key.file.getRelativePathFrom (folder));
            listing.groups.add (key.group);
        }

        return listing;
    }

    void PluginPresetBox::refreshList()
    {
        const int generation = ++requestedRead;
        install (readFolder (processor->getPresetFolder(), processor->getPresetFileWildcard()), generation);
    }

    void PluginPresetBox::startListRead()
    {
        const int generation = ++requestedRead;
        listReader.addJob (new ListReadJob (*this, generation, processor->getPresetFolder(),
                                            processor->getPresetFileWildcard()),
                           true);
    }

    bool PluginPresetBox::install (Listing&& listing, int generation)
    {
        {
            const juce::ScopedLock sl (listLock);

            if (generation != requestedRead.load())
                return false;

            files = std::move (listing.files);
            presetNames = std::move (listing.names);
            presetGroups = std::move (listing.groups);
            listTruncated = listing.truncated;
            deliveredRead = generation;
        }

        // Read on another thread: the rows follow on the message thread, unless they wait for the
        // box to show (they are made from the list as it is then).
        if (! juce::MessageManager::existsAndIsCurrentThread() && ! areRowsDeferred())
            triggerAsyncUpdate();

        return true;
    }

    bool PluginPresetBox::waitForList (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (deliveredRead.load() != requestedRead.load())
        {
            if (juce::Time::getMillisecondCounterHiRes() >= end)
                return false;

            juce::Thread::sleep (1);
        }

        return true;
    }

    bool PluginPresetBox::isListTruncated()
    {
        const juce::ScopedLock sl (listLock);
        return listTruncated;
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
