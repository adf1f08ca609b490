#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** Switches keyboard focus off for every control below a component, so that key presses
        reach the host instead of the editor. */
    class DisableKeyboardTool
    {
    public:
        /** Clears wantsKeyboardFocus and mouseClickGrabsKeyboardFocus on every child of the
            component and, recursively, on their children; the component itself keeps its own. */
        static void disableKeyboardFocus (juce::Component* component);

        bool keyboardFocusDisabled = false;
    };
}
