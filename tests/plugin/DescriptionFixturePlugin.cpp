// Stands in for the plug-in in checks of the LV2 description step: a library that describes itself
// as the framework's LV2 client does, and then ends as VEQ2_FIXTURE_END says: "crash" (a segfault),
// "hang" (until a signal stops it) or "exit" (status 0). First it writes a settings file into its
// HOME, as a plug-in does, and that HOME's path into the file VEQ2_FIXTURE_HOME_FILE names.

#include <lv2/core/lv2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace
{
    bool writeText (const std::string& path, const char* text)
    {
        std::FILE* file = std::fopen (path.c_str(), "w");

        if (file == nullptr)
            return false;

        const bool written = std::fputs (text, file) >= 0;
        return std::fclose (file) == 0 && written;
    }

    int describe (const char*)
    {
        const char* home = std::getenv ("HOME");
        const char* homeFile = std::getenv ("VEQ2_FIXTURE_HOME_FILE");
        const char* ending = std::getenv ("VEQ2_FIXTURE_END");

        if (home == nullptr || ! writeText (std::string (home) + "/settings.xml", "<settings/>\n"))
            return 3;

        if (homeFile != nullptr && ! writeText (homeFile, home))
            return 3;

        if (ending != nullptr && std::strcmp (ending, "crash") == 0)
            std::raise (SIGSEGV);

        if (ending != nullptr && std::strcmp (ending, "hang") == 0)
            for (;;)
                ::pause();

        return 0;
    }

    struct DescribeItself
    {
        int (*writeTurtle) (const char* libraryPath);
    };

    const DescribeItself describeItself { describe };

    const void* extensionData (const char* uri)
    {
        return std::strcmp (uri, "https://lv2-extensions.juce.com/turtle_recall") == 0 ? &describeItself : nullptr;
    }

    const LV2_Descriptor descriptor { "urn:veq2:description-fixture", nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, extensionData };
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
