#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ZvLib
{
    class ZVAudioProcessor;

    /** Two parameters that follow each other's user changes: together (mode 2) or against each
        other (mode 3); any other mode links nothing. The controls cache both values when a user
        change starts and sync after each change they make. */
    class LinkedParameterPair
    {
    public:
        enum Mode
        {
            together = 2,
            against = 3
        };

        LinkedParameterPair (int mode, ZVAudioProcessor* processor,
                             juce::AudioProcessorParameter* a, juce::AudioProcessorParameter* b);

        /** Remembers the current values of both parameters. */
        void cacheValues();

        /** Moves the parameter the user did not touch by the other one's change since the cache,
            then caches both values again. */
        void syncLinked();

        int linkMode;
        ZVAudioProcessor* processor;
        float cachedValueA = 0.0f;
        juce::AudioProcessorParameter* parameterA;
        float cachedValueB = 0.0f;
        juce::AudioProcessorParameter* parameterB;

    private:
        void setLinked (juce::AudioProcessorParameter& parameter, float value);
    };
}
