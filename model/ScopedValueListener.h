#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

namespace ZvLib
{
    /** Runs small reactions when values change, and stops listening to all of them on destruction. */
    class ScopedValueListener : public juce::Value::Listener
    {
    public:
        ScopedValueListener() = default;
        ~ScopedValueListener() override;

        /** Runs function whenever value (not owned; it must outlive this object) changes. */
        void add (juce::Value& value, std::function<void()> function);

        void valueChanged (juce::Value& value) override;

    private:
        struct Entry
        {
            std::function<void()> function;
            juce::Value* value;
        };

        juce::CriticalSection lock;
        std::vector<Entry> entries;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopedValueListener)
    };
}
