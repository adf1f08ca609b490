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

    inline bool operator== (const ConvChannelMixItem& a, const ConvChannelMixItem& b) noexcept
    {
        return a.In == b.In && a.IR == b.IR && a.Out == b.Out;
    }

    inline bool operator!= (const ConvChannelMixItem& a, const ConvChannelMixItem& b) noexcept
    {
        return ! (a == b);
    }
}
