#include "model/ConvolutionPluginV2_MainData.h"

#include "model/ConvChannelMixLayout.h"
#include "model/ImpulseAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZvLib
{
    ConvolutionPluginV2_MainData::ConvolutionPluginV2_MainData (ConvolutionPluginOwner& ownerToUse,
                                                                const juce::Array<FileAccessCallback*>& callbacks)
        : owner (ownerToUse),
          arrangementCache (callbacks),
          peakArray (std::make_shared<AudioPeakFinder::MagnitudePeakArray>()),
          arrangement (callbacks),
          transition (const_cast<juce::CriticalSection*> (&ownerToUse.getCallbackLock()), 3, this, true)
    {
        arrangement.addChangeListener (this);
        parameters.addChangeListener (this);

        audioThumbnailSettings.setFloat (AudioThumbnailSettings::logResolutionKey, 120.0f);
        audioThumbnailSettings.setInt (AudioThumbnailSettings::showSingleChannelKey, 0);
        audioThumbnailSettings.setBool (AudioThumbnailSettings::logarithmicKey, true);
    }

    ConvolutionPluginV2_MainData::~ConvolutionPluginV2_MainData()
    {
        // Initialisations still running give up at their next step; the transition processor,
        // destroyed first of the members, then waits until none of them touches this model.
        closing.store (true, std::memory_order_release);

        arrangement.removeChangeListener (this);
        parameters.removeChangeListener (this);
    }

    juce::Identifier ConvolutionPluginV2_MainData::getStateIdentifier()
    {
        return "ConvolutionPluginMainData";
    }

    //==============================================================================================
    void ConvolutionPluginV2_MainData::changeListenerCallback (juce::ChangeBroadcaster* source)
    {
        if (source != &arrangement && source != &parameters)
            return;

        if (! owner.isPrepared() || isClosing())
            return;

        transition.requestKernel (false);
    }

    CKernel* ConvolutionPluginV2_MainData::createKernel()
    {
        auto* kernel = creationQueue.pop();

        if (kernel == nullptr)
            kernel = new CKernel();

        kernel->mainData = this;
        kernel->sampleRate = owner.getSampleRate();
        kernel->numInputChannels = owner.getTotalNumInputChannels();
        kernel->numOutputChannels = owner.getTotalNumOutputChannels();
        kernel->impulseListHash = arrangement.getContentHash();
        kernel->parametersChangeCount = parameters.getChangeCounter();
        return kernel;
    }

    void ConvolutionPluginV2_MainData::requestKernelNow()
    {
        const juce::ScopedLock dl (dataLock);
        transition.requestKernel (true);
    }

    void ConvolutionPluginV2_MainData::processBlock (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input)
    {
        transition.processBlock (output, input);
    }

    bool ConvolutionPluginV2_MainData::hasPendingWork() const noexcept
    {
        return transition.hasPendingWork();
    }

    //==============================================================================================
    std::shared_ptr<AudioSampleBufferZv> ConvolutionPluginV2_MainData::getImpulse (float* autoGainOut,
                                                                                   std::shared_ptr<AudioPeakFinder::MagnitudePeakArray>* peaksOut,
                                                                                   double targetSampleRate)
    {
        const juce::ScopedLock dl (dataLock);

        if (analyseImpulse)
            updateImpulseAnalysis (autoGainOut, peaksOut);

        juce::String messages;
        return arrangementCache.getBuffer (arrangement, true, messages, targetSampleRate);
    }

    //==============================================================================================
    void ConvolutionPluginV2_MainData::kernelBuildStarting()
    {
        if (onKernelInitStart)
            onKernelInitStart();
    }

    std::unique_ptr<const KernelBuildSettings> ConvolutionPluginV2_MainData::takeKernelBuildSettings()
    {
        const juce::ScopedLock dl (dataLock);
        auto settings = parameters.readKernelBuildSettings();
        settings->shapeImpulse = shapeImpulse;
        settings->allowModulation = allowModulation;
        return settings;
    }

    std::shared_ptr<AudioSampleBufferZv> ConvolutionPluginV2_MainData::fetchKernelImpulse (float* autoGainOut,
                                                                                           std::shared_ptr<AudioPeakFinder::MagnitudePeakArray>* peaksOut,
                                                                                           double targetSampleRate)
    {
        auto impulse = getImpulse (autoGainOut, peaksOut, targetSampleRate);
        kernelImpulseFetches.fetch_add (1, std::memory_order_relaxed);
        return impulse;
    }

    void ConvolutionPluginV2_MainData::kernelBuildFailed (const juce::String& text)
    {
        setLastError (text);
    }

    void ConvolutionPluginV2_MainData::earlyReflectionGainsChanged()
    {
        earlyReflectionsBroadcaster.sendChangeMessage();
    }

    //==============================================================================================
    namespace
    {
        ImpulseAnalysis::Settings readAnalysisSettings (const ConvolutionPluginV2_MainData& model)
        {
            using Parameters = ConvolutionPluginV2_MainData::Parameters;
            const auto& parameters = model.parameters;

            return ImpulseAnalysis::makeSettings (parameters.getInt (Parameters::autoGainMethodKey, Parameters::autoGainMethodDefault),
                                                  model.getEarlyReflectionsAnalysisWindowSizeMs(),
                                                  model.getEarlyReflectionsPeakDistanceMs(),
                                                  parameters.getDouble (Parameters::earlyReflectionsRelativeThresholdDBKey,
                                                                        Parameters::earlyReflectionsRelativeThresholdDBDefault));
        }
    }

    std::int64_t ConvolutionPluginV2_MainData::computeAnalysisFingerprint() const
    {
        return ImpulseAnalysis::fingerprint (readAnalysisSettings (*this), arrangement.getContentHash());
    }

    void ConvolutionPluginV2_MainData::updateImpulseAnalysis (float* autoGainOut,
                                                              std::shared_ptr<AudioPeakFinder::MagnitudePeakArray>* peaksOut)
    {
        const auto settings = readAnalysisSettings (*this);
        const auto fingerprint = ImpulseAnalysis::fingerprint (settings, arrangement.getContentHash());

        const juce::ScopedLock dl (dataLock);

        if (fingerprint != analysisFingerprint)
        {
            juce::String messages;
            auto buffer = arrangement.createBuffer (true, messages, ImpulseAnalysis::analysisSampleRate);
            float gain = 1.0f;

            if (buffer != nullptr)
            {
                analysisFingerprint = fingerprint;
                analysisRuns.fetch_add (1, std::memory_order_relaxed);
                gain = ImpulseAnalysis::autoGain (*buffer, settings.method);
                auto peaks = ImpulseAnalysis::findEarlyReflections (*buffer, settings);

                {
                    const juce::ScopedLock pl (peakLock);
                    peakArray = std::move (peaks);
                }

                earlyReflectionsBroadcaster.sendChangeMessage();
            }

            const float previous = autoGainFactor.load();

            if (gain != previous || std::isnan (gain) || std::isnan (previous))
            {
                autoGainFactor.store (gain);
                autoGainBroadcaster.sendChangeMessage();
            }
        }

        if (autoGainOut != nullptr)
            *autoGainOut = autoGainFactor.load();

        if (peaksOut != nullptr)
        {
            const juce::ScopedLock pl (peakLock);
            *peaksOut = peakArray;
        }
    }

    //==============================================================================================
    juce::ValueTree ConvolutionPluginV2_MainData::getState()
    {
        const juce::ScopedLock dl (dataLock);
        juce::ValueTree tree (getStateIdentifier());
        tree.appendChild (arrangement.toTree(), nullptr);

        for (const Settings* settings : { static_cast<const Settings*> (&parameters),
                                          static_cast<const Settings*> (&impulseFileAttributes),
                                          static_cast<const Settings*> (&irFileBrowserSettings),
                                          static_cast<const Settings*> (&audioThumbnailSettings),
                                          static_cast<const Settings*> (&irZoomSettings),
                                          static_cast<const Settings*> (&earlyReflectionsZoomSettings) })
            tree.appendChild (settings->getStateCopy(), nullptr);

        return tree;
    }

    void ConvolutionPluginV2_MainData::setState (const juce::ValueTree& tree, bool buildKernelNow)
    {
        const juce::ScopedLock dl (dataLock);

        arrangement.readFromTree (tree.getChildWithName (AudioFileArrangement::treeType));

        for (Settings* settings : { static_cast<Settings*> (&parameters),
                                    static_cast<Settings*> (&impulseFileAttributes),
                                    static_cast<Settings*> (&irFileBrowserSettings),
                                    static_cast<Settings*> (&audioThumbnailSettings),
                                    static_cast<Settings*> (&irZoomSettings),
                                    static_cast<Settings*> (&earlyReflectionsZoomSettings) })
            settings->readFromParentTree (tree);

        // The kernels being replaced are retired, never joined here: an initialisation may be
        // waiting for dataLock right now.
        if (buildKernelNow && owner.isPrepared())
            transition.requestKernel (true);
    }

    double ConvolutionPluginV2_MainData::getEarlyReflectionsAnalysisWindowSizeMs() const
    {
        return parameters.getDouble (Parameters::earlyReflectionsAnalysisWindowSizeMsKey,
                                     Parameters::earlyReflectionsAnalysisWindowSizeMsDefault);
    }

    double ConvolutionPluginV2_MainData::getEarlyReflectionsPeakDistanceMs() const
    {
        return parameters.getDouble (Parameters::earlyReflectionsPeakDistanceMsKey,
                                     Parameters::earlyReflectionsPeakDistanceMsDefault);
    }

    //==============================================================================================
    void ConvolutionPluginV2_MainData::updateInterconnectionLayout()
    {
        const int ins = owner.getTotalNumInputChannels();
        const int outs = owner.getTotalNumOutputChannels();
        int code = layoutNone;

        if (ins == 1 && outs == 1)
        {
            code = layoutMonoToMono;
        }
        else if (ins == 1 && outs >= 2)
        {
            const int n = arrangement.getNumImpulseChannels();
            code = n == 2 ? layoutMonoToStereo : (n == 4 ? layoutMonoToStereoLLRR : layoutNone);
        }
        else if (ins >= 2 && outs >= 2)
        {
            const int n = arrangement.getNumImpulseChannels();
            code = n == 2 ? layoutStereoToStereo : (n == 4 ? layoutTrueStereo : layoutNone);
        }

        if (code == layoutNone)
            return;

        const bool changed = parameters.setInterconnectionLayout (layoutToTree (getLayoutItems (code)));

        if (changed && announceLayout)
        {
            const auto name = getLayoutName (code);

            if (name.isNotEmpty())
                owner.addNoticeMessage (name);
        }
    }

    //==============================================================================================
    juce::String ConvolutionPluginV2_MainData::getLastError() const
    {
        const juce::ScopedLock el (errorLock);
        return lastError;
    }

    void ConvolutionPluginV2_MainData::setLastError (const juce::String& text)
    {
        const juce::ScopedLock el (errorLock);
        lastError = text;
    }
}
