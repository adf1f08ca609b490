#pragma once

#include "dsp/AbstractWindow.h"

namespace ZvLib
{

/** The Blackman window 0.42 - 0.5 cos(2 pi x) + 0.08 cos(4 pi x), evaluated in single precision. */
class BlackmanWindow2 : public AbstractWindow
{
public:
    float getAmplitudeCorrection() const override;
    juce::String getName() const override;
    float getValue (int sampleIndex, float amplitude, float spacing) const override;
};

} // namespace ZvLib
