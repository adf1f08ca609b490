#include "gui/PluginPresetBox.h"
#include "gui/platform/PlatformServices.h"
#include "model/UnwaitedThreads.h"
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

    /** One read of the folder. Its thread owns it together with the box; the box may let go
        first, after which the read stops at its next entry and reports to no one. */
    class PluginPresetBox::ListRead
    {
    public:
        ListRead (PluginPresetBox& box, const juce::File& f, const juce::String& w,
                  PresetFolderScanner::DirectoryReader r)
            : owner (&box), folder (f), wildcard (w), reader (std::move (r))
        {
        }

        /** On the read's thread. */
        void run()
        {
            auto read = readFolder (folder, wildcard, [this] { return stopped.load(); }, reader);

            const juce::ScopedLock sl (lock);
            listing = std::move (read);
            done = true;
            finished.signal();

            if (owner != nullptr)
                owner->triggerAsyncUpdate();
        }

        /** After this the read never touches the box again. */
        void release()
        {
            stop();
            const juce::ScopedLock sl (lock);
            owner = nullptr;
        }

        void stop() { stopped = true; }

        bool take (Listing& result)
        {
            const juce::ScopedLock sl (lock);
            if (! done)
                return false;
            result = std::move (listing);
            return true;
        }

        juce::WaitableEvent finished { true };

    private:
        juce::CriticalSection lock;
        PluginPresetBox* owner;
        const juce::File folder;
        const juce::String wildcard;
        const PresetFolderScanner::DirectoryReader reader;
        std::atomic<bool> stopped { false };
        Listing listing;
        bool done = false;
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

        // Not even the first directory read happens here: a folder on a share that takes
        // seconds to list, or one of a million files, never holds the editor.
        startListRead();
    }

    PluginPresetBox::~PluginPresetBox()
    {
        // A read still running is left to its thread, which holds nothing of the box's.
        abandonListRead();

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
                                                          const std::function<bool()>& shouldStop,
                                                          PresetFolderScanner::DirectoryReader reader)
    {
        Listing listing;

        if (folder == juce::File() || ! folder.isDirectory())
            return listing;

        const auto scan = PresetFolderScanner::scan (folder, wildcard, shouldStop, std::move (reader));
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

    void PluginPresetBox::Listing::insert (const juce::File& file, const juce::File& folder)
    {
        if (files.contains (file))
            return;

        // After every file that does not come later: the place a fresh read would give it.
        const SortKey key (file, folder);
        const auto factory = ZVAudioProcessor::getFactoryPresetFolderName();
        int low = 0, high = files.size();

        while (low < high)
        {
            const int middle = (low + high) / 2;
            if (compareKeys (key, SortKey (files[middle], folder), factory) < 0)
                high = middle;
            else
                low = middle + 1;
        }

        files.insert (low, file);
        names.insert (low, file.getRelativePathFrom (folder));
        groups.insert (low, key.group);
    }

    void PluginPresetBox::Listing::remove (const juce::File& file)
    {
        const int index = files.indexOf (file);
        if (index < 0)
            return;

        files.remove (index);
        names.remove (index);
        groups.remove (index);
    }

    void PluginPresetBox::refreshList()
    {
        abandonListRead();
        auto listing = readFolder (processor->getPresetFolder(), processor->getPresetFileWildcard());

        const juce::ScopedLock sl (listLock);
        list = std::move (listing);
    }

    void PluginPresetBox::startListRead()
    {
        abandonListRead();

        // The reader is chosen here, on the message thread, so a replacement made for one box
        // applies to its read however late the thread starts.
        auto read = std::make_shared<ListRead> (*this, processor->getPresetFolder(), processor->getPresetFileWildcard(),
                                                PresetFolderScanner::getReader());
        listRead = read;
        UnwaitedThreads::start ("Preset list", [read] { read->run(); }, [read] { read->stop(); });
    }

    void PluginPresetBox::abandonListRead()
    {
        if (listRead != nullptr)
            listRead->release();

        listRead.reset();
        editsDuringRead.clear();
    }

    bool PluginPresetBox::takeListRead()
    {
        Listing listing;
        if (listRead == nullptr || ! listRead->take (listing))
            return false;

        // The read may have passed a folder before or after a save or a delete there.
        const auto folder = processor->getPresetFolder();
        for (const auto& e : editsDuringRead)
        {
            if (e.added)
                listing.insert (e.file, folder);
            else
                listing.remove (e.file);
        }

        listRead.reset();
        editsDuringRead.clear();

        const juce::ScopedLock sl (listLock);
        list = std::move (listing);
        return true;
    }

    void PluginPresetBox::edit (const juce::File& file, bool added)
    {
        if (listRead != nullptr)
            editsDuringRead.push_back ({ file, added });

        const juce::ScopedLock sl (listLock);
        if (added)
            list.insert (file, processor->getPresetFolder());
        else
            list.remove (file);
    }

    void PluginPresetBox::handleAsyncUpdate()
    {
        takeListRead();
        PresetBox::handleAsyncUpdate();
    }

    bool PluginPresetBox::waitForList (int timeoutMs)
    {
        if (listRead != nullptr && ! listRead->finished.wait (timeoutMs))
            return false;

        takeListRead();
        return true;
    }

    bool PluginPresetBox::isListTruncated()
    {
        const juce::ScopedLock sl (listLock);
        return list.truncated;
    }

    juce::File PluginPresetBox::getPresetFile (int index)
    {
        const juce::ScopedLock sl (listLock);
        return list.files[index];
    }

    //==============================================================================================
    int PluginPresetBox::getNumPresets()
    {
        const juce::ScopedLock sl (listLock);
        return list.files.size();
    }

    juce::String PluginPresetBox::getPresetName (int index)
    {
        const juce::ScopedLock sl (listLock);
        return list.names[index];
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
        return list.groups[index];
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

        if (! juce::isPositiveAndBelow (index, list.files.size()) || isThreadRunning())
            return false;

        const auto file = list.files[index];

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
            const int index = list.names.indexOf (presetName);
            if (index < 0)
                return false;
            file = list.files[index];
        }

        const auto folder = processor->getPresetFolder();
        const auto factoryFolder = folder.getChildFile (ZVAudioProcessor::getFactoryPresetFolderName());

        if (! file.isAChildOf (folder) || file.isAChildOf (factoryFolder) || ! file.existsAsFile())
            return false;

        if (! file.deleteFile())
            return false;

        edit (file, false);
        return true;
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

        edit (file, true);
        return file.getRelativePathFrom (folder);
    }

    void PluginPresetBox::openPresetFolder()
    {
        // Chosen from the list rather than by reading the folder, which may be slow or huge: a
        // preset at the top, else the folder of the first group.
        const auto folder = processor->getPresetFolder();
        auto shown = folder;
        {
            const juce::ScopedLock sl (listLock);
            const int top = list.groups.indexOf ({});

            if (top >= 0)
                shown = list.files[top];
            else if (! list.groups.isEmpty())
                shown = folder.getChildFile (list.groups[0].upToFirstOccurrenceOf ("/", false, false));
        }

        PlatformServices::get().revealInFileBrowser (shown);
    }

    //==============================================================================================
    void PluginPresetBox::resized()
    {
        PresetBox::resized();
        waitIndicator.setBounds (getLocalBounds());
    }
}
