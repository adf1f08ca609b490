// Writes an LV2 bundle's description (its .ttl files) at build time: loads the plug-in library and
// asks it to describe itself, as the framework's client offers. The instance the plug-in makes for
// that gets a home folder of its own, removed afterwards however the plug-in ends (it runs in a
// child process), so a build leaves the builder's settings and preset folders as they were. The
// home folder is made in TMPDIR, or in /tmp when TMPDIR is not a folder it can write into.
// Usage: juce_lv2_helper PLUGIN_LIBRARY

#include <lv2/core/lv2.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include <dlfcn.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

    // A new folder in TMPDIR, or in /tmp when TMPDIR names none that takes one; empty when neither does.
    std::string makeTemporaryHome()
    {
        const char* temporaryFolder = std::getenv ("TMPDIR");

        for (const char* folder : { temporaryFolder, "/tmp" })
        {
            if (folder == nullptr || *folder == 0)
                continue;

            std::string home = std::string (folder) + "/veq2-lv2-home-XXXXXX";

            if (::mkdtemp (home.data()) != nullptr)
                return home;

            std::fprintf (stderr, "juce_lv2_helper: no temporary home folder in %s: %s\n", folder, std::strerror (errno));
        }

        return {};
    }

    volatile sig_atomic_t describingChild = 0;

    // An interrupted build stops the plug-in, and the home folder is still removed.
    void passOnSignal (int signalNumber)
    {
        if (describingChild > 0)
            ::kill (static_cast<pid_t> (describingChild), signalNumber);
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: juce_lv2_helper PLUGIN_LIBRARY\n");
        return 2;
    }

    const std::string home = makeTemporaryHome();

    if (home.empty())
        return 1;

    // Held from before the fork until the child's number is known, so that none is lost.
    const int passedOn[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT };
    sigset_t held;
    sigemptyset (&held);

    for (const int signalNumber : passedOn)
        sigaddset (&held, signalNumber);

    struct sigaction passing {};
    passing.sa_handler = passOnSignal;
    passing.sa_mask = held;
    ::sigprocmask (SIG_BLOCK, &held, nullptr);

    // One that was ignored when the step started stays ignored, in the child as well.
    bool ignored[std::size (passedOn)] {};

    for (std::size_t i = 0; i < std::size (passedOn); ++i)
    {
        struct sigaction previous {};
        ::sigaction (passedOn[i], nullptr, &previous);
        ignored[i] = previous.sa_handler == SIG_IGN;

        if (! ignored[i])
            ::sigaction (passedOn[i], &passing, nullptr);
    }

    std::fflush (nullptr);
    const pid_t child = ::fork();

    if (child == 0)
    {
        for (std::size_t i = 0; i < std::size (passedOn); ++i)
            if (! ignored[i])
                ::signal (passedOn[i], SIG_DFL);

        ::sigprocmask (SIG_UNBLOCK, &held, nullptr);

        if (::setenv ("HOME", home.c_str(), 1) != 0)
        {
            std::fprintf (stderr, "juce_lv2_helper: cannot set HOME: %s\n", std::strerror (errno));
            std::exit (1);
        }

        std::exit (describe (argv[1]));
    }

    int result = 1;
    int endingSignal = 0;

    if (child > 0)
        describingChild = child;

    ::sigprocmask (SIG_UNBLOCK, &held, nullptr);

    if (child < 0)
    {
        std::fprintf (stderr, "juce_lv2_helper: cannot start the description: %s\n", std::strerror (errno));
    }
    else
    {
        int status = 0;
        pid_t waited = 0;

        while ((waited = ::waitpid (child, &status, 0)) < 0 && errno == EINTR)
        {
        }

        describingChild = 0;

        if (waited == child && WIFEXITED (status))
        {
            result = WEXITSTATUS (status);
        }
        else if (waited == child && WIFSIGNALED (status))
        {
            endingSignal = WTERMSIG (status);
            std::fprintf (stderr, "juce_lv2_helper: %s ended by signal %d (%s) while describing itself\n",
                          argv[1], endingSignal, ::strsignal (endingSignal));
        }
    }

    ::nftw (home.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);

    // Stopped from outside: ends as the signal would have ended it.
    for (const int signalNumber : passedOn)
    {
        if (endingSignal == signalNumber)
        {
            ::signal (signalNumber, SIG_DFL);
            ::raise (signalNumber);
        }
    }

    return result;
}
