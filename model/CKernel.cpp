#include "model/CKernel.h"

#include "model/ConvChannelMixLayout.h"
#include "model/ConvolutionPluginV2_MainData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace ZvLib
{
    namespace
    {
        using Parameters = ConvolutionPluginV2_MainData::Parameters;

        double readDouble (const Parameters& p, const char* key, double defaultValue)
        {
            return p.getDouble (key, defaultValue);
        }

        /** A position fraction from a state: NaN reads as the default, the rest clamps to 0..1. */
        double positionFraction (double value, double defaultValue)
        {
            return std::isnan (value) ? defaultValue : juce::jlimit (0.0, 1.0, value);
        }

        void applyFilterEnvelope (juce::AudioBuffer<float>& buffer, const Envelope& envelope, double rate, bool lowPass)
        {
            const int numChannels = buffer.getNumChannels();
            std::vector<juce::IIRFilter> filters ((size_t) numChannels);

            envelope.applyToBuffer (buffer, [&] (float* const* channels, int count, float value) {
                const double cutOff = CKernel::envelopeCutOff (value, rate);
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

    CKernel::~CKernel()
    {
        stopInitThread();
    }

    bool CKernel::isSameAs (const CKernel& other) const
    {
        return parametersChangeCount == other.parametersChangeCount && impulseListHash == other.impulseListHash;
    }

    void CKernel::convolve (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input)
    {
        const int numSamples = output.getNumSamples();
        const int numChannels = output.getNumChannels();
        const int outs = mixedOutputCount > 0 && (modulationType == 2 || modulationType == 3) ? 2 * mixedOutputCount
                                                                                               : 0;
        int neededIns = 0, neededOuts = outs;

        for (const auto& item : channelMix)
        {
            neededIns = juce::jmax (neededIns, item.In + 1);
            neededOuts = juce::jmax (neededOuts, item.Out + 1);
        }

        // Not ready, or buffers narrower than the routing: silence.
        if (! isReady || input == nullptr || input->getNumChannels() < neededIns || numChannels < neededOuts
            || input->getNumSamples() < numSamples)
        {
            if (! output.hasBeenCleared())
                output.clear();
            return;
        }

        output.setNotClear();
        convolution.process (numSamples, const_cast<const float**> (input->getArrayOfReadPointers()),
                             const_cast<float**> (output.getArrayOfWritePointers()), true);

        if (modulationType == 2 || modulationType == 3)
            for (int c = 0; c < mixedOutputCount && c + mixedOutputCount < numChannels; ++c)
                output.addFrom (c, 0, output, c + mixedOutputCount, 0, numSamples);

        for (int c = neededOuts; c < numChannels; ++c)
            output.clear (c, 0, numSamples);
    }

    void CKernel::fail (const juce::String& text)
    {
        if (mainData != nullptr)
            mainData->setLastError (text);
    }

    //==============================================================================================
    void CKernel::applyVolume (float* const* channels, int numChannels, float value)
    {
        const float gain = std::pow (10.0f, -10.0f * (1.0f - value));

        for (int c = 0; c < numChannels; ++c)
            *channels[c] *= gain;
    }

    void CKernel::applyStereoWidth (float* const* channels, int numChannels, float value)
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

    void CKernel::applyPan (float* const* channels, int numChannels, float value)
    {
        const float angle = value * 3.1415927f * 0.5f;

        for (int pair = 0; pair < numChannels / 2; ++pair)
        {
            *channels[2 * pair] *= std::cos (angle) * 1.4142135f;
            *channels[2 * pair + 1] *= std::sin (angle) * 1.4142135f;
        }
    }

    double CKernel::envelopeCutOff (float value, double rate)
    {
        const double cutOff = std::exp (std::log (20.0) + (std::log (30000.0) - std::log (20.0)) * (double) value);
        return juce::jmin (cutOff, 0.5 * rate);
    }

    //==============================================================================================
    void CKernel::threadInit()
    {
        auto* const md = mainData;

        if (md == nullptr || md->isClosing())
            return;

        const auto& p = md->parameters;

        // 1. The values, each read on its own.
        const double pitch = readDouble (p, Parameters::pitchKey, Parameters::pitchDefault);
        const double decayPerSecond = readDouble (p, Parameters::decayPerSecondKey, Parameters::decayPerSecondDefault);
        const double density = readDouble (p, Parameters::earlyReflectionsDensityKey, Parameters::earlyReflectionsDensityDefault);
        const double peakDistanceMs = md->getEarlyReflectionsPeakDistanceMs();
        const double analysisWindowMs = md->getEarlyReflectionsAnalysisWindowSizeMs();
        const Envelope volumeEnvelope (p.getChildTree (Parameters::volumeEnvelopeKey));
        const Envelope lowPassEnvelope (p.getChildTree (Parameters::lowPassEnvelopeKey));
        const Envelope highPassEnvelope (p.getChildTree (Parameters::highPassEnvelopeKey));
        const Envelope stereoWidthEnvelope (p.getChildTree (Parameters::stereoWidthEnvelopeKey));
        const Envelope panEnvelope (p.getChildTree (Parameters::panEnvelopeKey));
        Envelope erGainEnvelope (p.getChildTree (Parameters::earlyReflectionsGainEnvelopeKey));
        const bool autoGain = p.getBool (Parameters::autoGainKey, Parameters::autoGainDefault);
        modulationType = p.getInt (Parameters::modulationTypeKey, Parameters::modulationTypeDefault);
        const double modulationRise = readDouble (p, Parameters::modulationRiseKey, Parameters::modulationRiseDefault);
        const double modulationDelayMs = readDouble (p, Parameters::modulationDelayMsKey, Parameters::modulationDelayMsDefault);
        const double beginPosition = positionFraction (readDouble (p, Parameters::beginPositionKey, Parameters::beginPositionDefault),
                                                       Parameters::beginPositionDefault);
        const double endPosition = positionFraction (readDouble (p, Parameters::endPositionKey, Parameters::endPositionDefault),
                                                     Parameters::endPositionDefault);

        if (erGainEnvelope.getNumPoints() == 0)
            erGainEnvelope.copyFrom (p.defaultEarlyReflectionsGainEnvelope);

        // 2. Pitch factor and rate; a NaN fails too.
        const double f = Parameters::pitchFactor (pitch);

        if (! Parameters::isUsablePitch (pitch) || ! (sampleRate >= 1.0) || ! std::isfinite (sampleRate))
        {
            fail ("convPluginData == nullptr || sampleRate < 1. || pitch < 0.1 || pitch > 5");
            return;
        }

        // 3. The impulse.
        if (md->onKernelInitStart)
            md->onKernelInitStart();

        if (threadShouldExit() || md->isClosing())
            return;

        std::shared_ptr<AudioPeakFinder::MagnitudePeakArray> peaks;
        const auto shared = md->getImpulse (&autoGainFactor, &peaks, sampleRate * f);
        md->kernelImpulseFetches.fetch_add (1, std::memory_order_relaxed);

        if (shared == nullptr)
        {
            fail ("!firBuffer");
            return;
        }

        if (threadShouldExit() || md->isClosing())
            return;

        // 4. Routing: items outside the processor's channels, beyond the engine's impulse
        //    channels or with a negative field are dropped.
        channelMix = readConvChannelMixLayout (p.getChildTree (Parameters::interconnectionLayoutKey));
        channelMix.erase (std::remove_if (channelMix.begin(), channelMix.end(), [this] (const ConvChannelMixItem& item) {
                              return item.In < 0 || item.IR < 0 || item.Out < 0
                                  || item.In >= numInputChannels || item.Out >= numOutputChannels
                                  || item.IR > maxImpulseIndex;
                          }),
                          channelMix.end());

        int numIns = 0, numIRs = 0, numOuts = 0;

        for (const auto& item : channelMix)
        {
            numIns = juce::jmax (numIns, item.In + 1);
            numIRs = juce::jmax (numIRs, item.IR + 1);
            numOuts = juce::jmax (numOuts, item.Out + 1);
        }

        // 5. A copy of the impulse with numIRs channels.
        const auto& source = shared->buffer;
        int length = source.getNumSamples();

        if (numIRs < 1 || length < 1)
        {
            fail ("numIRs <=0");
            return;
        }

        auto impulse = std::make_unique<juce::AudioBuffer<float>> (numIRs, length);

        for (int c = 0; c < numIRs; ++c)
        {
            if (c < source.getNumChannels())
                impulse->copyFrom (c, 0, source, c, 0, length);
            else
                impulse->clear (c, 0, length);
        }

        // 6. Shaping.
        if (md->shapeImpulse)
        {
            // a. Early reflections.
            if (peaks != nullptr)
            {
                const int numPeakChannels = juce::jmin (numIRs, (int) peaks->size());

                if (std::abs (density) < std::ldexp (1.0, -52) && erGainEnvelope.equals (p.defaultEarlyReflectionsGainEnvelope))
                {
                    for (int k = 0; k < numPeakChannels; ++k)
                        for (auto& peak : (*peaks)[(size_t) k])
                            peak.gain = 1.0f;
                }
                else
                {
                    const int h = (int) std::nearbyint (sampleRate * f * peakDistanceMs * 0.001);
                    const int windowSize = 2 * juce::jmax (0, h) + 1;
                    std::vector<float> window ((size_t) windowSize, 1.0f);

                    // A one-sample window is the single value 1.
                    if (windowSize > 1)
                    {
                        const double spacing = 1.0 / (double) (windowSize - 1);

                        for (int i = 0; i < windowSize; ++i)
                            window[(size_t) i] = (float) (0.42 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i * spacing)
                                                          + 0.08 * std::cos (4.0 * juce::MathConstants<double>::pi * i * spacing));
                    }

                    const double x = density < 0 ? 36.0 * density : -36.0 * (1.0 - density);
                    const float threshold = (float) std::pow (10.0, x / 20.0);
                    const double span = analysisWindowMs * 0.001 + 0.05;
                    const int halfWidth = juce::jmax (0, h);

                    for (int k = 0; k < numPeakChannels; ++k)
                    {
                        float* samples = impulse->getWritePointer (k);

                        for (auto& peak : (*peaks)[(size_t) k])
                        {
                            float g = 1.0f;
                            bool apply = false;

                            if ((density < 0 && peak.magnitude > threshold) || (density > 0 && peak.magnitude < threshold))
                            {
                                g = 0.0f;
                                apply = true;
                            }
                            else
                            {
                                const double position = (peak.time + 0.05) / span;

                                if (position >= 0.0 && position <= 1.0)
                                {
                                    const double v = erGainEnvelope.getValueAt (position);
                                    const double e = v < 0 ? -1.05 : (juce::jmin (v, 1.0) - 0.5) * 42.0 / 20.0;
                                    g = (float) std::pow (10.0, e);
                                    apply = g < 1.0f;
                                }
                            }

                            if (apply)
                            {
                                const double centre = std::nearbyint (peak.time * sampleRate * f);

                                if (std::isfinite (centre) && std::abs (centre) < 1.0e9)
                                {
                                    const int q = (int) centre;
                                    const auto place = [length] (int index) { return index < 0 ? 0 : juce::jmin (index, length - 1); };
                                    const int first = place (q - halfWidth);
                                    const int last = place (q + halfWidth);

                                    for (int i = first; i <= last; ++i)
                                    {
                                        const int w = i - (q - halfWidth);

                                        if (w >= 0 && w < windowSize)
                                            samples[i] *= 1.0f - window[(size_t) w] * (1.0f - g);
                                    }
                                }
                            }

                            peak.gain = g;
                        }
                    }
                }

                md->earlyReflectionsBroadcaster.sendChangeMessage();
            }

            // b. Decay.
            if (decayPerSecond != 0.0)
            {
                const double r = std::pow (10.0, decayPerSecond / sampleRate / 20.0);
                double g = 1.0;

                for (int i = 0; i < length; ++i)
                {
                    for (int c = 0; c < numIRs; ++c)
                        impulse->getWritePointer (c)[i] *= (float) g;

                    g *= r;
                }
            }

            // c. to g. Envelopes.
            if (! volumeEnvelope.equals (p.defaultVolumeEnvelope))
                volumeEnvelope.applyToBuffer (*impulse, applyVolume);

            if (! lowPassEnvelope.equals (p.defaultLowPassEnvelope))
                applyFilterEnvelope (*impulse, lowPassEnvelope, sampleRate, true);

            if (! highPassEnvelope.equals (p.defaultHighPassEnvelope))
                applyFilterEnvelope (*impulse, highPassEnvelope, sampleRate, false);

            if (! stereoWidthEnvelope.equals (p.defaultStereoWidthEnvelope))
                stereoWidthEnvelope.applyToBuffer (*impulse, applyStereoWidth);

            if (! panEnvelope.equals (p.defaultPanEnvelope))
                panEnvelope.applyToBuffer (*impulse, applyPan);
        }

        // 7. Modulation: the tail moves to a second set of impulse channels.
        if (md->allowModulation && (modulationType == 2 || modulationType == 3))
        {
            const int n = impulse->getNumChannels();
            impulse->setSize (2 * n, length, true, true);

            const double delaySamples = modulationDelayMs * 0.001 * sampleRate;
            const int d = std::isfinite (delaySamples) ? (int) juce::jlimit (0.0, (double) length, delaySamples) : length;
            const double r = std::pow (10.0, modulationRise / sampleRate / -20.0);

            for (int c = n; c < 2 * n; ++c)
                impulse->clear (c, 0, juce::jmin (length, d));

            double g = 1.0;

            for (int s = d; s < length; ++s)
            {
                for (int c = 0; c < n; ++c)
                {
                    float* first = impulse->getWritePointer (c);
                    const float x = first[s];
                    first[s] = x * (float) g;
                    impulse->getWritePointer (c + n)[s] = x - x * (float) g;
                }

                g *= r;
            }

            mixedOutputCount = numOuts;
            const auto original = channelMix;

            for (const auto& item : original)
                channelMix.push_back ({ item.In, item.IR + numIRs, item.Out + numOuts });

            int ins = 0, irs = 0, outs = 0;

            for (const auto& item : channelMix)
            {
                ins = juce::jmax (ins, item.In + 1);
                irs = juce::jmax (irs, item.IR + 1);
                outs = juce::jmax (outs, item.Out + 1);
            }

            if (irs != 2 * numIRs || ins != numIns || outs != 2 * numOuts || irs != impulse->getNumChannels())
            {
                fail ("Modulation not possible with current IR Routing");
                return;
            }

            numOuts = 2 * numOuts;
        }

        // 8. Begin and end, clamped as fractions before they become sample positions.
        if (beginPosition > 0.0 || endPosition < 1.0)
        {
            const int a0 = (int) (beginPosition * (double) length);
            const int b = (int) (endPosition * (double) length);
            int a = juce::jlimit (0, length, a0);
            int n = juce::jlimit (0, length, b) - a;

            if (n <= 0)
            {
                if (a >= length)
                    a = length - 1;

                n = 1;
            }

            for (int c = 0; c < impulse->getNumChannels(); ++c)
            {
                float* samples = impulse->getWritePointer (c);
                std::memmove (samples, samples + a, sizeof (float) * (size_t) n);
            }

            impulse->setSize (impulse->getNumChannels(), n, true, true, true);
            length = n;
        }

        // 9. Automatic gain.
        if (autoGain && impulse->getNumChannels() > 0 && autoGainFactor != 1.0f)
        {
            if (autoGainFactor == 0.0f)
                impulse->clear();
            else
                impulse->applyGain (autoGainFactor);
        }

        if (threadShouldExit() || md->isClosing())
            return;

        // 10. The engine takes the impulse and a copy of the routing.
        auto mix = std::make_unique<std::vector<ConvChannelMixItem>> (channelMix);

        if (convolution.setImpulse (numIns, numOuts, impulse.release(), mix.release()))
            isReady = true;
        else
            fail ("Engine Error " + juce::String (convolution.getStatus()));
    }
}
