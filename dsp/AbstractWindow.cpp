#include "dsp/AbstractWindow.h"

namespace ZvLib
{

namespace
{
    /** Replaces every sample of every channel with f (index, sample). */
    template <typename Function>
    void transformSamples (juce::AudioBuffer<float>& buffer, Function&& f)
    {
        buffer.setNotClear();

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            auto* x = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                x[i] = f (i, x[i]);
        }
    }
}

float AbstractWindow::getSpacing (int numSamples) noexcept
{
    return numSamples < 2 ? 0.0f : 1.0f / (float) (numSamples - 1);
}

void AbstractWindow::applyTo (juce::AudioBuffer<float>& buffer) const
{
    const int n = buffer.getNumSamples();
    const float spacing = getSpacing (n);

    if (n < 2)
    {
        buffer.setNotClear();
        return;
    }

    transformSamples (buffer, [&] (int i, float x) { return getValue (i, x, spacing); });
}

void AbstractWindow::fillComplement (juce::AudioBuffer<float>& buffer) const
{
    const int n = buffer.getNumSamples();
    const float spacing = getSpacing (n);
    transformSamples (buffer, [&] (int i, float) { return n < 2 ? 0.0f : 1.0f - getValue (i, 1.0f, spacing); });
}

void AbstractWindow::fill (juce::AudioBuffer<float>& buffer) const
{
    const int n = buffer.getNumSamples();
    const float spacing = getSpacing (n);
    transformSamples (buffer, [&] (int i, float) { return n < 2 ? 1.0f : getValue (i, 1.0f, spacing); });
}

} // namespace ZvLib
