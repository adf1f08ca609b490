#pragma once

#include "model/Settings.h"

namespace ZvLib
{
    /** The attributes a tree impulse brings along: "Description", "HDIR" and "Changeable". */
    class ImpulseFileAttributes : public Settings
    {
    public:
        ImpulseFileAttributes() : Settings ("ImpulseFileAttributes") {}
    };
}
