#pragma once

#include "gui/platform/PlatformServices.h"

#include <functional>

namespace ZvLib
{
    /** The system's services on Linux: addresses and folders are handed to xdg-open as one
        argument of an argument list (no shell sees them), text requests go over HTTPS only. */
    class LinuxPlatformServices : public PlatformServices
    {
    public:
        /** Starts a program with its arguments, without a shell; true when it started. */
        using ProcessStarter = std::function<bool (const juce::StringArray& arguments)>;

        /** Starts programs as child processes. */
        LinuxPlatformServices();

        /** Starts programs through the given starter instead (for tests). */
        explicit LinuxPlatformServices (ProcessStarter starter);

        bool openInBrowser (const juce::URL& url) override;
        bool revealInFileBrowser (const juce::File& file) override;
        FetchResult fetchText (const juce::URL& url, int timeoutMs, FetchCancellation& cancellation) override;
        juce::File getSettingsFolder() override;
        bool canWriteTo (const juce::File& folder) override;

        /** The argument list that opens target; empty when target must not be passed on (empty,
            or looking like an option). */
        static juce::StringArray makeOpenCommand (const juce::String& target);

        /** Whether an address may be opened in a browser: http or https only. */
        static bool isWebAddress (const juce::URL& url);

        /** Longest answer text read; the rest is left unread. */
        static constexpr int maximumBodySize = 64 * 1024;

    private:
        bool open (const juce::String& target);

        ProcessStarter starter;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinuxPlatformServices)
    };
}
