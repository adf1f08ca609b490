#pragma once

#include "gui/FaderScale.h"
#include "gui/SkewFunction.h"
#include "processor/AudioProcessorParameterValueSnapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ZvLib
{
    /**
        The scale of a fader on a host parameter: values are the parameter's normalised values,
        placed on the travel through a skew. The ticks are given as texts that the parameter
        reads itself ("24 18 12 ... -oo"); each major tick's text is also its label. Values snap
        through the parameter when it can snap (a decibel step, for example).
    */
    class AudioProcessorParameterFaderScale : public FaderScale
    {
    public:
        /** Takes ownership of the skew; the identity is used when it is null. */
        AudioProcessorParameterFaderScale (juce::AudioProcessorParameter& parameter,
                                           const juce::String& majorTicksText,
                                           const juce::String& minorTicksText,
                                           SkewFunction* skew);
        ~AudioProcessorParameterFaderScale() override;

        double proportionOfValue (const Value& v) override;
        void fillTicks (juce::Array<Value>& majorValuesOut, juce::StringArray& labelsOut,
                        juce::Array<Value>& minorValuesOut) override;
        Value valueAtProportion (double proportion) override;
        juce::String getTextForValue (const Value& v, bool withUnit) override;
        juce::String getUnitText() override;
        Value getDefaultValue() override;
        Value snapValue (const Value& v) override;

        juce::AudioProcessorParameter& parameter;
        AudioProcessorParameterValueSnapper* snapper;
        juce::String majorTicksText, minorTicksText;
        std::unique_ptr<SkewFunction> skew;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorParameterFaderScale)
    };
}
