#pragma once

#include "model/Settings.h"

namespace ZvLib
{
    /** View settings of the impulse file browser; a whole-state replacement signals changeBroadcaster. */
    class IRFileBrowserSettings : public Settings
    {
    public:
        IRFileBrowserSettings() : Settings ("IRFileBrowserSettings")
        {
            addExtraBroadcaster (&changeBroadcaster);
        }

        juce::ChangeBroadcaster changeBroadcaster;
    };
}
