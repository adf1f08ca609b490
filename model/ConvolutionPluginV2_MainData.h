#pragma once

#include "model/AudioFileArrangement.h"
#include "model/AudioFileArrangementCache.h"
#include "model/AudioPeakFinder.h"
#include "model/AudioThumbnailSettings.h"
#include "model/BackgroundCreationQueue.h"
#include "model/ConvChannelMixLayout.h"
#include "model/CKernel.h"
#include "model/ConvolutionPluginOwner.h"
#include "model/DebugDeletionBroadcaster.h"
#include "model/Envelope.h"
#include "model/FileAccessCallback.h"
#include "model/IRFileBrowserSettings.h"
#include "model/ImpulseFileAttributes.h"
#include "model/KernelBuildSource.h"
#include "model/Settings.h"
#include "model/TransitionKernelProcessor.h"
#include "model/TransitionKernelProcessorCallback.h"
#include "model/ZoomSettings.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ZvLib
{
    /**
        The convolution data model: which impulse (the arrangement), how to shape it (the
        parameters), display settings, and the kernels built from all that.

        Changes of the arrangement or the parameters request a new kernel (message thread);
        kernels fetch the impulse through getImpulse on their own threads; getState / setState
        save and restore the whole model as one tree.

        Locks: dataLock is always taken before the owner's callback lock (setState and
        requestKernelNow both do so); no kernel's initialisation thread is ever joined while
        dataLock is held.
    */
    class ConvolutionPluginV2_MainData : public juce::ChangeListener,
                                         public TransitionKernelProcessorCallback<CKernel>,
                                         public KernelBuildSource,
                                         public DebugDeletionBroadcaster
    {
    public:
        /**
            Everything that shapes the impulse response: scalar keys, six envelopes stored as child
            trees, and the channel interconnection layout. A whole-state replacement also signals
            the layout broadcaster and the six envelope broadcasters.
        */
        class Parameters : public Settings
        {
        public:
            Parameters();
            ~Parameters() override;

            bool setVolumeEnvelope (const juce::ValueTree& envelope);
            bool setLowPassEnvelope (const juce::ValueTree& envelope);
            bool setHighPassEnvelope (const juce::ValueTree& envelope);
            bool setStereoWidthEnvelope (const juce::ValueTree& envelope);
            bool setPanEnvelope (const juce::ValueTree& envelope);
            bool setEarlyReflectionsGainEnvelope (const juce::ValueTree& envelope);

            /** Stores a "ConvChannelMixLayout" tree under "InterconnectionLayout". */
            bool setInterconnectionLayout (const juce::ValueTree& layout);

            /** What a kernel's build reads, each value under this object's lock; the caller fills
                in the model's switches. */
            std::unique_ptr<KernelBuildSettings> readKernelBuildSettings() const;

            /** The rate factor of a pitch in semitones: 2^(-pitch / 12). */
            static double pitchFactor (double pitch) noexcept;

            /** True when the pitch factor lies in 0.1 to 5, the range a kernel can build; false for NaN. */
            static bool isUsablePitch (double pitch) noexcept;

            juce::ChangeBroadcaster layoutBroadcaster;

            // Each broadcaster is signalled when the stored envelope of its kind changes; each
            // envelope is the default of its kind and never changes after construction.
            juce::ChangeBroadcaster volumeEnvelopeBroadcaster;
            Envelope defaultVolumeEnvelope;
            juce::ChangeBroadcaster lowPassEnvelopeBroadcaster;
            Envelope defaultLowPassEnvelope;
            juce::ChangeBroadcaster highPassEnvelopeBroadcaster;
            Envelope defaultHighPassEnvelope;
            juce::ChangeBroadcaster stereoWidthEnvelopeBroadcaster;
            Envelope defaultStereoWidthEnvelope;
            juce::ChangeBroadcaster panEnvelopeBroadcaster;
            Envelope defaultPanEnvelope;
            juce::ChangeBroadcaster earlyReflectionsGainEnvelopeBroadcaster;
            Envelope defaultEarlyReflectionsGainEnvelope;

            /** The interconnection layout codes the model offers. */
            const std::vector<int> layoutCodes { layoutMonoToMono, layoutMonoToStereo, layoutMonoToStereoLLRR,
                                                 layoutStereoInMonoImpulseToStereo, layoutStereoToStereo,
                                                 layoutStereoToStereoLLRR, layoutTrueStereo };

            // Keys of the tree, with the defaults every reader uses.
            static constexpr const char* pitchKey = "Pitch";
            static constexpr double pitchDefault = 0.0;
            static constexpr const char* decayPerSecondKey = "DecayPerSecond";
            static constexpr double decayPerSecondDefault = 0.0;
            static constexpr const char* earlyReflectionsDensityKey = "EarlyReflectionsDensity";
            static constexpr double earlyReflectionsDensityDefault = 0.0;
            static constexpr const char* modulationTypeKey = "ModulationType";
            static constexpr int modulationTypeDefault = 1;
            static constexpr const char* modulationRiseKey = "ModulationRise";
            static constexpr double modulationRiseDefault = 3.0;
            static constexpr const char* modulationDelayMsKey = "ModulationDelayMs";
            static constexpr double modulationDelayMsDefault = 250.0;
            static constexpr const char* beginPositionKey = "BeginPosition";
            static constexpr double beginPositionDefault = 0.0;
            static constexpr const char* endPositionKey = "EndPosition";
            static constexpr double endPositionDefault = 1.0;
            static constexpr const char* autoGainKey = "AutoGain";
            static constexpr bool autoGainDefault = true;
            static constexpr const char* autoGainMethodKey = "AutoGainMethod";
            static constexpr int autoGainMethodDefault = 1;
            static constexpr const char* earlyReflectionsRelativeThresholdDBKey = "EarlyReflectionsRelativeThresholdDB";
            static constexpr double earlyReflectionsRelativeThresholdDBDefault = 36.0;
            static constexpr const char* earlyReflectionsAnalysisWindowSizeMsKey = "EarlyReflectionsAnalysisWindowSizeMs";
            static constexpr double earlyReflectionsAnalysisWindowSizeMsDefault = 300.0;
            static constexpr const char* earlyReflectionsPeakDistanceMsKey = "EarlyReflectionsPeakDistanceMs";
            static constexpr double earlyReflectionsPeakDistanceMsDefault = 2.0;

            static constexpr const char* volumeEnvelopeKey = "VolumeEnvelope";
            static constexpr const char* lowPassEnvelopeKey = "LowPassEnvelope";
            static constexpr const char* highPassEnvelopeKey = "HighPassEnvelope";
            static constexpr const char* stereoWidthEnvelopeKey = "StereoWidthEnvelope";
            static constexpr const char* panEnvelopeKey = "PanEnvelope";
            static constexpr const char* earlyReflectionsGainEnvelopeKey = "EarlyReflectionsGainEnvelope";
            static constexpr const char* interconnectionLayoutKey = "InterconnectionLayout";

        private:
            bool storeChild (const char* key, const juce::ValueTree& tree, juce::ChangeBroadcaster& broadcaster);

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Parameters)
        };

        //==========================================================================================
        ConvolutionPluginV2_MainData (ConvolutionPluginOwner& owner, const juce::Array<FileAccessCallback*>& callbacks);
        ~ConvolutionPluginV2_MainData() override;

        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

        /** A kernel from the stock (or newly built) with this model's identity, rate and channel
            counts filled in; never null. */
        CKernel* createKernel() override;

        /** Builds a kernel synchronously on this thread and makes it current (prepare time):
            dataLock first, then the callback lock. */
        void requestKernelNow();

        /** Audio thread, with the callback lock held. */
        void processBlock (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input);

        /** True while a kernel is initialising, queued or waiting to be switched in. */
        bool hasPendingWork() const noexcept;

        /** The impulse at the target rate (shared with the cache), or null; runs the analysis
            first when analyseImpulse is set, writing its results to the two outs. */
        std::shared_ptr<AudioSampleBufferZv> getImpulse (float* autoGainOut,
                                                         std::shared_ptr<AudioPeakFinder::MagnitudePeakArray>* peaksOut,
                                                         double targetSampleRate);

        /** Automatic gain and early-reflection peaks of the impulse at 44.1 kHz, repeated only
            when their inputs changed. Called under dataLock. */
        void updateImpulseAnalysis (float* autoGainOut, std::shared_ptr<AudioPeakFinder::MagnitudePeakArray>* peaksOut);

        /** The fingerprint of the analysis inputs. */
        std::int64_t computeAnalysisFingerprint() const;

        juce::ValueTree getState();

        /** Restores a tree of getState; a missing child leaves that part empty. When the owner is
            prepared and buildKernelNow is set, the new kernel is built synchronously under the
            callback lock; otherwise the change messages of the restored parts request it like
            any other change: built on a kernel thread and cross-faded in, with no wait on the
            audio thread. */
        void setState (const juce::ValueTree& tree, bool buildKernelNow = true);

        static juce::Identifier getStateIdentifier();

        double getEarlyReflectionsAnalysisWindowSizeMs() const;
        double getEarlyReflectionsPeakDistanceMs() const;

        /** Chooses the routing from the owner's channel counts and the impulse's channels. */
        void updateInterconnectionLayout();

        juce::String getLastError() const;
        void setLastError (const juce::String& text);

        /** True once destruction has begun: initialisations give up at their next step. */
        bool isClosing() const noexcept override    { return closing.load (std::memory_order_acquire); }

        //==========================================================================================
        // What the kernels' builds ask of the model (KernelBuildSource), on their own threads.
        void kernelBuildStarting() override;
        std::unique_ptr<const KernelBuildSettings> takeKernelBuildSettings() override;
        std::shared_ptr<AudioSampleBufferZv> fetchKernelImpulse (float* autoGainOut,
                                                                 std::shared_ptr<AudioPeakFinder::MagnitudePeakArray>* peaksOut,
                                                                 double targetSampleRate) override;
        void kernelBuildFailed (const juce::String& text) override;
        void earlyReflectionGainsChanged() override;

        //==========================================================================================
        // Test hooks and counters.

        /** Called at the start of every kernel build on the building thread, before it reads
            anything. Set it before any kernel runs. */
        void setKernelBuildStartHook (std::function<void()> hook)    { onKernelInitStart = std::move (hook); }

        /** Kernel builds that fetched an impulse. */
        int getKernelImpulseFetchCount() const noexcept    { return kernelImpulseFetches.load(); }

        /** Analyses that built the 44.1 kHz impulse. */
        int getAnalysisRunCount() const noexcept    { return analysisRuns.load(); }

        /** Guards the arrangement, the cache and the analysis during loads and state changes;
            always taken before the owner's callback lock. */
        juce::CriticalSection& getDataLock() noexcept    { return dataLock; }

        /** The stock of pre-built kernels. */
        BackgroundCreationQueue<CKernel, juce::CriticalSection>& getKernelStock() noexcept    { return creationQueue; }

    private:
        //==========================================================================================
        // Declared first, so that the stocked kernels go last.
        BackgroundCreationQueue<CKernel, juce::CriticalSection> creationQueue { 10 };

        ConvolutionPluginOwner& owner;
        juce::CriticalSection dataLock;
        AudioFileArrangementCache arrangementCache;
        IRFileBrowserSettings irFileBrowserSettings;
        std::int64_t analysisFingerprint = 0;

        std::function<void()> onKernelInitStart;
        std::atomic<int> kernelImpulseFetches { 0 };
        std::atomic<int> analysisRuns { 0 };
        std::atomic<bool> closing { false };

    public:
        //==========================================================================================
        bool analyseImpulse = false;
        bool shapeImpulse = false;
        bool announceLayout = false;
        bool allowModulation = false;

        Parameters parameters;
        ImpulseFileAttributes impulseFileAttributes;
        AudioThumbnailSettings audioThumbnailSettings;
        ZoomSettings irZoomSettings { "IRZoomSettings" };
        ZoomSettings earlyReflectionsZoomSettings { "EarlyReflectionsZoomSettings" };

        juce::ChangeBroadcaster autoGainBroadcaster;
        juce::ChangeBroadcaster earlyReflectionsBroadcaster;

        juce::CriticalSection peakLock;
        std::shared_ptr<AudioPeakFinder::MagnitudePeakArray> peakArray;

        juce::CriticalSection errorLock;
        juce::String lastError;

        AudioFileArrangement arrangement;
        std::atomic<float> autoGainFactor { 1.0f };

        /** The kernel hand-over; declared last so that it goes first, while everything its
            kernels read still exists. */
        TransitionKernelProcessor<CKernel> transition;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionPluginV2_MainData)
    };
}
