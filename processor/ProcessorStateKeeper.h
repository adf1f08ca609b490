#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace ZvLib
{
    class ZVAudioProcessor;

    /** The processor's state: the "Data" tree written for the host, for preset files, for the
        A/B comparison and as the initial state; the fade scope presets and A/B run in and the
        suspend scope of a re-prepare; the preset folder with its factory presets; and the
        instance's own part of the state, "PermanentData", which only the first host state
        replaces.

        A state load never suspends processing: the block is checked and read first, and the
        audio goes on with the old state until the new one applies. Loads (host states, presets,
        A/B, the initial state) and state writes hold a lock of their own, so each applies whole,
        one after another. The parameters change together under the callback lock, which covers
        only their stores; the product's part builds its kernel off the audio thread and
        cross-fades it in. Only a re-prepare the state asks for suspends.

        After every load the host wrappers hear each parameter's value as after an edit in the
        editor: a host's own load tells them on its own thread, within its call (a wrapper knows
        there that the values are not the user's edits); presets, A/B and the initial state tell
        them on the message thread, at once when loaded there, else as soon as it runs. */
    class ProcessorStateKeeper : private juce::AsyncUpdater
    {
    public:
        explicit ProcessorStateKeeper (ZVAudioProcessor& owner);
        ~ProcessorStateKeeper() override;

        void writeState (juce::MemoryBlock& dest);
        /** Held by every state load and state write, each whole. */
        juce::CriticalSection& getLoadLock() noexcept         { return loadLock; }
        /** A preset, an A/B snapshot or the initial state: the host hears on the message thread. */
        void readState (const void* data, int size, bool withPermanentPart);
        /** The host's own state: the host hears on the calling thread before this returns. */
        void readHostState (const void* data, int size);
        static juce::ValueTree readStateTree (const void* data, int size);

        /** Scopes nest, on any threads. A fading scope fades out, once per nesting and only on
            the message thread; the end of the outermost scope fades in again when any scope of
            the nesting faded out, posting the fade-in on any thread (it waits for it only on the
            message thread). A fade scope leaves the audio running; a suspend scope also
            suspends processing. */
        void beginFadeScope (bool withFades);
        void endFadeScope();
        void beginSuspend();
        void endSuspend();

        // A/B and the initial state
        void switchAB();
        void copyAB();
        bool isStateAActive() const noexcept                 { return stateAActive.load(); }
        void restoreInitialState();
        void storeInitialState();

        // Presets
        /** Keeps the folder and extension; the factory presets and the "Default" file are
            written by the folder's PresetFolderWorker, never on the calling thread. */
        void installPresets (const juce::File& folder, const juce::String& extension, bool writeDefault);
        /** From here on an install still to come keeps no digest through this keeper. */
        void detachInstalls();
        bool loadPresetFile (const juce::File& file);
        juce::File getPresetFolder() const                   { return presetFolder; }
        juce::String getPresetFileExtension() const          { return presetFileExtension; }
        static juce::String escapePresetName (const juce::String& name);

        // The instance's part
        int getPermanentDataInt (const juce::Identifier& key, bool defaultValue) const;
        juce::String getActivePreset() const;
        void setActivePreset (const juce::String& name);
        void setBarVisible (const juce::Identifier& key, bool visible);

        juce::String getVersionText() const;

        /** True while a state load sets the parameters: those changes do not modify the preset. */
        bool isReadingParameters() const noexcept            { return readingParameters.load(); }

    private:
        enum class Announce { onCallingThread, fromMessageThread };

        void readState (const void* data, int size, bool withPermanentPart, Announce announce);
        /** Tells the host wrappers every parameter's current value, without modifying the preset. */
        void announceParameters();
        void handleAsyncUpdate() override;

        void writePermanentPart (juce::ValueTree& processorData);
        /** Applies a state block read beforehand (custom formats read the bytes themselves). */
        void applyState (const juce::ValueTree& tree, const void* data, int size, bool withPermanentPart,
                         Announce announce);
        /** The state in a block, read outside any suspend scope; invalid for custom formats. */
        juce::ValueTree parseState (const void* data, int size) const;
        void readStateWithFades (const void* data, int size, bool withPermanentPart);
        void readTree (const juce::ValueTree& tree, bool withPermanentPart);
        void readPermanentPart (const juce::ValueTree& processorData);
        void readParameters (const juce::ValueTree& parameters);
        /** "p0", "p1"... for the parameters, made once (under the load lock). */
        const juce::Array<juce::Identifier>& getParameterKeys();
        void postFade (float targetLevel);

        ZVAudioProcessor& processor;

        int fadeCounter = 0;
        bool fadedOut = false;
        int suspendCounter = 0;
        juce::CriticalSection suspendLock;
        juce::CriticalSection loadLock;
        juce::Array<juce::Identifier> parameterKeys;

        /** Where an install on the folder's worker keeps the factory list's digest once the
            files are in place; cleared at teardown. */
        struct DigestKeeper
        {
            /** Any thread: use gets the instance's properties file, under the lock, while the
                instance is there. */
            void withPropertiesFile (const std::function<void (juce::PropertiesFile&)>& use);

            juce::CriticalSection lock;
            ZVAudioProcessor* processor = nullptr;
        };
        const std::shared_ptr<DigestKeeper> digestKeeper;

        juce::File presetFolder;
        juce::String presetFileExtension;

        juce::MemoryBlock abBlock;
        std::atomic<bool> stateAActive { true };
        juce::MemoryBlock initialStateBlock;

        bool permanentPartLoaded = false;
        const juce::Time creationTime;
        std::atomic<bool> readingParameters { false };

        JUCE_DECLARE_NON_COPYABLE (ProcessorStateKeeper)
    };
}
