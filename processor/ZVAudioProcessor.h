#pragma once

#include "processor/AudioFifoBuffer.h"
#include "processor/AuxManager.h"
#include "processor/ChannelNamesCallback.h"
#include "processor/DeletionBroadcaster.h"
#include "processor/PresetFileLoader.h"
#include "model/ConvolutionPluginOwner.h"
#include "model/FileAccessCallback.h"
#include "model/PluginState.h"
#include "model/PresetIndepenentState.h"
#include "model/ProcessWideObject.h"
#include "model/SkinStoreInternal.h"
#include "model/TeardownMessageLock.h"
#include "dsp/FftObjectKinds.h"
#include "dsp/HalfBandFilterFrequencyDomainPerm.h"
#include "dsp/OversamplingManager.h"
#include "dsp/OverSamplingConfiguration.h"
#include "dsp/Recycler.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace ZvLib
{
    class PluginProperties;
    class ProcessorAuxSends;
    class ProcessorChannelLayout;
    class ProcessorJobControl;
    class ProcessorStateKeeper;

    /** The in-house base of audio processors: shared objects, a job queue with sample-accurate
        jobs and output fades, bypass with latency compensation, the state format with presets and
        A/B comparison, aux sends and channel naming. A product fills in the virtual operations.

        The work is split by concern: ProcessorChannelLayout (buses, active channels, channel
        names), ProcessorJobControl (jobs, output fades, queue control, gestures),
        ProcessorStateKeeper (state blocks, presets, A/B, the permanent part) and
        ProcessorAuxSends (the aux send and the registry). This class holds the audio path and
        forwards the rest. */
    class ZVAudioProcessor : public juce::AudioPluginInstance,
                             public DeletionBroadcaster,
                             public ChannelNamesCallback,
                             public FileAccessCallback,
                             public OversamplingHost,
                             public ConvolutionPluginOwner
    {
    public:
        //==========================================================================================
        /** Work handed to the render thread, run when its delay in samples has passed. */
        class Job
        {
        public:
            explicit Job (int delaySamples = 0) noexcept : delay (delaySamples) {}
            virtual ~Job() = default;
            virtual void run() = 0;

            int delay;
        };

        /** Ramps the processor's output level to a target over a time. */
        class FadeLevelJob : public Job
        {
        public:
            FadeLevelJob (ZVAudioProcessor* p, float target, float secs, int delaySamples = 0) noexcept
                : Job (delaySamples), processor (p), targetLevel (target), seconds (secs) {}

            void run() override;

            ZVAudioProcessor* processor;
            float targetLevel;
            float seconds;
        };

        /** One object per process, shared by every processor. */
        class Shared
        {
        public:
            virtual ~Shared() = default;
            std::atomic<int> openEditorCount { 0 };
        };

        /** Joins the process-wide recycler pools for as long as it lives. */
        class SharedRecyclers
        {
        public:
            SharedRecyclers();
            ~SharedRecyclers();

        private:
            Recycler<IPP::FFT_R_32>::User fftReal;
            Recycler<IPP::FFT_C_32fc>::User fftComplex;
            Recycler<HalfBandFilterFrequencyDomainPerm>::User halfBand;
        };

        /** Runs pending jobs itself when the host has stopped calling the audio callback. */
        class QueueControlThread : public juce::Thread
        {
        public:
            explicit QueueControlThread (ZVAudioProcessor& p);
            void run() override;

            ZVAudioProcessor& processor;
            int idlePolls = 0;
        };

        /** Closes host change gestures opened outside a mouse drag, a while after the last change. */
        class ScopedParameterChangeTimer : public juce::Timer
        {
        public:
            explicit ScopedParameterChangeTimer (ZVAudioProcessor& p) : processor (p) {}
            void timerCallback() override;

            ZVAudioProcessor& processor;
        };

        /** Marks the active preset as modified whenever a parameter changes. */
        class InternalCallbacks : public juce::AudioProcessorListener
        {
        public:
            explicit InternalCallbacks (ZVAudioProcessor& p);
            ~InternalCallbacks() override;

            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override;
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

            ZVAudioProcessor& processor;
        };

        /** A factory preset: its name and its state block. */
        struct FactoryPreset
        {
            juce::String name;
            juce::MemoryBlock data;
        };

        //==========================================================================================
        ZVAudioProcessor (const BusesProperties& buses,
                          bool buildUpFilter, bool buildDownFilter, bool allowPartitionedFir,
                          int overSamplingFactor, int bandlimitFilterSize, bool useMinimumPhase,
                          int minimumPhaseOrder, int furtherValue, double cutOffNyquist);
        ~ZVAudioProcessor() override;

        //==========================================================================================
        // Framework operations
        bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
        void prepareToPlay (double sampleRate, int blockSize) override;
        void releaseResources() override;
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
        void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
        void reset() override;
        void setNonRealtime (bool isNonRealtime) noexcept override;
        void getStateInformation (juce::MemoryBlock& destData) override;
        void setStateInformation (const void* data, int sizeInBytes) override;

        using juce::AudioProcessor::processBlock;
        using juce::AudioProcessor::processBlockBypassed;

        //==========================================================================================
        // Operations a product fills in
        virtual bool hasOverSamplingConfiguration()                          { return true; }
        virtual SkinDb::ColourGroupSet getSkinConfiguration()                { return {}; }
        virtual void writeProductState (juce::ValueTree& /*data*/)            {}
        virtual void readProductState (const juce::ValueTree& /*data*/)       {}
        virtual int getMaximumNumInputChannels()                             { return 8; }
        virtual int getMaximumNumOutputChannels()                            { return 8; }
        virtual bool limitsToStereoInLive() = 0;
        virtual bool allowsMonoToStereo() = 0;
        virtual PluginProperties* getPluginProperties() = 0;
        virtual PluginState* getPluginState() = 0;
        virtual PresetIndepenentState* getPresetIndependentState() = 0;
        virtual bool usesStandardStateFormat()                               { return true; }
        virtual bool fadesOnPresetLoad()                                     { return true; }
        virtual void writeCustomState (juce::MemoryBlock& /*dest*/)           {}
        virtual void readCustomState (const void* /*data*/, int /*size*/)     {}
        juce::String getInputChannelName (int index, bool shortForm) const override;
        juce::String getOutputChannelName (int index, bool shortForm) const override;
        virtual void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
        virtual void prepareAudio (double sampleRate, int blockSize) = 0;
        virtual void releaseAudio() = 0;
        virtual void resetAudio() = 0;
        int getNumActiveAudioChannels() const override;
        virtual juce::String getProductId() = 0;
        virtual juce::String getVersion() = 0;
        virtual juce::String getAboutText() = 0;
        virtual juce::String getTopBarText()                                 { return {}; }
        virtual juce::Array<FactoryPreset> getFactoryPresets()               { return {}; }

        using juce::AudioProcessor::getInputChannelName;
        using juce::AudioProcessor::getOutputChannelName;

        //==========================================================================================
        // Channel names
        static juce::String formatChannelName (const juce::String& name, int index, bool shortForm);

        /** Re-prepares with the same rate and block size when the oversampling or the active
            channels no longer match the preparation (after an offline switch or a state load).
            In real time it suspends processing for the re-prepare; offline it leaves it to the
            next block, which the host waits for. */
        void rePrepareIfNeeded();

        /** The real-time re-prepare, in a suspend scope: acts only when the preparation still
            does not match, asked under the lock it acts under. */
        void rePrepare();

        /** True while a re-prepare runs prepareToPlay again with the same rate, block size and
            buses (read by prepareAudio, under the prepare lock). */
        bool isRePreparing() const noexcept                  { return rePreparing; }

        //==========================================================================================
        // Jobs and fades
        void addJob (Job* job);
        void flushJobs();
        void fadeOut (float seconds);
        void fadeIn (float seconds);
        void beginScopedParameterChange (int parameterIndex, int count);

        /** Milliseconds that fadeOut / fadeIn sleep after posting their job. */
        int getFadeSleepMilliseconds (float seconds, bool out) const;

        //==========================================================================================
        // State, presets and A/B
        void writeState (juce::MemoryBlock& dest);

        /** stateLoads and stateEdits as they were when a state was taken. */
        struct StateCounts
        {
            juce::uint32 loads = 0, edits = 0;
        };

        /** Writes the state and returns the counts it was taken at, with no load between them. */
        StateCounts writeCountedState (juce::MemoryBlock& dest);
        void readState (const void* data, int size, bool withPermanentPart);
        /** Nesting scopes: see ProcessorStateKeeper::beginFadeScope. */
        void beginSuspend();
        void endSuspend();
        void beginFadeScope (bool withFades);
        void endFadeScope();

        juce::File getPresetFolder() const;
        juce::String getPresetFileWildcard() const;
        juce::String getPresetFileExtension() const;
        static juce::String getFactoryPresetFolderName()       { return "Factory Presets"; }
        void installPresets (const juce::File& folder, const juce::String& extension, bool writeDefault);
        bool loadPresetFile (const juce::File& file);
        /** Loads chosen preset files off the message thread; the last choice wins. */
        PresetFileLoader& getPresetFileLoader() noexcept          { return *presetLoader; }
        void switchAB();
        void copyAB();
        bool isStateAActive() const noexcept;
        void restoreInitialState();
        void storeInitialState();
        int getPermanentDataInt (const juce::Identifier& key, bool defaultValue) const;

        /** The active preset's name (its path relative to the preset folder); empty for none. */
        juce::String getActivePreset() const;
        /** Stores the active preset's name and signals activePresetBroadcaster when it changed. */
        void setActivePreset (const juce::String& name);
        void setTopBarVisible (bool visible);
        void setRightBarVisible (bool visible);
        juce::String getVersionText() const;

        /** Largest preset file that is read; larger files are refused unread. */
        static constexpr juce::int64 maximumPresetFileSize = 16 * 1024 * 1024;

        //==========================================================================================
        // Aux sends
        juce::String getAuxSendName() const;
        void activateAuxSend (const juce::String& name);
        juce::ValueTree writeAuxSendState();
        void readAuxSendState (const juce::ValueTree& tree);
        /** Moves the active send to the parked place (the top bar's "off"). */
        void parkAuxSend();
        AuxSend::Ptr getActiveAuxSend() const;
        AuxSend::Ptr getParkedAuxSend() const;
        AuxManager& getAuxManager() noexcept;

        //==========================================================================================
        // OversamplingHost
        const OverSamplingConfiguration& getOverSamplingConfiguration() const override { return overSamplingConfiguration; }
        bool isOverSamplingOffline() const override            { return isNonRealtime(); }
        double getOverSamplingSampleRate() const override      { return getSampleRate(); }

        OversamplingManager& getOversamplingManager() noexcept { return oversamplingManager; }
        OverSamplingConfiguration& getOverSamplingConfigurationForWrite() noexcept { return overSamplingConfiguration; }

        //==========================================================================================
        // Host identity, overridable for tests
        void setHostIdentity (juce::PluginHostType::HostType kind, const juce::String& hostPath);
        juce::PluginHostType::HostType getHostKind() const noexcept;

        /** Posts a warning or notice text for the standard frame to show. */
        void addWarningMessage (const juce::String& text);
        void addNoticeMessage (const juce::String& text) override;
        juce::StringArray takeWarningMessages();
        juce::StringArray takeNoticeMessages();

        int getActiveAudioChannelsSetting() const noexcept;
        bool isChannelCountFixedAutomatically() const noexcept;

        /** How often the process-wide signal-kit start-up ran (once per process). */
        static int getSignalKitInitialisations() noexcept;
        /** Processors currently sharing the process-wide objects. */
        static int getSharedUserCount() noexcept;

        /** The suffix of the version text for a wrapper type. */
        static juce::String getWrapperSuffix (WrapperType type);

        /** A preset name as a file name: separators escaped; "." and ".." refused (empty). */
        static juce::String escapePresetName (const juce::String& name);

        /** Reads a state block after checking every count and length in it; invalid on refusal. */
        static juce::ValueTree readStateTree (const void* data, int size);

        //==========================================================================================
        // ConvolutionPluginOwner
        bool isPrepared() const noexcept override              { return prepared.load(); }
        double getSampleRate() const noexcept override         { return juce::AudioProcessor::getSampleRate(); }
        int getTotalNumInputChannels() const noexcept override { return juce::AudioProcessor::getTotalNumInputChannels(); }
        int getTotalNumOutputChannels() const noexcept override { return juce::AudioProcessor::getTotalNumOutputChannels(); }
        const juce::CriticalSection& getCallbackLock() const noexcept override { return juce::AudioProcessor::getCallbackLock(); }

        bool hasSeenAudioCallback() const noexcept             { return audioCallbackSeen.load(); }
        int getLatencyOfBypassLine() const noexcept;
        const juce::CriticalSection& getPrepareLock() const noexcept { return prepareLock; }

        /** Ends every message-thread callback that reaches this processor: the pending
            re-prepare, the gesture timer and the listeners and pending messages of its change
            broadcasters; no preset loaded in the background applies from then on, and no
            install on the preset folder's worker reaches the properties. A
            destructor calls it first, holding the teardown lock; nothing is scheduled again
            afterwards. */
        void stopMessageThreadCallbacks();

        //==========================================================================================
        // Members, in the order of their construction (destruction runs the other way)
    protected:
        /** Held from the start of the most derived destructor until the last member is gone. */
        TeardownMessageLock teardownLock;

    private:
        ProcessWideObject<Shared>::Handle sharedHandle;

    public:
        // Read and written directly by the editors and the standard frame
        Shared* const shared = sharedHandle.get();
        std::atomic<int> openEditorCount { 0 };
        std::atomic<bool> openGLOff { false };

        juce::ChangeBroadcaster preparedBroadcaster, openGLBroadcaster;
        juce::ChangeBroadcaster activePresetBroadcaster, barVisibilityBroadcaster;

        juce::CriticalSection messageLock;
        juce::StringArray warningMessages, noticeMessages;
        juce::ChangeBroadcaster warningBroadcaster, noticeBroadcaster;

        std::atomic<bool> activePresetModified { false };
        /** States loaded (host, preset, A/B, initial) and parameter changes that were no load,
            since the processor was made: a save compares them to tell what it saved. */
        std::atomic<juce::uint32> stateLoads { 0 }, stateEdits { 0 };
        mutable juce::CriticalSection permanentDataLock;
        juce::ValueTree permanentData { "PermanentData" };

    private:
        SharedRecyclers sharedRecyclers;
        /** Made before the processor starts a thread: the first store makes the desktop. */
        juce::SharedResourcePointer<SkinDb::SkinStoreInternal> skinStore;

        // Preparation and the audio path
        juce::CriticalSection prepareLock;
        std::atomic<bool> prepared { false };
        bool rePreparing = false;
        std::atomic<bool> audioCallbackSeen { false };
        std::unique_ptr<AudioFifoBuffer> bypassDelayLine;
        OversamplingManager oversamplingManager;
        OverSamplingConfiguration overSamplingConfiguration;

        // The concerns, each in a class of its own
        std::unique_ptr<ProcessorChannelLayout> channelLayout;
        std::unique_ptr<ProcessorJobControl> jobControl;
        std::unique_ptr<ProcessorStateKeeper> stateKeeper;
        std::unique_ptr<PresetFileLoader> presetLoader;
        std::unique_ptr<ProcessorAuxSends> auxSends;
        std::unique_ptr<InternalCallbacks> internalCallbacks;

        struct RePrepareTrigger : public juce::AsyncUpdater
        {
            explicit RePrepareTrigger (ZVAudioProcessor& p) : processor (p) {}
            ~RePrepareTrigger() override { cancelPendingUpdate(); }
            void handleAsyncUpdate() override;
            ZVAudioProcessor& processor;
        };
        RePrepareTrigger rePrepareTrigger { *this };
        std::atomic<bool> tearingDown { false };
        /** Set offline when a re-prepare may be needed; the next block looks. */
        std::atomic<bool> rePreparePending { false };

        //==========================================================================================
        void prepareOversampling (int samplesPerBlock);
        bool needsRePrepare() const;
        void rePrepareOfflineIfPending();
        void rePrepareHoldingLock();
        void prepareBypassDelayLine (int samplesPerBlock);
        void processSubBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int start, int n);
        /** Held by every state load and state write. */
        juce::CriticalSection& getStateLoadLock() noexcept;

        friend class ProcessorChannelLayout;
        friend class ProcessorJobControl;
        friend class ProcessorStateKeeper;
        friend class PresetFileLoader;
        friend class ProcessorAuxSends;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZVAudioProcessor)
    };
}
