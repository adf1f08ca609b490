#pragma once

#include "model/Settings.h"

namespace ZvLib
{
    /** The product's own state; its tree type comes from the product's subclass. */
    class PluginState : public Settings
    {
    public:
        using Settings::Settings;
    };
}
