#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace ZvLib
{
    class ZVAudioProcessor;

    /** Loads chosen preset files without anyone waiting for the file system. The file is read
        beside its folder's PresetFolderWorker queue, one read for every choice of that file
        while it is read; the bytes come back to the message thread, where the output fades out,
        the state is read in and becomes the active preset, and the output fades in. Until then
        nothing audible or shown changes: a read that fails changes nothing, and one that never
        returns holds only one of the folder's read threads.

        The last choice wins, and so does every state loaded after it (a host's state, an A/B
        switch, the initial state), whenever it lands: the choice is asked again as the preset's
        state is read in, under the lock every state load holds, so a state loaded during the
        fade-out keeps playing; the output fades in all the same, and the choice is superseded.
        The worker holds nothing of the processor's but a link that the processor's teardown
        clears (stop): from then on a read still waiting for a thread is never done, and one
        under way delivers nothing. stop waits for an apply in progress, never for a read. */
    class PresetFileLoader
    {
    public:
        enum class Outcome
        {
            applied,      ///< the state plays and is the active preset
            restored,     ///< an empty "Default" preset: the initial state plays, faded by itself
            unreadable,   ///< the file could not be read, or holds no state: nothing changed
            superseded    ///< a newer choice or state came first: the preset did not apply
        };

        /** Reads a preset file's bytes (maxBytes at most); false, with data empty, on failure. */
        using Reader = std::function<bool (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data)>;

        struct Choice
        {
            juce::File file;
            /** The active preset's name once the state applies. */
            juce::String name;
            /** Fades around the apply; 0 for none. */
            float fadeOutSeconds = 0.0f, fadeInSeconds = 0.0f;
            /** Waits for the fade-out on the message thread; by default it sleeps. */
            std::function<void (int milliseconds)> sleeper;
            /** Reads the file; by default RegularFileGuard::readWhole. */
            Reader reader;
            /** Told the outcome on the message thread, unless the processor went first. */
            std::function<void (Outcome)> whenDone;
        };

        explicit PresetFileLoader (ZVAudioProcessor& processor);
        ~PresetFileLoader();

        /** Any thread; the outcome comes on the message thread. The choice's number, or 0 when
            the folder's worker could not start a thread: nothing was queued and whenDone is not
            called. */
        int choose (Choice choice);

        /** True while the choice of that number is the latest, no state loaded since and the
            loader was not stopped. */
        bool isLatest (int choice) const noexcept;

        /** Any thread: a state was loaded; every choice still being read is void. */
        void supersede() noexcept;

        /** From here on nothing applies and no read waiting for a thread is done; waits for an
            apply in progress, never for a read. */
        void stop();

    private:
        class Link;

        /** Message thread, under the link's lock; stillWanted is asked again under the state
            load lock before the state is read in. */
        Outcome apply (const Choice& choice, const juce::MemoryBlock& block, const std::function<bool()>& stillWanted);

        ZVAudioProcessor& processor;
        const std::shared_ptr<Link> link;

        JUCE_DECLARE_NON_COPYABLE (PresetFileLoader)
    };
}
