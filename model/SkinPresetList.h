#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ZvLib::SkinDb
{
    /**
        The skin presets of one colour-group set: a "Presets" tree with "lastPresetSelected" and
        "wasChanged", whose children are "Skin" trees carrying "name" and, for factory presets,
        "factory".
    */
    class SkinPresetList
    {
    public:
        explicit SkinPresetList (const juce::Identifier& setIdentifier) : setId (setIdentifier) {}

        void setLastPresetSelected (const juce::String& name);
        juce::String getLastPresetSelected() const;
        void setWasChanged (bool wasChanged);

        /** The name of the preset at index, or empty. */
        juce::String getPresetName (int index) const;

        /** The first preset of that name, or an invalid tree. */
        juce::ValueTree findPreset (const juce::String& name) const;
        bool hasPreset (const juce::String& name) const;
        bool isFactoryPreset (const juce::String& name) const;
        void setFactory (const juce::String& name, bool isFactory);

        /** Removes every preset of that name. */
        void removePreset (const juce::String& name);

        /** Replaces the presets of that name by a copy of preset named name. */
        void addPreset (const juce::ValueTree& preset, const juce::String& name);

        juce::Identifier setId;
        juce::ValueTree presets { "Presets" };
    };
}
