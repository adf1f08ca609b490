#include "gui/AudioProcessorParameterFaderScale.h"

namespace ZvLib
{
    AudioProcessorParameterFaderScale::AudioProcessorParameterFaderScale (juce::AudioProcessorParameter& p,
                                                                          const juce::String& majorText,
                                                                          const juce::String& minorText,
                                                                          SkewFunction* skewToOwn)
        : parameter (p),
          snapper (dynamic_cast<AudioProcessorParameterValueSnapper*> (&p)),
          majorTicksText (majorText),
          minorTicksText (minorText),
          skew (skewToOwn != nullptr ? skewToOwn : new SkewFunction())
    {
    }

    AudioProcessorParameterFaderScale::~AudioProcessorParameterFaderScale() = default;

    double AudioProcessorParameterFaderScale::proportionOfValue (const Value& v)
    {
        return skew->valueToProportion (v.value);
    }

    void AudioProcessorParameterFaderScale::fillTicks (juce::Array<Value>& majorValuesOut, juce::StringArray& labelsOut,
                                                       juce::Array<Value>& minorValuesOut)
    {
        auto tokens = [] (const juce::String& text)
        {
            auto list = juce::StringArray::fromTokens (text, false);
            list.removeEmptyStrings();
            return list;
        };

        for (const auto& token : tokens (majorTicksText))
        {
            majorValuesOut.add ({ (double) parameter.getValueForText (token), false });
            labelsOut.add (token);
        }

        for (const auto& token : tokens (minorTicksText))
            minorValuesOut.add ({ (double) parameter.getValueForText (token), false });
    }

    FaderScale::Value AudioProcessorParameterFaderScale::valueAtProportion (double proportion)
    {
        return { skew->proportionToValue (proportion), false };
    }

    juce::String AudioProcessorParameterFaderScale::getTextForValue (const Value& v, bool)
    {
        return parameter.getText ((float) v.value, 20);
    }

    juce::String AudioProcessorParameterFaderScale::getUnitText()
    {
        return parameter.getLabel();
    }

    FaderScale::Value AudioProcessorParameterFaderScale::getDefaultValue()
    {
        return { (double) parameter.getDefaultValue(), false };
    }

    FaderScale::Value AudioProcessorParameterFaderScale::snapValue (const Value& v)
    {
        if (snapper == nullptr)
            return v;

        return { (double) snapper->snapValue ((float) v.value, snappingStep), v.marked };
    }
}
