#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace ZvLib
{
    class ZVAudioProcessor;

    /** The processor's state: the "Data" tree written for the host, for preset files, for the
        A/B comparison and as the initial state; the suspend scope every state change runs in;
        the preset folder with its factory presets; and the instance's own part of the state,
        "PermanentData", which only the first host state replaces. */
    class ProcessorStateKeeper
    {
    public:
        explicit ProcessorStateKeeper (ZVAudioProcessor& owner);

        void writeState (juce::MemoryBlock& dest);
        void readState (const void* data, int size, bool withPermanentPart);
        static juce::ValueTree readStateTree (const void* data, int size);

        void beginSuspend (bool withFades);
        void endSuspend (bool withFades);

        // A/B and the initial state
        void switchAB();
        void copyAB();
        bool isStateAActive() const noexcept                 { return stateAActive; }
        void restoreInitialState();
        void storeInitialState();

        // Presets
        void installPresets (const juce::File& folder, const juce::String& extension, bool writeDefault);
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
        void writePermanentPart (juce::ValueTree& processorData);
        /** Applies a state block read beforehand (custom formats read the bytes themselves). */
        void applyState (const juce::ValueTree& tree, const void* data, int size, bool withPermanentPart);
        /** The state in a block, read outside any suspend scope; invalid for custom formats. */
        juce::ValueTree parseState (const void* data, int size) const;
        void readStateWithFades (const void* data, int size, bool withPermanentPart);
        void readTree (const juce::ValueTree& tree, bool withPermanentPart);
        void readPermanentPart (const juce::ValueTree& processorData);
        void readParameters (const juce::ValueTree& parameters);
        /** Writes the factory presets that are missing; false without a properties file. */
        bool writeFactoryPresets (const juce::File& folder, const juce::String& extension);

        ZVAudioProcessor& processor;

        int suspendCounter = 0;
        juce::CriticalSection suspendLock;

        juce::File presetFolder;
        juce::String presetFileExtension;

        juce::MemoryBlock abBlock;
        bool stateAActive = true;
        juce::MemoryBlock initialStateBlock;

        bool permanentPartLoaded = false;
        const juce::Time creationTime;
        std::atomic<bool> readingParameters { false };

        JUCE_DECLARE_NON_COPYABLE (ProcessorStateKeeper)
    };
}
