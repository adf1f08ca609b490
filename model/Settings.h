#pragma once

#include "model/DebugDeletionBroadcaster.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace ZvLib
{
    /**
        A tree of named properties of a fixed type behind a re-entrant lock.

        Every real change raises an atomic change counter and posts a change message on the
        object itself. Structured values (envelopes, layouts) are kept as the single child of a
        named child node. replaceState swaps the whole tree and notifies once, also on
        stateReplacedBroadcaster and on the extra broadcasters a subclass registers.
    */
    class Settings : public juce::ChangeBroadcaster,
                     public juce::ValueTree::Listener,
                     public DebugDeletionBroadcaster
    {
    public:
        explicit Settings (const juce::Identifier& treeType);
        ~Settings() override;

        void setInt (const juce::Identifier& name, int value);
        void setBool (const juce::Identifier& name, bool value);
        /** Stored as a double; an existing value is compared as a float. */
        void setFloat (const juce::Identifier& name, float value);

        int getInt (const juce::Identifier& name, int defaultValue) const;
        bool getBool (const juce::Identifier& name, bool defaultValue) const;
        double getDouble (const juce::Identifier& name, double defaultValue) const;
        float getFloat (const juce::Identifier& name, float defaultValue) const;

        /** Keeps a copy of tree as the only child of the child node name; true when that changed anything. */
        bool setChildTree (const juce::Identifier& name, const juce::ValueTree& tree);

        /** The tree held under the child node name (a copy taken under the lock), or an invalid tree. */
        juce::ValueTree getChildTree (const juce::Identifier& name) const;

        /** Deep copy of the whole state, taken under the lock. */
        juce::ValueTree getStateCopy() const;

        /** Makes value refer to the property name of the current tree, which is first created
            with valueWhenMissing when absent. Done under the lock, as is every use of the tree's
            listeners; the binding follows that tree only, so renew it after replaceState. */
        void referToProperty (juce::Value& value, const juce::Identifier& name, const juce::var& valueWhenMissing);

        /** Ends a binding made by referToProperty, under the lock. */
        void releaseProperty (juce::Value& value);

        int getChangeCounter() const noexcept { return changeCounter.load(); }

        /** For callers that read several keys in one go. */
        const juce::CriticalSection& getLock() const noexcept { return lock; }

        /** Replaces the whole state (a deep copy unless asIs); an invalid tree leaves an empty one
            of the old type. Values that fail their registered check are removed from the new
            state (from the given tree itself when asIs), so that readers take their defaults. */
        void replaceState (const juce::ValueTree& newState, bool asIs);

        /** replaceState with the child of parentTree whose type is this object's tree type. */
        void readFromParentTree (const juce::ValueTree& parentTree);

        /** Signalled only by replaceState. */
        juce::ChangeBroadcaster stateReplacedBroadcaster;

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
        void valueTreeParentChanged (juce::ValueTree&) override {}

    protected:
        /** Registers a broadcaster that replaceState signals too, in registration order. Not owned. */
        void addExtraBroadcaster (juce::ChangeBroadcaster* broadcaster);

        /** Registers the check a restored value of name must pass; it gets the value as a double
            (values that are not numbers or text fail). */
        void addValueCheck (const juce::Identifier& name, std::function<bool (double)> isAcceptable);

    private:
        template <typename T, typename Equal>
        void setValue (const juce::Identifier& name, T value, Equal&& equalsStored);

        void removeFailingValues();

        struct ValueCheck
        {
            juce::Identifier name;
            std::function<bool (double)> isAcceptable;
        };

        std::vector<juce::ChangeBroadcaster*> extraBroadcasters;
        std::vector<ValueCheck> valueChecks;
        juce::CriticalSection lock;
        juce::ValueTree state;
        std::atomic<std::int32_t> changeCounter { 0 };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Settings)
    };
}
