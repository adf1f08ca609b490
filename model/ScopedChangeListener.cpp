#include "model/ScopedChangeListener.h"

namespace ZvLib
{
    ScopedChangeListener::~ScopedChangeListener()
    {
        removeAll();
    }

    void ScopedChangeListener::add (juce::ChangeBroadcaster* broadcaster, std::function<void()> function)
    {
        {
            const juce::ScopedLock sl (lock);
            entries.push_back ({ std::move (function), broadcaster });
        }

        broadcaster->addChangeListener (this);
    }

    void ScopedChangeListener::addAndCallNow (juce::ChangeBroadcaster* broadcaster, std::function<void()> function)
    {
        add (broadcaster, function);

        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
            function();
    }

    void ScopedChangeListener::removeAll()
    {
        const juce::ScopedLock sl (lock);

        for (auto& entry : entries)
            entry.broadcaster->removeChangeListener (this);

        entries.clear();
    }

    void ScopedChangeListener::changeListenerCallback (juce::ChangeBroadcaster* source)
    {
        const juce::ScopedLock sl (lock);

        for (auto& entry : entries)
            if (entry.broadcaster == source)
                entry.function();
    }
}
