// Writes an LV2 bundle's description (its .ttl files) at build time: loads the plug-in library and
// asks it to describe itself, as the framework's client offers. The instance the plug-in makes for
// that gets a home folder of its own, removed afterwards, so a build leaves the builder's settings
// and preset folders as they were.
// Usage: juce_lv2_helper PLUGIN_LIBRARY

#include <lv2/core/lv2.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <ftw.h>
#include <sys/stat.h>

namespace
{
    constexpr const char* describeItselfUri = "https://lv2-extensions.juce.com/turtle_recall";

    struct DescribeItself
    {
        int (*writeTurtle) (const char* libraryPath);
    };

    int describe (const char* libraryPath)
    {
        void* library = ::dlopen (libraryPath, RTLD_LAZY);

        if (library == nullptr)
        {
            std::fprintf (stderr, "juce_lv2_helper: %s\n", ::dlerror());
            return 1;
        }

        const auto getDescriptor = reinterpret_cast<LV2_Descriptor_Function> (::dlsym (library, "lv2_descriptor"));
        const LV2_Descriptor* descriptor = getDescriptor != nullptr ? getDescriptor (0) : nullptr;
        const auto* feature = descriptor != nullptr && descriptor->extension_data != nullptr
                                  ? static_cast<const DescribeItself*> (descriptor->extension_data (describeItselfUri))
                                  : nullptr;

        if (feature == nullptr || feature->writeTurtle == nullptr)
        {
            std::fprintf (stderr, "juce_lv2_helper: %s cannot describe itself\n", libraryPath);
            return 1;
        }

        return feature->writeTurtle (libraryPath);
    }

    int removeEntry (const char* path, const struct stat*, int, struct FTW*)
    {
        return ::remove (path);
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: juce_lv2_helper PLUGIN_LIBRARY\n");
        return 2;
    }

    const char* temporaryFolder = std::getenv ("TMPDIR");
    std::string home = std::string (temporaryFolder != nullptr && *temporaryFolder != 0 ? temporaryFolder : "/tmp")
                       + "/veq2-lv2-home-XXXXXX";

    if (::mkdtemp (home.data()) == nullptr || ::setenv ("HOME", home.c_str(), 1) != 0)
    {
        std::fprintf (stderr, "juce_lv2_helper: no temporary home folder in %s: %s\n", home.c_str(), std::strerror (errno));
        return 1;
    }

    const int result = describe (argv[1]);
    ::nftw (home.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return result;
}
