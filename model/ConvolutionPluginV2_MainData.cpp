#include "model/ConvolutionPluginV2_MainData.h"

#include "model/ConvChannelMixLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ZvLib
{
    namespace
    {
        /** 1 + the sum of the value's eight bytes (least significant first) times 4^k. */
        std::uint64_t hashOfDouble (double value) noexcept
        {
            std::uint64_t bits = 0;
            std::memcpy (&bits, &value, sizeof (bits));
            std::uint64_t result = 1;

            for (int k = 0; k < 8; ++k)
                result += ((bits >> (8 * k)) & 0xffu) << (2 * k);

            return result;
        }
    }

    ConvolutionPluginV2_MainData::ConvolutionPluginV2_MainData (ConvolutionPluginOwner& ownerToUse,
                                                                const juce::Array<FileAccessCallback*>& callbacks)
        : owner (ownerToUse),
          peakArray (std::make_shared<AudioPeakFinder::MagnitudePeakArray>()),
          arrangement (callbacks),
          arrangementCache (callbacks),
          transition (const_cast<juce::CriticalSection*> (&ownerToUse.getCallbackLock()), 3, this, true)
    {
        arrangement.addChangeListener (this);
        parameters.addChangeListener (this);

        audioThumbnailSettings.setFloat ("LogResolution", 120.0f);
        audioThumbnailSettings.setInt ("ShowSingleChannel", 0);
        audioThumbnailSettings.setBool ("Logarithmic", true);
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

        if (! owner.isPrepared() || transition.callback == nullptr || isClosing())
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
        return transition.runningInitCount.load() + transition.audioQueue.getNumReady()
                   + transition.startQueue.getNumReady() + (transition.hasPendingKernel() ? 1 : 0)
               > 0;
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

    namespace
    {
        /** The analysis settings as the analysis uses them: the peak distance in samples at
            44.1 kHz (at least 2) and the relative threshold (at least 0.1 dB). */
        struct AnalysisSettings
        {
            int method;
            double windowMs;
            int peakDistance;
            double relativeThresholdDB;
        };

        AnalysisSettings readAnalysisSettings (const ConvolutionPluginV2_MainData& model)
        {
            using Parameters = ConvolutionPluginV2_MainData::Parameters;
            const auto& parameters = model.parameters;

            const double distance = model.getEarlyReflectionsPeakDistanceMs() * 44100.0 * 0.001;
            const double thresholdDB = parameters.getDouble (Parameters::earlyReflectionsRelativeThresholdDBKey,
                                                             Parameters::earlyReflectionsRelativeThresholdDBDefault);

            return { parameters.getInt (Parameters::autoGainMethodKey, Parameters::autoGainMethodDefault),
                     model.getEarlyReflectionsAnalysisWindowSizeMs(),
                     juce::jmax (2, std::isfinite (distance) && std::abs (distance) < 1.0e9 ? (int) distance : 2),
                     juce::jmax (thresholdDB, 0.1) };
        }

        std::int64_t fingerprintOf (const AnalysisSettings& a, std::int64_t contentHash)
        {
            std::uint64_t f = hashOfDouble (a.relativeThresholdDB) * (std::uint64_t) contentHash;
            f *= hashOfDouble (a.windowMs);
            f *= (std::uint64_t) (std::int64_t) a.method;
            f *= (std::uint64_t) (std::int64_t) (a.peakDistance + 1);
            return (std::int64_t) f;
        }
    }

    std::int64_t ConvolutionPluginV2_MainData::computeAnalysisFingerprint() const
    {
        return fingerprintOf (readAnalysisSettings (*this), arrangement.getContentHash());
    }

    void ConvolutionPluginV2_MainData::updateImpulseAnalysis (float* autoGainOut,
                                                              std::shared_ptr<AudioPeakFinder::MagnitudePeakArray>* peaksOut)
    {
        const auto settings = readAnalysisSettings (*this);
        const int method = settings.method;
        const double windowMs = settings.windowMs;
        const int d = settings.peakDistance;
        const double r = settings.relativeThresholdDB;
        const auto fingerprint = fingerprintOf (settings, arrangement.getContentHash());

        const juce::ScopedLock dl (dataLock);

        if (fingerprint != analysisFingerprint)
        {
            juce::String messages;
            auto buffer = arrangement.createBuffer (true, messages, 44100.0);
            float gain = 1.0f;

            if (buffer != nullptr)
            {
                analysisFingerprint = fingerprint;
                analysisRuns.fetch_add (1, std::memory_order_relaxed);

                if (method == 2)
                {
                    float peak = 0.0f;

                    if (! buffer->buffer.hasBeenCleared())
                        for (int c = 0; c < buffer->getNumChannels(); ++c)
                            peak = juce::jmax (peak, buffer->buffer.getMagnitude (c, 0, buffer->buffer.getNumSamples()));

                    gain = peak > 0.0f ? juce::jlimit (0.001f, 100.0f, 1.0f / peak) : 100.0f;
                }
                else
                {
                    gain = buffer->estimateAutoGain();
                }

                const int length = buffer->buffer.getNumSamples();
                const double window = windowMs / 1000.0 * buffer->getSampleRate();
                const int w = std::isfinite (window) ? (int) juce::jlimit (0.0, (double) length, window) : length;
                const int searched = juce::jmin (length, w);
                const int numPeaks = juce::jmin (searched / d, 1000);
                auto peaks = AudioPeakFinder::findMagnitudePeaks (*buffer, numPeaks, d, searched);

                float strongest = 0.0f;

                for (const auto& channel : *peaks)
                    if (! channel.empty())
                        strongest = juce::jmax (strongest, channel.front().magnitude);

                const float threshold = (float) std::pow (10.0, (20.0 * std::log10 ((double) strongest) - r) / 20.0);

                for (auto& channel : *peaks)
                {
                    const auto firstBelow = std::find_if (channel.begin(), channel.end(),
                                                          [threshold] (const AudioPeakFinder::MagnitudePeak& peak) {
                                                              return peak.magnitude < threshold;
                                                          });
                    channel.erase (firstBelow, channel.end());
                }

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

        arrangement.readFromTree (tree.getChildWithName ("AudioFileArrangement"));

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
        int code = 0;

        if (ins == 1 && outs == 1)
        {
            code = 1000;
        }
        else if (ins == 1 && outs >= 2)
        {
            const int n = arrangement.getNumImpulseChannels();
            code = n == 2 ? 2000 : (n == 4 ? 2001 : 0);
        }
        else if (ins >= 2 && outs >= 2)
        {
            const int n = arrangement.getNumImpulseChannels();
            code = n == 2 ? 3000 : (n == 4 ? 4000 : 0);
        }

        if (code == 0)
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
