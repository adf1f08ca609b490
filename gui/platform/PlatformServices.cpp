#include "gui/platform/PlatformServices.h"
#include "gui/platform/LinuxPlatformServices.h"
#include "model/PresetFolderScanner.h"
#include "model/RegularFileGuard.h"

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

    void PlatformServices::readDirectory (int folderFd, const std::function<bool (const char*)>& take)
    {
        PresetFolderScanner::readDirectory (folderFd, take);
    }

    bool PlatformServices::readFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data)
    {
        return RegularFileGuard::readWhole (file, maxBytes, data);
    }

    bool PlatformServices::writeFile (const juce::File& file, const juce::MemoryBlock& data)
    {
        return file.replaceWithData (data.getData(), data.getSize());
    }

    bool PlatformServices::deleteFile (const juce::File& file)
    {
        return file.existsAsFile() && file.deleteFile();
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
