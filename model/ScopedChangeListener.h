#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace ZvLib
{
    /**
        Runs small reactions when change broadcasters send, and unregisters from all of them on
        destruction, so its owner is never called back after its death. Reactions run on the
        message thread; a reaction must not add or remove entries of the listener running it.
    */
    class ScopedChangeListener : public juce::ChangeListener
    {
    public:
        ScopedChangeListener() = default;
        ~ScopedChangeListener() override;

        /** Runs function at every change message of broadcaster (not owned; it must outlive the entry). */
        void add (juce::ChangeBroadcaster* broadcaster, std::function<void()> function);
        void add (juce::ChangeBroadcaster& broadcaster, std::function<void()> function) { add (&broadcaster, std::move (function)); }

        /** add, then runs function once at once when called on the message thread. */
        void addAndCallNow (juce::ChangeBroadcaster* broadcaster, std::function<void()> function);
        void addAndCallNow (juce::ChangeBroadcaster& broadcaster, std::function<void()> function) { addAndCallNow (&broadcaster, std::move (function)); }

        /** Unregisters from every broadcaster and forgets all entries. */
        void removeAll();

        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    private:
        struct Entry
        {
            std::function<void()> function;
            juce::ChangeBroadcaster* broadcaster;
        };

        juce::CriticalSection lock;
        std::vector<Entry> entries;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopedChangeListener)
    };
}
