#include "dsp/WindowedSincLowPass.h"

#include <cmath>

namespace ZvLib
{

void designWindowedSincLowPass (float* taps, int length, SincWindowKind window, double cutOff)
{
    if (length < 1)
        return;

    if (length == 1)
    {
        taps[0] = 1.0f;
        return;
    }

    const double centre = (length - 1) / 2.0;
    const double step = 1.0 / (length - 1);

    for (int i = 0; i < length; ++i)
    {
        const double t = i - centre;
        const double sinc = (i * 2 == length - 1) ? 2.0 * cutOff
                                                  : std::sin (2.0 * M_PI * cutOff * t) / (M_PI * t);
        const double x = i * step;
        double w = 1.0;

        switch (window)
        {
            case SincWindowKind::blackman: w = 0.42 - 0.5 * std::cos (2.0 * M_PI * x) + 0.08 * std::cos (4.0 * M_PI * x); break;
            case SincWindowKind::hann:     w = (1.0 - std::cos (2.0 * M_PI * x)) / 2.0; break;
            case SincWindowKind::hamming:  w = 0.54 - 0.46 * std::cos (2.0 * M_PI * x); break;
        }

        taps[i] = (float) (sinc * w);
    }
}

} // namespace ZvLib
