#pragma once

#include <juce_events/juce_events.h>

/** The standalone application's ending on SIGTERM, SIGHUP and SIGINT (a logout, a kill, a closed
    terminal, an interrupt): the application's own quit request on the message thread, which saves
    the plug-in's state and the audio settings before the audio device stops.

    The handler only writes a byte into a pipe that the message loop watches; the message thread
    reads it and asks the application to quit, once. The handler and the pipe stay in place for the
    rest of the process, so a signal while the application shuts down, or while the processor is
    made anew, changes nothing. Only the standalone application makes one: a plug-in inside a host
    leaves the host's signal handling alone. A signal the process was started with ignored (SIGHUP
    under nohup, SIGINT in a script's background job) stays ignored. */
class VEQ2StandaloneQuitSignals
{
public:
    /** Installs the handlers (once per process) and watches the pipe from the message loop. */
    VEQ2StandaloneQuitSignals();

    /** Stops watching the pipe; the handlers stay. */
    ~VEQ2StandaloneQuitSignals();

    /** True when this process's handlers are in place. */
    bool isWatching() const noexcept { return watchedFd >= 0; }

private:
    int watchedFd = -1;
    bool quitRequested = false;

    void handleSignalsReceived (int fd);

    JUCE_DECLARE_NON_COPYABLE (VEQ2StandaloneQuitSignals)
};
