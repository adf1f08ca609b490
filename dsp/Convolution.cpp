#include "dsp/Convolution.h"

namespace ZvLib
{
    Convolution::~Convolution()
    {
        delete channelMix;
    }

    void Convolution::process (int, const float**, float**, bool)
    {
    }
}
