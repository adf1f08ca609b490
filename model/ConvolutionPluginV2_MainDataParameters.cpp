#include "model/ConvolutionPluginV2_MainData.h"

#include <cmath>

namespace ZvLib
{
    ConvolutionPluginV2_MainData::Parameters::Parameters()
        : Settings ("Parameters")
    {
        addExtraBroadcaster (&layoutBroadcaster);
        addExtraBroadcaster (&volumeEnvelopeBroadcaster);
        addExtraBroadcaster (&lowPassEnvelopeBroadcaster);
        addExtraBroadcaster (&highPassEnvelopeBroadcaster);
        addExtraBroadcaster (&stereoWidthEnvelopeBroadcaster);
        addExtraBroadcaster (&panEnvelopeBroadcaster);
        addExtraBroadcaster (&earlyReflectionsGainEnvelopeBroadcaster);

        const auto makeDefault = [] (Envelope& envelope, double y) {
            envelope.addPoint (true, false, 0.0, y);
            envelope.addPoint (false, true, 1.0, y);
        };

        makeDefault (defaultVolumeEnvelope, 1.0);
        setVolumeEnvelope (defaultVolumeEnvelope.toTree());
        makeDefault (defaultLowPassEnvelope, 1.0);
        setLowPassEnvelope (defaultLowPassEnvelope.toTree());
        makeDefault (defaultHighPassEnvelope, 0.0);
        setHighPassEnvelope (defaultHighPassEnvelope.toTree());
        makeDefault (defaultStereoWidthEnvelope, 0.5);
        setStereoWidthEnvelope (defaultStereoWidthEnvelope.toTree());
        makeDefault (defaultPanEnvelope, 0.5);
        setPanEnvelope (defaultPanEnvelope.toTree());
        makeDefault (defaultEarlyReflectionsGainEnvelope, 0.5);
        setEarlyReflectionsGainEnvelope (defaultEarlyReflectionsGainEnvelope.toTree());

        // Restored values that fail these checks are dropped, so that readers take the defaults.
        // The positions are clamped where they are used instead.
        const auto isFinite = [] (double v) { return std::isfinite (v); };

        addValueCheck (pitchKey, isUsablePitch);

        for (const auto* key : { decayPerSecondKey, earlyReflectionsDensityKey, modulationTypeKey, modulationRiseKey,
                                 modulationDelayMsKey, autoGainMethodKey, earlyReflectionsRelativeThresholdDBKey,
                                 earlyReflectionsAnalysisWindowSizeMsKey, earlyReflectionsPeakDistanceMsKey })
            addValueCheck (key, isFinite);
    }

    double ConvolutionPluginV2_MainData::Parameters::pitchFactor (double pitch) noexcept
    {
        return std::pow (2.0, -pitch / 12.0);
    }

    bool ConvolutionPluginV2_MainData::Parameters::isUsablePitch (double pitch) noexcept
    {
        const auto f = pitchFactor (pitch);
        return f >= 0.1 && f <= 5.0;
    }

    ConvolutionPluginV2_MainData::Parameters::~Parameters() = default;

    bool ConvolutionPluginV2_MainData::Parameters::storeChild (const char* key, const juce::ValueTree& tree,
                                                               juce::ChangeBroadcaster& broadcaster)
    {
        const auto changed = setChildTree (key, tree);

        if (changed)
            broadcaster.sendChangeMessage();

        return changed;
    }

    bool ConvolutionPluginV2_MainData::Parameters::setVolumeEnvelope (const juce::ValueTree& envelope)
    {
        return storeChild (volumeEnvelopeKey, envelope, volumeEnvelopeBroadcaster);
    }

    bool ConvolutionPluginV2_MainData::Parameters::setLowPassEnvelope (const juce::ValueTree& envelope)
    {
        return storeChild (lowPassEnvelopeKey, envelope, lowPassEnvelopeBroadcaster);
    }

    bool ConvolutionPluginV2_MainData::Parameters::setHighPassEnvelope (const juce::ValueTree& envelope)
    {
        return storeChild (highPassEnvelopeKey, envelope, highPassEnvelopeBroadcaster);
    }

    bool ConvolutionPluginV2_MainData::Parameters::setStereoWidthEnvelope (const juce::ValueTree& envelope)
    {
        return storeChild (stereoWidthEnvelopeKey, envelope, stereoWidthEnvelopeBroadcaster);
    }

    bool ConvolutionPluginV2_MainData::Parameters::setPanEnvelope (const juce::ValueTree& envelope)
    {
        return storeChild (panEnvelopeKey, envelope, panEnvelopeBroadcaster);
    }

    bool ConvolutionPluginV2_MainData::Parameters::setEarlyReflectionsGainEnvelope (const juce::ValueTree& envelope)
    {
        return storeChild (earlyReflectionsGainEnvelopeKey, envelope, earlyReflectionsGainEnvelopeBroadcaster);
    }

    bool ConvolutionPluginV2_MainData::Parameters::setInterconnectionLayout (const juce::ValueTree& layout)
    {
        return storeChild (interconnectionLayoutKey, layout, layoutBroadcaster);
    }
}
