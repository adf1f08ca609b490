#include "processor/AuxManager.h"

namespace ZvLib
{
    namespace
    {
        std::atomic<juce::int64> creationCounter { 0 };
    }

    //==============================================================================================
    AuxManagerIntern::AuxManagerIntern()
        : nextId (juce::Time::currentTimeMillis() + creationCounter++ + 1)
    {
    }

    AuxManagerIntern::~AuxManagerIntern()
    {
        receivers.clear();
        sends.clear();
    }

    void AuxManagerIntern::removeUnused()
    {
        const juce::ScopedLock sl (lock);

        for (int i = sends.size(); --i >= 0;)
            if (sends.getObjectPointerUnchecked (i)->getReferenceCount() <= 1)
                sends.remove (i);

        for (int i = receivers.size(); --i >= 0;)
            if (receivers.getObjectPointerUnchecked (i)->getReferenceCount() <= 1)
                receivers.remove (i);
    }

    juce::int64 AuxManagerIntern::newId()
    {
        for (;;)
        {
            const auto candidate = ++nextId;
            const juce::ScopedLock sl (lock);

            bool used = false;
            for (auto* s : sends)
                used = used || s->id == candidate;

            if (! used)
                return candidate;
        }
    }

    bool AuxManagerIntern::isNameUsed (const juce::String& name)
    {
        const juce::ScopedLock sl (lock);
        removeUnused();

        for (auto* s : sends)
            if (s->getDisplayName().equalsIgnoreCase (name))
                return true;

        return false;
    }

    juce::String AuxManagerIntern::makeUniqueName (const juce::String& name)
    {
        const juce::ScopedLock sl (lock);
        const auto base = name.isEmpty() ? juce::String ("no name") : name;

        auto candidate = base;
        for (int k = 1; isNameUsed (candidate); ++k)
            candidate = base + " (" + juce::String (k) + ")";

        return candidate;
    }

    AuxSend::Ptr AuxManagerIntern::createSend (const juce::String& name, int numChannels, int bufferSize,
                                               const juce::StringArray& channelNames)
    {
        const auto id = newId();
        const juce::ScopedLock sl (lock);
        removeUnused();
        return registerSend (new AuxSend (id, makeUniqueName (name), numChannels, bufferSize, channelNames));
    }

    AuxSend::Ptr AuxManagerIntern::createSendFromState (const juce::ValueTree& tree, int numChannels,
                                                        int bufferSize, const juce::StringArray& channelNames)
    {
        // A restored name is made unique too, so the registry never holds two sends of one name.
        AuxSend::Ptr send = new AuxSend (tree, numChannels, bufferSize, channelNames);

        const juce::ScopedLock sl (lock);
        removeUnused();

        for (auto* s : sends)
            if (s->id == send->id)
                return nullptr;

        send->setDisplayName (makeUniqueName (send->getDisplayName()));
        return registerSend (send);
    }

    AuxSend::Ptr AuxManagerIntern::registerSend (AuxSend::Ptr send)
    {
        if (send == nullptr)
            return nullptr;

        {
            const juce::ScopedLock sl (lock);
            for (auto* s : sends)
                if (s->id == send->id)
                    return nullptr;

            sends.add (send);
            rebuildConnections();
        }

        sendChangeMessage();
        return send;
    }

    void AuxManagerIntern::rebuildConnections()
    {
        const juce::ScopedLock sl (lock);
        removeUnused();

        for (auto* s : sends)
        {
            juce::ReferenceCountedArray<AuxReceiver> none;
            s->setReceivers (none);
        }

        for (auto* r : receivers)
            r->setConnected (false);

        for (auto* s : sends)
        {
            juce::ReferenceCountedArray<AuxReceiver> list;

            for (auto* r : receivers)
            {
                if (r->getWantedId() == s->id && ! r->isConnected())
                {
                    r->setConnected (true);
                    r->setDisplayName (s->getDisplayName());
                    list.add (r);
                }
            }

            s->setReceivers (list);
        }
    }

    void AuxManagerIntern::updateReceiverNames()
    {
        {
            const juce::ScopedLock sl (lock);
            removeUnused();

            for (auto* s : sends)
                for (auto* r : receivers)
                    if (r->isConnected() && r->getWantedId() == s->id)
                        r->setDisplayName (s->getDisplayName());
        }

        sendChangeMessage();
    }

    void AuxManagerIntern::addReceiver (AuxReceiver::Ptr receiver)
    {
        {
            const juce::ScopedLock sl (lock);
            receivers.add (receiver);
            rebuildConnections();
        }
        sendChangeMessage();
    }

    int AuxManagerIntern::getNumSends() const
    {
        const juce::ScopedLock sl (lock);
        return sends.size();
    }

    //==============================================================================================
    AuxManager::AuxManager()
        : intern (ProcessWideObject<AuxManagerIntern>::join())
    {
    }

    AuxManager::~AuxManager()
    {
        ProcessWideObject<AuxManagerIntern>::leave();
    }

    int AuxManager::getNumUsers()
    {
        return ProcessWideObject<AuxManagerIntern>::getNumUsers();
    }
}
