#pragma once

#include "model/ColourEntry.h"
#include "model/ColourGroupSet.h"
#include "model/SkinPresetList.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <utility>
#include <vector>

namespace ZvLib::SkinDb
{
    /**
        The process-wide store of named skin colours and skin presets, shared through
        juce::SharedResourcePointer. Every colour change notifies colourChangeBroadcaster and the
        store itself, and 500 ms after the last change every desktop window is repainted. Making
        the store makes the framework's desktop first, on the message thread.
        Message thread only.
    */
    class SkinStoreInternal : public juce::ChangeBroadcaster,
                              private juce::Timer
    {
    public:
        SkinStoreInternal();
        ~SkinStoreInternal() override;

        /** The user colour when set, else the default; fallback for an unknown id (nothing is created). */
        juce::Colour getColour (const juce::Identifier& id, juce::Colour fallback, bool countUse = false);

        /** Sets default colour and group, notifying when either differs. */
        void addDefaultColour (const juce::Identifier& id, const juce::Identifier& group, juce::Colour colour);

        /** Sets the user colour, notifying when none was set or it differs. */
        void setColour (const juce::Identifier& id, juce::Colour colour);

        /** The entry of id, appended with group "none" when missing. */
        ColourEntry& findOrCreate (const juce::Identifier& id);

        /** Notifies listeners and restarts the repaint timer. */
        void changed();

        // Skin descriptions and presets per colour-group set.

        /** "Skin" > "Colours" > one "c" per entry of the set's groups, in store order. */
        juce::ValueTree getSkinTree (const ColourGroupSet& set);

        /** Applies the colours of a skin tree to known entries, as defaults or as user colours. */
        void applySkinTree (const juce::ValueTree& skin, bool asDefaults);

        /** Clears the user colours of the set's groups and the set's preset selection. */
        void resetColourGroups (const ColourGroupSet& set);

        SkinPresetList& getPresetList (const ColourGroupSet& set);

        /** "CurrentState" holding the set's skin tree and a copy of its presets. */
        juce::ValueTree getCurrentState (const ColourGroupSet& set);

        /** Restores a state from getCurrentState; the store's own factory presets win over saved copies. */
        void setCurrentState (const ColourGroupSet& set, const juce::ValueTree& state);

        /** Applies the named preset of the set; does nothing for an unknown name. */
        void loadPreset (const ColourGroupSet& set, const juce::String& name, bool asDefaults);

        /** Parses a skin description and adds it as a factory preset of the set. */
        void addFactoryPreset (const ColourGroupSet& set, const juce::String& name, const juce::String& xmlText);

        juce::ChangeBroadcaster colourChangeBroadcaster;

        /** Framework colour ids pushed into the default look-and-feel on every change. */
        std::vector<std::pair<int, juce::Identifier>> lookAndFeelColours;

        /** Sets whose saved state was already read in this process. */
        juce::StringArray restoredSets;

        /** Number of desktop repaints done so far. */
        int getRepaintCount() const noexcept { return repaintCount; }

        /** Delay between the last change and the repaint of the desktop windows. */
        static constexpr int repaintDelayMs = 500;

    private:
        void timerCallback() override;
        ColourEntry* find (const juce::Identifier& id);
        bool inSet (const ColourGroupSet& set, const juce::Identifier& group) const;

        std::vector<std::unique_ptr<ColourEntry>> entries;
        std::vector<std::unique_ptr<SkinPresetList>> presetLists;
        int repaintCount = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SkinStoreInternal)
    };
}
