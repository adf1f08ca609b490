#pragma once

#include "processor/AuxManager.h"

namespace ZvLib
{
    class ZVAudioProcessor;

    /** The processor's aux send: the active send, fed with the input on the render thread, or
        the parked one (switched off by the user), and the handle on the process-wide registry.
        The sends are swapped only under the framework's callback lock. */
    class ProcessorAuxSends
    {
    public:
        explicit ProcessorAuxSends (ZVAudioProcessor& owner);

        /** Shapes the sends for the prepared channels and block size. */
        void prepare (int blockSize);

        /** Drops both sends (the processor's teardown). */
        void releaseSends();

        /** Feeds the input to the active send (render thread, under the callback lock). */
        void pushToActiveSend (const juce::AudioBuffer<float>& buffer)
        {
            if (activeSend != nullptr)
                activeSend->push (buffer);
        }

        juce::String getAuxSendName() const;
        void activateAuxSend (const juce::String& name);
        void parkAuxSend();
        juce::ValueTree writeAuxSendState();
        void readAuxSendState (const juce::ValueTree& tree);

        AuxSend::Ptr getActiveAuxSend() const;
        AuxSend::Ptr getParkedAuxSend() const;
        AuxManager& getAuxManager() noexcept              { return manager; }

    private:
        /** A send's buffer: three blocks, at least 512 samples. */
        static int bufferSizeFor (int blockSize) noexcept;

        /** The channel names, channel count and buffer size a new send gets. */
        void sendShape (juce::StringArray& names, int& numChannels, int& bufferSize);

        ZVAudioProcessor& processor;
        AuxManager manager;
        AuxSend::Ptr activeSend, parkedSend;

        JUCE_DECLARE_NON_COPYABLE (ProcessorAuxSends)
    };
}
