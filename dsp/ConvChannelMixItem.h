#pragma once

namespace ZvLib
{
    /** One routing: input channel In is convolved with impulse channel IR and summed into output channel Out. */
    struct ConvChannelMixItem
    {
        int In;
        int IR;
        int Out;
    };
}
