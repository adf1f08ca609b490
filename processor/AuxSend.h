#pragma once

#include "processor/AudioFifoBuffer.h"

#include <juce_data_structures/juce_data_structures.h>

namespace ZvLib
{
    /** The receiving end of an aux send. Nothing in this product creates one; the registry keeps
        the list so that a send has somewhere to write. */
    class AuxReceiver : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<AuxReceiver>;

        explicit AuxReceiver (juce::int64 wantedSendId) : wantedId (wantedSendId) {}

        juce::int64 getWantedId() const noexcept        { return wantedId; }
        bool isConnected() const noexcept               { return connected.load(); }
        void setConnected (bool c) noexcept             { connected = c; }

        juce::String getDisplayName() const;
        void setDisplayName (const juce::String& name);

        /** Makes the ring hold at least bufferSize samples of numChannels channels. */
        void resize (int numChannels, int bufferSize, const juce::StringArray& channelNames);

        /** Writes the block into the ring when it fits in full. Called on the render thread. */
        void write (const juce::AudioBuffer<float>& block);

        /** Reads what is there into the destination; returns false when too little is ready. */
        bool read (juce::AudioBuffer<float>& destination);

        juce::StringArray getChannelNames() const;

    private:
        const juce::int64 wantedId;
        std::atomic<bool> connected { false };
        juce::CriticalSection nameLock, ringLock;
        juce::String displayName;
        std::unique_ptr<AudioFifoBuffer> ring;
        juce::StringArray channelNames;
    };

    /** A named audio send that a processor offers to other instances in the same process. */
    class AuxSend : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<AuxSend>;

        AuxSend (juce::int64 id, const juce::String& displayName, int numChannels, int bufferSize,
                 const juce::StringArray& channelNames);
        AuxSend (const juce::ValueTree& state, int numChannels, int bufferSize,
                 const juce::StringArray& channelNames);
        ~AuxSend() override = default;

        void writeState (juce::ValueTree& tree) const;
        void resize (int numChannels, int bufferSize, const juce::StringArray& channelNames);
        void setReceivers (juce::ReferenceCountedArray<AuxReceiver>& list);
        void push (const juce::AudioBuffer<float>& block);

        juce::String getDisplayName() const;
        void setDisplayName (const juce::String& newName);

        int getNumChannels() const;
        int getBufferSize() const;

        const juce::int64 id;

    private:
        juce::String displayName;
        juce::ReferenceCountedArray<AuxReceiver> connected;
        int numChannels, bufferSize;
        mutable juce::CriticalSection connectionLock, nameLock;
        juce::StringArray channelNames;
    };
}
