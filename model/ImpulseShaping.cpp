#include "model/ImpulseShaping.h"

#include "dsp/BlackmanWindow2.h"

#include <cmath>
#include <cstring>

namespace ZvLib
{
    namespace
    {
        /** Early reflections are looked at from 50 ms before the impulse's start. */
        constexpr double earlyReflectionsLeadSeconds = 0.05;

        /** An early-reflections gain envelope spans +-21 dB around its middle value. */
        constexpr double earlyReflectionsGainRangeDB = 42.0;

        /** The gain of an envelope value below 0: -21 dB. */
        constexpr double earlyReflectionsFloorExponent = -1.05;

        /** The early-reflections density maps to a threshold this many dB wide. */
        constexpr double earlyReflectionsDensityRangeDB = 36.0;

        /** Low-pass and high-pass cut-offs run from 20 Hz to 30 kHz along the envelope. */
        constexpr double lowestCutOffHz = 20.0;
        constexpr double highestCutOffHz = 30000.0;

        /** The volume envelope spans -200 dB (value 0) to 0 dB (value 1). */
        constexpr float volumeRangeExponent = 10.0f;

        float earlyReflectionGain (const KernelBuildSettings& settings, const AudioPeakFinder::MagnitudePeak& peak,
                                   float threshold, bool& apply)
        {
            const double density = settings.earlyReflectionsDensity;
            apply = false;

            if ((density < 0 && peak.magnitude > threshold) || (density > 0 && peak.magnitude < threshold))
            {
                apply = true;
                return 0.0f;
            }

            const double span = settings.earlyReflectionsAnalysisWindowSizeMs * 0.001 + earlyReflectionsLeadSeconds;
            const double position = (peak.time + earlyReflectionsLeadSeconds) / span;

            if (position < 0.0 || position > 1.0)
                return 1.0f;

            const double v = settings.earlyReflectionsGainEnvelope.getValueAt (position);
            const double e = v < 0 ? earlyReflectionsFloorExponent
                                   : (juce::jmin (v, 1.0) - 0.5) * earlyReflectionsGainRangeDB / 20.0;
            const float g = (float) std::pow (10.0, e);
            apply = g < 1.0f;
            return g;
        }

        /** Multiplies the samples around the peak's centre by 1 - window x (1 - gain). */
        void attenuatePeak (float* samples, int length, const juce::AudioBuffer<float>& window, int halfWidth,
                            double centreSample, float gain)
        {
            const double centre = std::nearbyint (centreSample);

            if (! std::isfinite (centre) || std::abs (centre) >= 1.0e9)
                return;

            const int q = (int) centre;
            const auto place = [length] (int index) { return index < 0 ? 0 : juce::jmin (index, length - 1); };
            const int first = place (q - halfWidth);
            const int last = place (q + halfWidth);
            const float* w = window.getReadPointer (0);
            const int windowSize = window.getNumSamples();

            for (int i = first; i <= last; ++i)
            {
                const int k = i - (q - halfWidth);

                if (k >= 0 && k < windowSize)
                    samples[i] *= 1.0f - w[k] * (1.0f - gain);
            }
        }
    }

    ImpulseShaping::RoutingExtent ImpulseShaping::measureRouting (const std::vector<ConvChannelMixItem>& routing) noexcept
    {
        RoutingExtent extent;

        for (const auto& item : routing)
        {
            extent.numIns = juce::jmax (extent.numIns, item.In + 1);
            extent.numIRs = juce::jmax (extent.numIRs, item.IR + 1);
            extent.numOuts = juce::jmax (extent.numOuts, item.Out + 1);
        }

        return extent;
    }

    void ImpulseShaping::shape (juce::AudioBuffer<float>& impulse, const KernelBuildSettings& settings,
                                AudioPeakFinder::MagnitudePeakArray* peaks, double sampleRate, double rateFactor)
    {
        if (peaks != nullptr)
            applyEarlyReflections (impulse, settings, *peaks, sampleRate, rateFactor);

        if (settings.decayPerSecond != 0.0)
            applyDecay (impulse, settings.decayPerSecond, sampleRate);

        if (settings.volumeEnvelopeShapes)
            settings.volumeEnvelope.applyToBuffer (impulse, applyVolume);

        if (settings.lowPassEnvelopeShapes)
            applyFilterEnvelope (impulse, settings.lowPassEnvelope, sampleRate, true);

        if (settings.highPassEnvelopeShapes)
            applyFilterEnvelope (impulse, settings.highPassEnvelope, sampleRate, false);

        if (settings.stereoWidthEnvelopeShapes)
            settings.stereoWidthEnvelope.applyToBuffer (impulse, applyStereoWidth);

        if (settings.panEnvelopeShapes)
            settings.panEnvelope.applyToBuffer (impulse, applyPan);
    }

    void ImpulseShaping::applyEarlyReflections (juce::AudioBuffer<float>& impulse, const KernelBuildSettings& settings,
                                                AudioPeakFinder::MagnitudePeakArray& peaks, double sampleRate,
                                                double rateFactor)
    {
        const int numPeakChannels = juce::jmin (impulse.getNumChannels(), (int) peaks.size());
        const double density = settings.earlyReflectionsDensity;

        if (std::abs (density) < std::ldexp (1.0, -52) && ! settings.earlyReflectionsGainEnvelopeShapes)
        {
            for (int k = 0; k < numPeakChannels; ++k)
                for (auto& peak : peaks[(size_t) k])
                    peak.gain = 1.0f;

            return;
        }

        const int h = (int) std::nearbyint (sampleRate * rateFactor * settings.earlyReflectionsPeakDistanceMs * 0.001);
        const int halfWidth = juce::jmax (0, h);
        juce::AudioBuffer<float> window (1, 2 * halfWidth + 1);
        BlackmanWindow2().fill (window);

        const double x = density < 0 ? earlyReflectionsDensityRangeDB * density
                                     : -earlyReflectionsDensityRangeDB * (1.0 - density);
        const float threshold = (float) std::pow (10.0, x / 20.0);
        const int length = impulse.getNumSamples();

        for (int k = 0; k < numPeakChannels; ++k)
        {
            float* samples = impulse.getWritePointer (k);

            for (auto& peak : peaks[(size_t) k])
            {
                bool apply = false;
                const float g = earlyReflectionGain (settings, peak, threshold, apply);

                if (apply)
                    attenuatePeak (samples, length, window, halfWidth, peak.time * sampleRate * rateFactor, g);

                peak.gain = g;
            }
        }
    }

    void ImpulseShaping::applyDecay (juce::AudioBuffer<float>& impulse, double decayPerSecond, double sampleRate)
    {
        const double r = std::pow (10.0, decayPerSecond / sampleRate / 20.0);
        const int length = impulse.getNumSamples();
        const int numChannels = impulse.getNumChannels();
        double g = 1.0;

        for (int i = 0; i < length; ++i)
        {
            for (int c = 0; c < numChannels; ++c)
                impulse.getWritePointer (c)[i] *= (float) g;

            g *= r;
        }
    }

    bool ImpulseShaping::addModulatedChannels (juce::AudioBuffer<float>& impulse, std::vector<ConvChannelMixItem>& routing,
                                               const RoutingExtent& extent, int& numOuts, int& mixedOutputCount,
                                               double modulationDelayMs, double modulationRise, double sampleRate)
    {
        const int n = impulse.getNumChannels();
        const int length = impulse.getNumSamples();
        impulse.setSize (2 * n, length, true, true);

        const double delaySamples = modulationDelayMs * 0.001 * sampleRate;
        const int d = std::isfinite (delaySamples) ? (int) juce::jlimit (0.0, (double) length, delaySamples) : length;
        const double r = std::pow (10.0, modulationRise / sampleRate / -20.0);

        for (int c = n; c < 2 * n; ++c)
            impulse.clear (c, 0, juce::jmin (length, d));

        double g = 1.0;

        for (int s = d; s < length; ++s)
        {
            for (int c = 0; c < n; ++c)
            {
                float* first = impulse.getWritePointer (c);
                const float x = first[s];
                first[s] = x * (float) g;
                impulse.getWritePointer (c + n)[s] = x - x * (float) g;
            }

            g *= r;
        }

        mixedOutputCount = extent.numOuts;
        const auto original = routing;

        for (const auto& item : original)
            routing.push_back ({ item.In, item.IR + extent.numIRs, item.Out + extent.numOuts });

        const auto extended = measureRouting (routing);

        if (extended.numIRs != 2 * extent.numIRs || extended.numIns != extent.numIns
            || extended.numOuts != 2 * extent.numOuts || extended.numIRs != impulse.getNumChannels())
            return false;

        numOuts = 2 * extent.numOuts;
        return true;
    }

    void ImpulseShaping::trimToPositions (juce::AudioBuffer<float>& impulse, double beginPosition, double endPosition)
    {
        const int length = impulse.getNumSamples();
        const int b = (int) (endPosition * (double) length);
        int a = juce::jlimit (0, length, (int) (beginPosition * (double) length));
        int n = juce::jlimit (0, length, b) - a;

        if (n <= 0)
        {
            if (a >= length)
                a = length - 1;

            n = 1;
        }

        for (int c = 0; c < impulse.getNumChannels(); ++c)
        {
            float* samples = impulse.getWritePointer (c);
            std::memmove (samples, samples + a, sizeof (float) * (size_t) n);
        }

        impulse.setSize (impulse.getNumChannels(), n, true, true, true);
    }

    void ImpulseShaping::applyAutoGain (juce::AudioBuffer<float>& impulse, float gain)
    {
        if (impulse.getNumChannels() == 0 || gain == 1.0f)
            return;

        if (gain == 0.0f)
            impulse.clear();
        else
            impulse.applyGain (gain);
    }

    //==============================================================================================
    void ImpulseShaping::applyVolume (float* const* channels, int numChannels, float value)
    {
        const float gain = std::pow (10.0f, -volumeRangeExponent * (1.0f - value));

        for (int c = 0; c < numChannels; ++c)
            *channels[c] *= gain;
    }

    void ImpulseShaping::applyStereoWidth (float* const* channels, int numChannels, float value)
    {
        for (int pair = 0; pair < numChannels / 2; ++pair)
        {
            float& left = *channels[2 * pair];
            float& right = *channels[2 * pair + 1];
            const float mid = (left + right) * 0.5f;
            const float side = (left - right) * 0.5f;

            if (value < 0.5f)
            {
                left = mid + side * 2.0f * value;
                right = mid - side * 2.0f * value;
            }
            else
            {
                const float scaledMid = mid * (2.0f - 2.0f * value);
                left = side + scaledMid;
                right = scaledMid - side;
            }
        }
    }

    void ImpulseShaping::applyPan (float* const* channels, int numChannels, float value)
    {
        using Constants = juce::MathConstants<float>;
        const float angle = value * Constants::pi * 0.5f;

        for (int pair = 0; pair < numChannels / 2; ++pair)
        {
            *channels[2 * pair] *= std::cos (angle) * Constants::sqrt2;
            *channels[2 * pair + 1] *= std::sin (angle) * Constants::sqrt2;
        }
    }

    double ImpulseShaping::envelopeCutOff (float value, double rate)
    {
        const double lowest = std::log (lowestCutOffHz);
        const double cutOff = std::exp (lowest + (std::log (highestCutOffHz) - lowest) * (double) value);
        return juce::jmin (cutOff, 0.5 * rate);
    }

    void ImpulseShaping::applyFilterEnvelope (juce::AudioBuffer<float>& impulse, const Envelope& envelope,
                                              double rate, bool lowPass)
    {
        const int numChannels = impulse.getNumChannels();
        std::vector<juce::IIRFilter> filters ((size_t) numChannels);

        envelope.applyToBuffer (impulse, [&] (float* const* channels, int count, float value) {
            const double cutOff = envelopeCutOff (value, rate);
            const auto coefficients = lowPass ? juce::IIRCoefficients::makeLowPass (rate, cutOff)
                                              : juce::IIRCoefficients::makeHighPass (rate, cutOff);

            for (int c = 0; c < juce::jmin (count, numChannels); ++c)
            {
                filters[(size_t) c].setCoefficients (coefficients);
                *channels[c] = filters[(size_t) c].processSingleSampleRaw (*channels[c]);
            }
        });
    }
}
