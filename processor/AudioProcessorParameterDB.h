#pragma once

#include "dsp/DecibelValue.h"
#include "processor/AudioProcessorParameterValueSnapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace ZvLib
{
    /** A host parameter holding a level in decibels between a minimum and a maximum, with minus
        infinity at the bottom of its normalised range. Hosts that show plain values (LV2) see the
        decibel range, mapped onto the normalised value exactly as setValue and getValue do; the
        minimum there stands for minus infinity. */
    class AudioProcessorParameterDB : public juce::RangedAudioParameter,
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

        /** The decibel range hosts see: from the minimum to the maximum, without steps. */
        const juce::NormalisableRange<float>& getNormalisableRange() const override { return decibelRange; }

        /** setValue without the change message: stores the level and says whether it changed.
            Allocates and posts nothing (a state load's swap under the callback lock). */
        bool storeValue (float newValue) noexcept;

        void setDecibels (DecibelValue newValue, bool notifyHost);

        /** The current level; safe to read on the render thread. */
        DecibelValue getDecibels() const noexcept;

        double getMinDecibels() const noexcept { return minDecibels; }
        double getMaxDecibels() const noexcept { return maxDecibels; }

    private:
        /** Stores the level; minus infinity is kept as -inf so one atomic holds the whole value. */
        bool store (DecibelValue v) noexcept;

        /** The level of a normalised value in (0, 1], computed in single precision. */
        static float decibelsFor (float normalised, double minDb, double maxDb) noexcept;

        /** The normalised value of a level, clamped to [0, 1]. */
        static float normalisedFor (double decibels, double minDb, double rangeDb) noexcept;

        static juce::NormalisableRange<float> makeRange (double minDb, double maxDb);

        std::atomic<double> value;
        const double minDecibels, maxDecibels, range;
        float defaultValue = 0.0f;
        const juce::NormalisableRange<float> decibelRange;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorParameterDB)
    };
}
