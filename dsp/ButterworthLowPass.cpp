#include "dsp/ButterworthLowPass.h"

#include <cmath>

namespace ZvLib
{

bool ButterworthLowPass::setup (int newOrder, double newSampleRate, double newCutOff) noexcept
{
    if (newOrder < 1 || newOrder > maxOrder)
        return false;

    if (! (std::isfinite (newSampleRate) && newSampleRate > 0.0))
        return false;

    if (! (std::isfinite (newCutOff) && newCutOff > 0.0 && newCutOff < 0.5 * newSampleRate))
        return false;

    // Pre-warped analog cut-off for the transform s = (1 - 1/z) / (1 + 1/z).
    const double w = std::tan (M_PI * newCutOff / newSampleRate);
    const double w2 = w * w;

    order = newOrder;
    sampleRate = newSampleRate;
    cutOffFrequency = newCutOff;
    numStages = 0;

    // Each conjugate pole pair of the prototype, at angle theta from the imaginary axis, gives
    // the analog section w^2 / (s^2 + 2 sin(theta) w s + w^2).
    for (int k = 0; k < order / 2; ++k)
    {
        const double theta = M_PI * (2.0 * k + 1.0) / (2.0 * order);
        const double aw = 2.0 * std::sin (theta) * w;
        const double a0 = 1.0 + aw + w2;

        Stage& s = stages[(size_t) numStages++];
        s.b0 = w2 / a0;
        s.b1 = 2.0 * w2 / a0;
        s.b2 = w2 / a0;
        s.a1 = (2.0 * w2 - 2.0) / a0;
        s.a2 = (1.0 - aw + w2) / a0;
    }

    // The real pole of an odd order gives w / (s + w).
    if (order % 2 != 0)
    {
        const double a0 = 1.0 + w;
        Stage& s = stages[(size_t) numStages++];
        s.b0 = w / a0;
        s.b1 = w / a0;
        s.b2 = 0.0;
        s.a1 = (w - 1.0) / a0;
        s.a2 = 0.0;
    }

    reset();
    return true;
}

void ButterworthLowPass::reset() noexcept
{
    for (auto& channel : state)
        for (auto& s : channel)
            s = {};
}

template <typename Sample>
void ButterworthLowPass::processChannels (int numSamples, Sample* const* channels, int numChannels) noexcept
{
    const int count = numChannels < maxChannels ? numChannels : maxChannels;

    for (int ch = 0; ch < count; ++ch)
    {
        Sample* x = channels[ch];

        for (int st = 0; st < numStages; ++st)
        {
            const Stage& c = stages[(size_t) st];
            State& s = state[(size_t) ch][(size_t) st];
            double w1 = s.w1, w2 = s.w2;

            for (int i = 0; i < numSamples; ++i)
            {
                const double w0 = (double) x[i] - c.a1 * w1 - c.a2 * w2;
                x[i] = (Sample) (c.b0 * w0 + c.b1 * w1 + c.b2 * w2);
                w2 = w1;
                w1 = w0;
            }

            s.w1 = w1;
            s.w2 = w2;
        }
    }
}

void ButterworthLowPass::process (int numSamples, float* const* channels, int numChannels) noexcept
{
    processChannels (numSamples, channels, numChannels);
}

void ButterworthLowPass::process (int numSamples, double* const* channels, int numChannels) noexcept
{
    processChannels (numSamples, channels, numChannels);
}

std::complex<double> ButterworthLowPass::getResponse (double normalisedFrequency) const noexcept
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * M_PI * normalisedFrequency); // 1/z
    const std::complex<double> z2 = z1 * z1;
    std::complex<double> h (1.0, 0.0);

    for (int st = 0; st < numStages; ++st)
    {
        const Stage& c = stages[(size_t) st];
        h *= (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    }

    return h;
}

std::unique_ptr<ButterworthLowPass> createButterworthLowPass (int numChannels, int factor, int order,
                                                              double sampleRate, double cutOffNyquist)
{
    if (numChannels < 0 || numChannels > ButterworthLowPass::maxChannels
        || order < 1 || order > ButterworthLowPass::maxOrder || factor < 1)
        return nullptr;

    auto filter = std::make_unique<ButterworthLowPass>();

    if (! filter->setup (order, (double) factor * sampleRate, sampleRate * 0.5 * cutOffNyquist))
        return nullptr;

    return filter;
}

} // namespace ZvLib
