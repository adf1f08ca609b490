#include "gui/PartielZoomedSkew.h"

#include <algorithm>
#include <cmath>

namespace ZvLib
{
    namespace
    {
        /** Two power-curve segments meeting at (fromSplit, toSplit); a segment of no width adds nothing. */
        double mapSegments (double x, double fromSplit, double toSplit, double lowerPower, double upperPower)
        {
            if (! std::isfinite (x))
                return 0.0;

            x = std::clamp (x, 0.0, 1.0);
            double result = 0.0;

            if (fromSplit > 0.0)
                result += toSplit * std::pow (std::min (x, fromSplit) / fromSplit, lowerPower);

            if (fromSplit < 1.0)
                result += (1.0 - toSplit) * std::pow (std::max (x - fromSplit, 0.0) / (1.0 - fromSplit), upperPower);

            return std::isfinite (result) ? std::clamp (result, 0.0, 1.0) : 0.0;
        }
    }

    double PartielZoomedSkew::proportionToValue (double proportion)
    {
        return mapSegments (proportion, proportionSplit, valueSplit, lowerExponent, upperExponent);
    }

    double PartielZoomedSkew::valueToProportion (double value)
    {
        return mapSegments (value, valueSplit, proportionSplit, 1.0 / lowerExponent, 1.0 / upperExponent);
    }
}
