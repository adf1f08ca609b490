#include "gui/UpdateChecker.h"
#include "gui/MakerInfo.h"
#include "model/UnwaitedThreads.h"

namespace ZvLib
{
    //==============================================================================================
    /** One request. Its thread owns it together with the checker; the checker may let go first,
        after which the request reports to no one. */
    class UpdateChecker::Fetch
    {
    public:
        Fetch (UpdateChecker& o, const juce::URL& u, int timeout, PlatformServices& s)
            : owner (&o), url (u), timeoutMs (timeout), services (s)
        {
        }

        /** On the request's thread. */
        void run()
        {
            deliver (services.fetchText (url, timeoutMs, cancellation));
        }

        /** The request ends unanswered without having run: no thread could be made for it. */
        void endUnanswered()
        {
            deliver ({});
        }

        /** After this the request never touches the checker again. */
        void release()
        {
            const juce::ScopedLock sl (lock);
            owner = nullptr;
        }

        bool takeResult (PlatformServices::FetchResult& answer)
        {
            const juce::ScopedLock sl (lock);
            if (! resultReady)
                return false;
            answer = result;
            return true;
        }

        FetchCancellation cancellation;
        std::atomic<bool> done { false };

    private:
        void deliver (PlatformServices::FetchResult answer)
        {
            cancellation.finish();

            {
                const juce::ScopedLock sl (lock);
                result = std::move (answer);
                resultReady = true;

                if (owner != nullptr)
                    owner->triggerAsyncUpdate();
            }

            done = true;
        }

        juce::CriticalSection lock;
        UpdateChecker* owner;
        const juce::URL url;
        const int timeoutMs;
        PlatformServices& services;
        PlatformServices::FetchResult result;
        bool resultReady = false;
    };


    //==============================================================================================
    UpdateChecker::AlertReporter::~AlertReporter() = default;

    void UpdateChecker::AlertReporter::showProgress()
    {
        progressWindow = std::make_unique<juce::AlertWindow> ("Check for Updates...", juce::String(),
                                                              juce::MessageBoxIconType::NoIcon);
        progressWindow->addProgressBarComponent (progress);
        progressWindow->setAlwaysOnTop (true);
        progressWindow->setVisible (true);
        progressWindow->toFront (false);
    }

    void UpdateChecker::AlertReporter::hideProgress()
    {
        progressWindow.reset();
    }

    void UpdateChecker::AlertReporter::report (Answer answer, std::function<void()> download)
    {
        switch (answer)
        {
            case Answer::newUpdate:
                juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                                  .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                                  .withTitle ("New Update available.")
                                                  .withMessage ("Download now?")
                                                  .withButton ("Yes")
                                                  .withButton ("No"),
                                              [download] (int result)
                                              {
                                                  if (result == 1 && download != nullptr)
                                                      download();
                                              });
                break;

            case Answer::upToDate:
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Update Check",
                                                        "No updates available. Your software is up-to-date.", "OK");
                break;

            case Answer::connectionFailed:
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Update Check",
                                                        "Could not connect to server.", "OK");
                break;

            case Answer::nothing:
            default:
                break;
        }
    }

    //==============================================================================================
    UpdateChecker::UpdateChecker()
        : ownReporter (std::make_unique<AlertReporter>()),
          reporter (*ownReporter),
          timeoutMs (defaultTimeoutMs)
    {
    }

    UpdateChecker::UpdateChecker (Reporter& r, int timeout)
        : reporter (r),
          timeoutMs (juce::jmax (1, timeout))
    {
    }

    UpdateChecker::~UpdateChecker()
    {
        stopTimer();
        cancelPendingUpdate();

        // The request ends on its own threads, however long the network keeps it.
        if (fetch != nullptr)
            letGoOfFetch();

        if (waiting)
            reporter.hideProgress();
    }

    void UpdateChecker::startThreads (const std::shared_ptr<Fetch>& request)
    {
        // Ending a network request may block as long as the request itself, so the abort runs on
        // a thread of its own too. At shut-down both are let go once the request is cancelled.
        if (! UnwaitedThreads::start ("Update abort", [request] { request->cancellation.abortWhenCancelled(); }))
        {
            request->endUnanswered();
            return;
        }

        // Without its request thread the abort thread returns once the request has ended.
        if (! UnwaitedThreads::start ("Update check", [request] { request->run(); },
                                      [request] { request->release(); request->cancellation.cancel(); }))
            request->endUnanswered();
    }

    void UpdateChecker::letGoOfFetch()
    {
        fetch->release();
        fetch->cancellation.cancel();
    }

    bool UpdateChecker::isRequestRunning() const
    {
        return fetch != nullptr && ! fetch->done.load();
    }

    bool UpdateChecker::waitForAllRequests (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        const auto left = [end] { return juce::jmax (0, (int) (end - juce::Time::getMillisecondCounterHiRes())); };

        return UnwaitedThreads::waitFor ("Update check", left()) && UnwaitedThreads::waitFor ("Update abort", left());
    }

    juce::URL UpdateChecker::makeRequestUrl (const Request& request)
    {
        return juce::URL (MakerInfo::updateScriptAddress)
            .withParameter ("app", request.productId)
            .withParameter ("version", request.version.removeCharacters ("."))
            .withParameter ("add", request.additional)
            .withParameter ("platform", PlatformServices::getPlatformName());
    }

    UpdateChecker::Answer UpdateChecker::classify (const PlatformServices::FetchResult& r,
                                                   bool reportConnectionFailure, bool reportUpToDate)
    {
        const bool answered = r.connected && r.statusCode >= 200 && r.statusCode < 300 && r.body.isNotEmpty();

        if (! answered)
            return reportConnectionFailure ? Answer::connectionFailed : Answer::nothing;

        if (r.body.contains ("newUpdate"))
            return Answer::newUpdate;

        if (r.body.contains ("noUpdate"))
            return reportUpToDate ? Answer::upToDate : Answer::nothing;

        return Answer::nothing;
    }

    bool UpdateChecker::checkForUpdates (const Request& request, bool reportConnectionFailure, bool upToDate)
    {
        // A request that ignored its cancellation still runs: no second one meanwhile.
        if (waiting || isRequestRunning())
            return false;

        url = makeRequestUrl (request);
        reportFailure = reportConnectionFailure;
        reportUpToDate = upToDate;

        // The answer of an earlier request that ran out of time is dropped for good.
        cancelPendingUpdate();
        fetch = std::make_shared<Fetch> (*this, url, timeoutMs, PlatformServices::get());

        waiting = true;
        reporter.showProgress();
        startThreads (fetch);
        startTimer (getDeadlineMs());
        return true;
    }

    void UpdateChecker::handleAsyncUpdate()
    {
        if (! waiting || fetch == nullptr)
            return;

        PlatformServices::FetchResult answer;
        if (! fetch->takeResult (answer))
            return;

        finish (classify (answer, reportFailure, reportUpToDate));
    }

    void UpdateChecker::timerCallback()
    {
        stopTimer();

        if (! waiting)
            return;

        letGoOfFetch();
        finish (classify ({}, reportFailure, reportUpToDate));
    }

    void UpdateChecker::finish (Answer answer)
    {
        stopTimer();
        waiting = false;
        reporter.hideProgress();

        const auto address = url;
        reporter.report (answer, [address] { PlatformServices::get().openInBrowser (address); });
    }
}
