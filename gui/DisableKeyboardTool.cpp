#include "gui/DisableKeyboardTool.h"

namespace ZvLib
{
    void DisableKeyboardTool::disableKeyboardFocus (juce::Component* component)
    {
        if (component == nullptr)
            return;

        for (auto* child : component->getChildren())
        {
            child->setWantsKeyboardFocus (false);
            child->setMouseClickGrabsKeyboardFocus (false);
            disableKeyboardFocus (child);
        }
    }
}
