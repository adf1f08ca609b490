#include "processor/ProcessorAuxSends.h"

#include "processor/ProcessorChannelLayout.h"
#include "processor/ZVAudioProcessor.h"

namespace ZvLib
{
    ProcessorAuxSends::ProcessorAuxSends (ZVAudioProcessor& owner) : processor (owner)
    {
    }

    int ProcessorAuxSends::bufferSizeFor (int blockSize) noexcept
    {
        return juce::jmax (512, 3 * blockSize);
    }

    void ProcessorAuxSends::prepare (int blockSize)
    {
        const auto names = processor.channelLayout->getInputChannelNames();

        for (auto send : { getActiveAuxSend(), getParkedAuxSend() })
            if (send != nullptr)
                send->resize (processor.getTotalNumInputChannels(), bufferSizeFor (blockSize), names);
    }

    void ProcessorAuxSends::releaseSends()
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        activeSend = nullptr;
        parkedSend = nullptr;
    }

    AuxSend::Ptr ProcessorAuxSends::getActiveAuxSend() const
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        return activeSend;
    }

    AuxSend::Ptr ProcessorAuxSends::getParkedAuxSend() const
    {
        const juce::ScopedLock sl (processor.getCallbackLock());
        return parkedSend;
    }

    juce::String ProcessorAuxSends::getAuxSendName() const
    {
        if (auto active = getActiveAuxSend())
            return active->getDisplayName();
        if (auto parked = getParkedAuxSend())
            return parked->getDisplayName();
        return {};
    }

    void ProcessorAuxSends::sendShape (juce::StringArray& names, int& numChannels, int& bufferSize)
    {
        names = processor.channelLayout->getInputChannelNames();
        numChannels = processor.getTotalNumInputChannels();
        if (numChannels == 0)
            numChannels = processor.getMaximumNumInputChannels();
        bufferSize = bufferSizeFor (processor.getBlockSize());
    }

    void ProcessorAuxSends::activateAuxSend (const juce::String& name)
    {
        auto* registry = manager.intern;
        const auto active = getActiveAuxSend();
        const auto parked = getParkedAuxSend();

        if (parked != nullptr)
        {
            parked->setDisplayName (name);
            registry->updateReceiverNames();
            {
                const juce::ScopedLock sl (processor.getCallbackLock());
                activeSend = parked;
                parkedSend = nullptr;
            }
            registry->sendChangeMessage();
            return;
        }

        if (active != nullptr)
            return;

        juce::StringArray names;
        int numChannels = 0, bufferSize = 0;
        sendShape (names, numChannels, bufferSize);

        if (auto send = registry->createSend (name, numChannels, bufferSize, names))
        {
            const juce::ScopedLock sl (processor.getCallbackLock());
            activeSend = send;
            parkedSend = nullptr;
        }

        registry->sendChangeMessage();
    }

    void ProcessorAuxSends::parkAuxSend()
    {
        {
            const juce::ScopedLock sl (processor.getCallbackLock());
            if (activeSend == nullptr)
                return;
            parkedSend = activeSend;
            activeSend = nullptr;
        }
        manager.intern->sendChangeMessage();
    }

    juce::ValueTree ProcessorAuxSends::writeAuxSendState()
    {
        juce::ValueTree tree ("AuxSendState");
        const auto active = getActiveAuxSend();
        const auto parked = getParkedAuxSend();

        if (active != nullptr)
        {
            active->writeState (tree);
            tree.setProperty ("AuxSendIsActive", true, nullptr);
        }
        else if (parked != nullptr)
        {
            parked->writeState (tree);
            tree.setProperty ("AuxSendIsActive", false, nullptr);
        }

        return tree;
    }

    void ProcessorAuxSends::readAuxSendState (const juce::ValueTree& tree)
    {
        if (! tree.hasType ("AuxSendState") || tree.getNumProperties() < 1)
            return;

        const bool isActive = tree.getProperty ("AuxSendIsActive", false);

        juce::StringArray names;
        int numChannels = 0, bufferSize = 0;
        sendShape (names, numChannels, bufferSize);

        if (auto send = manager.intern->createSendFromState (tree, numChannels, bufferSize, names))
        {
            const juce::ScopedLock sl (processor.getCallbackLock());
            if (isActive)
            {
                activeSend = send;
                parkedSend = nullptr;
            }
            else
            {
                activeSend = nullptr;
                parkedSend = send;
            }
        }
    }
}
