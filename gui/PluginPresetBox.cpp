#include "gui/PluginPresetBox.h"
#include "gui/platform/PlatformServices.h"
#include "processor/ZVAudioProcessor.h"


namespace ZvLib
{
    namespace
    {
        constexpr float fadeOutSeconds = 0.1f;
        constexpr float fadeInSeconds = 0.3f;
    }

    //==============================================================================================
    PluginPresetBox::PluginPresetBox (ZVAudioProcessor* p, Options options)
        : PresetBox ({}),
          processor (p),
          sleeper (options.sleeper != nullptr ? std::move (options.sleeper)
                                              : std::function<void (int)> ([] (int ms) { juce::Thread::sleep (ms); })),
          list (p->getPresetFolder(), getOrder()),
          worker (PresetFolderWorker::forFolder (p->getPresetFolder()))
    {
        // Only an indicator: the list stays usable while a load, a save or a delete is pending.
        waitIndicator.setInterceptsMouseClicks (false, false);
        addChildComponent (waitIndicator);

        // Not even the first directory read happens here: a folder on a share that takes
        // seconds to list, or one of a million files, never holds the editor.
        startListRead();
    }

    PluginPresetBox::~PluginPresetBox()
    {
        // Waits for nothing: a read nobody else wants is told to stop, saves and deletes still
        // queued are done without reporting here, and a chosen preset still applies when read.
        listRead.reset();
    }

    //==============================================================================================
    PresetListing::Order PluginPresetBox::getOrder()
    {
        return { ZVAudioProcessor::getFactoryPresetFolderName(), snapshotGroup };
    }

    int PluginPresetBox::compare (const juce::File& a, const juce::File& b, const juce::File& folder)
    {
        return PresetListing::compare (a, b, folder, getOrder());
    }

    void PluginPresetBox::startListRead()
    {
        // The services in use now read the folder, however late the read runs.
        auto& services = PlatformServices::get();
        auto request = PresetFolderReads::request (processor->getPresetFolder(), processor->getPresetFileWildcard(),
                                                   getOrder(),
                                                   [&services] (int fd, const std::function<bool (const char*)>& take)
                                                   {
                                                       services.readDirectory (fd, take);
                                                   },
                                                   [this] { triggerAsyncUpdate(); });

        // Asked for before the last one is let go: a read of the same folder in flight goes on.
        listRead = std::move (request);
        editsDuringRead.clear();
        listReadSince = juce::Time::getMillisecondCounter();
        watch.startTimer (250);
    }

    bool PluginPresetBox::takeListRead()
    {
        if (listRead == nullptr || ! listRead->isDone())
            return false;

        if (listRead->couldNotStart())
        {
            // The list shown stays as it was.
            listRead.reset();
            editsDuringRead.clear();
            showWarning ("The preset folder could not be read:\nno thread could be started.");
            return true;
        }

        auto listing = listRead->getListing();

        // The read may have passed a folder before or after a save or a delete there.
        for (const auto& e : editsDuringRead)
        {
            if (e.added)
                listing.insert (e.file);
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
            list.insert (file);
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
        if (listRead != nullptr && ! listRead->waitUntilDone (timeoutMs))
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

    void PluginPresetBox::updateWaitIndicator()
    {
        // Both at once, on the message thread: a hide posted for later could follow a new show.
        if (isBusy())
        {
            waitIndicator.show();
        }
        else
        {
            waitIndicator.getRefreshButton().setSpinning (false);
            waitIndicator.setVisible (false);
        }
    }

    //==============================================================================================
    bool PluginPresetBox::loadPreset (int index)
    {
        juce::File file;
        juce::String name;
        {
            const juce::ScopedLock sl (listLock);

            if (! juce::isPositiveAndBelow (index, list.files.size()))
                return false;

            file = list.files[index];
            name = list.names[index];
        }

        // Read first, on the folder's worker; faded, applied and shown only once it is read. A
        // newer choice, here or in another editor, replaces this one.
        const bool fades = processor->fadesOnPresetLoad() && juce::MessageManager::existsAndIsCurrentThread();
        const int choice = ++latestChoice;
        auto& services = PlatformServices::get();

        PresetFileLoader::Choice c;
        c.file = file;
        c.name = name;
        c.fadeOutSeconds = fades ? fadeOutSeconds : 0.0f;
        c.fadeInSeconds = fades ? fadeInSeconds : 0.0f;
        c.sleeper = sleeper;
        c.reader = [&services] (const juce::File& f, juce::int64 maxBytes, juce::MemoryBlock& data)
        {
            return services.readFile (f, maxBytes, data);
        };
        c.whenDone = [box = juce::Component::SafePointer<PluginPresetBox> (this), choice, name, fades]
                     (PresetFileLoader::Outcome outcome)
        {
            if (box != nullptr)
                box->loadFinished (choice, name, outcome, fades);
        };

        const int ticket = processor->getPresetFileLoader().choose (std::move (c));

        if (ticket == 0)
        {
            // An earlier choice still being read has been replaced all the same.
            pendingChoice = {};
            updateWaitIndicator();
            showWarning ("The preset could not be loaded:\n\"" + decodeName (name) + "\"\nno thread could be started.");
            return false;
        }

        pendingChoice = name;
        pendingTicket = ticket;
        choiceSince = juce::Time::getMillisecondCounter();
        updateWaitIndicator();
        watch.startTimer (250);
        return false;
    }

    juce::String PluginPresetBox::getLatestChoice()
    {
        return pendingChoice.isNotEmpty() ? pendingChoice : getCurrentPresetName();
    }

    void PluginPresetBox::loadFinished (int choice, const juce::String& name, PresetFileLoader::Outcome outcome,
                                        bool fadedIn)
    {
        const bool latest = choice == latestChoice;

        if (latest)
        {
            pendingChoice = {};
            updateWaitIndicator();
        }

        if (outcome == PresetFileLoader::Outcome::applied || outcome == PresetFileLoader::Outcome::restored)
        {
            presetLoaded (name);

            if (fadedIn && outcome == PresetFileLoader::Outcome::applied)
                sleeper (processor->getFadeSleepMilliseconds (fadeInSeconds, false));
        }
        else if (outcome == PresetFileLoader::Outcome::unreadable && latest)
        {
            showWarning ("The preset could not be loaded:\n\"" + decodeName (name) + "\"");
        }
    }

    void PluginPresetBox::watchPendingWork()
    {
        if (pendingChoice.isNotEmpty() && ! processor->getPresetFileLoader().isLatest (pendingTicket))
        {
            // A newer choice (in another editor, say) or a newer state replaced it: it never shows.
            pendingChoice = {};
            updateWaitIndicator();
        }

        const auto now = juce::Time::getMillisecondCounter();
        const auto waited = [now] (juce::uint32 since) { return now - since >= (juce::uint32) notAnsweringMs; };
        const bool listing = listRead != nullptr && ! listRead->isDone();

        // A choice waits on its own file (or on a free read thread); a save, a delete or a listing
        // waits on the folder's queue, which a huge folder keeps busy but getting on.
        const bool notAnswering = (pendingChoice.isNotEmpty() && waited (choiceSince))
                                  || (((fileWorkPending > 0 && waited (fileWorkSince)) || (listing && waited (listReadSince)))
                                      && worker->isStuck (notAnsweringMs));

        if (notAnswering && ! saidNotAnswering)
        {
            saidNotAnswering = true;
            showWarning ("The preset folder is not answering:\n" + processor->getPresetFolder().getFullPathName());
        }

        if (! isBusy() && ! listing)
        {
            watch.stopTimer();
            saidNotAnswering = false;
        }
    }

    //==============================================================================================
    bool PluginPresetBox::addFileWork (std::function<void()> work)
    {
        if (! worker->add (std::move (work)))
            return false;

        if (fileWorkPending++ == 0)
            fileWorkSince = juce::Time::getMillisecondCounter();

        updateWaitIndicator();
        watch.startTimer (250);
        return true;
    }

    void PluginPresetBox::fileWorkFinished()
    {
        fileWorkPending = juce::jmax (0, fileWorkPending - 1);
        updateWaitIndicator();
    }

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

        if (! file.isAChildOf (folder) || file.isAChildOf (factoryFolder))
            return false;

        auto& services = PlatformServices::get();
        const auto shown = "The preset could not be deleted:\n\"" + decodeName (presetName) + "\"";
        const bool queued = addFileWork ([box = juce::Component::SafePointer<PluginPresetBox> (this), file, &services, shown]
                     {
                         const bool deleted = services.deleteFile (file);

                         juce::MessageManager::callAsync ([box, file, deleted, shown]
                         {
                             if (box == nullptr)
                                 return;

                             box->fileWorkFinished();

                             if (deleted)
                             {
                                 box->edit (file, false);
                                 box->triggerAsyncUpdate();
                             }
                             else
                             {
                                 box->showWarning (shown);
                             }
                         });
                     });

        if (! queued)
            showWarning (shown + "\nno thread could be started.");

        return queued;
    }

    juce::File PluginPresetBox::writePresetFile (PlatformServices& services, const juce::MemoryBlock& state,
                                                 const juce::File& folder, const juce::String& extension,
                                                 const juce::String& name, const juce::String& group,
                                                 const std::function<void()>& callReturned)
    {
        const auto escaped = ZVAudioProcessor::escapePresetName (name);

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

            if (! target.isAChildOf (folder) || group.equalsIgnoreCase (ZVAudioProcessor::getFactoryPresetFolderName()))
                return {};

            const bool isFolder = target.isDirectory();
            if (callReturned != nullptr)
                callReturned();

            if (! isFolder && ! target.createDirectory())
                return {};
        }

        // Created exclusively, so an existing preset is never overwritten, whoever saved it
        // meanwhile: numbered names, and none when they run out.
        const auto dotExtension = "." + extension;

        for (int k = 0; k <= 99; ++k)
        {
            const auto file = target.getChildFile (escaped + (k == 0 ? juce::String() : " (" + juce::String (k) + ")")
                                                   + dotExtension);
            if (file.getParentDirectory() != target)
                return {};

            switch (services.createNewFile (file, state, callReturned))
            {
                case PlatformServices::CreateResult::created: return file;
                case PlatformServices::CreateResult::exists:  break;
                case PlatformServices::CreateResult::failed:  return {};
            }
        }

        return {};
    }

    juce::String PluginPresetBox::savePreset (const juce::String& name, const juce::String& group)
    {
        juce::MemoryBlock state;
        processor->writeState (state);

        const auto folder = processor->getPresetFolder();
        const auto file = writePresetFile (PlatformServices::get(), state, folder, processor->getPresetFileExtension(),
                                           name, group);

        if (file == juce::File())
            return {};

        edit (file, true);
        return PresetListing::getRelativePath (file, folder);
    }

    void PluginPresetBox::startSave (const juce::String& name, const juce::String& group)
    {
        // The state is taken now, on the message thread, with the counts it was taken at; the
        // folder is touched on the file thread. When the file lands, it is the current preset
        // only if no other state loaded meanwhile, and modified if the state changed since.
        auto state = std::make_shared<juce::MemoryBlock>();
        const auto counts = processor->writeCountedState (*state);
        const auto loads = counts.loads, edits = counts.edits;

        const auto folder = processor->getPresetFolder();
        const auto extension = processor->getPresetFileExtension();
        auto& services = PlatformServices::get();

        const bool queued = addFileWork ([box = juce::Component::SafePointer<PluginPresetBox> (this), w = worker, &services, state,
                                          folder, extension, name, group, loads, edits]
                     {
                         const auto file = writePresetFile (services, *state, folder, extension, name, group,
                                                            [w] { w->noteProgress(); });

                         juce::MessageManager::callAsync ([box, file, folder, name, group, loads, edits]
                         {
                             if (box == nullptr)
                                 return;

                             box->fileWorkFinished();

                             if (file != juce::File())
                                 box->edit (file, true);

                             auto* p = box->processor;
                             box->saveFinished (name, group,
                                                file == juce::File() ? juce::String() : PresetListing::getRelativePath (file, folder),
                                                p->stateLoads.load() == loads, p->stateEdits.load() != edits);
                         });
                     });

        if (! queued)
            saveFinished (name, group, {});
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

        // Even looking at the folder may wait for the share: the folder's worker does it.
        auto& services = PlatformServices::get();
        const juce::String failed ("The preset folder could not be shown:\n" + folder.getFullPathName());

        // Pending work like a save: a folder whose lookups never answer is said to be so.
        const bool queued = addFileWork ([&services, shown, failed, box = juce::Component::SafePointer<PluginPresetBox> (this)]
        {
            const bool revealed = services.revealInFileBrowser (shown);

            juce::MessageManager::callAsync ([box, failed, revealed]
            {
                if (box == nullptr)
                    return;

                box->fileWorkFinished();

                if (! revealed)
                    box->showWarning (failed);
            });
        });

        if (! queued)
            showWarning (failed + "\nno thread could be started.");
    }

    //==============================================================================================
    void PluginPresetBox::resized()
    {
        PresetBox::resized();
        waitIndicator.setBounds (getLocalBounds());
    }
}
