#include "processor/AuxSend.h"

#include "dsp/StateValue.h"

namespace ZvLib
{
    //==============================================================================================
    juce::String AuxReceiver::getDisplayName() const
    {
        const juce::ScopedLock sl (nameLock);
        return displayName;
    }

    void AuxReceiver::setDisplayName (const juce::String& name)
    {
        const juce::ScopedLock sl (nameLock);
        displayName = name;
    }

    void AuxReceiver::resize (int numChannels, int bufferSize, const juce::StringArray& names)
    {
        const juce::ScopedLock sl (ringLock);
        channelNames = names;

        // One slot of the ring always stays free.
        const int size = juce::jmax (1, bufferSize) + 1;
        if (ring == nullptr || ring->getNumChannels() != numChannels || ring->getSize() < size)
            ring = std::make_unique<AudioFifoBuffer> (numChannels, size);
    }

    void AuxReceiver::write (const juce::AudioBuffer<float>& block)
    {
        const juce::ScopedLock sl (ringLock);
        if (ring != nullptr && ring->getFreeSpace() >= block.getNumSamples())
            ring->write (block);
    }

    bool AuxReceiver::read (juce::AudioBuffer<float>& destination)
    {
        const juce::ScopedLock sl (ringLock);
        if (ring == nullptr || ring->getNumReady() < destination.getNumSamples())
            return false;

        ring->read (destination);
        return true;
    }

    juce::StringArray AuxReceiver::getChannelNames() const
    {
        const juce::ScopedLock sl (ringLock);
        return channelNames;
    }

    //==============================================================================================
    AuxSend::AuxSend (juce::int64 newId, const juce::String& name, int channels, int size,
                      const juce::StringArray& names)
        : id (newId), displayName (name), numChannels (channels), bufferSize (size), channelNames (names)
    {
    }

    AuxSend::AuxSend (const juce::ValueTree& state, int channels, int size, const juce::StringArray& names)
        : AuxSend (StateValue::toInt64 (state.getProperty ("id", (juce::int64) 0), 0),
                   state.getProperty ("displayName", juce::String()).toString(),
                   channels, size, names)
    {
    }

    void AuxSend::writeState (juce::ValueTree& tree) const
    {
        const juce::ScopedLock sl (nameLock);
        tree.setProperty ("id", id, nullptr);
        tree.setProperty ("displayName", displayName, nullptr);
    }

    juce::String AuxSend::getDisplayName() const
    {
        const juce::ScopedLock sl (nameLock);
        return displayName;
    }

    void AuxSend::setDisplayName (const juce::String& newName)
    {
        const juce::ScopedLock sl (nameLock);
        displayName = newName;
    }

    int AuxSend::getNumChannels() const { const juce::ScopedLock sl (connectionLock); return numChannels; }
    int AuxSend::getBufferSize() const  { const juce::ScopedLock sl (connectionLock); return bufferSize; }

    void AuxSend::resize (int channels, int size, const juce::StringArray& names)
    {
        const juce::ScopedLock sl (connectionLock);
        numChannels = channels;
        bufferSize = size;
        channelNames = names;

        for (auto* r : connected)
            r->resize (numChannels, bufferSize, channelNames);
    }

    void AuxSend::setReceivers (juce::ReferenceCountedArray<AuxReceiver>& list)
    {
        const juce::ScopedLock sl (connectionLock);
        connected.swapWith (list);

        for (auto* r : connected)
            r->resize (numChannels, bufferSize, channelNames);
    }

    void AuxSend::push (const juce::AudioBuffer<float>& block)
    {
        // Render thread: a send being re-wired right now skips this block rather than wait.
        const juce::ScopedTryLock sl (connectionLock);
        if (! sl.isLocked())
            return;

        for (auto* r : connected)
            r->write (block);
    }
}
