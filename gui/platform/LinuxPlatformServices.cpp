#include "gui/platform/LinuxPlatformServices.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace ZvLib
{
    namespace
    {
        /** Child processes started so far; finished ones are collected at the next start, so
            none stays behind as a zombie for long. */
        bool startChildProcess (const juce::StringArray& arguments)
        {
            static juce::CriticalSection lock;
            static std::vector<std::unique_ptr<juce::ChildProcess>> children;

            const juce::ScopedLock sl (lock);

            children.erase (std::remove_if (children.begin(), children.end(),
                                            [] (const auto& child) { return ! child->isRunning(); }),
                            children.end());

            auto child = std::make_unique<juce::ChildProcess>();
            if (! child->start (arguments, 0))
                return false;

            children.push_back (std::move (child));
            return true;
        }
    }

    LinuxPlatformServices::LinuxPlatformServices()
        : LinuxPlatformServices (startChildProcess)
    {
    }

    LinuxPlatformServices::LinuxPlatformServices (ProcessStarter s)
        : starter (std::move (s))
    {
    }

    juce::StringArray LinuxPlatformServices::makeOpenCommand (const juce::String& target)
    {
        if (target.isEmpty() || target.startsWithChar ('-'))
            return {};

        return { "xdg-open", target };
    }

    bool LinuxPlatformServices::isWebAddress (const juce::URL& url)
    {
        const auto text = url.toString (true);
        return text.startsWithIgnoreCase ("https://") || text.startsWithIgnoreCase ("http://");
    }

    bool LinuxPlatformServices::open (const juce::String& target)
    {
        const auto command = makeOpenCommand (target);
        return ! command.isEmpty() && starter != nullptr && starter (command);
    }

    bool LinuxPlatformServices::openInBrowser (const juce::URL& url)
    {
        return isWebAddress (url) && open (url.toString (true));
    }

    bool LinuxPlatformServices::revealInFileBrowser (const juce::File& file)
    {
        // File browsers cannot be asked to select a file here: show the folder holding it.
        const auto folder = file.isDirectory() ? file : file.getParentDirectory();
        return folder.isDirectory() && open (folder.getFullPathName());
    }

    PlatformServices::FetchResult LinuxPlatformServices::fetchText (const juce::URL& url, int timeoutMs,
                                                                    FetchCancellation& cancellation)
    {
        FetchResult result;

        if (! url.toString (true).startsWithIgnoreCase ("https://") || cancellation.isCancelled())
            return result;

        juce::WebInputStream stream (url, false);
        stream.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);
        // Cancelling blocks while the library waits for its name resolver: the request's
        // aborting thread does it, and the stream outlives it (clearing the aborter waits).
        cancellation.setAborter ([&stream] { stream.cancel(); });

        if (! cancellation.isCancelled() && stream.connect (nullptr))
        {
            // A server that trickles its answer gets as long again as the connection did.
            const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
            result.statusCode = stream.getStatusCode();
            juce::MemoryOutputStream body;
            char buffer[4096];

            while (! stream.isExhausted() && ! cancellation.isCancelled()
                   && body.getDataSize() < (size_t) maximumBodySize
                   && juce::Time::getMillisecondCounter() < deadline)
            {
                const auto wanted = juce::jmin ((int) sizeof (buffer), maximumBodySize - (int) body.getDataSize());
                const auto got = stream.read (buffer, wanted);
                if (got <= 0)
                    break;
                body.write (buffer, (size_t) got);
            }

            result.connected = ! cancellation.isCancelled() && result.statusCode > 0;
            result.body = body.toString();
        }

        cancellation.setAborter (nullptr);
        return result;
    }

    juce::File LinuxPlatformServices::getSettingsFolder()
    {
        // The base folder of the properties files (the makers' folders lie inside it).
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

    bool LinuxPlatformServices::canWriteTo (const juce::File& folder)
    {
        return folder.hasWriteAccess();
    }
}
