#include "gui/LabColour.h"

#include "gui/XYZColour.h"

#include <cmath>

namespace ZvLib
{
    namespace
    {
        constexpr double whiteX = 95.047;
        constexpr double whiteY = 100.0;
        constexpr double whiteZ = 108.883;
        constexpr double epsilon = 0.008856;
        constexpr double kappaSlope = 7.787;
        constexpr double offset = 16.0 / 116.0;

        double decodeSrgb (juce::uint8 channel)
        {
            const double c = channel / 255.0;
            const double linear = c > 0.04045 ? std::pow ((c + 0.055) / 1.055, 2.4) : c / 12.92;
            return linear * 100.0;
        }

        double labF (double t)
        {
            return t > epsilon ? std::cbrt (t) : kappaSlope * t + offset;
        }

        double labInverseF (double t)
        {
            const double cube = t * t * t;
            return cube > epsilon ? cube : (t - offset) / kappaSlope;
        }
    }

    LabColour::LabColour (float lightness, float aValue, float bValue, float alphaValue)
        : L (lightness), a (aValue), b (bValue), alpha (alphaValue)
    {
    }

    LabColour::LabColour (const juce::Colour& colour)
    {
        const double r = decodeSrgb (colour.getRed());
        const double g = decodeSrgb (colour.getGreen());
        const double bl = decodeSrgb (colour.getBlue());

        const double X = 0.4124 * r + 0.3576 * g + 0.1805 * bl;
        const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * bl;
        const double Z = 0.0193 * r + 0.1192 * g + 0.9505 * bl;

        const double fx = labF (X / whiteX);
        const double fy = labF (Y / whiteY);
        const double fz = labF (Z / whiteZ);

        L = (float) (116.0 * fy - 16.0);
        a = (float) (500.0 * (fx - fy));
        b = (float) (200.0 * (fy - fz));
        alpha = colour.getAlpha() / 255.0f;
    }

    juce::Colour LabColour::toColour() const
    {
        const double fy = (L + 16.0) / 116.0;
        const double fx = a / 500.0 + fy;
        const double fz = fy - b / 200.0;

        XYZColour xyz;
        xyz.X = (float) (whiteX * labInverseF (fx));
        xyz.Y = (float) (whiteY * labInverseF (fy));
        xyz.Z = (float) (whiteZ * labInverseF (fz));
        xyz.alpha = alpha;
        return xyz.toColour();
    }

    LabColour LabColour::withLightnessOffset (float amount) const
    {
        auto result = *this;
        result.L = juce::jlimit (0.0f, 100.0f, L + 100.0f * amount);
        return result;
    }
}
