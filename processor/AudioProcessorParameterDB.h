#pragma once

#include "dsp/DecibelValue.h"
#include "processor/AudioProcessorParameterValueSnapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace ZvLib
{
    /** A host parameter holding a level in decibels between a minimum and a maximum, with minus
        infinity at the bottom of its normalised range. */
    class AudioProcessorParameterDB : public juce::AudioProcessorParameterWithID,
                                      public juce::ChangeBroadcaster,
                                      public AudioProcessorParameterValueSnapper
    {
    public:
        /** The string id that hosts see is the name without blanks unless one is given. */
        AudioProcessorParameterDB (const juce::String& name, double minDecibels, double maxDecibels,
                                   double defaultDecibels, const juce::String& parameterId = {});
        ~AudioProcessorParameterDB() override;

        float getValue() const override;
        void setValue (float newValue) override;
        float getDefaultValue() const override;
        juce::String getName (int maximumStringLength) const override;
        juce::String getLabel() const override;
        juce::String getText (float normalisedValue, int maximumStringLength) const override;
        float getValueForText (const juce::String& text) const override;

        float snapValue (float normalisedValue, double stepInDecibels) override;

        void setDecibels (DecibelValue newValue, bool notifyHost);

        /** The current level; safe to read on the render thread. */
        DecibelValue getDecibels() const noexcept;

        double getMinDecibels() const noexcept { return minDecibels; }
        double getMaxDecibels() const noexcept { return maxDecibels; }

    private:
        /** Stores the level; minus infinity is kept as -inf so one atomic holds the whole value. */
        bool store (DecibelValue v) noexcept;

        std::atomic<double> value;
        const double minDecibels, maxDecibels, range;
        const juce::String name;
        float defaultValue = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorParameterDB)
    };
}
