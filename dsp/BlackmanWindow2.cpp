#include "dsp/BlackmanWindow2.h"

#include <cmath>

namespace ZvLib
{

float BlackmanWindow2::getAmplitudeCorrection() const
{
    return 2.3809524f; // 1 / 0.42, the reciprocal of the mean value
}

juce::String BlackmanWindow2::getName() const
{
    return "Blackman";
}

float BlackmanWindow2::getValue (int sampleIndex, float amplitude, float spacing) const
{
    const float i = (float) sampleIndex;
    const float cos1 = std::cos ((6.2831855f * i) * spacing);
    const float cos2 = std::cos ((i * 12.566371f) * spacing);
    const float w = ((cos1 * -0.5f) + 0.42f) + cos2 * 0.08f;
    return amplitude * w;
}

} // namespace ZvLib
