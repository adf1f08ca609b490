/*
 * Base processor for the product: it holds the channel layout, job control, state keeper, preset
 * loader and aux sends, and most public methods forward to one of them. Preparation sizes the
 * oversampling scratch, takes its latency and builds a bypass delay line of that latency, then
 * calls the product's prepareAudio and resetAudio. A switch between offline and real time can
 * change that setup, so a re-prepare follows: on the message thread in real time, or at the start
 * of the next offline block. During teardown, message-thread callbacks stop first and the job
 * control is deleted last.
 */
#include "processor/ZVAudioProcessor.h"

#include "dsp/ScopedDisableDenormals.h"
#include "processor/ProcessorAuxSends.h"
#include "processor/ProcessorChannelLayout.h"
#include "processor/ProcessorJobControl.h"
#include "processor/ProcessorStateKeeper.h"

namespace ZvLib
{
    namespace
    {
        // Goes from 0 to 1 once per process; the compare-exchange below lets only the first caller
        // through.
        std::atomic<int> signalKitInitialised { 0 };
        // Counts the runs of the hook; since only the caller that wins the exchange increments it,
        // it stays at 0 or 1 however many processors are made.
        std::atomic<int> signalKitInitialisations { 0 };

        /** Once per process: the signal-processing kit needs no start-up of its own here, so the
            hook only records that it ran. */
        void initialiseSignalKitOnce()
        {
            // If two processors are constructed at once on different threads, exactly one sees
            // expected still 0.
            int expected = 0;
            if (signalKitInitialised.compare_exchange_strong (expected, 1))
                ++signalKitInitialisations;
        }

        /** Samples of room in the bypass delay line beyond the latency and one block. */
        constexpr int bypassLineSpareSamples = 10;
    }

    //==============================================================================================
    ZVAudioProcessor::SharedRecyclers::SharedRecyclers()  = default;
    ZVAudioProcessor::SharedRecyclers::~SharedRecyclers() = default;

    //==============================================================================================
    ZVAudioProcessor::ZVAudioProcessor (const BusesProperties& buses,
                                        bool buildUpFilter, bool buildDownFilter, bool allowPartitionedFir,
                                        int overSamplingFactor, int bandlimitFilterSize, bool useMinimumPhase,
                                        int minimumPhaseOrder, int furtherValue, double cutOffNyquist)
        : juce::AudioPluginInstance (buses),
          oversamplingManager (buildUpFilter, buildDownFilter, allowPartitionedFir),
          overSamplingConfiguration (overSamplingFactor, bandlimitFilterSize, useMinimumPhase,
                                     minimumPhaseOrder, furtherValue, cutOffNyquist),
          channelLayout (std::make_unique<ProcessorChannelLayout> (*this)),
          jobControl (std::make_unique<ProcessorJobControl> (*this)),
          stateKeeper (std::make_unique<ProcessorStateKeeper> (*this)),
          presetLoader (std::make_unique<PresetFileLoader> (*this)),
          auxSends (std::make_unique<ProcessorAuxSends> (*this))
    {
        // The job control is started before the internal callbacks exist.
        jobControl->start();
        internalCallbacks = std::make_unique<InternalCallbacks> (*this);
        initialiseSignalKitOnce();
    }

    ZVAudioProcessor::~ZVAudioProcessor()
    {
        // The teardown lock is taken before anything is dismantled.
        teardownLock.acquire();
        // Message-thread callbacks stop before listeners are told and before the job control
        // stops.
        stopMessageThreadCallbacks();

        notifyDeletionListeners();
        internalCallbacks.reset();
        jobControl->stop();
        notifyDeletionListeners();

        // The sends are released after the job control has stopped.
        auxSends->releaseSends();

        bypassDelayLine.reset();
        jobControl.reset();   // deletes queued jobs without running them
    }

    void ZVAudioProcessor::stopMessageThreadCallbacks()
    {
        // Set first, so a later setNonRealtime from another thread no longer triggers the async
        // re-prepare.
        tearingDown = true;
        presetLoader->stop();
        stateKeeper->detachInstalls();
        rePrepareTrigger.cancelPendingUpdate();
        jobControl->stopGestureTimer();

        // Listeners are removed before pending messages are dispatched, so the queue empties
        // without reaching anyone.
        for (auto* broadcaster : { &preparedBroadcaster, &openGLBroadcaster, &warningBroadcaster, &noticeBroadcaster,
                                   &activePresetBroadcaster, &barVisibilityBroadcaster })
        {
            broadcaster->removeAllChangeListeners();
            broadcaster->dispatchPendingMessages();
        }
    }

    // At most 1, given the exchange in initialiseSignalKitOnce.
    int ZVAudioProcessor::getSignalKitInitialisations() noexcept   { return signalKitInitialisations.load(); }
    int ZVAudioProcessor::getSharedUserCount() noexcept            { return ProcessWideObject<Shared>::getNumUsers(); }

    //==============================================================================================
    void ZVAudioProcessor::addWarningMessage (const juce::String& text)
    {
        // One lock guards both message lists. The take methods copy and clear under it, so a
        // message added concurrently is either returned or kept for the next take, never lost.
        const juce::ScopedLock sl (messageLock);
        warningMessages.add (text);
        warningBroadcaster.sendChangeMessage();
    }

    void ZVAudioProcessor::addNoticeMessage (const juce::String& text)
    {
        const juce::ScopedLock sl (messageLock);
        noticeMessages.add (text);
        noticeBroadcaster.sendChangeMessage();
    }

    juce::StringArray ZVAudioProcessor::takeWarningMessages()
    {
        const juce::ScopedLock sl (messageLock);
        auto result = warningMessages;
        warningMessages.clear();
        return result;
    }

    juce::StringArray ZVAudioProcessor::takeNoticeMessages()
    {
        const juce::ScopedLock sl (messageLock);
        auto result = noticeMessages;
        noticeMessages.clear();
        return result;
    }

    //==============================================================================================
    // Channel layout and names
    bool ZVAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
    {
        return channelLayout->isBusesLayoutSupported (layouts);
    }

    int ZVAudioProcessor::getNumActiveAudioChannels() const { return channelLayout->getComputedActiveChannels(); }

    juce::String ZVAudioProcessor::getInputChannelName (int index, bool shortForm) const
    {
        return channelLayout->getInputChannelName (index, shortForm);
    }

    juce::String ZVAudioProcessor::getOutputChannelName (int index, bool shortForm) const
    {
        return channelLayout->getOutputChannelName (index, shortForm);
    }

    int ZVAudioProcessor::getActiveAudioChannelsSetting() const noexcept
    {
        return channelLayout->getActiveAudioChannelsSetting();
    }

    bool ZVAudioProcessor::isChannelCountFixedAutomatically() const noexcept
    {
        return channelLayout->isChannelCountFixedAutomatically();
    }

    juce::PluginHostType::HostType ZVAudioProcessor::getHostKind() const noexcept
    {
        return channelLayout->getHostKind();
    }

    void ZVAudioProcessor::setHostIdentity (juce::PluginHostType::HostType kind, const juce::String& path)
    {
        channelLayout->setHostIdentity (kind, path);
    }

    juce::String ZVAudioProcessor::formatChannelName (const juce::String& name, int index, bool shortForm)
    {
        return ProcessorChannelLayout::formatChannelName (name, index, shortForm);
    }

    //==============================================================================================
    // Preparation
    void ZVAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
    {
        // The same lock guards rePrepare and the offline re-prepare, and the re-prepare path calls
        // this method again while holding it; juce::CriticalSection is re-entrant.
        const juce::ScopedLock sl (prepareLock);

        channelLayout->nameChannels();
        // Takes the flag that processBlock sets once a block has been processed.
        channelLayout->prepareActiveChannels (audioCallbackSeen);
        prepareOversampling (samplesPerBlock);
        // Must follow prepareOversampling: the delay line is sized from the latency just reported
        // there.
        prepareBypassDelayLine (samplesPerBlock);
        auxSends->prepare (samplesPerBlock);

        jobControl->setPreparedRate (sampleRate);
        prepareAudio (sampleRate, samplesPerBlock);
        // The product's state is reset after prepareAudio, so each prepare starts from a clean
        // state.
        resetAudio();

        // Set last: until here, processBlock clears its output instead of processing.
        prepared = true;
        preparedBroadcaster.sendChangeMessage();
    }

    void ZVAudioProcessor::prepareOversampling (int samplesPerBlock)
    {
        const int ins = getTotalNumInputChannels();
        const int outs = getTotalNumOutputChannels();

        // Sized for the smaller of the input and output counts and four times the block; a block
        // of 512 gives 2048 samples, and a negative block gives 0.
        oversamplingManager.scratch.ensureSize (juce::jmin (ins, outs), 4 * juce::jmax (0, samplesPerBlock));
        // Prepared values are forgotten and filters reset before updateFilters reads the
        // processor's current configuration, and only then is the new latency reported.
        oversamplingManager.forgetPreparedValues();
        oversamplingManager.resetFilters();
        oversamplingManager.updateFilters (*this);
        setLatencySamples (oversamplingManager.latencySamples);
    }

    void ZVAudioProcessor::prepareBypassDelayLine (int samplesPerBlock)
    {
        const int latency = getLatencySamples();

        // Without latency there is no line; a bypassed block then passes the buffer unchanged and
        // getLatencyOfBypassLine gives 0.
        if (latency < 1)
        {
            bypassDelayLine.reset();
            return;
        }

        const int k = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());
        // For example, a latency of 64 and a block of 512 give 64 + 512 + 10 = 586 samples.
        const int s = latency + samplesPerBlock + bypassLineSpareSamples;

        // A line of the same shape is kept with its contents, so a re-prepare with unchanged
        // latency and block size does not drop the delayed audio.
        if (bypassDelayLine != nullptr && bypassDelayLine->getNumChannels() == k && bypassDelayLine->getSize() == s)
            return;

        bypassDelayLine = std::make_unique<AudioFifoBuffer> (k, s);
        juce::AudioBuffer<float> silence (k, latency);
        silence.clear();
        // The line is primed with latency samples of silence. Each block then writes n and takes n
        // out, so the number of ready samples, and with it the delay, stays at the latency.
        bypassDelayLine->write (silence);
    }

    void ZVAudioProcessor::releaseResources()
    {
        const juce::ScopedLock sl (prepareLock);
        // Under the prepare lock, so processBlock outputs silence from the next block on.
        prepared = false;
        releaseAudio();
    }

    void ZVAudioProcessor::reset()
    {
        // Taken under the lock that the framework's wrappers hold around each block, so filters
        // and product state are not reset in the middle of a block.
        const juce::ScopedLock sl (getCallbackLock());
        oversamplingManager.resetFilters();
        resetAudio();
    }

    void ZVAudioProcessor::setNonRealtime (bool isNonRealtime) noexcept
    {
        // An unchanged mode returns at once and triggers no re-prepare.
        if (isNonRealtime == this->isNonRealtime())
            return;

        juce::AudioProcessor::setNonRealtime (isNonRealtime);

        // Offline, the next block re-prepares if it must: the host waits for it there, where a
        // re-prepare on the message thread would silence the blocks it overlaps. Back in real time
        // the re-prepare waits for the message thread when the host calls from another thread
        // (the audio thread, among others).
        if (isNonRealtime || juce::MessageManager::existsAndIsCurrentThread())
            rePrepareIfNeeded();
        else if (! tearingDown)
            rePrepareTrigger.triggerAsyncUpdate();
    }

    void ZVAudioProcessor::RePrepareTrigger::handleAsyncUpdate()
    {
        processor.rePrepareIfNeeded();
    }

    bool ZVAudioProcessor::needsRePrepare() const
    {
        // True only for a prepared processor whose oversampling needs an update or whose active
        // channel count is no longer current.
        return prepared && (oversamplingManager.needsUpdate (*this) || ! channelLayout->isActiveCountCurrent());
    }

    void ZVAudioProcessor::rePrepareIfNeeded()
    {
        // Offline, only the flag is set; rePrepareOfflineIfPending acts on it at the start of the
        // next block.
        if (isNonRealtime())
        {
            rePreparePending = true;
            return;
        }

        {
            // Checked first under the lock, so nothing is suspended when there is nothing to do.
            const juce::ScopedLock sl (prepareLock);
            if (! needsRePrepare())
                return;
        }

        rePrepare();
    }

    void ZVAudioProcessor::rePrepare()
    {
        {
            const juce::ScopedLock sl (prepareLock);
            // An unprepared processor is left alone; the host's own prepare sets everything up.
            if (! prepared)
                return;
        }

        // Asked again under the lock that the re-prepare holds: the host may have prepared the
        // processor meanwhile.
        beginSuspend();
        {
            const juce::ScopedLock sl (prepareLock);
            if (needsRePrepare())
                rePrepareHoldingLock();
        }
        endSuspend();
    }

    void ZVAudioProcessor::rePrepareOfflineIfPending()
    {
        if (! rePreparePending.load (std::memory_order_relaxed) || ! isNonRealtime())
            return;

        // Whoever holds the lock is preparing the processor already, or waits for this block.
        const juce::ScopedTryLock sl (prepareLock);
        if (! sl.isLocked())
            return;

        // Cleared only once the lock is held; a failed try leaves it for the next block.
        rePreparePending = false;
        if (needsRePrepare())
            rePrepareHoldingLock();
    }

    void ZVAudioProcessor::rePrepareHoldingLock()
    {
        // prepared stays false throughout, so blocks arriving meanwhile are cleared. rePreparing
        // marks the nested prepareToPlay, which reuses the current sample rate and block size.
        prepared = false;
        releaseAudio();
        rePreparing = true;
        prepareToPlay (getSampleRate(), getBlockSize());
        rePreparing = false;
    }

    int ZVAudioProcessor::getLatencyOfBypassLine() const noexcept
    {
        // Once the line is primed, this equals the latency set in prepareBypassDelayLine.
        return bypassDelayLine != nullptr ? bypassDelayLine->getNumReady() : 0;
    }

    //==============================================================================================
    // The audio path
    void ZVAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        const ScopedDisableDenormals noDenormals;
        const int numSamples = buffer.getNumSamples();

        // Runs before the prepared test, so the first offline block after a switch is processed
        // with the new setup.
        rePrepareOfflineIfPending();

        if (! prepared)
        {
            buffer.clear();
            return;
        }

        // The line follows the input while the processor is active: n samples are written and n
        // discarded. A later switch to bypass then finds audio already delayed by the latency,
        // with no gap. A block larger than the free space is not written.
        if (bypassDelayLine != nullptr && bypassDelayLine->getFreeSpace() >= numSamples)
        {
            bypassDelayLine->write (buffer);
            bypassDelayLine->discard (numSamples);
        }

        // The send gets the input before the product's processing.
        auxSends->pushToActiveSend (buffer);

        // Read by prepareActiveChannels at the next prepare.
        audioCallbackSeen = true;

        jobControl->processBlock (buffer, midi);
    }

    void ZVAudioProcessor::processSubBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n)
    {
        // The sub-buffer points into the host's channels from start for n samples, so processing
        // writes straight into the host's buffer.
        juce::AudioBuffer<float> sub (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);

        // A suspended processor (during a re-prepare, for one) outputs silence for the span.
        if (isSuspended())
        {
            sub.clear();
            return;
        }

        // With no MIDI, or when the span is the whole block, the MIDI buffer is passed as it is.
        if (midi.isEmpty() || (start == 0 && n == buffer.getNumSamples()))
        {
            processAudio (sub, midi);
        }
        else
        {
            // Only events inside [start, start + n) are copied, moved to positions relative to the
            // span. For start 128 and n 64, an event at 150 lands at 22 and one at 192 is left
            // out.
            juce::MidiBuffer part;
            for (const auto event : midi)
                if (event.samplePosition >= start && event.samplePosition < start + n)
                    part.addEvent (event.getMessage(), event.samplePosition - start);

            processAudio (sub, part);
        }

        // The fade is applied after processing, to the span just written.
        jobControl->applyOutputFade (sub);
    }

    void ZVAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        const ScopedDisableDenormals noDenormals;
        rePrepareOfflineIfPending();

        // Writing and then reading the same count delays the buffer by the line's latency,
        // matching the active path.
        if (bypassDelayLine != nullptr && bypassDelayLine->getFreeSpace() >= buffer.getNumSamples())
        {
            bypassDelayLine->write (buffer);
            bypassDelayLine->read (buffer);
        }
    }

    //==============================================================================================
    // Jobs and fades
    void ZVAudioProcessor::addJob (Job* job)            { jobControl->addJob (job); }
    void ZVAudioProcessor::flushJobs()                  { jobControl->flushJobs(); }
    void ZVAudioProcessor::fadeOut (float seconds)      { jobControl->fadeOut (seconds); }
    void ZVAudioProcessor::fadeIn (float seconds)       { jobControl->fadeIn (seconds); }

    void ZVAudioProcessor::beginScopedParameterChange (int parameterIndex, int count)
    {
        jobControl->beginScopedParameterChange (parameterIndex, count);
    }

    int ZVAudioProcessor::getFadeSleepMilliseconds (float seconds, bool out) const
    {
        return jobControl->getFadeSleepMilliseconds (seconds, out);
    }

    //==============================================================================================
    // State, presets and A/B
    void ZVAudioProcessor::getStateInformation (juce::MemoryBlock& destData) { stateKeeper->writeState (destData); }
    void ZVAudioProcessor::writeState (juce::MemoryBlock& dest) { stateKeeper->writeState (dest); }
    juce::CriticalSection& ZVAudioProcessor::getStateLoadLock() noexcept { return stateKeeper->getLoadLock(); }

    ZVAudioProcessor::StateCounts ZVAudioProcessor::writeCountedState (juce::MemoryBlock& dest)
    {
        // Loads count under this lock. An edit counts after its value is stored: one counted
        // before the state is taken is in it.
        const juce::ScopedLock ll (getStateLoadLock());
        // The counts are read under the same lock that loads take, before the state is written, so
        // they never show more than the written state contains.
        const StateCounts counts { stateLoads.load(), stateEdits.load() };
        stateKeeper->writeState (dest);
        return counts;
    }
    void ZVAudioProcessor::beginSuspend() { stateKeeper->beginSuspend(); }
    void ZVAudioProcessor::endSuspend() { stateKeeper->endSuspend(); }
    void ZVAudioProcessor::beginFadeScope (bool withFades) { stateKeeper->beginFadeScope (withFades); }
    void ZVAudioProcessor::endFadeScope() { stateKeeper->endFadeScope(); }
    juce::File ZVAudioProcessor::getPresetFolder() const { return stateKeeper->getPresetFolder(); }
    // The wildcard is built from the state keeper's extension, for example "*." followed by that
    // extension.
    juce::String ZVAudioProcessor::getPresetFileWildcard() const { return "*." + getPresetFileExtension(); }
    juce::String ZVAudioProcessor::getPresetFileExtension() const { return stateKeeper->getPresetFileExtension(); }
    bool ZVAudioProcessor::loadPresetFile (const juce::File& file) { return stateKeeper->loadPresetFile (file); }
    void ZVAudioProcessor::switchAB() { stateKeeper->switchAB(); }
    void ZVAudioProcessor::copyAB() { stateKeeper->copyAB(); }
    bool ZVAudioProcessor::isStateAActive() const noexcept { return stateKeeper->isStateAActive(); }
    void ZVAudioProcessor::restoreInitialState() { stateKeeper->restoreInitialState(); }
    void ZVAudioProcessor::storeInitialState() { stateKeeper->storeInitialState(); }
    juce::String ZVAudioProcessor::getActivePreset() const { return stateKeeper->getActivePreset(); }
    void ZVAudioProcessor::setActivePreset (const juce::String& name) { stateKeeper->setActivePreset (name); }
    juce::String ZVAudioProcessor::getVersionText() const { return stateKeeper->getVersionText(); }

    void ZVAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
    {
        stateKeeper->readHostState (data, sizeInBytes);
    }

    void ZVAudioProcessor::setTopBarVisible (bool visible)
    {
        // Each bar's visibility is stored under its own key through the state keeper.
        stateKeeper->setBarVisible ("topBarVisible", visible);
    }

    void ZVAudioProcessor::setRightBarVisible (bool visible)
    {
        stateKeeper->setBarVisible ("rightBarVisible", visible);
    }

    juce::String ZVAudioProcessor::escapePresetName (const juce::String& name)
    {
        return ProcessorStateKeeper::escapePresetName (name);
    }

    juce::ValueTree ZVAudioProcessor::readStateTree (const void* data, int size)
    {
        return ProcessorStateKeeper::readStateTree (data, size);
    }

    void ZVAudioProcessor::readState (const void* data, int size, bool withPermanentPart)
    {
        stateKeeper->readState (data, size, withPermanentPart);
    }

    void ZVAudioProcessor::installPresets (const juce::File& folder, const juce::String& extension, bool writeDefault)
    {
        stateKeeper->installPresets (folder, extension, writeDefault);
    }

    int ZVAudioProcessor::getPermanentDataInt (const juce::Identifier& key, bool defaultValue) const
    {
        return stateKeeper->getPermanentDataInt (key, defaultValue);
    }

    juce::String ZVAudioProcessor::getWrapperSuffix (WrapperType type)
    {
        // Each suffix starts with a space so it can be appended straight to a name; an undefined
        // or unknown wrapper adds nothing.
        switch (type)
        {
            case wrapperType_VST:         return " VST";
            case wrapperType_VST3:        return " VST3";
            case wrapperType_AudioUnit:   return " AU";
            case wrapperType_AudioUnitv3: return " AU3";
            case wrapperType_AAX:         return " AAX";
            case wrapperType_Standalone:  return " StandAlone";
            case wrapperType_LV2:         return " LV2";
            case wrapperType_Unity:       return " Unity";
            case wrapperType_Undefined:
            default:                      return {};
        }
    }

    //==============================================================================================
    // Aux sends
    juce::String ZVAudioProcessor::getAuxSendName() const                     { return auxSends->getAuxSendName(); }
    void ZVAudioProcessor::activateAuxSend (const juce::String& name)         { auxSends->activateAuxSend (name); }
    juce::ValueTree ZVAudioProcessor::writeAuxSendState()                     { return auxSends->writeAuxSendState(); }
    void ZVAudioProcessor::readAuxSendState (const juce::ValueTree& tree)     { auxSends->readAuxSendState (tree); }
    void ZVAudioProcessor::parkAuxSend()                                      { auxSends->parkAuxSend(); }
    AuxSend::Ptr ZVAudioProcessor::getActiveAuxSend() const                   { return auxSends->getActiveAuxSend(); }
    AuxSend::Ptr ZVAudioProcessor::getParkedAuxSend() const                   { return auxSends->getParkedAuxSend(); }
    AuxManager& ZVAudioProcessor::getAuxManager() noexcept                    { return auxSends->getAuxManager(); }
}
