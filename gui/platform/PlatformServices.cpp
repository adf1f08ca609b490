#include "gui/platform/PlatformServices.h"
#include "gui/platform/LinuxPlatformServices.h"

#include <atomic>

namespace ZvLib
{
    namespace
    {
        std::atomic<PlatformServices*> replacementServices { nullptr };
    }

    PlatformServices& PlatformServices::get()
    {
        if (auto* replacement = replacementServices.load())
            return *replacement;

        static LinuxPlatformServices systemServices;
        return systemServices;
    }

    juce::String PlatformServices::getPlatformName()
    {
       #if JUCE_MAC
        return "mac";
       #elif JUCE_WINDOWS
        return "win";
       #else
        return "linux";
       #endif
    }

    PlatformServices::ScopedReplacement::ScopedReplacement (PlatformServices& replacement)
        : previous (replacementServices.exchange (&replacement))
    {
    }

    PlatformServices::ScopedReplacement::~ScopedReplacement()
    {
        replacementServices.store (previous);
    }
}
