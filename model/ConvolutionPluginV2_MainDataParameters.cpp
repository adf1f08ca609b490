#include "model/ConvolutionPluginV2_MainData.h"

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
