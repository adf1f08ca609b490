#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace ZvLib
{
    /** Runs function objects when buttons are clicked, and stops listening to every button when
        it ends, so its owner is never called back after its death. */
    class ScopedButtonListener : public juce::Button::Listener
    {
    public:
        ScopedButtonListener() = default;
        ~ScopedButtonListener() override;

        /** Runs function at every click of button (not owned; it must outlive this listener). */
        void add (juce::Button* button, std::function<void()> function);

        void buttonClicked (juce::Button* button) override;

    private:
        struct Entry
        {
            std::function<void()> function;
            juce::Button* button;
        };

        juce::CriticalSection lock;
        std::vector<Entry> entries;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopedButtonListener)
    };
}
