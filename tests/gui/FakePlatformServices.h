#pragma once

#include "gui/platform/PlatformServices.h"

#include <functional>

namespace ZvTest
{
    /** Platform services that start no program and use no network: they record what they were
        asked and answer text requests through a replaceable function. Installed while it lives. */
    class FakePlatformServices : public ZvLib::PlatformServices
    {
    public:
        using Fetcher = std::function<FetchResult (const juce::URL&, int, ZvLib::FetchCancellation&)>;

        FakePlatformServices() : replacement (*this) {}

        bool openInBrowser (const juce::URL& url) override
        {
            opened.add (url.toString (true));
            return true;
        }

        bool revealInFileBrowser (const juce::File& file) override
        {
            revealed.add (file);
            return true;
        }

        FetchResult fetchText (const juce::URL& url, int timeoutMs, ZvLib::FetchCancellation& cancellation) override
        {
            Fetcher f;
            {
                const juce::ScopedLock sl (lock);
                fetched.add (url.toString (true));
                timeouts.add (timeoutMs);
                f = fetcher;
            }
            return f != nullptr ? f (url, timeoutMs, cancellation) : FetchResult();
        }

        juce::File getSettingsFolder() override                { return settingsFolder; }
        bool canWriteTo (const juce::File& folder) override     { return ! readOnly.contains (folder); }

        juce::StringArray getFetched() const
        {
            const juce::ScopedLock sl (lock);
            return fetched;
        }

        juce::StringArray opened;
        juce::Array<juce::File> revealed;
        juce::Array<juce::File> readOnly;
        juce::File settingsFolder;
        Fetcher fetcher;
        juce::Array<int> timeouts;

    private:
        juce::CriticalSection lock;
        juce::StringArray fetched;
        ZvLib::PlatformServices::ScopedReplacement replacement;
    };
}
