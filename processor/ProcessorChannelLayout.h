#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace ZvLib
{
    class ZVAudioProcessor;

    /** The processor's buses and channels: which layouts it accepts, how many channels it
        processes (fixed automatically in some hosts), and the names of its channels. The names
        are guarded by the processor's prepare lock. */
    class ProcessorChannelLayout
    {
    public:
        explicit ProcessorChannelLayout (ZVAudioProcessor& owner);

        bool isBusesLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts) const;

        /** Names every input and output channel after its bus and its type ("L", "SC:R", ...). */
        void nameChannels();

        /** Fixes the active channel count at a prepare and computes the count in use. */
        void prepareActiveChannels (bool audioCallbackSeen);

        /** Takes the active channel setting of a loaded state, where one is allowed to replace
            the current one. */
        void readActiveChannels (const juce::ValueTree& processorData, bool audioCallbackSeen);

        /** True when the count in use still follows from the setting and the buses. */
        bool isActiveCountCurrent() const noexcept;

        int getActiveAudioChannelsSetting() const noexcept      { return activeAudioChannels.load(); }
        int getComputedActiveChannels() const noexcept          { return computedActiveChannels.load(); }
        bool isChannelCountFixedAutomatically() const noexcept  { return channelsFixedAutomatically.load(); }

        juce::String getInputChannelName (int index, bool shortForm) const;
        juce::String getOutputChannelName (int index, bool shortForm) const;
        juce::StringArray getInputChannelNames() const;

        static juce::String formatChannelName (const juce::String& name, int index, bool shortForm);

        void setHostIdentity (juce::PluginHostType::HostType kind, const juce::String& path);
        juce::PluginHostType::HostType getHostKind() const noexcept { return hostType.type; }

    private:
        /** The count in use for a setting: -1 stands for as many as the buses allow. */
        int computeActiveChannels (int setting) const noexcept;

        /** Hosts that choose their channel count themselves keep the automatic setting. */
        bool hostChoosesChannelCount() const;

        ZVAudioProcessor& processor;

        juce::PluginHostType hostType;
        juce::String hostPath;

        std::atomic<int> activeAudioChannels { -1 };
        std::atomic<int> computedActiveChannels { 0 };
        std::atomic<bool> channelsFixedAutomatically { false };

        juce::StringArray inputChannelNames, outputChannelNames;

        JUCE_DECLARE_NON_COPYABLE (ProcessorChannelLayout)
    };
}
