#include "dsp/AbstractWindow.h"

namespace ZvLib
{

float AbstractWindow::getSpacing (int numSamples) noexcept
{
    return numSamples < 2 ? 0.0f : 1.0f / (float) (numSamples - 1);
}

void AbstractWindow::applyTo (juce::AudioBuffer<float>& buffer) const
{
    const int n = buffer.getNumSamples();
    const float spacing = getSpacing (n);
    buffer.setNotClear();

    if (n < 2)
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            x[i] = getValue (i, x[i], spacing);
    }
}

void AbstractWindow::fillComplement (juce::AudioBuffer<float>& buffer) const
{
    const int n = buffer.getNumSamples();
    const float spacing = getSpacing (n);
    buffer.setNotClear();

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            x[i] = n < 2 ? 0.0f : 1.0f - getValue (i, 1.0f, spacing);
    }
}

void AbstractWindow::fill (juce::AudioBuffer<float>& buffer) const
{
    const int n = buffer.getNumSamples();
    const float spacing = getSpacing (n);
    buffer.setNotClear();

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
            x[i] = n < 2 ? 1.0f : getValue (i, 1.0f, spacing);
    }
}

} // namespace ZvLib
