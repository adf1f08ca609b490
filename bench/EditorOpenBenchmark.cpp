// Opening and closing the product's editor with an awkward preset folder or a stalled update
// server. Needs an X display (run it under xvfb-run). One case per run:
//   EditorOpenBenchmark files N          N preset files in the preset folder; after the two
//                                        seconds, a preset is saved and deleted through the box
//   EditorOpenBenchmark files N at-once  the same, closing right after opening
//   EditorOpenBenchmark slow-folder [S]  every directory read in the preset folder takes S
//                                        seconds (30 unless given), as on a slow share (through
//                                        the platform services' directory reading)
//   EditorOpenBenchmark link-root        a link to / in the preset folder
//   EditorOpenBenchmark link-usr         a link to /usr in the preset folder
//   EditorOpenBenchmark link-cycle       a folder holding a link to its parent
//   EditorOpenBenchmark stalled-update   close the editor while an update check waits on a
//                                        local server that accepts and never answers
//   EditorOpenBenchmark share PATH       the preset folder is a link to PATH (a slow share mounted
//                                        by hand); after the two seconds a preset is saved there,
//                                        then loaded, and the editor closed 300 ms later
// A first editor is opened and closed over the untouched folder, so the figures leave out the
// one-time costs of the process. Printed: the time the editor took to open; the longest gap
// between ticks of a 1 ms timer on the message thread over the two seconds after opening; each
// also in the message thread's own processor time, which a loaded machine does not inflate; the
// number of presets listed by then; the save and the delete, each until it returned and until it
// was done; and the time the close took. A step that has not returned after 60 s ends the program.
#include "gui/VEQ2AudioProcessorEditor.h"
#include "gui/platform/LinuxPlatformServices.h"
#include "processor/VEQ2AudioProcessor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace juce
{
    // The message loop's single-step function of the Linux back end.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    /** A slow share: a read of a folder below root waits until released or the time is up. */
    struct SlowListing
    {
        void waitBeforeRead (int folderFd)
        {
            if (! enabled.load())
                return;

            char path[4096] = {};
            const auto link = "/proc/self/fd/" + std::to_string (folderFd);
            const auto length = ::readlink (link.c_str(), path, sizeof (path) - 1);
            if (length <= 0 || std::string (path, (size_t) length).rfind (root, 0) != 0)
                return;

            std::unique_lock<std::mutex> lock (mutex);
            opened.wait_for (lock, std::chrono::seconds (seconds), [this] { return released; });
        }

        void release()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                released = true;
            }
            opened.notify_all();
        }

        std::atomic<bool> enabled { false };
        std::string root;
        int seconds = 30;
        std::mutex mutex;
        std::condition_variable opened;
        bool released = false;
    };

    SlowListing slowListing;
}

namespace
{
    double now() { return juce::Time::getMillisecondCounterHiRes(); }

    /** Ends the program when a step does not return in time. */
    struct Watchdog
    {
        explicit Watchdog (const char* step) : name (step), thread ([this] { watch(); }) {}
        ~Watchdog() { done = true; thread.join(); }

        void watch()
        {
            for (int i = 0; i < 6000 && ! done; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));

            if (! done)
            {
                std::printf ("%s: did not return within 60 s\n", name);
                std::fflush (stdout);
                std::_Exit (3);
            }
        }

        const char* name;
        std::atomic<bool> done { false };
        std::thread thread;
    };

    double threadCpuMs()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return 1.0e3 * double (ts.tv_sec) + 1.0e-6 * double (ts.tv_nsec);
    }

    /** The longest time between two ticks on the message thread, on the clock and in the
        message thread's own processor time (which leaves out time lost to other processes). */
    struct StallMeter : juce::Timer
    {
        void timerCallback() override
        {
            const auto t = now(), cpu = threadCpuMs();
            if (last > 0.0)
            {
                longest = juce::jmax (longest, t - last);
                longestCpu = juce::jmax (longestCpu, cpu - lastCpu);
            }
            last = t;
            lastCpu = cpu;
        }

        void reset()
        {
            last = now();
            lastCpu = threadCpuMs();
            longest = longestCpu = 0.0;
        }

        double last = 0.0, lastCpu = 0.0, longest = 0.0, longestCpu = 0.0;
    };

    void pump (double milliseconds)
    {
        const auto end = now() + milliseconds;
        while (now() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    /** Accepts connections on 127.0.0.1 and never answers. */
    struct SilentServer
    {
        SilentServer()
        {
            listener = socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            bind (listener, (sockaddr*) &address, sizeof (address));
            socklen_t length = sizeof (address);
            getsockname (listener, (sockaddr*) &address, &length);
            port = ntohs (address.sin_port);
            listen (listener, 8);
        }

        ~SilentServer()
        {
            stop();
        }

        void stop()
        {
            if (listener >= 0)
                close (listener);
            listener = -1;
        }

        int listener = -1, port = 0;
    };

    /** The system's services, with text requests sent to the local server instead. */
    struct LocalServices : ZvLib::LinuxPlatformServices
    {
        explicit LocalServices (int p) : port (p) {}

        FetchResult fetchText (const juce::URL& url, int timeoutMs, ZvLib::FetchCancellation& cancellation) override
        {
            const auto local = "https://127.0.0.1:" + juce::String (port) + "/"
                               + url.toString (true).fromFirstOccurrenceOf ("://", false, false)
                                                    .fromFirstOccurrenceOf ("/", false, false);
            return LinuxPlatformServices::fetchText (juce::URL (local), timeoutMs, cancellation);
        }

        void readDirectory (int folderFd, const std::function<bool (const char*)>& take) override
        {
            slowListing.waitBeforeRead (folderFd);
            LinuxPlatformServices::readDirectory (folderFd, take);
        }

        bool openInBrowser (const juce::URL&) override { return false; }
        bool revealInFileBrowser (const juce::File&) override { return false; }

        int port;
    };

    void fillPresetFolder (const juce::File& folder, const juce::String& extension, const std::string& kind, int count)
    {
        if (kind == "files")
        {
            const auto prefix = folder.getFullPathName() + "/Preset ";
            const auto dot = "." + extension;
            for (int i = 0; i < count; ++i)
                ::close (::open ((prefix + juce::String (i) + dot).toRawUTF8(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        }
        else if (kind == "slow-folder")
        {
            folder.getChildFile ("Mine." + extension).replaceWithText ("x");
            slowListing.root = folder.getFullPathName().toStdString();
            slowListing.seconds = count > 0 ? count : 30;
            slowListing.enabled = true;
        }
        else if (kind == "link-root")
        {
            juce::File ("/").createSymbolicLink (folder.getChildFile ("root"), true);
        }
        else if (kind == "link-usr")
        {
            juce::File ("/usr").createSymbolicLink (folder.getChildFile ("usr"), true);
        }
        else if (kind == "link-cycle")
        {
            const auto loop = folder.getChildFile ("loop");
            loop.createDirectory();
            folder.createSymbolicLink (loop.getChildFile ("back"), true);
        }
    }
}

int main (int argc, char** argv)
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);   // each line out at once, should a step end the program

    const std::string kind = argc > 1 ? argv[1] : "";
    const int count = argc > 2 ? std::atoi (argv[2]) : 0;
    const bool closeAtOnce = argc > 3 && std::string (argv[3]) == "at-once";

    if (kind != "files" && kind != "slow-folder" && kind != "link-root" && kind != "link-usr" && kind != "link-cycle"
        && kind != "stalled-update" && kind != "share")
    {
        std::printf ("usage: EditorOpenBenchmark files N [at-once] | slow-folder [S] | link-root | link-usr | link-cycle"
                     " | stalled-update | share PATH\n");
        return 2;
    }

    char pattern[] = "/tmp/veq2-editor-bench-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return 1;

    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", (std::string (home) + "/.config").c_str(), 1);

    {
        juce::ScopedJuceInitialiser_GUI gui;
        SilentServer server;
        // Never deleted: a folder read left on a share that does not answer may still use it.
        static auto& services = *new LocalServices (server.port);
        ZvLib::PlatformServices::ScopedReplacement replacement (services);

        auto processor = std::make_unique<VEQ2AudioProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, 480);
        processor->prepareToPlay (48000.0, 480);

        // A first editor over the untouched folder pays the one-time costs (fonts, the display).
        {
            VEQ2AudioProcessorEditor warmUp (*processor);
            warmUp.addToDesktop (0);
            warmUp.setVisible (true);
            pump (300);
        }

        fillPresetFolder (processor->getPresetFolder(), processor->getPresetFileExtension(), kind, count);

        if (kind == "share")
        {
            const auto folder = processor->getPresetFolder();
            folder.deleteRecursively();
            juce::File (argc > 2 ? argv[2] : "").createSymbolicLink (folder, true);
        }

        // The new files go to disk before the timing starts: the interrupts of that writing would
        // otherwise be charged to whichever thread runs meanwhile, the message thread included.
        ::sync();

        StallMeter meter;
        meter.startTimer (1);
        pump (100);

        std::unique_ptr<VEQ2AudioProcessorEditor> editor;
        const auto openStart = now();
        const auto openStartCpu = threadCpuMs();
        {
            Watchdog watchdog ("open");
            editor = std::make_unique<VEQ2AudioProcessorEditor> (*processor);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        const auto openMs = now() - openStart;
        const auto openCpuMs = threadCpuMs() - openStartCpu;

        auto& presetBox = editor->getFrame().getPresetBox();
        std::printf ("%s %d: open %.1f ms (cpu %.1f)\n", kind.c_str(), count, openMs, openCpuMs);

        if (! closeAtOnce)
        {
            meter.reset();
            {
                Watchdog watchdog ("settle");
                pump (2000);
            }

            std::printf ("%s %d: longest stall after open %.1f ms (cpu %.1f), presets listed %d\n",
                         kind.c_str(), count, meter.longest, meter.longestCpu, presetBox.getNumPresets());
        }

        if (kind == "files" && ! closeAtOnce)
        {
            // Through the box, as the name dialog's confirmation and a row's delete menu do.
            const auto saved = "Bench Save." + processor->getPresetFileExtension();
            const auto timed = [&] (const char* step, const std::function<void()>& body)
            {
                const auto start = now();
                const auto startCpu = threadCpuMs();
                {
                    Watchdog watchdog (step);
                    body();
                }
                std::printf ("%s %d: %s returned %.1f ms (cpu %.1f)\n", kind.c_str(), count, step, now() - start,
                             threadCpuMs() - startCpu);
                {
                    Watchdog watchdog (step);
                    while (presetBox.isBusy())
                        pump (1);
                }
                std::printf ("%s %d: %s done %.1f ms\n", kind.c_str(), count, step, now() - start);
            };

            timed ("save", [&]
                   {
                       presetBox.presetNameInput.getTextEditor().setText ("Bench Save");
                       presetBox.handleCommandMessage (1);
                   });
            std::printf ("%s %d: saved preset listed %s\n", kind.c_str(), count,
                         presetBox.findPreset (saved) >= 0 ? "yes" : "no");
            timed ("delete", [&] { presetBox.deletePreset (saved); });
        }

        if (kind == "share")
        {
            const auto start = now();
            {
                Watchdog watchdog ("save");
                presetBox.presetNameInput.getTextEditor().setText ("Bench Save");
                presetBox.handleCommandMessage (1);
            }
            std::printf ("share: save returned %.1f ms\n", now() - start);
            {
                Watchdog watchdog ("save");
                while (presetBox.findPreset ("Bench Save." + processor->getPresetFileExtension()) < 0)
                    pump (1);
            }
            std::printf ("share: saved preset listed after %.1f ms\n", now() - start);

            const auto loadStart = now();
            presetBox.loadPreset (presetBox.findPreset ("Bench Save." + processor->getPresetFileExtension()));
            std::printf ("share: load returned %.1f ms\n", now() - loadStart);
            pump (300);
        }

        if (kind == "stalled-update")
        {
            auto* about = editor->getFrame().getAboutBox();
            about->buttonClicked (&about->updateButton);
            pump (500);   // connected, and waiting for an answer that never comes
        }

        std::printf ("%s %d: closing\n", kind.c_str(), count);
        const auto closeStart = now();
        const auto closeStartCpu = threadCpuMs();
        {
            Watchdog watchdog ("close");
            editor.reset();
        }
        std::printf ("%s %d: close %.1f ms (cpu %.1f)\n", kind.c_str(), count, now() - closeStart,
                     threadCpuMs() - closeStartCpu);

        // A request left behind ends once the server goes; the services it uses must outlive it.
        // A folder read left behind ends once the share answers, which nothing here waits for.
        server.stop();
        slowListing.release();
        ZvLib::UpdateChecker::waitForAllRequests (30000);

        meter.stopTimer();
        processor->releaseResources();
        processor.reset();
        pump (50);
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);
    return 0;
}
