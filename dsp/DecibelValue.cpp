#include "dsp/DecibelValue.h"

#include <cmath>

namespace ZvLib
{
    double DecibelValue::toGain() const noexcept
    {
        return minusInfinity ? 0.0 : std::pow (10.0, dB / 20.0);
    }

    DecibelValue& DecibelValue::fromGain (float gain) noexcept
    {
        if (gain == 0.0f)
        {
            dB = 0.0;
            minusInfinity = true;
        }
        else
        {
            dB = (double) (20.0f * std::log10 (gain));
            minusInfinity = false;
        }

        return *this;
    }

    juce::String DecibelValue::toString() const
    {
        if (minusInfinity)
            return "-oo dB";

        // Two decimals rounded half away from zero (printf would round exact ties to even).
        const auto scaled = dB * 100.0;

        if (! std::isfinite (scaled) || std::abs (scaled) >= 1.0e15)
            return juce::String (dB, 2) + "dB";

        const auto hundredths = (long long) std::round (scaled);
        const auto magnitude = hundredths < 0 ? -hundredths : hundredths;

        juce::String text (hundredths < 0 ? "-" : "");
        text << juce::String ((juce::int64) (magnitude / 100)) << "."
             << juce::String ((int) (magnitude % 100)).paddedLeft ('0', 2) << "dB";
        return text;
    }

    double gainToDecibels (double gain) noexcept
    {
        if (gain == 0.0)
            return (double) -1.0e11f;

        return 20.0 * std::log10 (gain);
    }
}
