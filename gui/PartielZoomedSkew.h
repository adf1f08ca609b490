#pragma once

#include "gui/SkewFunction.h"

namespace ZvLib
{
    /**
        A skew in two segments: the travel below proportionSplit covers the values below
        valueSplit along a power curve of lowerExponent, the rest the values above it along a
        power curve of upperExponent. Level faders use it to give the upper range more travel.
        Both directions are clamped to 0..1 and are exact inverses of each other.
    */
    class PartielZoomedSkew : public SkewFunction
    {
    public:
        PartielZoomedSkew (double valueSplitPoint, double proportionSplitPoint,
                           double lowerCurveExponent, double upperCurveExponent) noexcept
            : valueSplit (valueSplitPoint),
              proportionSplit (proportionSplitPoint),
              lowerExponent (lowerCurveExponent),
              upperExponent (upperCurveExponent)
        {
        }

        double proportionToValue (double proportion) override;
        double valueToProportion (double value) override;

        double valueSplit;
        double proportionSplit;
        double lowerExponent;
        double upperExponent;
    };
}
