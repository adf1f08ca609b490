#pragma once

#include <ctime>
#include <fstream>
#include <string>

namespace ZvTest
{
    /** How long the calling thread was blocked (asleep or waiting on a lock, an event or the
        system: neither running nor waiting for a processor) since this was made, from the
        scheduler's own accounts. Time lost to other processes on a busy machine does not count,
        so a bound on it tells "waited" from "slow". */
    class ThreadWaits
    {
    public:
        ThreadWaits() : start (now()) {}

        /** Milliseconds blocked so far. */
        double blockedMs() const
        {
            const auto end = now();
            return 1.0e-6 * double ((end.wallNs - start.wallNs) - (end.runningNs - start.runningNs)
                                    - (end.queuedNs - start.queuedNs));
        }

        /** Milliseconds the thread was ready to run but had no processor so far: time lost to
            other processes. */
        double queuedMs() const           { return 1.0e-6 * double (now().queuedNs - start.queuedNs); }

        /** Times the thread gave up its processor by itself so far. */
        long voluntarySwitches() const   { return now().voluntary - start.voluntary; }

    private:
        struct Sample
        {
            long long wallNs = 0, runningNs = 0, queuedNs = 0;
            long voluntary = 0;
        };

        static Sample now()
        {
            Sample s;
            std::ifstream schedstat ("/proc/thread-self/schedstat");
            schedstat >> s.runningNs >> s.queuedNs;

            std::ifstream status ("/proc/thread-self/status");
            for (std::string line; std::getline (status, line);)
                if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                    s.voluntary = std::stol (line.substr (line.find (':') + 1));

            timespec ts {};
            clock_gettime (CLOCK_MONOTONIC, &ts);
            s.wallNs = (long long) ts.tv_sec * 1000000000LL + ts.tv_nsec;
            return s;
        }

        const Sample start;
    };
}
