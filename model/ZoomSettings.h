#pragma once

#include "model/Settings.h"

namespace ZvLib
{
    /** Zoom state of one impulse view; the tree type names the view ("IRZoomSettings", "EarlyReflectionsZoomSettings"). */
    class ZoomSettings : public Settings
    {
    public:
        explicit ZoomSettings (const juce::Identifier& treeType) : Settings (treeType) {}
    };
}
