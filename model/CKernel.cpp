#include "model/CKernel.h"

#include "model/ImpulseShaping.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ZvLib
{
    namespace
    {
        /** A copy of the impulse with numIRs channels: further channels are dropped, missing ones
            are silent. */
        std::unique_ptr<juce::AudioBuffer<float>> copyImpulse (const juce::AudioBuffer<float>& source, int numIRs)
        {
            const int length = source.getNumSamples();
            auto impulse = std::make_unique<juce::AudioBuffer<float>> (numIRs, length);

            for (int c = 0; c < numIRs; ++c)
            {
                if (c < source.getNumChannels())
                    impulse->copyFrom (c, 0, source, c, 0, length);
                else
                    impulse->clear (c, 0, length);
            }

            return impulse;
        }
    }

    CKernel::~CKernel()
    {
        stopInitThread();
    }

    bool CKernel::isSameAs (const CKernel& other) const
    {
        return parametersChangeCount == other.parametersChangeCount && impulseListHash == other.impulseListHash;
    }

    void CKernel::convolve (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input)
    {
        const int numSamples = output.getNumSamples();
        const int numChannels = output.getNumChannels();
        const int outs = mixedOutputCount > 0 && isFoldedModulation (modulationType) ? 2 * mixedOutputCount
                                                                                               : 0;
        int neededIns = 0, neededOuts = outs;

        for (const auto& item : channelMix)
        {
            neededIns = juce::jmax (neededIns, item.In + 1);
            neededOuts = juce::jmax (neededOuts, item.Out + 1);
        }

        // Not ready, or buffers narrower than the routing: silence.
        if (! isReady || input == nullptr || input->getNumChannels() < neededIns || numChannels < neededOuts
            || input->getNumSamples() < numSamples)
        {
            if (! output.hasBeenCleared())
                output.clear();
            return;
        }

        output.setNotClear();
        convolution.process (numSamples, const_cast<const float**> (input->getArrayOfReadPointers()),
                             const_cast<float**> (output.getArrayOfWritePointers()), true);

        if (isFoldedModulation (modulationType))
            for (int c = 0; c < mixedOutputCount && c + mixedOutputCount < numChannels; ++c)
                output.addFrom (c, 0, output, c + mixedOutputCount, 0, numSamples);

        for (int c = neededOuts; c < numChannels; ++c)
            output.clear (c, 0, numSamples);
    }

    void CKernel::fail (const juce::String& text)
    {
        if (mainData != nullptr)
            mainData->kernelBuildFailed (text);
    }

    //==============================================================================================
    void CKernel::threadInit()
    {
        auto* const source = mainData;

        if (source == nullptr || source->isClosing())
            return;

        source->kernelBuildStarting();

        if (threadShouldExit() || source->isClosing())
            return;

        // Taken here, on the building thread, rather than when the kernel is created: the audio
        // thread creates kernels while it holds the callback lock, which comes after the data lock.
        const auto settings = source->takeKernelBuildSettings();
        build (*source, *settings);
    }

    void CKernel::build (KernelBuildSource& source, const KernelBuildSettings& settings)
    {
        modulationType = settings.modulationType;

        if (! settings.pitchUsable || ! (sampleRate >= 1.0) || ! std::isfinite (sampleRate))
        {
            fail ("convPluginData == nullptr || sampleRate < 1. || pitch < 0.1 || pitch > 5");
            return;
        }

        std::shared_ptr<AudioPeakFinder::MagnitudePeakArray> peaks;
        const auto shared = source.fetchKernelImpulse (&autoGainFactor, &peaks, sampleRate * settings.rateFactor);

        if (shared == nullptr)
        {
            fail ("!firBuffer");
            return;
        }

        if (threadShouldExit() || source.isClosing())
            return;

        channelMix = usableRouting (settings.routing);
        const auto extent = ImpulseShaping::measureRouting (channelMix);

        if (extent.numIRs < 1 || shared->buffer.getNumSamples() < 1)
        {
            fail ("numIRs <=0");
            return;
        }

        auto impulse = copyImpulse (shared->buffer, extent.numIRs);

        if (settings.shapeImpulse)
        {
            ImpulseShaping::shape (*impulse, settings, peaks.get(), sampleRate, settings.rateFactor);

            if (peaks != nullptr)
                source.earlyReflectionGainsChanged();
        }

        int numOuts = extent.numOuts;

        if (settings.allowModulation && isFoldedModulation (modulationType)
            && ! ImpulseShaping::addModulatedChannels (*impulse, channelMix, extent, numOuts, mixedOutputCount,
                                                       settings.modulationDelayMs, settings.modulationRise, sampleRate))
        {
            fail ("Modulation not possible with current IR Routing");
            return;
        }

        if (settings.beginPosition > 0.0 || settings.endPosition < 1.0)
            ImpulseShaping::trimToPositions (*impulse, settings.beginPosition, settings.endPosition);

        if (settings.autoGain)
            ImpulseShaping::applyAutoGain (*impulse, autoGainFactor);

        if (threadShouldExit() || source.isClosing())
            return;

        loadEngine (std::move (impulse), extent.numIns, numOuts);
    }

    std::vector<ConvChannelMixItem> CKernel::usableRouting (const std::vector<ConvChannelMixItem>& routing) const
    {
        auto usable = routing;
        usable.erase (std::remove_if (usable.begin(), usable.end(), [this] (const ConvChannelMixItem& item) {
                          return item.In < 0 || item.IR < 0 || item.Out < 0
                              || item.In >= numInputChannels || item.Out >= numOutputChannels
                              || item.IR > maxImpulseIndex;
                      }),
                      usable.end());
        return usable;
    }

    void CKernel::loadEngine (std::unique_ptr<juce::AudioBuffer<float>> impulse, int numIns, int numOuts)
    {
        auto mix = std::make_unique<std::vector<ConvChannelMixItem>> (channelMix);

        if (convolution.setImpulse (numIns, numOuts, impulse.release(), mix.release()))
            isReady = true;
        else
            fail ("Engine Error " + juce::String (convolution.getStatus()));
    }
}
