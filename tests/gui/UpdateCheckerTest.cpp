#include "gui/AboutBox.h"
#include "gui/FakePlatformServices.h"
#include "gui/UpdateChecker.h"
#include "gui/VEQ2AudioProcessorEditor.h"
#include "gui/platform/LinuxPlatformServices.h"
#include "model/UnwaitedThreads.h"
#include "processor/VEQ2AudioProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

using ZvLib::UpdateChecker;
using Answer = UpdateChecker::Answer;
using FetchResult = ZvLib::PlatformServices::FetchResult;

namespace
{
    struct RecordingReporter : UpdateChecker::Reporter
    {
        void showProgress() override { ++progressShown; }
        void hideProgress() override { ++progressHidden; }
        void report (Answer answer, std::function<void()> d) override
        {
            answers.push_back (answer);
            download = std::move (d);
        }

        int progressShown = 0, progressHidden = 0;
        std::vector<Answer> answers;
        std::function<void()> download;
    };

    FetchResult answer (const char* body, int status = 200)
    {
        return { true, status, body };
    }
}

TEST (UpdateChecker, RequestAddressIsEncodedHttpsWithThePlatform)
{
    struct Case { UpdateChecker::Request request; const char* expectedVersion; };
    const Case cases[] = {
        { { "VEQ2Processor", "1.0.019", "" }, "10019" },
        { { "A&B=C#D", "2.1", "x y+z/?" }, "21" },
        { { "Name with spaces", "1..2", "%41&add=evil" }, "12" },
    };

    for (const auto& c : cases)
    {
        const auto url = UpdateChecker::makeRequestUrl (c.request);
        const auto text = url.toString (true);
        SCOPED_TRACE (text);

        EXPECT_TRUE (text.startsWith ("https://orvanel.com/"));
        EXPECT_TRUE (text.contains ("check.php?app="));

        // Exactly the four keys, each value intact after decoding: nothing leaks into the query.
        juce::StringArray pairs;
        for (const auto& pair : juce::StringArray::fromTokens (text.fromFirstOccurrenceOf ("?", false, false), "&", {}))
            pairs.add (juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false)) + "="
                       + juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));

        EXPECT_EQ (pairs.joinIntoString ("\n"),
                   juce::StringArray ("app=" + c.request.productId, juce::String ("version=") + c.expectedVersion,
                                      "add=" + c.request.additional, "platform=linux").joinIntoString ("\n"));
    }

    EXPECT_EQ (UpdateChecker::makeRequestUrl ({ "VEQ2Processor", "1.0.019", "" }).toString (true),
               "https://orvanel.com/updates/check.php?app=VEQ2Processor&version=10019&add&platform=linux");
}

TEST (UpdateChecker, AnswersTable)
{
    struct Case { FetchResult result; bool reportFailure, reportUpToDate; Answer expected; };
    const Case cases[] = {
        { answer ("newUpdate"), false, false, Answer::newUpdate },
        { answer ("newUpdate"), true, true, Answer::newUpdate },
        { answer ("noUpdate"), true, true, Answer::upToDate },
        { answer ("noUpdate"), true, false, Answer::nothing },
        { answer ("x noUpdate newUpdate"), false, false, Answer::newUpdate },
        { answer ("something else"), true, true, Answer::nothing },
        { answer (""), true, true, Answer::connectionFailed },
        { answer (""), false, true, Answer::nothing },
        { {}, true, false, Answer::connectionFailed },                 // no connection
        { answer ("noUpdate", 404), true, true, Answer::connectionFailed },
        { answer ("newUpdate", 500), false, true, Answer::nothing },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        EXPECT_EQ (UpdateChecker::classify (c.result, c.reportFailure, c.reportUpToDate), c.expected) << "case " << i;
    }
}

TEST (UpdateChecker, AnswerArrivesAsynchronouslyAndDownloadOpensTheSameAddress)
{
    ZvTest::FakePlatformServices services;
    services.fetcher = [] (const juce::URL&, int, ZvLib::FetchCancellation&) { return answer ("newUpdate"); };

    RecordingReporter reporter;
    UpdateChecker checker (reporter, 1234);
    const UpdateChecker::Request request { "VEQ2Processor", "1.0.019", "" };

    ASSERT_TRUE (checker.checkForUpdates (request, true, true));
    EXPECT_EQ (reporter.progressShown, 1);
    EXPECT_TRUE (reporter.answers.empty());
    EXPECT_TRUE (checker.isChecking());

    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! reporter.answers.empty(); }, 5000));
    EXPECT_EQ (reporter.answers, std::vector<Answer> { Answer::newUpdate });
    EXPECT_EQ (reporter.progressHidden, 1);
    EXPECT_FALSE (checker.isChecking());

    const auto address = UpdateChecker::makeRequestUrl (request).toString (true);
    EXPECT_EQ (services.getFetched(), juce::StringArray (address));
    EXPECT_EQ (services.timeouts, juce::Array<int> (1234));

    ASSERT_NE (reporter.download, nullptr);
    reporter.download();
    EXPECT_EQ (services.opened, juce::StringArray (address));
}

TEST (UpdateChecker, AHungServerLeavesTheMessageThreadFreeAndTimesOut)
{
    ZvTest::FakePlatformServices services;
    std::atomic<bool> sawCancel { false }, fetchReturned { false };
    services.fetcher = [&] (const juce::URL&, int, ZvLib::FetchCancellation& cancellation)
    {
        sawCancel = cancellation.waitForCancel (10000);
        fetchReturned = true;
        return answer ("noUpdate");   // too late: must be dropped
    };

    RecordingReporter reporter;
    UpdateChecker checker (reporter, 100);

    // Started without waiting for the request, which ends only when cancelled.
    ASSERT_TRUE (checker.checkForUpdates ({ "P", "1", "" }, true, true));
    EXPECT_FALSE (fetchReturned.load());

    // The message loop keeps running while the request hangs; nothing is reported yet.
    ZvTest::pumpMessages (50);
    EXPECT_TRUE (reporter.answers.empty());
    EXPECT_TRUE (checker.isRequestRunning());
    EXPECT_FALSE (checker.checkForUpdates ({ "P", "1", "" }, true, true));   // one at a time

    // The deadline is armed; when it falls, the request is cancelled and reported.
    EXPECT_TRUE (checker.isTimerRunning());
    EXPECT_EQ (checker.getTimerInterval(), checker.getDeadlineMs());
    checker.timerCallback();

    EXPECT_EQ (reporter.answers, std::vector<Answer> { Answer::connectionFailed });
    EXPECT_EQ (reporter.progressHidden, 1);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! checker.isRequestRunning(); }, 5000));
    EXPECT_TRUE (sawCancel.load());

    ZvTest::pumpMessages (30);
    EXPECT_EQ (reporter.answers.size(), 1u);   // the late answer changed nothing

    // A failure not asked to be reported stays silent.
    services.fetcher = [] (const juce::URL&, int, ZvLib::FetchCancellation&) { return FetchResult(); };
    ASSERT_TRUE (checker.checkForUpdates ({ "P", "1", "" }, false, true));
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! checker.isChecking(); }, 5000));
    EXPECT_EQ (reporter.answers.back(), Answer::nothing);
}

TEST (UpdateChecker, DestroyingTheCheckerCancelsTheRequest)
{
    ZvTest::FakePlatformServices services;
    std::atomic<bool> sawCancel { false };
    services.fetcher = [&] (const juce::URL&, int, ZvLib::FetchCancellation& cancellation)
    {
        sawCancel = cancellation.waitForCancel (10000);
        return FetchResult();
    };

    RecordingReporter reporter;
    {
        UpdateChecker checker (reporter, 100);
        ASSERT_TRUE (checker.checkForUpdates ({ "P", "1", "" }, true, true));
        ZvTest::pumpMessagesUntil ([&] { return services.getFetched().size() == 1; }, 5000);
    }

    EXPECT_TRUE (UpdateChecker::waitForAllRequests (5000));
    EXPECT_TRUE (sawCancel.load());
    EXPECT_EQ (reporter.progressHidden, 1);
    ZvTest::pumpMessages (20);
    EXPECT_TRUE (reporter.answers.empty());
}

TEST (UpdateChecker, WaitingForRequestsLeavesOtherThreadsAlone)
{
    // A folder read held by a share that does not answer.
    juce::WaitableEvent shareAnswers;
    ZvLib::UnwaitedThreads::start ("Preset list", [&shareAnswers] { shareAnswers.wait (30000); });

    ZvTest::FakePlatformServices services;
    services.fetcher = [] (const juce::URL&, int, ZvLib::FetchCancellation&) { return answer ("noUpdate"); };
    RecordingReporter reporter;
    UpdateChecker checker (reporter, 1000);
    ASSERT_TRUE (checker.checkForUpdates ({ "P", "1", "" }, true, true));

    EXPECT_TRUE (UpdateChecker::waitForAllRequests (10000));
    EXPECT_EQ (ZvLib::UnwaitedThreads::getNumRunning ("Update check"), 0);
    EXPECT_EQ (ZvLib::UnwaitedThreads::getNumRunning ("Update abort"), 0);
    EXPECT_EQ (ZvLib::UnwaitedThreads::getNumRunning ("Preset list"), 1);

    shareAnswers.signal();
    EXPECT_TRUE (ZvLib::UnwaitedThreads::waitFor ("Preset list", 10000));
    ZvTest::pumpMessagesUntil ([&] { return ! checker.isChecking(); }, 5000);
}

TEST (UpdateChecker, RefusedThreadsEndTheCheckAsNoAnswer)
{
    struct Case { const char* refused; bool reportFailure; Answer expected; };
    const Case cases[] = {
        { "", true, Answer::connectionFailed },               // no thread at all
        { "", false, Answer::nothing },
        { "Update check", true, Answer::connectionFailed },   // the abort thread started alone
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("refused: '") + c.refused + "', report failure " + (c.reportFailure ? "yes" : "no"));
        ZvTest::FakePlatformServices services;
        services.fetcher = [] (const juce::URL&, int, ZvLib::FetchCancellation&) { return answer ("newUpdate"); };

        // The deadline falls long after the wait below: the answer comes without it.
        RecordingReporter reporter;
        UpdateChecker checker (reporter, 60000);
        {
            ZvLib::UnwaitedThreads::ScopedStartFailure failure (c.refused);
            ASSERT_TRUE (checker.checkForUpdates ({ "P", "1", "" }, c.reportFailure, true));
        }

        EXPECT_FALSE (checker.isRequestRunning());
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! checker.isChecking(); }, 5000));
        EXPECT_EQ (reporter.answers, std::vector<Answer> { c.expected });
        EXPECT_EQ (reporter.progressHidden, 1);
        EXPECT_FALSE (checker.isTimerRunning());
        EXPECT_TRUE (services.getFetched().isEmpty());

        // No thread is left behind, and the next check runs as usual.
        EXPECT_TRUE (UpdateChecker::waitForAllRequests (5000));
        ASSERT_TRUE (checker.checkForUpdates ({ "P", "1", "" }, c.reportFailure, true));
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! checker.isChecking(); }, 5000));
        EXPECT_EQ (reporter.answers.back(), Answer::newUpdate);
        EXPECT_TRUE (UpdateChecker::waitForAllRequests (5000));
    }
}

TEST (UpdateChecker, AlertReporterShowsAndClosesTheProgressWindow)
{
    const auto countProgressWindows = []
    {
        int n = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
                n += (window->getName() == "Check for Updates..." && window->isVisible()) ? 1 : 0;
        return n;
    };

    UpdateChecker::AlertReporter reporter;
    reporter.showProgress();
    EXPECT_EQ (countProgressWindows(), 1);
    reporter.hideProgress();
    EXPECT_EQ (countProgressWindows(), 0);
    reporter.report (Answer::nothing, {});   // shows nothing
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

namespace
{
    /** A server on 127.0.0.1 that accepts connections and never answers, until stopped. */
    struct SilentServer
    {
        SilentServer()
        {
            listener = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            socklen_t length = sizeof (address);

            if (bind (listener, (sockaddr*) &address, sizeof (address)) == 0
                && getsockname (listener, (sockaddr*) &address, &length) == 0
                && listen (listener, 8) == 0)
                port = ntohs (address.sin_port);

            thread = std::thread ([this]
            {
                while (! stopping)
                {
                    pollfd p { listener, POLLIN, 0 };
                    if (poll (&p, 1, 10) == 1)
                    {
                        const int connection = accept (listener, nullptr, nullptr);
                        if (connection >= 0)
                        {
                            connections.push_back (connection);
                            ++accepted;
                        }
                    }
                }

                for (const int connection : connections)
                    close (connection);
            });
        }

        ~SilentServer() { stop(); }

        /** Closes every connection: a client still waiting learns the server is gone. */
        void stop()
        {
            stopping = true;
            if (thread.joinable())
                thread.join();
            if (listener >= 0)
                close (listener);
            listener = -1;
        }

        int listener = -1, port = 0;
        std::atomic<bool> stopping { false };
        std::atomic<int> accepted { 0 };
        std::vector<int> connections;
        std::thread thread;
    };

    /** The system's own services, with text requests going to a local server. */
    struct LocalServerServices : ZvLib::LinuxPlatformServices
    {
        explicit LocalServerServices (int p) : LinuxPlatformServices ([] (const juce::StringArray&) { return true; }), port (p), replacement (*this) {}

        /** The request ends (its thread returns) only once released, whatever the network did. */
        FetchResult fetchText (const juce::URL& url, int timeoutMs, ZvLib::FetchCancellation& cancellation) override
        {
            ++running;
            const auto path = url.toString (true).fromFirstOccurrenceOf ("://", false, false).fromFirstOccurrenceOf ("/", false, false);
            auto result = LinuxPlatformServices::fetchText (juce::URL ("https://127.0.0.1:" + juce::String (port) + "/" + path),
                                                            timeoutMs, cancellation);
            released.wait (30000);
            --running;
            return result;
        }

        int port;
        std::atomic<int> running { 0 };
        juce::WaitableEvent released { true };
        ZvLib::PlatformServices::ScopedReplacement replacement;
    };
}

TEST (UpdateChecker, ClosingNeverWaitsForTheNetwork)
{
    {
        SCOPED_TRACE ("a request that ignores its cancel");
        ZvTest::FakePlatformServices services;
        std::atomic<bool> returned { false };
        juce::WaitableEvent released;
        services.fetcher = [&] (const juce::URL&, int, ZvLib::FetchCancellation&)
        {
            released.wait (30000);
            returned = true;
            return answer ("newUpdate");
        };

        RecordingReporter reporter;
        auto checker = std::make_unique<UpdateChecker> (reporter, 100);
        ASSERT_TRUE (checker->checkForUpdates ({ "P", "1", "" }, true, true));
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return services.getFetched().size() == 1; }, 5000));

        // Gone while the request still ran.
        checker.reset();
        EXPECT_FALSE (returned.load());

        // The request ends on its own thread and reports to no one.
        released.signal();
        ASSERT_TRUE (UpdateChecker::waitForAllRequests (10000));
        EXPECT_TRUE (returned.load());
        ZvTest::pumpMessages (20);
        EXPECT_TRUE (reporter.answers.empty());
        EXPECT_EQ (reporter.progressHidden, reporter.progressShown);
    }

    {
        SCOPED_TRACE ("the editor, over a server that accepts and never answers");
        SilentServer server;
        ASSERT_NE (server.port, 0);
        LocalServerServices services (server.port);

        VEQ2AudioProcessor processor;
        auto editor = std::make_unique<VEQ2AudioProcessorEditor> (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);

        auto* about = editor->getFrame().getAboutBox();
        ASSERT_NE (about, nullptr);
        about->buttonClicked (&about->updateButton);
        ASSERT_TRUE (about->updateChecker.isChecking());
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return server.accepted.load() > 0; }, 5000));
        ZvTest::pumpMessages (200);   // the request waits on the silent server
        ASSERT_TRUE (about->updateChecker.isRequestRunning());

        // Closed while the request still ran.
        editor.reset();
        EXPECT_EQ (services.running.load(), 1);

        // Once the server goes, the request left behind ends too.
        services.released.signal();
        server.stop();
        EXPECT_TRUE (UpdateChecker::waitForAllRequests (20000));
    }
}

namespace
{
    /** A request as the system's behaves over a name server that never answers: it runs until
        aborted, and both the abort and its destruction block until released (for seconds, as
        the network library joining its name resolver does). */
    struct StuckResolverServices : ZvTest::FakePlatformServices
    {
        StuckResolverServices()
        {
            fetcher = [this] (const juce::URL&, int, ZvLib::FetchCancellation& cancellation)
            {
                struct Resolver
                {
                    explicit Resolver (juce::WaitableEvent& e) : released (e) {}
                    ~Resolver() { released.wait (30000); }
                    juce::WaitableEvent& released;
                };

                // The transfer runs until the abort has cleaned it up.
                juce::WaitableEvent cleanedUp;
                {
                    Resolver resolver (released);
                    cancellation.setAborter ([this, &cleanedUp]
                    {
                        released.wait (30000);
                        ++abortsDone;
                        cleanedUp.signal();
                    });
                    cleanedUp.wait (30000);
                    cancellation.setAborter (nullptr);
                }

                ++ended;
                return answer ("newUpdate");   // too late: must be dropped
            };
        }

        juce::WaitableEvent released { true };
        std::atomic<int> abortsDone { 0 }, ended { 0 };
    };

   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    constexpr double messageThreadBoundMs = 500.0;
   #else
    constexpr double messageThreadBoundMs = 200.0;
   #endif

    /** The processor's own teardown takes up to a few hundred milliseconds more. */
    constexpr double instanceDeletionBoundMs = messageThreadBoundMs + 800.0;
}

TEST (UpdateChecker, ABlockingAbortNeverHoldsTheMessageThread)
{
    using Checker = std::unique_ptr<UpdateChecker>;
    using Editor = std::unique_ptr<VEQ2AudioProcessorEditor>;
    using Processor = std::unique_ptr<VEQ2AudioProcessor>;

    struct Case
    {
        const char* name;
        bool withEditor;
        std::function<void (Checker&, Editor&, Processor&)> act;
    };

    const Case cases[] = {
        { "closing the editor", true, [] (Checker&, Editor& editor, Processor&) { editor.reset(); } },
        { "the deadline", false, [] (Checker& checker, Editor&, Processor&) { checker->timerCallback(); } },
        { "deleting the instance with its editor open", true,
          [] (Checker&, Editor& editor, Processor& processor)
          {
              editor.reset();
              processor.reset();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StuckResolverServices services;
        RecordingReporter reporter;
        Checker checker;
        Processor processor;
        Editor editor;

        if (c.withEditor)
        {
            processor = std::make_unique<VEQ2AudioProcessor>();
            editor = std::make_unique<VEQ2AudioProcessorEditor> (*processor);
            auto* about = editor->getFrame().getAboutBox();
            ASSERT_NE (about, nullptr);
            about->buttonClicked (&about->updateButton);
        }
        else
        {
            checker = std::make_unique<UpdateChecker> (reporter, 100);
            ASSERT_TRUE (checker->checkForUpdates ({ "P", "1", "" }, true, true));
        }

        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return services.getFetched().size() == 1; }, 5000));

        // Returned while the abort and the request were both still held.
        c.act (checker, editor, processor);
        EXPECT_EQ (services.abortsDone.load(), 0);
        EXPECT_EQ (services.ended.load(), 0);

        // The request ends on its own threads and its late answer reaches no one.
        services.released.signal();
        ASSERT_TRUE (UpdateChecker::waitForAllRequests (10000));
        EXPECT_EQ (services.abortsDone.load(), 1);
        EXPECT_EQ (services.ended.load(), 1);
        ZvTest::pumpMessages (20);
        EXPECT_EQ (reporter.answers.size(), checker != nullptr ? 1u : 0u);
        if (checker != nullptr)
        {
            EXPECT_EQ (reporter.answers.back(), Answer::connectionFailed);
        }
    }
}

namespace
{
    /** Name servers on loopback addresses, port 53, that receive and never answer. */
    struct SilentNameServers
    {
        explicit SilentNameServers (const juce::StringArray& addresses)
        {
            for (const auto& text : addresses)
            {
                const int fd = socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                sockaddr_in address {};
                address.sin_family = AF_INET;
                address.sin_port = htons (53);
                bound = bound && fd >= 0 && inet_pton (AF_INET, text.toRawUTF8(), &address.sin_addr) == 1
                        && bind (fd, (sockaddr*) &address, sizeof (address)) == 0;
                if (fd >= 0)
                    sockets.push_back (fd);
            }
        }

        ~SilentNameServers()
        {
            for (const int fd : sockets)
                close (fd);
        }

        std::vector<int> sockets;
        bool bound = true;
    };

    /** The name servers the resolver asks. */
    juce::StringArray getNameServers()
    {
        juce::StringArray servers;
        for (const auto& line : juce::StringArray::fromLines (juce::File ("/etc/resolv.conf").loadFileAsString()))
            if (line.trim().startsWith ("nameserver"))
                servers.add (line.fromFirstOccurrenceOf ("nameserver", false, false).trim());
        return servers;
    }

    bool allOnLoopback (const juce::StringArray& servers)
    {
        for (const auto& server : servers)
            if (! server.startsWith ("127."))
                return false;
        return ! servers.isEmpty();
    }

    double threadCpuMs()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
    }
}

/** Measures the system's own request over name servers that never answer. It needs a private
    network and mount namespace, so that nothing leaves this machine:
        unshare -mn sh -c 'ip link set lo up; echo nameserver 127.0.0.1 > /tmp/resolv.conf;
            mount --bind /tmp/resolv.conf /etc/resolv.conf;
            VEQ2_SILENT_DNS=1 xvfb-run -a veq2_gui_tests --gtest_filter=UpdateChecker.SilentNameServer'
    Elsewhere it is skipped. */
TEST (UpdateChecker, SilentNameServer)
{
    const auto servers = getNameServers();
    if (juce::SystemStats::getEnvironmentVariable ("VEQ2_SILENT_DNS", {}) != "1" || ! allOnLoopback (servers))
        GTEST_SKIP() << "needs VEQ2_SILENT_DNS=1 and a resolv.conf naming only loopback addresses";

    SilentNameServers nameServers (servers);
    ASSERT_TRUE (nameServers.bound);

    const auto measure = [] (const char* what, const std::function<void()>& act)
    {
        const auto wall = juce::Time::getMillisecondCounterHiRes();
        const auto cpu = threadCpuMs();
        act();
        const auto wallMs = juce::Time::getMillisecondCounterHiRes() - wall;
        std::cout << what << ": " << juce::String (wallMs, 1) << " ms wall, "
                  << juce::String (threadCpuMs() - cpu, 1) << " ms message-thread CPU" << std::endl;
        return wallMs;
    };

    const auto awaitRequestEnd = [] (const char* what)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (UpdateChecker::waitForAllRequests (120000));
        std::cout << what << ": the request left behind ended "
                  << (int) (juce::Time::getMillisecondCounterHiRes() - start) << " ms later" << std::endl;
    };

    struct Instance
    {
        Instance()
        {
            editor->addToDesktop (0);
            editor->setVisible (true);
            about = editor->getFrame().getAboutBox();
            about->buttonClicked (&about->updateButton);
            ZvTest::pumpMessages (500);   // the request waits on the name server
        }

        std::unique_ptr<VEQ2AudioProcessor> processor = std::make_unique<VEQ2AudioProcessor>();
        std::unique_ptr<VEQ2AudioProcessorEditor> editor = std::make_unique<VEQ2AudioProcessorEditor> (*processor);
        ZvLib::AboutBox* about = nullptr;
    };

    {
        Instance instance;
        ASSERT_TRUE (instance.about->updateChecker.isRequestRunning());
        EXPECT_LT (measure ("closing the editor", [&] { instance.editor.reset(); }), messageThreadBoundMs);
        awaitRequestEnd ("closing the editor");
    }
    {
        Instance instance;
        EXPECT_LT (measure ("the deadline", [&] { instance.about->updateChecker.timerCallback(); }), messageThreadBoundMs);
        awaitRequestEnd ("the deadline");
    }
    {
        Instance instance;
        EXPECT_LT (measure ("deleting the instance", [&] { instance.editor.reset(); instance.processor.reset(); }),
                   instanceDeletionBoundMs);
        awaitRequestEnd ("deleting the instance");
    }
    {
        // The last instance of a plug-in shuts the framework down.
        Instance instance;
        EXPECT_LT (measure ("deleting the last instance", [&]
                            {
                                instance.editor.reset();
                                instance.processor.reset();
                                juce::DeletedAtShutdown::deleteAll();
                            }),
                   instanceDeletionBoundMs + ZvLib::UnwaitedThreads::shutdownGraceMs);

        // The request left to its threads ends on its own before the process does.
        juce::Thread::sleep (15000);
    }
}
