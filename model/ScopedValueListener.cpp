#include "model/ScopedValueListener.h"

namespace ZvLib
{
    ScopedValueListener::~ScopedValueListener()
    {
        const juce::ScopedLock sl (lock);

        for (auto& entry : entries)
            entry.value->removeListener (this);

        entries.clear();
    }

    void ScopedValueListener::add (juce::Value& value, std::function<void()> function)
    {
        {
            const juce::ScopedLock sl (lock);
            entries.push_back ({ std::move (function), &value });
        }

        value.addListener (this);
    }

    void ScopedValueListener::valueChanged (juce::Value& value)
    {
        const juce::ScopedLock sl (lock);

        for (auto& entry : entries)
            if (entry.value->refersToSameSourceAs (value))
                entry.function();
    }
}
