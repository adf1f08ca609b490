#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ZvLib
{
    /** A parameter with a fixed number of named steps (getNumSteps), whose normalised value
        (getValue) selects one of them; it tells change listeners about new values. */
    class QuantizedAudioProcessorParameter : public juce::AudioProcessorParameter,
                                             public juce::ChangeBroadcaster
    {
    public:
        ~QuantizedAudioProcessorParameter() override = default;

        /** One name per step; an empty name hides its step from menus. */
        virtual juce::StringArray getStepNames() const = 0;
    };
}
