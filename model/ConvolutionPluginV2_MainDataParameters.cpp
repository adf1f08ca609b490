#include "model/ConvolutionPluginV2_MainData.h"

#include "model/ConvChannelMixLayout.h"

#include <cmath>

namespace ZvLib
{
    namespace
    {
        /** A position fraction from a state: NaN reads as the default, the rest clamps to 0..1. */
        double positionFraction (double value, double defaultValue)
        {
            return std::isnan (value) ? defaultValue : juce::jlimit (0.0, 1.0, value);
        }

        /** The stored envelope, and whether it differs from the default. */
        bool readEnvelope (Envelope& envelope, const juce::ValueTree& tree, const Envelope& defaultEnvelope)
        {
            envelope.copyFrom (Envelope (tree));
            return ! envelope.equals (defaultEnvelope);
        }
    }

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

    //==============================================================================================
    std::unique_ptr<KernelBuildSettings> ConvolutionPluginV2_MainData::Parameters::readKernelBuildSettings() const
    {
        auto s = std::make_unique<KernelBuildSettings>();
        s->pitch = getDouble (pitchKey, pitchDefault);
        s->rateFactor = pitchFactor (s->pitch);
        s->pitchUsable = isUsablePitch (s->pitch);
        s->decayPerSecond = getDouble (decayPerSecondKey, decayPerSecondDefault);
        s->earlyReflectionsDensity = getDouble (earlyReflectionsDensityKey, earlyReflectionsDensityDefault);
        s->earlyReflectionsPeakDistanceMs = getDouble (earlyReflectionsPeakDistanceMsKey, earlyReflectionsPeakDistanceMsDefault);
        s->earlyReflectionsAnalysisWindowSizeMs = getDouble (earlyReflectionsAnalysisWindowSizeMsKey,
                                                             earlyReflectionsAnalysisWindowSizeMsDefault);

        s->volumeEnvelopeShapes = readEnvelope (s->volumeEnvelope, getChildTree (volumeEnvelopeKey), defaultVolumeEnvelope);
        s->lowPassEnvelopeShapes = readEnvelope (s->lowPassEnvelope, getChildTree (lowPassEnvelopeKey), defaultLowPassEnvelope);
        s->highPassEnvelopeShapes = readEnvelope (s->highPassEnvelope, getChildTree (highPassEnvelopeKey), defaultHighPassEnvelope);
        s->stereoWidthEnvelopeShapes = readEnvelope (s->stereoWidthEnvelope, getChildTree (stereoWidthEnvelopeKey),
                                                     defaultStereoWidthEnvelope);
        s->panEnvelopeShapes = readEnvelope (s->panEnvelope, getChildTree (panEnvelopeKey), defaultPanEnvelope);
        s->earlyReflectionsGainEnvelope.copyFrom (Envelope (getChildTree (earlyReflectionsGainEnvelopeKey)));

        if (s->earlyReflectionsGainEnvelope.getNumPoints() == 0)
            s->earlyReflectionsGainEnvelope.copyFrom (defaultEarlyReflectionsGainEnvelope);

        s->earlyReflectionsGainEnvelopeShapes = ! s->earlyReflectionsGainEnvelope.equals (defaultEarlyReflectionsGainEnvelope);

        s->autoGain = getBool (autoGainKey, autoGainDefault);
        s->modulationType = getInt (modulationTypeKey, modulationTypeDefault);
        s->modulationRise = getDouble (modulationRiseKey, modulationRiseDefault);
        s->modulationDelayMs = getDouble (modulationDelayMsKey, modulationDelayMsDefault);
        s->beginPosition = positionFraction (getDouble (beginPositionKey, beginPositionDefault), beginPositionDefault);
        s->endPosition = positionFraction (getDouble (endPositionKey, endPositionDefault), endPositionDefault);
        s->routing = readConvChannelMixLayout (getChildTree (interconnectionLayoutKey));
        return s;
    }
}
