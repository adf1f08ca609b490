#pragma once

namespace ZvLib
{
    /** Empty base of objects whose deletion a debug build may want to observe. */
    class DebugDeletionBroadcaster
    {
    public:
        virtual ~DebugDeletionBroadcaster() = default;
    };
}
