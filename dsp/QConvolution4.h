#pragma once

#include "dsp/MultiChannelConvolution.h"

#include <memory>

/** The multichannel zero-latency convolution engine: up to 64 inputs, 64 impulse channels and 64
    outputs, any routing of (input, impulse) pairs to outputs. */
class QConvolution4
{
public:
    static constexpr int tailThreshold = 49152;

    QConvolution4();
    virtual ~QConvolution4();

    /** routing[input][impulse] = output; false (nothing stored) for indices out of range. */
    bool setRouting (int input, int impulse, int output) noexcept;

    int setup (int numInputs, int numImpulses, int numOutputs, int blockSize, int routingMode, int impulseLength,
               const float* const* impulses, int useAlignedKernels, int reserved);

    bool process (bool replace, int numSamples, const float* const* inputs, float* const* outputs) noexcept;
    void reset() noexcept;

    int getNumInputs() const noexcept;
    int getNumOutputs() const noexcept;
    bool isSetUp() const noexcept;
    const QCONVOLUTION4::MultiChannelConvolution& getEngine() const noexcept { return *engine; }

    QConvolution4 (const QConvolution4&) = delete;
    QConvolution4& operator= (const QConvolution4&) = delete;

private:
    std::unique_ptr<QCONVOLUTION4::MultiChannelConvolution> engine;
    /** routing[input][impulse] = output, or -1. */
    std::unique_ptr<int[][QCONVOLUTION4::maxChannels]> routing;
};
