#include "gui/XYZColour.h"

#include <cmath>

namespace ZvLib
{
    namespace
    {
        juce::uint8 floatToByte (float v)
        {
            if (! (v > 0.0f))
                return 0;

            if (v >= 1.0f)
                return 255;

            return (juce::uint8) (int) (v * 255.996f);
        }

        double encodeSrgb (double v)
        {
            const auto encoded = v > 0.0031308 ? 1.055 * std::pow (v, 1.0 / 2.4) - 0.055
                                               : 12.92 * v;
            return juce::jlimit (0.0, 1.0, encoded);
        }
    }

    juce::Colour colourFromFloatChannels (float red, float green, float blue, float alpha)
    {
        return juce::Colour (floatToByte (red), floatToByte (green), floatToByte (blue), floatToByte (alpha));
    }

    juce::Colour XYZColour::toColour() const
    {
        const double x = X / 100.0;
        const double y = Y / 100.0;
        const double z = Z / 100.0;

        const double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
        const double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
        const double b = 0.0557 * x - 0.2040 * y + 1.0570 * z;

        return colourFromFloatChannels ((float) encodeSrgb (r),
                                        (float) encodeSrgb (g),
                                        (float) encodeSrgb (b),
                                        alpha);
    }
}
