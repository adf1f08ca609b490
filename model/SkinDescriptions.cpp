// Skin descriptions and presets: the store's operations on "Skin" trees and preset lists.

#include "model/SkinStoreInternal.h"

#include "model/XmlPreScanner.h"

namespace ZvLib::SkinDb
{
    namespace
    {
        // The colour text form is up to eight hexadecimal digits; empty means transparent black.
        bool parseColourText (const juce::String& text, juce::Colour& result)
        {
            const auto trimmed = text.trim();

            if (trimmed.length() > 8 || ! trimmed.containsOnly ("0123456789abcdefABCDEF"))
                return false;

            result = trimmed.isEmpty() ? juce::Colour (0x00000000u)
                                       : juce::Colour (static_cast<juce::uint32> (trimmed.getHexValue64()));
            return true;
        }
    }

    bool SkinStoreInternal::inSet (const ColourGroupSet& set, const juce::Identifier& group) const
    {
        return set.groups.contains (group);
    }

    juce::ValueTree SkinStoreInternal::getSkinTree (const ColourGroupSet& set)
    {
        juce::ValueTree colours ("Colours");

        for (const auto& entry : entries)
        {
            if (! inSet (set, entry->group))
                continue;

            const auto colour = entry->hasUserColour ? entry->userColour : entry->defaultColour;
            colours.appendChild (juce::ValueTree ("c", { { "id", entry->id.toString() },
                                                         { "colour", colour.toString() },
                                                         { "colourInitialized", entry->hasUserColour },
                                                         { "group", entry->group.toString() } }),
                                 nullptr);
        }

        juce::ValueTree skin ("Skin");
        skin.appendChild (colours, nullptr);
        return skin;
    }

    void SkinStoreInternal::applySkinTree (const juce::ValueTree& skin, bool asDefaults)
    {
        for (const auto& c : skin.getChildWithName ("Colours"))
        {
            const auto idText = c.getProperty ("id", "unknown").toString();

            if (idText.isEmpty())
                continue;

            auto* entry = find (idText);
            if (entry == nullptr)
                continue;

            juce::Colour colour;
            if (! parseColourText (c.getProperty ("colour", juce::String()).toString(), colour))
                continue;

            if (asDefaults)
            {
                const auto group = c.getProperty ("group", "unknownGroup").toString();
                addDefaultColour (entry->id, group.isNotEmpty() ? juce::Identifier (group) : juce::Identifier ("unknownGroup"), colour);
            }
            else if (static_cast<bool> (c.getProperty ("colourInitialized", true)))
            {
                setColour (entry->id, colour);
            }
            else
            {
                entry->hasUserColour = false;
            }
        }

        changed();
    }

    void SkinStoreInternal::resetColourGroups (const ColourGroupSet& set)
    {
        for (auto& entry : entries)
            if (inSet (set, entry->group))
                entry->hasUserColour = false;

        auto& list = getPresetList (set);
        list.setLastPresetSelected ({});
        list.setWasChanged (false);
        changed();
    }

    SkinPresetList& SkinStoreInternal::getPresetList (const ColourGroupSet& set)
    {
        for (auto& list : presetLists)
            if (list->setId == set.id)
                return *list;

        presetLists.push_back (std::make_unique<SkinPresetList> (set.id));
        return *presetLists.back();
    }

    juce::ValueTree SkinStoreInternal::getCurrentState (const ColourGroupSet& set)
    {
        juce::ValueTree state ("CurrentState");
        state.appendChild (getSkinTree (set), nullptr);
        state.appendChild (getPresetList (set).presets.createCopy(), nullptr);
        return state;
    }

    void SkinStoreInternal::setCurrentState (const ColourGroupSet& set, const juce::ValueTree& state)
    {
        auto& list = getPresetList (set);

        std::vector<juce::ValueTree> factoryPresets;
        for (const auto& preset : list.presets)
            if (static_cast<bool> (preset.getProperty ("factory", false)))
                factoryPresets.push_back (preset.createCopy());

        if (const auto saved = state.getChildWithName ("Presets"); saved.isValid())
        {
            list.presets = saved.createCopy();

            for (int i = list.presets.getNumChildren(); --i >= 0;)
                if (static_cast<bool> (list.presets.getChild (i).getProperty ("factory", false)))
                    list.presets.removeChild (i, nullptr);

            for (size_t i = 0; i < factoryPresets.size(); ++i)
            {
                const auto& preset = factoryPresets[i];
                list.removePreset (preset.getProperty ("name").toString());
                list.presets.addChild (preset, static_cast<int> (i), nullptr);
            }
        }

        if (const auto last = list.getLastPresetSelected(); list.hasPreset (last))
            loadPreset (set, last, false);

        if (const auto skin = state.getChildWithName ("Skin"); skin.isValid())
            applySkinTree (skin.createCopy(), false);
    }

    void SkinStoreInternal::loadPreset (const ColourGroupSet& set, const juce::String& name, bool asDefaults)
    {
        auto& list = getPresetList (set);
        const auto preset = list.findPreset (name);

        if (! preset.isValid())
            return;

        applySkinTree (preset, asDefaults);

        if (! asDefaults)
        {
            list.setLastPresetSelected (name);
            list.setWasChanged (false);
        }
    }

    void SkinStoreInternal::addFactoryPreset (const ColourGroupSet& set, const juce::String& name, const juce::String& xmlText)
    {
        juce::ValueTree tree;

        if (const auto xml = XmlPreScanner::parse (xmlText))
            tree = juce::ValueTree::fromXml (*xml);

        auto& list = getPresetList (set);
        list.addPreset (tree, name);
        list.setFactory (name, true);
    }
}
