#include "dsp/QConvolution4.h"

using namespace QCONVOLUTION4;

QConvolution4::QConvolution4()
{
    engine = std::make_unique<MultiChannelConvolution>();
    routing = std::make_unique<int[][maxChannels]> (maxChannels);
    for (size_t i = 0; i < (size_t) maxChannels; ++i)
        for (int j = 0; j < maxChannels; ++j)
            routing[i][j] = -1;
}

QConvolution4::~QConvolution4() = default;

bool QConvolution4::setRouting (int input, int impulse, int output) noexcept
{
    if (input >= maxChannels || impulse >= maxChannels || output >= maxChannels || input < 0 || impulse < 0)
        return false;
    routing[(size_t) input][impulse] = output;
    return true;
}

int QConvolution4::setup (int numInputs, int numImpulses, int numOutputs, int blockSize, int routingMode,
                          int impulseLength, const float* const* impulses, int useAlignedKernels, int reserved)
{
    constexpr int defaultFftOption = 0;
    return engine->setup (numInputs, numImpulses, numOutputs, blockSize, routingMode, impulseLength, impulses,
                          useAlignedKernels, reserved, defaultFftOption, routing.get(), tailThreshold);
}

bool QConvolution4::process (bool replace, int numSamples, const float* const* inputs, float* const* outputs) noexcept
{
    return engine->process (replace, numSamples, inputs, outputs);
}

void QConvolution4::reset() noexcept                 { engine->reset(); }
int QConvolution4::getNumInputs() const noexcept     { return engine->getNumInputs(); }
int QConvolution4::getNumOutputs() const noexcept    { return engine->getNumOutputs(); }
bool QConvolution4::isSetUp() const noexcept         { return engine->isSetUp(); }
