#include "dsp/Convolution.h"

namespace ZvLib
{
    void Convolution::adopt (std::unique_ptr<juce::AudioBuffer<float>>& held, juce::AudioBuffer<float>* impulse,
                             std::vector<ConvChannelMixItem>* mix)
    {
        if (impulse != held.get())
            held.reset (impulse);

        if (mix != channelMix.get())
            channelMix.reset (mix);
    }

    void Convolution::process (int, const float**, float**, bool)
    {
    }
}
