#pragma once

#include "model/Settings.h"

namespace ZvLib
{
    /** State kept apart from presets and A/B comparison; its tree type comes from the product's subclass. */
    class PresetIndepenentState : public Settings
    {
    public:
        using Settings::Settings;
    };
}
