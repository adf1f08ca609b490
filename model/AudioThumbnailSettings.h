#pragma once

#include "model/Settings.h"

namespace ZvLib
{
    /** Impulse display settings: "LogResolution" (float), "ShowSingleChannel" (int), "Logarithmic" (bool). */
    class AudioThumbnailSettings : public Settings
    {
    public:
        AudioThumbnailSettings() : Settings ("AudioThumbnailSettings") {}

        static constexpr const char* logResolutionKey = "LogResolution";
        static constexpr const char* showSingleChannelKey = "ShowSingleChannel";
        static constexpr const char* logarithmicKey = "Logarithmic";
    };
}
