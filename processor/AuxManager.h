#pragma once

#include "model/ProcessWideObject.h"
#include "processor/AuxSend.h"

#include <juce_events/juce_events.h>

namespace ZvLib
{
    /** The process-wide registry of aux sends and receivers. */
    class AuxManagerIntern : public juce::ChangeBroadcaster
    {
    public:
        AuxManagerIntern();
        ~AuxManagerIntern() override;

        AuxSend::Ptr createSend (const juce::String& name, int numChannels, int bufferSize,
                                 const juce::StringArray& channelNames);
        AuxSend::Ptr createSendFromState (const juce::ValueTree& tree, int numChannels, int bufferSize,
                                          const juce::StringArray& channelNames);
        AuxSend::Ptr registerSend (AuxSend::Ptr send);

        void updateReceiverNames();
        void rebuildConnections();
        void removeUnused();

        juce::int64 newId();
        juce::String makeUniqueName (const juce::String& name);
        bool isNameUsed (const juce::String& name);

        /** Adds a receiver that wants the send with the given id. */
        void addReceiver (AuxReceiver::Ptr receiver);

        int getNumSends() const;

        std::atomic<juce::int64> nextId { 0 };
        juce::CriticalSection lock;
        juce::ReferenceCountedArray<AuxSend> sends;
        juce::ReferenceCountedArray<AuxReceiver> receivers;
    };

    /** A counted handle on the process-wide aux registry. */
    class AuxManager
    {
    public:
        AuxManager();
        virtual ~AuxManager();

        AuxManagerIntern* const intern;

        /** Number of handles alive in the process (for tests). */
        static int getNumUsers();

    private:
        JUCE_DECLARE_NON_COPYABLE (AuxManager)
    };
}
