#include "processor/ZVAudioProcessor.h"

#include "dsp/ScopedDisableDenormals.h"
#include "dsp/StateValue.h"
#include "model/BinaryTreeValidator.h"
#include "model/PluginProperties.h"
#include "model/RegularFileGuard.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>

namespace ZvLib
{
    namespace
    {
        struct SharedHolder
        {
            juce::SpinLock lock;
            int users = 0;
            ZVAudioProcessor::Shared* object = nullptr;
        };

        SharedHolder& getSharedHolder()
        {
            static SharedHolder holder;
            return holder;
        }

        std::atomic<int> signalKitInitialised { 0 };
        std::atomic<int> signalKitInitialisations { 0 };

        /** Once per process: the signal-processing kit needs no start-up of its own here, so the
            hook only records that it ran. */
        void initialiseSignalKitOnce()
        {
            int expected = 0;
            if (signalKitInitialised.compare_exchange_strong (expected, 1))
                ++signalKitInitialisations;
        }

        constexpr int queueControlStopMilliseconds = 3000;
        constexpr int jobQueueSlots = 100;
        constexpr float suspendFadeSeconds = 0.2f;
    }

    //==============================================================================================
    ZVAudioProcessor::SharedRecyclers::SharedRecyclers()  = default;
    ZVAudioProcessor::SharedRecyclers::~SharedRecyclers() = default;

    //==============================================================================================
    void ZVAudioProcessor::FadeLevelJob::run()
    {
        // Qualified: no virtual dispatch, the queue thread may run this while the processor is
        // being destroyed.
        processor->outputFade.setTarget (targetLevel, seconds, processor->juce::AudioProcessor::getSampleRate());
    }

    //==============================================================================================
    ZVAudioProcessor::QueueControlThread::QueueControlThread (ZVAudioProcessor& p)
        : juce::Thread ("QueueControlThread"), processor (p)
    {
    }

    void ZVAudioProcessor::QueueControlThread::run()
    {
        while (! threadShouldExit())
        {
            if (processor.audioCallbackSeen.exchange (false))
            {
                idlePolls = 0;
            }
            else if (idlePolls++ >= 10)
            {
                idlePolls = 0;
                processor.flushJobs();
            }

            wait (100);
        }
    }

    //==============================================================================================
    void ZVAudioProcessor::ScopedParameterChangeTimer::timerCallback()
    {
        int toEnd = -1;
        bool empty = false;

        {
            const juce::ScopedLock sl (processor.pendingGestureLock);

            if (! processor.pendingGestures.isEmpty())
            {
                const int index = processor.pendingGestures.removeAndReturn (0);
                if (! processor.pendingGestures.contains (index))
                    toEnd = index;
            }

            empty = processor.pendingGestures.isEmpty();
        }

        if (toEnd >= 0)
            if (auto* p = processor.getParameters()[toEnd])
                p->endChangeGesture();

        if (empty)
            stopTimer();
    }

    //==============================================================================================
    ZVAudioProcessor::InternalCallbacks::InternalCallbacks (ZVAudioProcessor& p) : processor (p)
    {
        processor.addListener (this);
    }

    ZVAudioProcessor::InternalCallbacks::~InternalCallbacks()
    {
        processor.removeListener (this);
    }

    void ZVAudioProcessor::InternalCallbacks::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
    {
        if (! processor.readingParameters)
            processor.activePresetModified = true;
    }

    //==============================================================================================
    ZVAudioProcessor::ZVAudioProcessor (const BusesProperties& buses,
                                        bool buildUpFilter, bool buildDownFilter, bool allowPartitionedFir,
                                        int overSamplingFactor, int bandlimitFilterSize, bool useMinimumPhase,
                                        int minimumPhaseOrder, int furtherValue, double cutOffNyquist)
        : juce::AudioPluginInstance (buses),
          oversamplingManager (buildUpFilter, buildDownFilter, allowPartitionedFir),
          overSamplingConfiguration (overSamplingFactor, bandlimitFilterSize, useMinimumPhase,
                                     minimumPhaseOrder, furtherValue, cutOffNyquist)
    {
        {
            auto& holder = getSharedHolder();
            const juce::SpinLock::ScopedLockType sl (holder.lock);
            if (holder.users++ == 0)
                holder.object = new Shared();
            shared = holder.object;
        }

        hostPath = juce::PluginHostType::getHostPath();

        jobQueue = std::make_unique<JobQueue> (jobQueueSlots);
        creationTime = juce::Time::getCurrentTime();

        parameterChangeTimer = std::make_unique<ScopedParameterChangeTimer> (*this);

        queueControlThread = std::make_unique<QueueControlThread> (*this);
        queueControlThread->startThread();

        internalCallbacks = std::make_unique<InternalCallbacks> (*this);

        initialiseSignalKitOnce();
    }

    ZVAudioProcessor::~ZVAudioProcessor()
    {
        teardownLock.acquire();
        stopMessageThreadCallbacks();

        notifyDeletionListeners();
        internalCallbacks.reset();

        // Stopped cooperatively: a flush in progress is allowed to finish, never killed.
        queueControlThread->signalThreadShouldExit();
        queueControlThread->notify();
        if (! queueControlThread->waitForThreadToExit (queueControlStopMilliseconds))
        {
            DBG ("QueueControlThread is slow to stop");
            queueControlThread->waitForThreadToExit (-1);
        }
        parameterChangeTimer->stopTimer();

        notifyDeletionListeners();

        {
            const juce::ScopedLock sl (getCallbackLock());
            activeAuxSend = nullptr;
            parkedAuxSend = nullptr;
        }

        bypassDelayLine.reset();
        delete currentJob;
        currentJob = nullptr;
        jobQueue.reset();   // deletes queued jobs without running them
        parameterChangeTimer.reset();
        queueControlThread.reset();

        {
            auto& holder = getSharedHolder();
            Shared* toDelete = nullptr;
            {
                const juce::SpinLock::ScopedLockType sl (holder.lock);
                if (--holder.users == 0)
                {
                    toDelete = holder.object;
                    holder.object = nullptr;
                }
            }
            shared = nullptr;
            delete toDelete;
        }
    }

    void ZVAudioProcessor::stopMessageThreadCallbacks()
    {
        tearingDown = true;
        rePrepareTrigger.cancelPendingUpdate();
        parameterChangeTimer->stopTimer();

        for (auto* broadcaster : { &preparedBroadcaster, &openGLBroadcaster, &warningBroadcaster, &noticeBroadcaster,
                                   &activePresetBroadcaster, &barVisibilityBroadcaster })
        {
            broadcaster->removeAllChangeListeners();
            broadcaster->dispatchPendingMessages();
        }
    }

    int ZVAudioProcessor::getSignalKitInitialisations() noexcept   { return signalKitInitialisations.load(); }

    int ZVAudioProcessor::getSharedUserCount() noexcept
    {
        auto& holder = getSharedHolder();
        const juce::SpinLock::ScopedLockType sl (holder.lock);
        return holder.users;
    }

    void ZVAudioProcessor::setHostIdentity (juce::PluginHostType::HostType kind, const juce::String& path)
    {
        hostType.type = kind;
        hostPath = path;
    }

    //==============================================================================================
    void ZVAudioProcessor::addWarningMessage (const juce::String& text)
    {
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
    bool ZVAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
    {
        auto& self = const_cast<ZVAudioProcessor&> (*this);

        const auto in = layouts.getMainInputChannelSet();
        const auto out = layouts.getMainOutputChannelSet();
        const int numIn = in.size();
        const int numOut = out.size();

        const bool shapeOk = (in == out) || (self.allowsMonoToStereo() && numIn == 1 && numOut == 2);
        if (! shapeOk || numIn < 1)
            return false;

        if (numIn > self.getMaximumNumInputChannels() || numOut > self.getMaximumNumOutputChannels())
            return false;

        if (self.limitsToStereoInLive() && hostType.isAbletonLive() && (numIn > 2 || numOut > 2))
            return false;

        return true;
    }

    int ZVAudioProcessor::computeActiveChannels (int setting) const noexcept
    {
        const int ins = getTotalNumInputChannels();
        const int outs = getTotalNumOutputChannels();

        if (setting == -1 || setting > ins)
            return juce::jmin (ins, outs);

        return juce::jmin (setting, outs);
    }

    void ZVAudioProcessor::prepareToPlay (double sampleRate, int blockSize)
    {
        const juce::ScopedLock sl (prepareLock);

        // 1. Channel names
        inputChannelNames.clear();
        outputChannelNames.clear();

        for (int pass = 0; pass < 2; ++pass)
        {
            const bool isInput = pass == 0;
            auto& names = isInput ? inputChannelNames : outputChannelNames;
            const int total = isInput ? getTotalNumInputChannels() : getTotalNumOutputChannels();

            for (int i = 0; i < total; ++i)
            {
                int busIndex = 0;
                const int channelInBus = getOffsetInBusBufferForAbsoluteChannelIndex (isInput, i, busIndex);
                auto* bus = channelInBus >= 0 ? getBus (isInput, busIndex) : nullptr;

                if (bus == nullptr)
                {
                    names.add (juce::String (i + 1));
                    continue;
                }

                const auto type = bus->getCurrentLayout().getTypeOfChannel (channelInBus);
                names.add ((busIndex > 0 ? "SC:" : "") + juce::AudioChannelSet::getAbbreviatedChannelTypeName (type));
            }
        }

        // 2. Active channel count
        const int ins = getTotalNumInputChannels();
        const int outs = getTotalNumOutputChannels();
        const int m = juce::jmin (ins, outs, 2);

        if (channelsFixedAutomatically && activeAudioChannels == 1)
        {
            if (! audioCallbackSeen && m != 1)
                activeAudioChannels = m;
        }
        else if (activeAudioChannels == -1)
        {
            const bool exempt = hostType.isLogic() || hostType.isSteinberg()
                                || hostPath.containsIgnoreCase ("Garage")
                                || hostPath.containsIgnoreCase ("MainStage")
                                || wrapperType == wrapperType_AAX;
            if (! exempt)
            {
                activeAudioChannels = m;
                channelsFixedAutomatically = true;
            }
        }

        computedActiveChannels = computeActiveChannels (activeAudioChannels);

        // 3. Oversampling
        oversamplingManager.scratch.ensureSize (juce::jmin (ins, outs), 4 * juce::jmax (0, blockSize));
        oversamplingManager.forgetPreparedValues();
        oversamplingManager.resetFilters();
        oversamplingManager.updateFilters (*this);
        const int latency = oversamplingManager.latencySamples;
        setLatencySamples (latency);

        // 4. Bypass delay line
        if (latency < 1)
        {
            bypassDelayLine.reset();
        }
        else
        {
            const int k = juce::jmax (ins, outs);
            const int s = latency + blockSize + 10;

            if (bypassDelayLine == nullptr || bypassDelayLine->getNumChannels() != k || bypassDelayLine->getSize() != s)
            {
                bypassDelayLine = std::make_unique<AudioFifoBuffer> (k, s);
                juce::AudioBuffer<float> silence (k, latency);
                silence.clear();
                bypassDelayLine->write (silence);
            }
        }

        // 5. Aux sends
        const int auxSize = juce::jmax (512, 3 * blockSize);
        for (auto send : { getActiveAuxSend(), getParkedAuxSend() })
            if (send != nullptr)
                send->resize (ins, auxSize, inputChannelNames);

        // 6. The product
        prepareAudio (sampleRate, blockSize);
        resetAudio();

        // 7.
        prepared = true;
        preparedBroadcaster.sendChangeMessage();
    }

    void ZVAudioProcessor::releaseResources()
    {
        const juce::ScopedLock sl (prepareLock);
        prepared = false;
        releaseAudio();
    }

    void ZVAudioProcessor::reset()
    {
        const juce::ScopedLock sl (getCallbackLock());
        oversamplingManager.resetFilters();
        resetAudio();
    }

    void ZVAudioProcessor::setNonRealtime (bool isNonRealtime) noexcept
    {
        if (isNonRealtime == this->isNonRealtime())
            return;

        juce::AudioProcessor::setNonRealtime (isNonRealtime);

        // Hosts call this on the audio thread too; a re-prepare then waits for the message thread.
        if (juce::MessageManager::existsAndIsCurrentThread())
            rePrepareIfNeeded (false);
        else if (! tearingDown)
            rePrepareTrigger.triggerAsyncUpdate();
    }

    void ZVAudioProcessor::RePrepareTrigger::handleAsyncUpdate()
    {
        processor.rePrepareIfNeeded (false);
    }

    void ZVAudioProcessor::rePrepareIfNeeded (bool withFades)
    {
        {
            const juce::ScopedLock sl (prepareLock);
            if (! oversamplingManager.needsUpdate (*this)
                && computedActiveChannels == computeActiveChannels (activeAudioChannels))
                return;
        }

        rePrepare (withFades);
    }

    void ZVAudioProcessor::rePrepare (bool withFades)
    {
        {
            const juce::ScopedLock sl (prepareLock);
            if (! prepared)
                return;
        }

        beginSuspend (withFades);
        {
            const juce::ScopedLock sl (prepareLock);
            if (prepared)
            {
                prepared = false;
                releaseAudio();
                rePreparing = true;
                prepareToPlay (getSampleRate(), getBlockSize());
                rePreparing = false;
            }
        }
        endSuspend (withFades);
    }

    int ZVAudioProcessor::getLatencyOfBypassLine() const noexcept
    {
        return bypassDelayLine != nullptr ? bypassDelayLine->getNumReady() : 0;
    }

    //==============================================================================================
    ZVAudioProcessor::Job* ZVAudioProcessor::popJob()
    {
        return jobQueue->pop();
    }

    void ZVAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        const ScopedDisableDenormals noDenormals;
        const int numSamples = buffer.getNumSamples();

        if (! prepared)
        {
            buffer.clear();
            return;
        }

        if (bypassDelayLine != nullptr && bypassDelayLine->getFreeSpace() >= numSamples)
        {
            bypassDelayLine->write (buffer);
            bypassDelayLine->discard (numSamples);
        }

        if (activeAuxSend != nullptr)
            activeAuxSend->push (buffer);

        audioCallbackSeen = true;

        if (currentJob == nullptr)
            currentJob = popJob();

        int remaining = numSamples;
        int position = 0;

        while (remaining > 0 && currentJob != nullptr)
        {
            while (currentJob->delay > 0 && remaining > 0)
            {
                const int n = juce::jmin (remaining, currentJob->delay);
                processSubBlock (buffer, midi, position, n);
                currentJob->delay -= n;
                remaining -= n;
                position += n;
            }

            if (currentJob->delay <= 0)
            {
                auto* ran = currentJob;
                ran->run();
                currentJob = popJob();
                delete ran;
            }
        }

        if (remaining > 0)
            processSubBlock (buffer, midi, position, remaining);
    }

    void ZVAudioProcessor::processSubBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n)
    {
        juce::AudioBuffer<float> sub (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);

        if (isSuspended())
        {
            sub.clear();
            return;
        }

        if (midi.isEmpty() || (start == 0 && n == buffer.getNumSamples()))
        {
            processAudio (sub, midi);
        }
        else
        {
            juce::MidiBuffer part;
            for (const auto event : midi)
                if (event.samplePosition >= start && event.samplePosition < start + n)
                    part.addEvent (event.getMessage(), event.samplePosition - start);

            processAudio (sub, part);
        }

        outputFade.apply (sub);
    }

    void ZVAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
    {
        const ScopedDisableDenormals noDenormals;

        if (bypassDelayLine != nullptr && bypassDelayLine->getFreeSpace() >= buffer.getNumSamples())
        {
            bypassDelayLine->write (buffer);
            bypassDelayLine->read (buffer);
        }
    }

    //==============================================================================================
    juce::String ZVAudioProcessor::getInputChannelName (int index, bool shortForm) const
    {
        const juce::ScopedLock sl (prepareLock);
        return formatChannelName (inputChannelNames[index], index, shortForm);
    }

    juce::String ZVAudioProcessor::getOutputChannelName (int index, bool shortForm) const
    {
        const juce::ScopedLock sl (prepareLock);
        return formatChannelName (outputChannelNames[index], index, shortForm);
    }

    juce::String ZVAudioProcessor::formatChannelName (const juce::String& storedName, int index, bool shortForm)
    {
        juce::String name = storedName;
        juce::String prefix;

        if (name.startsWith ("SC:"))
        {
            prefix = shortForm ? "SC:" : "Sidechain ";
            name = name.fromFirstOccurrenceOf ("SC:", false, true);
        }

        juce::String text;

        if (name.equalsIgnoreCase ("l"))       text = shortForm ? "L" : "Left";
        else if (name.equalsIgnoreCase ("r"))  text = shortForm ? "R" : "Right";
        else if (name.equalsIgnoreCase ("m"))  text = shortForm ? "M" : "Mono";
        else if (name.equalsIgnoreCase ("c"))  text = shortForm ? "C" : "Center";
        else if (name.isNotEmpty())            text = shortForm ? name : name + " (" + juce::String (index + 1) + ")";
        else
        {
            if (index == 0) return shortForm ? "L" : "Left";
            if (index == 1) return shortForm ? "R" : "Right";
            text = shortForm ? juce::String (index + 1) : "Channel " + juce::String (index + 1);
        }

        return prefix + text;
    }

    //==============================================================================================
    void ZVAudioProcessor::addJob (Job* job)
    {
        if (job == nullptr)
            return;

        if (jobQueue->getFreeSpace() <= 1)
            flushJobs();

        if (! jobQueue->push (job))
        {
            // Cannot happen with one writer; a job that finds no room still runs, never leaks.
            const juce::ScopedLock sl (getCallbackLock());
            job->run();
            delete job;
        }
    }

    void ZVAudioProcessor::flushJobs()
    {
        if (jobQueue->getNumReady() == 0)
            return;

        const juce::ScopedLock sl (juce::AudioProcessor::getCallbackLock());

        while (auto* job = jobQueue->pop())
        {
            job->run();
            delete job;
        }
    }

    int ZVAudioProcessor::getFadeSleepMilliseconds (float seconds, bool out) const
    {
        const float rate = (float) getSampleRate();
        const float block = (float) getBlockSize();
        const float k = out ? 2.0f : 1.0f;

        // Before the first prepare neither the rate nor the block size is known.
        int extra = 50;
        if (rate > 0.0f && block > 0.0f)
            extra = (int) juce::jmin (k * block / rate * 1000.0f, 50.0f);

        return (int) (seconds * 1000.0f) + extra;
    }

    void ZVAudioProcessor::fadeOut (float seconds)
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return;

        addJob (new FadeLevelJob (this, 0.0f, seconds));
        juce::Thread::sleep (getFadeSleepMilliseconds (seconds, true));
    }

    void ZVAudioProcessor::fadeIn (float seconds)
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return;

        addJob (new FadeLevelJob (this, 1.0f, seconds));
        juce::Thread::sleep (getFadeSleepMilliseconds (seconds, false));
    }

    void ZVAudioProcessor::beginScopedParameterChange (int parameterIndex, int count)
    {
        auto* parameter = getParameters()[parameterIndex];
        if (parameter == nullptr)
            return;

        {
            const juce::ScopedLock sl (pendingGestureLock);

            if (! pendingGestures.contains (parameterIndex))
                parameter->beginChangeGesture();

            int occurrences = 0;
            for (auto i : pendingGestures)
                occurrences += (i == parameterIndex) ? 1 : 0;

            for (; occurrences < count; ++occurrences)
                pendingGestures.add (parameterIndex);
        }

        if (! parameterChangeTimer->isTimerRunning())
            parameterChangeTimer->startTimer (100);
    }

    //==============================================================================================
    void ZVAudioProcessor::beginSuspend (bool withFades)
    {
        const juce::ScopedLock sl (suspendLock);
        if (suspendCounter == 0)
        {
            if (withFades)
                fadeOut (suspendFadeSeconds);
            suspendProcessing (true);
        }
        ++suspendCounter;
    }

    void ZVAudioProcessor::endSuspend (bool withFades)
    {
        const juce::ScopedLock sl (suspendLock);
        if (--suspendCounter == 0)
        {
            suspendProcessing (false);
            if (withFades)
                fadeIn (suspendFadeSeconds);
        }
        suspendCounter = juce::jmax (0, suspendCounter);
    }

    void ZVAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
    {
        writeState (destData);
    }

    void ZVAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
    {
        readState (data, sizeInBytes, true);
    }

    void ZVAudioProcessor::writeState (juce::MemoryBlock& dest)
    {
        if (! usesStandardStateFormat())
        {
            writeCustomState (dest);
            return;
        }

        juce::ValueTree data ("Data");
        juce::ValueTree processorData ("ZVAudioProcessorData");

        {
            const juce::ScopedLock sl (permanentDataLock);
            permanentData.setProperty ("activePresetModified", activePresetModified.load(), nullptr);

            auto aux = writeAuxSendState();
            auto oldAux = permanentData.getChildWithName ("AuxSendState");
            if (oldAux.isValid())
                permanentData.removeChild (oldAux, nullptr);
            permanentData.appendChild (aux, nullptr);

            auto oldIndependent = permanentData.getChildWithName ("PresetIndependentState");
            if (oldIndependent.isValid())
                permanentData.removeChild (oldIndependent, nullptr);

            if (auto* independent = getPresetIndependentState())
                permanentData.appendChild (independent->getStateCopy(), nullptr);

            processorData.appendChild (permanentData.createCopy(), nullptr);
        }

        processorData.setProperty ("activeAudioChannels", activeAudioChannels.load(), nullptr);

        if (hasOverSamplingConfiguration())
        {
            const juce::ScopedLock sl (prepareLock);
            overSamplingConfiguration.writeState (processorData);
        }

        data.appendChild (processorData, nullptr);

        juce::ValueTree parameters ("Parameters");
        const auto& params = getParameters();
        for (int i = 0; i < params.size(); ++i)
            parameters.setProperty ("p" + juce::String (i), params[i]->getValue(), nullptr);
        data.appendChild (parameters, nullptr);

        writeProductState (data);

        juce::MemoryOutputStream out (256);
        data.writeToStream (out);
        dest.replaceAll (out.getData(), out.getDataSize());
    }

    juce::ValueTree ZVAudioProcessor::readStateTree (const void* data, int size)
    {
        if (data == nullptr || size <= 0 || ! BinaryTreeValidator::isValid (data, (size_t) size))
            return {};

        // Only a "Data" tree is a state; anything else changes nothing.
        auto tree = juce::ValueTree::readFromData (data, (size_t) size);
        return tree.hasType ("Data") ? tree : juce::ValueTree();
    }

    void ZVAudioProcessor::readState (const void* data, int size, bool withPermanentPart)
    {
        if (! usesStandardStateFormat())
        {
            readCustomState (data, size);
            return;
        }

        beginSuspend (false);

        const auto tree = readStateTree (data, size);

        if (tree.isValid())
        {
            const auto processorData = tree.getChildWithName ("ZVAudioProcessorData");

            if (processorData.isValid())
            {
                if (withPermanentPart)
                {
                    if (wrapperType == wrapperType_AAX
                        && (juce::Time::getCurrentTime() - creationTime).inMilliseconds() <= 89999)
                        permanentPartLoaded = false;

                    juce::ValueTree auxState;
                    juce::ValueTree independentState;
                    bool loadedNow = false;

                    {
                        const juce::ScopedLock sl (permanentDataLock);
                        const auto stored = processorData.getChildWithName ("PermanentData");

                        if (! permanentPartLoaded && stored.isValid())
                        {
                            permanentData = stored.createCopy();
                            permanentPartLoaded = true;
                            loadedNow = true;
                            auxState = permanentData.getChildWithName ("AuxSendState");
                            activePresetModified = (bool) permanentData.getProperty ("activePresetModified", false);
                            independentState = permanentData.getChildWithName ("PresetIndependentState");
                        }
                    }

                    if (loadedNow)
                    {
                        if (auxState.isValid())
                            readAuxSendState (auxState);

                        if (auto* independent = getPresetIndependentState())
                            if (independentState.isValid())
                                independent->replaceState (independentState, false);
                    }

                    const juce::var stored = processorData.getProperty ("activeAudioChannels", -1);
                    const int maxChannels = juce::jmax (getMaximumNumInputChannels(), getMaximumNumOutputChannels());
                    const int e = stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isBool()
                                      ? (int) juce::jlimit<juce::int64> (-2, 1 << 20, StateValue::toInt64 (stored, -2))
                                      : -2;

                    // Only "automatic" or a real channel count is taken from a state.
                    if (e == -1 || (e >= 1 && e <= maxChannels))
                    {
                        if (activeAudioChannels == -1 || (e != -1 && channelsFixedAutomatically))
                        {
                            activeAudioChannels = e;
                            channelsFixedAutomatically = false;
                        }
                        else if (channelsFixedAutomatically && ! audioCallbackSeen
                                 && activeAudioChannels == 1 && e != 1)
                        {
                            activeAudioChannels = e;
                            channelsFixedAutomatically = false;
                        }
                    }
                }

                // Under the prepare lock: a re-prepare on the message thread reads it meanwhile.
                if (hasOverSamplingConfiguration())
                {
                    const juce::ScopedLock sl (prepareLock);
                    overSamplingConfiguration.readState (processorData);
                }
            }

            const auto parameters = tree.getChildWithName ("Parameters");
            if (parameters.isValid())
            {
                const auto& params = getParameters();
                for (int i = 0; i < params.size(); ++i)
                {
                    const juce::Identifier key ("p" + juce::String (i));
                    const auto defaultValue = params[i]->getDefaultValue();
                    const auto stored = StateValue::toFloat (parameters.getProperty (key, defaultValue), defaultValue);

                    // A normalised value outside 0..1 (or NaN) is not one the host could have set.
                    params[i]->setValue (stored >= 0.0f && stored <= 1.0f ? stored : defaultValue);

                    // Tell the host wrappers too, without marking the preset as modified.
                    readingParameters = true;
                    params[i]->sendValueChangedMessageToListeners (params[i]->getValue());
                    readingParameters = false;
                }
            }

            readProductState (tree);
        }

        rePrepareIfNeeded (false);
        endSuspend (false);
    }

    void ZVAudioProcessor::storeInitialState()
    {
        writeState (initialStateBlock);
    }

    void ZVAudioProcessor::restoreInitialState()
    {
        if (initialStateBlock.isEmpty())
            return;

        beginSuspend (true);
        readState (initialStateBlock.getData(), (int) initialStateBlock.getSize(), true);
        endSuspend (true);
    }

    void ZVAudioProcessor::copyAB()
    {
        beginSuspend (true);
        writeState (abBlock);
        endSuspend (true);
    }

    void ZVAudioProcessor::switchAB()
    {
        if (abBlock.isEmpty())
            copyAB();

        beginSuspend (true);
        juce::MemoryBlock current;
        writeState (current);
        readState (abBlock.getData(), (int) abBlock.getSize(), false);
        abBlock = std::move (current);
        stateAActive = ! stateAActive;
        endSuspend (true);
    }

    bool ZVAudioProcessor::loadPresetFile (const juce::File& file)
    {
        // Preset files are outside input: only a regular file within the cap is read (a FIFO
        // would block, a link to a device would never end).
        juce::MemoryBlock block;
        if (! RegularFileGuard::readWhole (file, maximumPresetFileSize, block))
            return false;

        beginSuspend (true);
        readState (block.getData(), (int) block.getSize(), false);
        endSuspend (true);
        return true;
    }

    juce::String ZVAudioProcessor::escapePresetName (const juce::String& name)
    {
        auto escaped = name.replace ("/", "__slash__").replace ("\\", "__backslash__");
        if (escaped == "." || escaped == "..")
            return {};
        return escaped;
    }

    void ZVAudioProcessor::installPresets (const juce::File& folder, const juce::String& extension, bool writeDefault)
    {
        presetFileExtension = extension;

        auto* properties = getPluginProperties();
        if (properties == nullptr)
            return;

        if (! folder.exists())
            folder.createDirectory();

        presetFolder = folder;

        if (! folder.isDirectory() || ! folder.hasWriteAccess())
            return;

        const auto factoryFolder = folder.getChildFile (getFactoryPresetFolderName());
        if (! factoryFolder.exists())
            factoryFolder.createDirectory();

        const auto presets = getFactoryPresets();

        juce::String hash;
        for (const auto& p : presets)
            hash << juce::MD5 (p.data).toHexString();

        if (properties->propertiesFile == nullptr)
            return;

        if (hash != properties->propertiesFile->getValue ("FactoryPresetHash", {}))
        {
            for (const auto& f : factoryFolder.findChildFiles (juce::File::findFiles, true, "*." + extension,
                                                               juce::File::FollowSymlinks::no))
                f.deleteFile();

            properties->propertiesFile->setValue ("FactoryPresetHash", hash);
        }

        for (const auto& p : presets)
        {
            if (p.name.startsWith ("remove__"))
                continue;

            const auto fileName = escapePresetName (p.name);
            if (fileName.isEmpty())
                continue;

            const auto file = factoryFolder.getChildFile (fileName + "." + extension);
            if (! RegularFileGuard::isPathTaken (file) && file.getParentDirectory() == factoryFolder)
                file.replaceWithData (p.data.getData(), p.data.getSize());
        }

        if (writeDefault)
        {
            // Never through a link: a dangling "Default" link must not create its target.
            RegularFileGuard::createEmptyFile (folder.getChildFile ("Default." + extension));
        }
    }

    int ZVAudioProcessor::getPermanentDataInt (const juce::Identifier& key, bool defaultValue) const
    {
        const juce::ScopedLock sl (permanentDataLock);
        return (bool) permanentData.getProperty (key, defaultValue) ? 1 : 0;
    }

    juce::String ZVAudioProcessor::getActivePreset() const
    {
        const juce::ScopedLock sl (permanentDataLock);
        return permanentData.getProperty ("activePreset", juce::String()).toString();
    }

    void ZVAudioProcessor::setActivePreset (const juce::String& name)
    {
        {
            const juce::ScopedLock sl (permanentDataLock);
            if (permanentData.getProperty ("activePreset", juce::String()).toString() == name)
                return;

            permanentData.setProperty ("activePreset", name, nullptr);
        }
        activePresetBroadcaster.sendChangeMessage();
    }

    void ZVAudioProcessor::setTopBarVisible (bool visible)
    {
        {
            const juce::ScopedLock sl (permanentDataLock);
            permanentData.setProperty ("topBarVisible", visible, nullptr);
        }
        barVisibilityBroadcaster.sendChangeMessage();
    }

    void ZVAudioProcessor::setRightBarVisible (bool visible)
    {
        {
            const juce::ScopedLock sl (permanentDataLock);
            permanentData.setProperty ("rightBarVisible", visible, nullptr);
        }
        barVisibilityBroadcaster.sendChangeMessage();
    }

    juce::String ZVAudioProcessor::getWrapperSuffix (WrapperType type)
    {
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

    juce::String ZVAudioProcessor::getVersionText() const
    {
        auto& self = const_cast<ZVAudioProcessor&> (*this);
        return "v" + self.getVersion() + " R" + getWrapperSuffix (wrapperType) + " 64 " + " plugin" + " "
               + juce::SystemStats::getJUCEVersion().replace ("JUCE", "J");
    }

    //==============================================================================================
    AuxSend::Ptr ZVAudioProcessor::getActiveAuxSend() const
    {
        const juce::ScopedLock sl (getCallbackLock());
        return activeAuxSend;
    }

    AuxSend::Ptr ZVAudioProcessor::getParkedAuxSend() const
    {
        const juce::ScopedLock sl (getCallbackLock());
        return parkedAuxSend;
    }

    juce::String ZVAudioProcessor::getAuxSendName() const
    {
        if (auto active = getActiveAuxSend())
            return active->getDisplayName();
        if (auto parked = getParkedAuxSend())
            return parked->getDisplayName();
        return {};
    }

    void ZVAudioProcessor::auxSendShape (juce::StringArray& names, int& numChannels, int& bufferSize) const
    {
        {
            const juce::ScopedLock sl (prepareLock);
            names = inputChannelNames;
        }

        auto& self = const_cast<ZVAudioProcessor&> (*this);
        numChannels = getTotalNumInputChannels();
        if (numChannels == 0)
            numChannels = self.getMaximumNumInputChannels();
        bufferSize = juce::jmax (512, 3 * getBlockSize());
    }

    void ZVAudioProcessor::activateAuxSend (const juce::String& name)
    {
        auto* registry = auxManager.intern;
        const auto active = getActiveAuxSend();
        const auto parked = getParkedAuxSend();

        if (parked != nullptr)
        {
            parked->setDisplayName (name);
            registry->updateReceiverNames();
            {
                const juce::ScopedLock sl (getCallbackLock());
                activeAuxSend = parked;
                parkedAuxSend = nullptr;
            }
            registry->sendChangeMessage();
            return;
        }

        if (active != nullptr)
            return;

        juce::StringArray names;
        int numChannels = 0, bufferSize = 0;
        auxSendShape (names, numChannels, bufferSize);

        if (auto send = registry->createSend (name, numChannels, bufferSize, names))
        {
            const juce::ScopedLock sl (getCallbackLock());
            activeAuxSend = send;
            parkedAuxSend = nullptr;
        }

        registry->sendChangeMessage();
    }

    void ZVAudioProcessor::parkAuxSend()
    {
        {
            const juce::ScopedLock sl (getCallbackLock());
            if (activeAuxSend == nullptr)
                return;
            parkedAuxSend = activeAuxSend;
            activeAuxSend = nullptr;
        }
        auxManager.intern->sendChangeMessage();
    }

    juce::ValueTree ZVAudioProcessor::writeAuxSendState()
    {
        juce::ValueTree tree ("AuxSendState");
        const auto active = getActiveAuxSend();
        const auto parked = getParkedAuxSend();

        if (active != nullptr)
        {
            active->writeState (tree);
            tree.setProperty ("AuxSendIsActive", true, nullptr);
        }
        else if (parked != nullptr)
        {
            parked->writeState (tree);
            tree.setProperty ("AuxSendIsActive", false, nullptr);
        }

        return tree;
    }

    void ZVAudioProcessor::readAuxSendState (const juce::ValueTree& tree)
    {
        if (! tree.hasType ("AuxSendState") || tree.getNumProperties() < 1)
            return;

        const bool isActive = tree.getProperty ("AuxSendIsActive", false);

        juce::StringArray names;
        int numChannels = 0, bufferSize = 0;
        auxSendShape (names, numChannels, bufferSize);

        if (auto send = auxManager.intern->createSendFromState (tree, numChannels, bufferSize, names))
        {
            const juce::ScopedLock sl (getCallbackLock());
            if (isActive)
            {
                activeAuxSend = send;
                parkedAuxSend = nullptr;
            }
            else
            {
                activeAuxSend = nullptr;
                parkedAuxSend = send;
            }
        }
    }
}
