#pragma once

#include "model/Envelope.h"
#include "model/Settings.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace ZvLib
{
    /**
        The convolution data model. For now this header holds only its nested Parameters; the
        model itself is completed here later.
    */
    class ConvolutionPluginV2_MainData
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
            const std::vector<int> layoutCodes { 1000, 2000, 2001, 2500, 3000, 3001, 4000 };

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
    };
}
