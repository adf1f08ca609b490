#include "gui/UpdateChecker.h"
#include "gui/MakerInfo.h"

namespace ZvLib
{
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
        : juce::Thread ("Update check"),
          ownReporter (std::make_unique<AlertReporter>()),
          reporter (*ownReporter),
          timeoutMs (defaultTimeoutMs)
    {
    }

    UpdateChecker::UpdateChecker (Reporter& r, int timeout)
        : juce::Thread ("Update check"),
          reporter (r),
          timeoutMs (juce::jmax (1, timeout))
    {
    }

    UpdateChecker::~UpdateChecker()
    {
        stopTimer();

        if (cancellation != nullptr)
            cancellation->cancel();

        stopThread (getDeadlineMs() + 1000);
        cancelPendingUpdate();

        if (waiting)
            reporter.hideProgress();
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
        if (waiting || isThreadRunning())
            return false;

        url = makeRequestUrl (request);
        services = &PlatformServices::get();
        reportFailure = reportConnectionFailure;
        reportUpToDate = upToDate;
        cancellation = std::make_unique<FetchCancellation>();

        // The answer of an earlier request that ran out of time is dropped for good.
        cancelPendingUpdate();
        {
            const juce::ScopedLock sl (resultLock);
            result = {};
            resultReady = false;
        }

        waiting = true;
        reporter.showProgress();
        startThread();
        startTimer (getDeadlineMs());
        return true;
    }

    void UpdateChecker::run()
    {
        auto answer = services->fetchText (url, timeoutMs, *cancellation);

        {
            const juce::ScopedLock sl (resultLock);
            result = std::move (answer);
            resultReady = true;
        }

        triggerAsyncUpdate();
    }

    void UpdateChecker::handleAsyncUpdate()
    {
        if (! waiting)
            return;

        PlatformServices::FetchResult answer;
        {
            const juce::ScopedLock sl (resultLock);
            if (! resultReady)
                return;
            answer = result;
        }

        finish (classify (answer, reportFailure, reportUpToDate));
    }

    void UpdateChecker::timerCallback()
    {
        stopTimer();

        if (! waiting)
            return;

        cancellation->cancel();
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
