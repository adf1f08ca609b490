#include "processor/VEQ2StandaloneQuitSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace
{
    constexpr int handledSignals[] = { SIGTERM, SIGHUP, SIGINT };

    // Which of them the process was started with ignored (nohup ignores SIGHUP, a script's
    // background job SIGINT), read before main: the framework's message loop later puts a handler
    // of its own on SIGINT.
    struct StartingDispositions
    {
        StartingDispositions()
        {
            for (size_t i = 0; i < std::size (handledSignals); ++i)
            {
                struct sigaction current {};
                ignored[i] = sigaction (handledSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
            }
        }

        bool ignored[std::size (handledSignals)] {};
    };

    const StartingDispositions startingDispositions;

    // The pipe's write end, for the handler: set before the handlers are installed, never closed.
    std::atomic<int> signalWriteFd { -1 };
    static_assert (std::atomic<int>::is_always_lock_free, "the signal handler reads it");

    void writeQuitSignal (int signalNumber)
    {
        const auto savedErrno = errno;
        const auto fd = signalWriteFd.load (std::memory_order_relaxed);

        if (fd >= 0)
        {
            const auto byte = static_cast<char> (signalNumber);

            // A full pipe already holds a request.
            if (::write (fd, &byte, 1) < 0) {}
        }

        errno = savedErrno;
    }

    /** The pipe and the handlers, made once per process and kept until it ends; the read end,
        or -1 when the pipe could not be made (the signals then keep their former handling). */
    int installQuitSignalHandlers()
    {
        static const int readFd = []
        {
            int fds[2];

            if (::pipe2 (fds, O_NONBLOCK | O_CLOEXEC) != 0)
                return -1;

            signalWriteFd.store (fds[1]);

            struct sigaction action {};
            action.sa_handler = writeQuitSignal;
            action.sa_flags = SA_RESTART;
            sigfillset (&action.sa_mask);

            // A signal ignored at the start stays ignored: a terminal closed under nohup does not
            // end the application.
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset (&ignore.sa_mask);

            for (size_t i = 0; i < std::size (handledSignals); ++i)
                sigaction (handledSignals[i], startingDispositions.ignored[i] ? &ignore : &action, nullptr);

            return fds[0];
        }();

        return readFd;
    }
}

VEQ2StandaloneQuitSignals::VEQ2StandaloneQuitSignals()
{
   #if JUCE_LINUX || JUCE_BSD
    watchedFd = installQuitSignalHandlers();

    if (watchedFd >= 0)
        juce::LinuxEventLoop::registerFdCallback (watchedFd, [this] (int fd) { handleSignalsReceived (fd); });
   #endif
}

VEQ2StandaloneQuitSignals::~VEQ2StandaloneQuitSignals()
{
   #if JUCE_LINUX || JUCE_BSD
    if (watchedFd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (watchedFd);
   #endif
}

void VEQ2StandaloneQuitSignals::handleSignalsReceived (int fd)
{
    char bytes[64];

    while (::read (fd, bytes, sizeof (bytes)) > 0) {}

    if (quitRequested)
        return;

    quitRequested = true;

    // The application's own answer to a quit from outside, as a logout asks it.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
    else
        juce::JUCEApplicationBase::quit();
}
