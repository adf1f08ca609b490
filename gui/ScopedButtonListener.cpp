#include "gui/ScopedButtonListener.h"

namespace ZvLib
{
    ScopedButtonListener::~ScopedButtonListener()
    {
        const juce::ScopedLock sl (lock);

        for (auto& entry : entries)
            entry.button->removeListener (this);

        while (! entries.empty())
            entries.pop_back();
    }

    void ScopedButtonListener::add (juce::Button* button, std::function<void()> function)
    {
        if (button == nullptr)
            return;

        const juce::ScopedLock sl (lock);
        entries.push_back ({ std::move (function), button });
        button->addListener (this);
    }

    void ScopedButtonListener::buttonClicked (juce::Button* button)
    {
        const juce::ScopedLock sl (lock);

        // By index: a function may add entries.
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].button == button && entries[i].function != nullptr)
            {
                auto function = entries[i].function;
                function();
            }
    }
}
