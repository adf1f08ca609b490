#pragma once

#include <array>
#include <complex>
#include <memory>

namespace ZvLib
{

/** Digital Butterworth low-pass for up to 16 channels and orders up to 50: the analog
    prototype turned digital by the bilinear transform with frequency pre-warping, run as a
    cascade of second-order sections in direct form II (plus one first-order section for odd
    orders). The state lives inside the object, so processing never allocates. */
class ButterworthLowPass
{
public:
    static constexpr int maxChannels = 16;
    static constexpr int maxOrder = 50;
    static constexpr int maxStages = (maxOrder + 1) / 2;

    /** Coefficients of one section, normalised so that a0 = 1. A first-order section has
        b2 = a2 = 0. */
    struct Stage
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0;
        double a1 = 0.0, a2 = 0.0;
    };

    ButterworthLowPass() = default;

    /** Designs the filter. Returns false, leaving the previous design, when the order is outside
        1..maxOrder, the sample rate is not a finite positive number or the cut-off does not lie
        strictly between 0 and half the sample rate. Clears the state. */
    bool setup (int order, double sampleRate, double cutOffFrequency) noexcept;

    /** Clears the per-channel state. */
    void reset() noexcept;

    /** Filters the channels in place; channels beyond maxChannels are left alone. */
    void process (int numSamples, float* const* channels, int numChannels) noexcept;
    void process (int numSamples, double* const* channels, int numChannels) noexcept;

    int getOrder() const noexcept                 { return order; }
    int getNumStages() const noexcept             { return numStages; }
    double getSampleRate() const noexcept         { return sampleRate; }
    double getCutOffFrequency() const noexcept    { return cutOffFrequency; }

    /** The complex response of the designed cascade at a frequency given as a fraction of the
        sample rate (0 .. 0.5). */
    std::complex<double> getResponse (double normalisedFrequency) const noexcept;

private:
    template <typename Sample>
    void processChannels (int numSamples, Sample* const* channels, int numChannels) noexcept;

    struct State { double w1 = 0.0, w2 = 0.0; };

    int order = 0;
    int numStages = 0;
    double sampleRate = 0.0;
    double cutOffFrequency = 0.0;
    std::array<Stage, maxStages> stages {};
    std::array<std::array<State, maxStages>, maxChannels> state {};
};

/** A Butterworth low-pass for an oversampled signal: designed at factor x sampleRate with its
    cut-off at sampleRate x 0.5 x cutOffNyquist Hz, state cleared. Null when there are more than
    16 channels (or fewer than 0), the order is outside 1..50 or the parameters make no valid
    low-pass (rate or factor not positive, cut-off not below the design's Nyquist frequency). */
std::unique_ptr<ButterworthLowPass> createButterworthLowPass (int numChannels, int factor, int order,
                                                              double sampleRate, double cutOffNyquist);

} // namespace ZvLib
