#include "gui/LinkedParameterPair.h"

#include "processor/ZVAudioProcessor.h"

namespace ZvLib
{
    LinkedParameterPair::LinkedParameterPair (int mode, ZVAudioProcessor* p,
                                              juce::AudioProcessorParameter* a, juce::AudioProcessorParameter* b)
        : linkMode (mode), processor (p), parameterA (a), parameterB (b)
    {
        cacheValues();
    }

    void LinkedParameterPair::cacheValues()
    {
        if (parameterA != nullptr)
            cachedValueA = parameterA->getValue();

        if (parameterB != nullptr)
            cachedValueB = parameterB->getValue();
    }

    void LinkedParameterPair::setLinked (juce::AudioProcessorParameter& parameter, float value)
    {
        if (processor != nullptr)
            processor->beginScopedParameterChange (parameter.getParameterIndex(), 10);

        parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    }

    void LinkedParameterPair::syncLinked()
    {
        if (parameterA == nullptr || parameterB == nullptr)
            return;

        const float a = cachedValueA, b = cachedValueB;

        if (linkMode == together || linkMode == against)
        {
            const float sign = linkMode == together ? 1.0f : -1.0f;

            if (parameterA->getValue() == a && parameterB->getValue() != b)
                setLinked (*parameterA, a + sign * (parameterB->getValue() - b));

            if (parameterA->getValue() != a && parameterB->getValue() == b)
                setLinked (*parameterB, b + sign * (parameterA->getValue() - a));
        }

        cacheValues();
    }
}
