#include "processor/DeletionBroadcaster.h"

namespace ZvLib
{
    DeletionBroadcaster::~DeletionBroadcaster()
    {
        if (! notified)
            notifyDeletionListeners();
    }

    void DeletionBroadcaster::addDeletionListener (DeletionListener* listener)
    {
        deletionListeners.addIfNotAlreadyThere (listener);
    }

    void DeletionBroadcaster::removeDeletionListener (DeletionListener* listener)
    {
        deletionListeners.removeAllInstancesOf (listener);
    }

    void DeletionBroadcaster::notifyDeletionListeners()
    {
        for (int i = deletionListeners.size(); --i >= 0;)
        {
            if (i >= deletionListeners.size())
                i = deletionListeners.size() - 1;
            if (i < 0)
                break;

            deletionListeners.getUnchecked (i)->objectWillBeDeleted (this);
        }

        notified = true;
    }
}
