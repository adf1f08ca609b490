/*
 * Saves and restores the processor's state as a "Data" value tree, and manages fades, suspends,
 * A/B snapshots, the initial state and the factory presets. Every load and write holds loadLock,
 * so each one applies whole. Loads parse the block before taking the lock, then go through
 * applyState and readTree. applyState tells the host wrappers about the parameters on the calling
 * thread or through the AsyncUpdater. Fade and suspend scopes share one nesting counter under
 * suspendLock. Factory preset installs run on a folder worker and reach the properties file only
 * through the shared DigestKeeper, which teardown detaches.
 */
#include "processor/ProcessorStateKeeper.h"

#include "dsp/StateValue.h"
#include "model/BinaryTreeValidator.h"
#include "model/PluginProperties.h"
#include "model/RegularFileGuard.h"
#include "model/PresetFolderWorker.h"
#include "processor/AudioProcessorParameterDB.h"
#include "processor/PresetInstaller.h"
#include "processor/ProcessorChannelLayout.h"
#include "processor/ZVAudioProcessor.h"


#include <vector>

namespace ZvLib
{
    namespace
    {
        // Length of every fade posted by postFade, and the basis for how long the message thread
        // sleeps to let a fade finish.
        constexpr float suspendFadeSeconds = 0.2f;

        /** In AAX a host state this soon after creation still replaces the permanent part. */
        constexpr juce::int64 aaxPermanentPartMilliseconds = 89999;

        // Removes the first child of the given type, then appends the new child only if it is
        // valid. An invalid child therefore just clears the old one. A replaced child moves to the
        // end of the parent's children.
        void replaceChild (juce::ValueTree& parent, const juce::Identifier& type, const juce::ValueTree& child)
        {
            auto old = parent.getChildWithName (type);
            if (old.isValid())
                parent.removeChild (old, nullptr);

            if (child.isValid())
                parent.appendChild (child, nullptr);
        }
    }

    //==============================================================================================
    ZVAudioProcessor::InternalCallbacks::InternalCallbacks (ZVAudioProcessor& p) : processor (p)
    {
        // Registered for the processor's whole lifetime so every parameter change reaches
        // audioProcessorParameterChanged; the destructor unregisters it.
        processor.addListener (this);
    }

    ZVAudioProcessor::InternalCallbacks::~InternalCallbacks()
    {
        processor.removeListener (this);
    }

    void ZVAudioProcessor::InternalCallbacks::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
    {
        // Changes sent while announceParameters runs come from a state load, so they count neither
        // as edits nor as a modification of the active preset.
        if (! processor.stateKeeper->isReadingParameters())
        {
            ++processor.stateEdits;
            processor.activePresetModified = true;
        }
    }

    //==============================================================================================
    ProcessorStateKeeper::ProcessorStateKeeper (ZVAudioProcessor& owner)
        : processor (owner),
          digestKeeper (std::make_shared<DigestKeeper>()),
          creationTime (juce::Time::getCurrentTime())
    {
        // A raw pointer back to the owner; queued install jobs hold the DigestKeeper through a
        // shared_ptr, so it can outlive this keeper, and detachInstalls clears the pointer.
        digestKeeper->processor = &owner;
    }

    ProcessorStateKeeper::~ProcessorStateKeeper()
    {
        // Detaches first, so an install that runs after this finds no processor and neither reads
        // nor writes the digest.
        detachInstalls();
        cancelPendingUpdate();
    }

    void ProcessorStateKeeper::DigestKeeper::withPropertiesFile (const std::function<void (juce::PropertiesFile&)>& use)
    {
        // The properties take values from any thread; the teardown waits for this.
        const juce::ScopedLock sl (lock);
        // The processor is null after detachInstalls, and the plug-in may have no properties or no
        // properties file; in each case use is never called.
        if (processor != nullptr)
            if (auto* settings = processor->getPluginProperties())
                if (settings->propertiesFile != nullptr)
                    use (*settings->propertiesFile);
    }

    void ProcessorStateKeeper::detachInstalls()
    {
        const juce::ScopedLock sl (digestKeeper->lock);
        // Taken under the same lock as withPropertiesFile, so a call already running finishes
        // before the pointer is cleared.
        digestKeeper->processor = nullptr;
    }

    void ProcessorStateKeeper::postFade (float targetLevel)
    {
        // The fade runs as a job on the processor, moving to targetLevel over suspendFadeSeconds.
        processor.addJob (new ZVAudioProcessor::FadeLevelJob (&processor, targetLevel, suspendFadeSeconds));
    }

    void ProcessorStateKeeper::beginFadeScope (bool withFades)
    {
        bool sleepForFade = false;
        {
            const juce::ScopedLock sl (suspendLock);
            // Counts every open scope, fading or not, including the fade scopes that beginSuspend
            // opens.
            ++fadeCounter;

            // Only on the message thread, where the caller can wait for the fade to finish.
            if (withFades && ! fadedOut && juce::MessageManager::existsAndIsCurrentThread())
            {
                // fadedOut is set only once per nesting, so a second fading scope nested inside
                // the first posts no further fade-out.
                fadedOut = sleepForFade = true;
                postFade (0.0f);
            }
        }

        // Asleep outside the lock: the nesting cannot end while this scope is open.
        if (sleepForFade)
            juce::Thread::sleep (processor.getFadeSleepMilliseconds (suspendFadeSeconds, true));
    }

    void ProcessorStateKeeper::endFadeScope()
    {
        bool sleepForFade = false;
        {
            const juce::ScopedLock sl (suspendLock);
            // An end with no matching begin does nothing.
            if (fadeCounter == 0)
                return;

            // Only the end of the outermost scope fades in, and only when some scope in the
            // nesting faded out.
            if (--fadeCounter == 0 && fadedOut)
            {
                fadedOut = false;
                postFade (1.0f);
                // Other threads post the fade-in and return at once; only the message thread waits
                // for it.
                sleepForFade = juce::MessageManager::existsAndIsCurrentThread();
            }
        }

        if (sleepForFade)
            juce::Thread::sleep (processor.getFadeSleepMilliseconds (suspendFadeSeconds, false));
    }

    void ProcessorStateKeeper::beginSuspend()
    {
        // A suspend is also a non-fading fade scope, so a fade-in still pending waits for the end
        // of any suspend nested with it.
        beginFadeScope (false);

        const juce::ScopedLock sl (suspendLock);
        // Post-increment: only the first of nested suspends suspends processing.
        if (suspendCounter++ == 0)
            processor.suspendProcessing (true);
    }

    void ProcessorStateKeeper::endSuspend()
    {
        {
            const juce::ScopedLock sl (suspendLock);
            // Guarded so an extra end cannot drive the counter below zero; the last end resumes
            // processing.
            if (suspendCounter > 0 && --suspendCounter == 0)
                processor.suspendProcessing (false);
        }

        // Closes the fade scope only after processing resumes, the reverse of beginSuspend's
        // order.
        endFadeScope();
    }

    //==============================================================================================
    void ProcessorStateKeeper::writeState (juce::MemoryBlock& dest)
    {
        // Never between the parts of a load.
        const juce::ScopedLock ll (loadLock);

        // Custom formats write their own bytes, and none of the tree below is written.
        if (! processor.usesStandardStateFormat())
        {
            processor.writeCustomState (dest);
            return;
        }

        // Layout: Data holds ZVAudioProcessorData (PermanentData copy, activeAudioChannels,
        // oversampling), then Parameters, then the product's children.
        juce::ValueTree data ("Data");
        juce::ValueTree processorData ("ZVAudioProcessorData");

        writePermanentPart (processorData);
        processorData.setProperty ("activeAudioChannels", processor.getActiveAudioChannelsSetting(), nullptr);

        if (processor.hasOverSamplingConfiguration())
        {
            // The prepare lock keeps a re-prepare from changing the configuration while it is
            // written.
            const juce::ScopedLock sl (processor.getPrepareLock());
            processor.getOverSamplingConfiguration().writeState (processorData);
        }

        data.appendChild (processorData, nullptr);

        juce::ValueTree parameters ("Parameters");
        const auto& params = processor.getParameters();
        // Keys go by index ("p0", "p1"...), so the order of getParameters decides which stored
        // value each parameter gets.
        const auto& keys = getParameterKeys();
        for (int i = 0; i < params.size(); ++i)
            parameters.setProperty (keys.getReference (i), params[i]->getValue(), nullptr);
        data.appendChild (parameters, nullptr);

        processor.writeProductState (data);

        juce::MemoryOutputStream out (256);
        data.writeToStream (out);
        // dest ends up holding exactly the serialised bytes, whatever it held before.
        dest.replaceAll (out.getData(), out.getDataSize());
    }

    void ProcessorStateKeeper::writePermanentPart (juce::ValueTree& processorData)
    {
        auto& permanentData = processor.permanentData;
        // The live permanentData is refreshed first and then copied, all under its lock, so
        // readers never see it half updated.
        const juce::ScopedLock sl (processor.permanentDataLock);

        permanentData.setProperty ("activePresetModified", processor.activePresetModified.load(), nullptr);
        replaceChild (permanentData, "AuxSendState", processor.writeAuxSendState());

        juce::ValueTree independentState;
        if (auto* independent = processor.getPresetIndependentState())
            independentState = independent->getStateCopy();
        replaceChild (permanentData, "PresetIndependentState", independentState);

        // A copy, so the written tree shares no nodes with the live permanentData.
        processorData.appendChild (permanentData.createCopy(), nullptr);
    }

    //==============================================================================================
    juce::ValueTree ProcessorStateKeeper::readStateTree (const void* data, int size)
    {
        // The bytes are checked before readFromData sees them; null, empty or failing blocks give
        // an invalid tree.
        if (data == nullptr || size <= 0 || ! BinaryTreeValidator::isValid (data, (size_t) size))
            return {};

        // Only a "Data" tree is a state; anything else changes nothing.
        auto tree = juce::ValueTree::readFromData (data, (size_t) size);
        // A well-formed tree of any other type is treated like a bad block and yields an invalid
        // tree.
        return tree.hasType ("Data") ? tree : juce::ValueTree();
    }

    juce::ValueTree ProcessorStateKeeper::parseState (const void* data, int size) const
    {
        // For custom formats the tree stays invalid; applyState then passes the raw bytes on.
        return processor.usesStandardStateFormat() ? readStateTree (data, size) : juce::ValueTree();
    }

    void ProcessorStateKeeper::readState (const void* data, int size, bool withPermanentPart)
    {
        // Presets, A/B and the initial state announce their parameters from the message thread.
        readState (data, size, withPermanentPart, Announce::fromMessageThread);
    }

    void ProcessorStateKeeper::readHostState (const void* data, int size)
    {
        // A host load always includes the permanent part and announces on the host's thread before
        // returning.
        readState (data, size, true, Announce::onCallingThread);
    }

    void ProcessorStateKeeper::readState (const void* data, int size, bool withPermanentPart, Announce announce)
    {
        // Parsed before the lock is taken, so a slow parse never holds back a save or an A/B
        // switch.
        const auto tree = parseState (data, size);

        const juce::ScopedLock ll (loadLock);
        applyState (tree, data, size, withPermanentPart, announce);
    }

    // Under the load lock. Nothing here may wait for the message thread, which may itself be
    // waiting for that lock (a save, an A/B switch): what the re-prepare, the product's part and
    // the announcement have for it is posted.
    void ProcessorStateKeeper::applyState (const juce::ValueTree& tree, const void* data, int size,
                                           bool withPermanentPart, Announce announce)
    {
        // A newer state: a preset still being read no longer applies when it arrives.
        ++processor.stateLoads;
        // Marks any preset still being read as outdated, so it does not apply when it arrives.
        if (processor.presetLoader != nullptr)
            processor.presetLoader->supersede();

        if (! processor.usesStandardStateFormat())
        {
            processor.readCustomState (data, size);
            return;
        }

        // The block was checked and read before; the audio plays on with the old state meanwhile.
        const bool parametersRead = tree.isValid() && tree.getChildWithName ("Parameters").isValid();
        if (tree.isValid())
            readTree (tree, withPermanentPart);

        // Runs after the tree is read, so a re-prepare sees the oversampling and channel settings
        // just loaded.
        processor.rePrepareIfNeeded();

        if (! parametersRead)
            return;

        // Announces at once for host loads or on the message thread; otherwise handleAsyncUpdate
        // does it later, under the load lock.
        if (announce == Announce::onCallingThread || juce::MessageManager::existsAndIsCurrentThread())
            announceParameters();
        else
            triggerAsyncUpdate();
    }

    void ProcessorStateKeeper::announceParameters()
    {
        // Set around the sends so InternalCallbacks does not count them as user edits.
        readingParameters = true;
        for (auto* param : processor.getParameters())
            param->sendValueChangedMessageToListeners (param->getValue());
        readingParameters = false;
    }

    void ProcessorStateKeeper::handleAsyncUpdate()
    {
        // Whole values, and never overlapping a host load's own announcement.
        const juce::ScopedLock ll (loadLock);
        // Announces the values current when the update runs, which may already belong to a later
        // load.
        announceParameters();
    }

    void ProcessorStateKeeper::readStateWithFades (const void* data, int size, bool withPermanentPart)
    {
        const auto tree = parseState (data, size);

        const juce::ScopedLock ll (loadLock);
        // The fade-out starts, and on the message thread is waited for, before anything of the new
        // state applies.
        beginFadeScope (true);
        applyState (tree, data, size, withPermanentPart, Announce::fromMessageThread);
        endFadeScope();
    }

    void ProcessorStateKeeper::readTree (const juce::ValueTree& tree, bool withPermanentPart)
    {
        const auto processorData = tree.getChildWithName ("ZVAudioProcessorData");

        if (processorData.isValid())
        {
            // Presets and A/B pass false, which leaves the permanent part and the active channel
            // layout untouched.
            if (withPermanentPart)
            {
                readPermanentPart (processorData);
                // Whether an audio callback has already run is passed on to readActiveChannels.
                processor.channelLayout->readActiveChannels (processorData, processor.hasSeenAudioCallback());
            }

            // Under the prepare lock: a re-prepare on the message thread reads it meanwhile.
            if (processor.hasOverSamplingConfiguration())
            {
                const juce::ScopedLock sl (processor.getPrepareLock());
                processor.getOverSamplingConfigurationForWrite().readState (processorData);
            }
        }

        const auto parameters = tree.getChildWithName ("Parameters");
        if (parameters.isValid())
            readParameters (parameters);

        // Receives the whole tree even when it has no Parameters child.
        processor.readProductState (tree);
    }

    void ProcessorStateKeeper::readPermanentPart (const juce::ValueTree& processorData)
    {
        // In AAX, a host state within 89999 ms of creation clears the loaded flag and replaces the
        // permanent part again. For example, a state at 30 s replaces it, but one at 100 s does
        // not.
        if (processor.wrapperType == juce::AudioProcessor::wrapperType_AAX
            && (juce::Time::getCurrentTime() - creationTime).inMilliseconds() <= aaxPermanentPartMilliseconds)
            permanentPartLoaded = false;

        juce::ValueTree auxState, independentState;

        {
            const juce::ScopedLock sl (processor.permanentDataLock);
            const auto stored = processorData.getChildWithName ("PermanentData");

            // Outside that window, only the first state that carries PermanentData replaces it;
            // every later load keeps the instance's part.
            if (permanentPartLoaded || ! stored.isValid())
                return;

            auto& permanentData = processor.permanentData;
            // Copied, so later edits to the live tree do not change the loaded tree.
            permanentData = stored.createCopy();
            permanentPartLoaded = true;
            auxState = permanentData.getChildWithName ("AuxSendState");
            processor.activePresetModified = (bool) permanentData.getProperty ("activePresetModified", false);
            independentState = permanentData.getChildWithName ("PresetIndependentState");
        }

        // The aux and independent states are applied outside permanentDataLock, from the children
        // taken while it was held.
        if (auxState.isValid())
            processor.readAuxSendState (auxState);

        if (auto* independent = processor.getPresetIndependentState())
            if (independentState.isValid())
                independent->replaceState (independentState, false);
    }

    const juce::Array<juce::Identifier>& ProcessorStateKeeper::getParameterKeys()
    {
        // Products add their parameters after the keeper is made.
        for (int i = parameterKeys.size(); i < processor.getParameters().size(); ++i)
            parameterKeys.add ("p" + juce::String (i));

        return parameterKeys;
    }

    void ProcessorStateKeeper::readParameters (const juce::ValueTree& parameters)
    {
        // Holds each parameter's value computed outside the callback lock, so that inside it only
        // stores happen.
        struct Value
        {
            juce::AudioProcessorParameter* parameter;
            AudioProcessorParameterDB* decibels;
            float value;
            bool changed;
        };

        const auto& params = processor.getParameters();
        const auto& keys = getParameterKeys();
        std::vector<Value> values;
        values.reserve ((size_t) params.size());

        for (int i = 0; i < params.size(); ++i)
        {
            const auto defaultValue = params[i]->getDefaultValue();
            // A missing key, or a value StateValue cannot convert, falls back to the parameter's
            // default.
            const auto stored = StateValue::toFloat (parameters.getProperty (keys.getReference (i), defaultValue),
                                                     defaultValue);

            // A normalised value outside 0..1 (or NaN) is not one the host could have set.
            values.push_back ({ params[i], dynamic_cast<AudioProcessorParameterDB*> (params[i]),
                                stored >= 0.0f && stored <= 1.0f ? stored : defaultValue, false });
        }

        // The parameters change together between two blocks: under the lock only the stores.
        {
            // All stores happen under the callback lock, so no audio block sees some parameters
            // old and others new.
            const juce::ScopedLock sl (processor.getCallbackLock());

            for (auto& v : values)
            {
                // A decibel parameter reports whether its value changed; its change message waits
                // until the lock is released.
                if (v.decibels != nullptr)
                    v.changed = v.decibels->storeValue (v.value);
                else
                    v.parameter->setValue (v.value);
            }
        }

        // Change messages go only to decibel parameters whose value actually changed.
        for (const auto& v : values)
            if (v.changed)
                v.decibels->sendChangeMessage();
    }

    //==============================================================================================
    void ProcessorStateKeeper::storeInitialState()
    {
        const juce::ScopedLock ll (loadLock);
        // The load lock is re-entrant, so writeState taking it again inside this scope is fine.
        writeState (initialStateBlock);
    }

    void ProcessorStateKeeper::restoreInitialState()
    {
        const juce::ScopedLock ll (loadLock);
        // Nothing happens until storeInitialState has run once.
        if (initialStateBlock.isEmpty())
            return;

        // Passes true for the permanent part; readPermanentPart still decides whether it actually
        // replaces anything.
        readStateWithFades (initialStateBlock.getData(), (int) initialStateBlock.getSize(), true);
    }

    void ProcessorStateKeeper::copyAB()
    {
        const juce::ScopedLock ll (loadLock);
        // The snapshot is written inside a fading scope.
        beginFadeScope (true);
        writeState (abBlock);
        endFadeScope();
    }

    void ProcessorStateKeeper::switchAB()
    {
        // Whole: no other load between storing the current state and applying the other.
        const juce::ScopedLock ll (loadLock);

        // On the first switch, the current state is copied, so the switch applies a copy of the
        // state itself while still toggling stateAActive.
        if (abBlock.isEmpty())
            copyAB();

        // Parsed under the load lock, because abBlock must not change between parsing and
        // applying.
        const auto other = parseState (abBlock.getData(), (int) abBlock.getSize());

        beginFadeScope (true);
        juce::MemoryBlock current;
        // Written before the other state applies, and then swapped in, so abBlock always holds the
        // state just left.
        writeState (current);
        applyState (other, abBlock.getData(), (int) abBlock.getSize(), false, Announce::fromMessageThread);
        abBlock = std::move (current);
        stateAActive = ! stateAActive;
        endFadeScope();
    }

    //==============================================================================================
    bool ProcessorStateKeeper::loadPresetFile (const juce::File& file)
    {
        // Preset files are outside input: only a regular file within the cap is read (a FIFO
        // would block, a link to a device would never end). Read before the load lock is taken.
        juce::MemoryBlock block;
        // Unreadable, non-regular or oversized files load nothing and return false.
        if (! RegularFileGuard::readWhole (file, ZVAudioProcessor::maximumPresetFileSize, block))
            return false;

        // A preset never replaces the permanent part.
        readStateWithFades (block.getData(), (int) block.getSize(), false);
        return true;
    }

    juce::String ProcessorStateKeeper::escapePresetName (const juce::String& name)
    {
        // For example, "a/b" becomes "a__slash__b". A name that escapes to "." or ".." returns an
        // empty string.
        auto escaped = name.replace ("/", "__slash__").replace ("\\", "__backslash__");
        if (escaped == "." || escaped == "..")
            return {};
        return escaped;
    }

    void ProcessorStateKeeper::installPresets (const juce::File& folder, const juce::String& extension,
                                               bool writeDefault)
    {
        // The extension is kept even when there are no properties and no install happens.
        presetFileExtension = extension;

        auto* properties = processor.getPluginProperties();
        if (properties == nullptr)
            return;

        presetFolder = folder;

        auto* propertiesFile = properties->propertiesFile.get();
        // With no folder or no properties file, nothing is queued.
        if (folder == juce::File() || propertiesFile == nullptr)
            return;

        std::vector<PresetInstaller::Preset> presets;
        for (const auto& p : processor.getFactoryPresets())
            presets.push_back ({ p.name, p.data });

        // The digest of the factory list that is compared with the one stored in the properties
        // file.
        const auto hash = PresetInstaller::makeHash (presets);

        // The folder may be on a share that never answers: nothing here looks at it. Its worker
        // installs before any listing it is asked for later, so the first list shows the result.
        // The digest kept is read when the install runs, so that of several instances made
        // before the first install landed only the first deletes and rewrites the factory
        // presets; it is kept only once the files are in place: an install that never ran
        // leaves the old files marked as old. An install whose instance is gone deletes nothing.
        auto worker = PresetFolderWorker::forFolder (folder);
        // The job captures copies of everything it uses plus a shared DigestKeeper, so it can run
        // after this keeper is gone.
        const bool queued = worker->add (
            [folder, extension, presets, writeDefault, hash, keeper = digestKeeper, w = worker.get()]
            {
                // With no instance any more, the digest reads as current: nothing is deleted.
                auto stored = hash;
                keeper->withPropertiesFile ([&stored] (juce::PropertiesFile& f) { stored = f.getValue ("FactoryPresetHash", {}); });
                const bool changed = hash != stored;

                // The new digest is stored only when the install succeeded and the list had
                // changed.
                if (PresetInstaller::install (folder, extension, presets, changed, writeDefault, [w] { w->noteProgress(); })
                     && changed)
                    keeper->withPropertiesFile ([&hash] (juce::PropertiesFile& f) { f.setValue ("FactoryPresetHash", hash); });
            });

        // A false result means the worker could not queue the job; the user gets a warning and
        // nothing is installed.
        if (! queued)
            processor.addWarningMessage ("The factory presets could not be installed:\nno thread could be started.");
    }

    //==============================================================================================
    int ProcessorStateKeeper::getPermanentDataInt (const juce::Identifier& key, bool defaultValue) const
    {
        const juce::ScopedLock sl (processor.permanentDataLock);
        // Any stored value is read as a bool and returned as 1 or 0.
        return (bool) processor.permanentData.getProperty (key, defaultValue) ? 1 : 0;
    }

    juce::String ProcessorStateKeeper::getActivePreset() const
    {
        const juce::ScopedLock sl (processor.permanentDataLock);
        return processor.permanentData.getProperty ("activePreset", juce::String()).toString();
    }

    void ProcessorStateKeeper::setActivePreset (const juce::String& name)
    {
        {
            const juce::ScopedLock sl (processor.permanentDataLock);
            // Setting the same name again sends no change message.
            if (processor.permanentData.getProperty ("activePreset", juce::String()).toString() == name)
                return;

            processor.permanentData.setProperty ("activePreset", name, nullptr);
        }
        // Broadcast after the lock is released.
        processor.activePresetBroadcaster.sendChangeMessage();
    }

    void ProcessorStateKeeper::setBarVisible (const juce::Identifier& key, bool visible)
    {
        {
            const juce::ScopedLock sl (processor.permanentDataLock);
            processor.permanentData.setProperty (key, visible, nullptr);
        }
        // Broadcasts on every call, even when the value is unchanged.
        processor.barVisibilityBroadcaster.sendChangeMessage();
    }

    juce::String ProcessorStateKeeper::getVersionText() const
    {
        // Builds the text from the version, the wrapper suffix and the JUCE version string, with
        // "JUCE" shortened to "J".
        return "v" + processor.getVersion() + " R" + ZVAudioProcessor::getWrapperSuffix (processor.wrapperType)
               + " 64 " + " plugin" + " " + juce::SystemStats::getJUCEVersion().replace ("JUCE", "J");
    }
}
