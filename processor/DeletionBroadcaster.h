#pragma once

#include <juce_core/juce_core.h>

namespace ZvLib
{
    class DeletionBroadcaster;

    /** Told when a broadcaster it registered with is going away. */
    class DeletionListener
    {
    public:
        virtual ~DeletionListener() = default;
        virtual void objectWillBeDeleted (DeletionBroadcaster* broadcaster) = 0;
    };

    /** Tells its listeners, last registered first, that the object is being deleted. */
    class DeletionBroadcaster
    {
    public:
        DeletionBroadcaster() = default;
        virtual ~DeletionBroadcaster();

        void addDeletionListener (DeletionListener* listener);
        void removeDeletionListener (DeletionListener* listener);

        /** Calls every listener, walking from the last entry to the first. A listener may remove
            entries during the walk; the walk then continues from the new end. */
        void notifyDeletionListeners();

        bool hasNotifiedDeletion() const noexcept { return notified; }

    private:
        juce::Array<DeletionListener*> deletionListeners;
        bool notified = false;

        JUCE_DECLARE_NON_COPYABLE (DeletionBroadcaster)
    };
}
