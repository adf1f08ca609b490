#pragma once

namespace ZvLib
{
    /** Routes input channel In through impulse channel IR into output channel Out. */
    struct ConvChannelMixItem
    {
        int In = 0;
        int IR = 0;
        int Out = 0;
    };
}
