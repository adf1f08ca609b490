#pragma once

#include "gui/platform/PlatformServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ZvLib
{
    /** The manual update check. It asks the maker's update script over HTTPS, on a worker thread
        and with a time-out, whether a newer version of the product exists, and tells the user the
        answer without blocking the message thread; on a new version the user may open the same
        address in the browser. One check runs at a time.

        Neither destroying the checker nor its deadline waits for the network: both only mark the
        request cancelled. The request is aborted and cleaned up on threads of its own, which
        touch nothing of the checker's and end when the network library lets go (a name server
        that never answers holds it until the resolver's own time-out). When the framework shuts
        down, requests still running after a short grace are left to those threads and the code
        they run stays loaded until the process ends. */
    class UpdateChecker : private juce::AsyncUpdater,
                          public juce::Timer
    {
    public:
        /** What the server is asked about. */
        struct Request
        {
            juce::String productId;   ///< the application identifier known to the server
            juce::String version;     ///< the version text; its dots are left out in the request
            juce::String additional;  ///< free text passed through
        };

        /** What the user is told. */
        enum class Answer
        {
            nothing,
            newUpdate,
            upToDate,
            connectionFailed
        };

        /** Shows the progress and the answers. */
        class Reporter
        {
        public:
            virtual ~Reporter() = default;
            virtual void showProgress() = 0;
            virtual void hideProgress() = 0;

            /** Tells the user the answer; for a new update, download is to be called when the
                user agrees. */
            virtual void report (Answer answer, std::function<void()> download) = 0;
        };

        /** Reports in asynchronous alert windows, with a progress window while the check runs. */
        class AlertReporter : public Reporter
        {
        public:
            AlertReporter() = default;
            ~AlertReporter() override;

            void showProgress() override;
            void hideProgress() override;
            void report (Answer answer, std::function<void()> download) override;

        private:
            double progress = 1.0;
            std::unique_ptr<juce::AlertWindow> progressWindow;
        };

        static constexpr int defaultTimeoutMs = 8000;

        /** Reports in alert windows; requests time out after defaultTimeoutMs. */
        UpdateChecker();

        /** Reports through the given reporter (not owned); requests time out after timeoutMs. */
        UpdateChecker (Reporter& reporter, int timeoutMs);

        ~UpdateChecker() override;

        /** Starts a check (message thread); false when one is still running. When the system
            refuses the threads, the check is answered as a failed connection all the same. */
        bool checkForUpdates (const Request& request, bool reportConnectionFailure, bool reportUpToDate);

        /** True from the start of a check until its answer was reported. */
        bool isChecking() const noexcept { return waiting; }

        /** True while the request's worker thread runs. */
        bool isRequestRunning() const;

        /** Waits until the requests of all checkers, gone or not, have ended (their threads
            only); false when the time ran out. */
        static bool waitForAllRequests (int timeoutMs);

        /** The address asked: the update script with the query keys app, version (without dots),
            add and platform, each value percent-encoded. */
        static juce::URL makeRequestUrl (const Request& request);

        /** What an answer means for the user. Anything but a successful HTTP answer with a body
            counts as a failed connection. */
        static Answer classify (const PlatformServices::FetchResult& result,
                                bool reportConnectionFailure, bool reportUpToDate);

        /** The deadline: a request that has not answered by now is cancelled and reported as a
            failed connection. */
        void timerCallback() override;

        /** How long after the start the deadline falls. */
        int getDeadlineMs() const noexcept { return 2 * timeoutMs + 1000; }

    private:
        class Fetch;

        void handleAsyncUpdate() override;
        void finish (Answer answer);
        static void startThreads (const std::shared_ptr<Fetch>& request);

        /** Cancels the request and stops it from reporting here. */
        void letGoOfFetch();

        std::unique_ptr<Reporter> ownReporter;
        Reporter& reporter;
        const int timeoutMs;

        bool waiting = false;
        bool reportFailure = true, reportUpToDate = true;
        juce::URL url;

        /** The running or last request; shared with its thread. */
        std::shared_ptr<Fetch> fetch;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
    };
}
