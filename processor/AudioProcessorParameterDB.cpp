#include "processor/AudioProcessorParameterDB.h"

#include <cmath>
#include <limits>

namespace ZvLib
{
    namespace
    {
        constexpr double minusInfinityMark = -std::numeric_limits<double>::infinity();

        DecibelValue makeValue (double dB, bool minusInfinity) noexcept
        {
            DecibelValue v;
            v.dB = minusInfinity ? 0.0 : dB;
            v.minusInfinity = minusInfinity;
            return v;
        }

        juce::String makeId (const juce::String& name, const juce::String& given)
        {
            return given.isNotEmpty() ? given : name.removeCharacters (" ");
        }
    }

    AudioProcessorParameterDB::AudioProcessorParameterDB (const juce::String& nameToUse, double minDb,
                                                          double maxDb, double defaultDb,
                                                          const juce::String& parameterId)
        : juce::RangedAudioParameter (juce::ParameterID (makeId (nameToUse, parameterId), 1), nameToUse),
          value (defaultDb),
          minDecibels (minDb),
          maxDecibels (maxDb),
          range (maxDb - minDb),
          decibelRange (makeRange (minDb, maxDb))
    {
        defaultValue = getValue();
    }

    AudioProcessorParameterDB::~AudioProcessorParameterDB() = default;

    float AudioProcessorParameterDB::decibelsFor (float v, double minDb, double maxDb) noexcept
    {
        return v <= 1.0f ? (float) (maxDb - minDb) * v + (float) minDb
                         : (float) maxDb;
    }

    float AudioProcessorParameterDB::normalisedFor (double decibels, double minDb, double rangeDb) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, (float) ((decibels - minDb) / rangeDb));
    }

    juce::NormalisableRange<float> AudioProcessorParameterDB::makeRange (double minDb, double maxDb)
    {
        const double rangeDb = maxDb - minDb;

        // The bottom of the range is minus infinity for the parameter; hosts show the minimum.
        auto fromNormalised = [minDb, maxDb] (float, float, float v)
        {
            return v <= 0.0f ? (float) minDb : decibelsFor (v, minDb, maxDb);
        };
        auto toNormalised = [minDb, rangeDb] (float, float, float decibels)
        {
            return normalisedFor ((double) decibels, minDb, rangeDb);
        };
        auto clampToRange = [] (float start, float end, float decibels)
        {
            return juce::jlimit (start, end, decibels);
        };

        return { (float) minDb, (float) maxDb, fromNormalised, toNormalised, clampToRange };
    }

    DecibelValue AudioProcessorParameterDB::getDecibels() const noexcept
    {
        const double v = value.load (std::memory_order_relaxed);
        if (v == minusInfinityMark)
            return makeValue (0.0, true);
        return makeValue (v, false);
    }

    bool AudioProcessorParameterDB::store (DecibelValue v) noexcept
    {
        const double newValue = v.minusInfinity ? minusInfinityMark : v.dB;
        const double old = value.exchange (newValue, std::memory_order_relaxed);
        return old != newValue;
    }

    float AudioProcessorParameterDB::getValue() const
    {
        const auto v = getDecibels();
        if (v.minusInfinity)
            return 0.0f;

        return normalisedFor (v.dB, minDecibels, range);
    }

    void AudioProcessorParameterDB::setValue (float v)
    {
        if (storeValue (v))
            sendChangeMessage();
    }

    bool AudioProcessorParameterDB::storeValue (float v) noexcept
    {
        // A value that is not a number (from a state or automation) changes nothing.
        if (std::isnan (v))
            return false;

        if (v <= 0.0f)
            return store (makeValue (0.0, true));

        return store (makeValue ((double) decibelsFor (v, minDecibels, maxDecibels), false));
    }

    float AudioProcessorParameterDB::getDefaultValue() const            { return defaultValue; }
    // The whole name (the framework's parameter keeps it), however short the host asks for it.
    juce::String AudioProcessorParameterDB::getName (int) const          { return name; }
    juce::String AudioProcessorParameterDB::getLabel() const             { return "dB"; }

    juce::String AudioProcessorParameterDB::getText (float normalisedValue, int) const
    {
        AudioProcessorParameterDB temporary ({}, minDecibels, maxDecibels, 0.0, "temporary");
        temporary.setValue (normalisedValue);
        return temporary.getDecibels().toString();
    }

    float AudioProcessorParameterDB::getValueForText (const juce::String& text) const
    {
        if (text.contains ("-oo"))
            return 0.0f;

        return normalisedFor ((double) text.getFloatValue(), minDecibels, range);
    }

    float AudioProcessorParameterDB::snapValue (float normalisedValue, double step)
    {
        if (step < 0.0)
            return normalisedValue;

        AudioProcessorParameterDB temporary ({}, minDecibels, maxDecibels, 0.0, "temporary");
        temporary.setValue (normalisedValue);

        const auto v = temporary.getDecibels();
        if (v.minusInfinity || step == 0.0)
            return normalisedValue;

        const double d = std::floor (v.dB / step + 0.5) * step;
        temporary.setDecibels (makeValue (d, false), false);
        return temporary.getValue();
    }

    void AudioProcessorParameterDB::setDecibels (DecibelValue newValue, bool notifyHost)
    {
        if (store (newValue))
            sendChangeMessage();

        if (notifyHost)
            setValueNotifyingHost (getValue());
    }
}
