#include "dsp/OptimizedConvolution.h"

#include <algorithm>
#include <cstring>

namespace ZvLib
{
    namespace
    {
        constexpr int copySamples = 4096;

        // The engine's set-up: the routing table set item by item, aligned kernels, no reserved mode.
        constexpr int routingFromTable = -1;
        constexpr int useAlignedKernels = 1;
        constexpr int noReservedMode = 0;
    }

    bool OptimizedConvolution::setImpulse (int ins, int outs, juce::AudioBuffer<float>* newImpulse, std::vector<ConvChannelMixItem>* mix)
    {
        adopt (impulse, newImpulse, mix);
        impulseLength = impulse != nullptr ? impulse->getNumSamples() : 0;

        usedInputs.clear();
        usedOutputs.clear();
        unusedOutputs.clear();
        numIns = ins;
        numOuts = outs;
        inputCopy.ensureSize (std::max ({ ins, outs, 1 }), copySamples);

        engine.reset();
        engine = std::make_unique<QConvolution4>();

        const int impulseChannels = impulse != nullptr ? impulse->getNumChannels() : 0;
        int engineInputs = 0, engineOutputs = 0;

        if (channelMix != nullptr)
        {
            std::vector<int> inputUses (static_cast<size_t> (std::max (ins, 0)), 0);
            std::vector<int> outputUses (static_cast<size_t> (std::max (outs, 0)), 0);

            for (const auto& item : *channelMix)
            {
                if (item.In < 0 || item.In >= ins)   { status = statusBadInput;  return false; }
                if (item.Out < 0 || item.Out >= outs) { status = statusBadOutput; return false; }
                ++inputUses[static_cast<size_t> (item.In)];
                ++outputUses[static_cast<size_t> (item.Out)];
            }

            for (int e = 0; e < ins; ++e)
                if (inputUses[static_cast<size_t> (e)] > 0)
                    usedInputs.push_back (e);

            for (int e = 0; e < outs; ++e)
                (outputUses[static_cast<size_t> (e)] > 0 ? usedOutputs : unusedOutputs).push_back (e);

            auto indexIn = [] (const std::vector<int>& list, int value)
            {
                return static_cast<int> (std::lower_bound (list.begin(), list.end(), value) - list.begin());
            };

            for (auto& item : *channelMix)
            {
                item.In = indexIn (usedInputs, item.In);
                item.Out = indexIn (usedOutputs, item.Out);
                engine->setRouting (item.In, item.IR, item.Out);
                engineInputs = std::max (engineInputs, item.In + 1);
                engineOutputs = std::max (engineOutputs, item.Out + 1);
            }
        }
        else
        {
            for (int i = 0; i < std::min (ins, outs); ++i)
                engine->setRouting (i, std::min (i, impulseChannels - 1), i);
            engineInputs = ins;
            engineOutputs = outs;
        }

        if (impulse == nullptr)
        {
            status = QCONVOLUTION4::setupBadImpulseLength;
            return false;
        }

        impulse->setNotClear();
        status = engine->setup (engineInputs, impulseChannels, engineOutputs, blockSize, routingFromTable, impulseLength,
                                impulse->getArrayOfReadPointers(), useAlignedKernels, noReservedMode);
        return status == 0;
    }

    void OptimizedConvolution::clearChannels (float* const* channels, int count, int numSamples) noexcept
    {
        for (int c = 0; c < count; ++c)
            if (channels[c] != nullptr)
                std::memset (channels[c], 0, sizeof (float) * static_cast<size_t> (numSamples));
    }

    void OptimizedConvolution::process (int numSamples, const float** inputs, float** outputs, bool replace)
    {
        if (numSamples < 1)
            return;

        if (! ready())
        {
            // Not set up: never let the dry input or stale data through.
            if (replace)
                clearChannels (outputs, numOuts, numSamples);
            return;
        }

        if (channelMix == nullptr)
        {
            engine->process (replace, numSamples, inputs, outputs);
            return;
        }

        const float* engineIn[QCONVOLUTION4::maxChannels] {};
        float* engineOut[QCONVOLUTION4::maxChannels] {};
        for (size_t k = 0; k < usedInputs.size(); ++k)  engineIn[k] = inputs[usedInputs[k]];
        for (size_t k = 0; k < usedOutputs.size(); ++k) engineOut[k] = outputs[usedOutputs[k]];

        engine->process (replace, numSamples, engineIn, engineOut);

        if (replace)
            for (int c : unusedOutputs)
                std::memset (outputs[c], 0, sizeof (float) * static_cast<size_t> (numSamples));
    }

    void OptimizedConvolution::processInPlace (int numSamples, float** channels, int numChannels)
    {
        if (numSamples < 1)
            return;

        if (! ready() || numChannels != numIns || numChannels != numOuts)
        {
            clearChannels (channels, numChannels, numSamples);
            return;
        }

        float* engineIn[QCONVOLUTION4::maxChannels] {};
        float* engineOut[QCONVOLUTION4::maxChannels] {};
        int inCount = 0;

        if (channelMix == nullptr)
        {
            inCount = numChannels;
            for (int c = 0; c < numChannels; ++c)
                engineIn[c] = engineOut[c] = channels[c];
        }
        else
        {
            inCount = static_cast<int> (usedInputs.size());
            for (size_t k = 0; k < usedInputs.size(); ++k)  engineIn[k] = channels[usedInputs[k]];
            for (size_t k = 0; k < usedOutputs.size(); ++k) engineOut[k] = channels[usedOutputs[k]];
        }

        // Long blocks go in slices that fit the copy buffer: nothing grows on the audio thread.
        const int slice = std::max (1, std::min (copySamples, inputCopy.getStorage().getNumSamples()));
        const float* copyPtrs[QCONVOLUTION4::maxChannels] {};
        float* outPtrs[QCONVOLUTION4::maxChannels] {};
        const int outCount = channelMix == nullptr ? numChannels : static_cast<int> (usedOutputs.size());

        for (int done = 0; done < numSamples;)
        {
            const int n = std::min (slice, numSamples - done);
            const float* sliceIn[QCONVOLUTION4::maxChannels] {};
            for (int k = 0; k < inCount; ++k) sliceIn[k] = engineIn[k] + done;
            auto& copy = inputCopy.makeCopyOf (sliceIn, inCount, n);
            for (int k = 0; k < inCount; ++k) copyPtrs[k] = copy.getReadPointer (k);
            for (int k = 0; k < outCount; ++k) outPtrs[k] = engineOut[k] + done;
            engine->process (true, n, copyPtrs, outPtrs);
            done += n;
        }

        for (int c : unusedOutputs)
            std::memset (channels[c], 0, sizeof (float) * static_cast<size_t> (numSamples));
    }

    void OptimizedConvolution::reset()
    {
        if (engine != nullptr)
            engine->reset();
    }
}
