#pragma once

// A fake processor for the convolution data model, a thread-safe content library with the
// built-in impulse, and a direct time-domain convolution for reference output.

#include "model/ConvChannelMixLayout.h"
#include "model/ConvolutionPluginV2_MainData.h"
#include "support/MemoryContentLibrary.h"
#include "support/TestSignals.h"

#include <VEQ2Resources.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace ZvTest
{
    class FakeOwner : public ZvLib::ConvolutionPluginOwner
    {
    public:
        FakeOwner (int ins = 2, int outs = 2, double rate = 48000.0)
            : numIns (ins), numOuts (outs), sampleRate (rate) {}

        bool isPrepared() const noexcept override              { return prepared.load(); }
        double getSampleRate() const noexcept override         { return sampleRate.load(); }
        int getTotalNumInputChannels() const noexcept override { return numIns.load(); }
        int getTotalNumOutputChannels() const noexcept override { return numOuts.load(); }
        const juce::CriticalSection& getCallbackLock() const noexcept override { return callbackLock; }

        void addNoticeMessage (const juce::String& text) override
        {
            const juce::ScopedLock sl (noticeLock);
            notices.add (text);
        }

        juce::StringArray getNotices() const
        {
            const juce::ScopedLock sl (noticeLock);
            return notices;
        }

        std::atomic<int> numIns, numOuts;
        std::atomic<double> sampleRate;
        std::atomic<bool> prepared { false };
        juce::CriticalSection callbackLock;

    private:
        juce::CriticalSection noticeLock;
        juce::StringArray notices;
    };

    /** The test content library, holding the built-in impulse from the start. */
    class MemoryLibrary : public MemoryContentLibrary
    {
    public:
        MemoryLibrary() : MemoryContentLibrary ("TestLibrary")
        {
            entries["VEQ2_20171130"] = juce::MemoryBlock (VEQ2Resources::VEQ2_20171130_nuv3,
                                                          (size_t) VEQ2Resources::VEQ2_20171130_nuv3Size);
        }
    };

    /** "In,IR,Out;..." for comparing routing lists. */
    inline std::string routingText (const std::vector<ZvLib::ConvChannelMixItem>& items)
    {
        std::string text;

        for (const auto& i : items)
            text += std::to_string (i.In) + "," + std::to_string (i.IR) + "," + std::to_string (i.Out) + ";";

        return text;
    }

    /** Selects a library impulse the way the product does. */
    inline void selectImpulse (ZvLib::ConvolutionPluginV2_MainData& model, const juce::String& name)
    {
        auto& a = model.arrangement;
        const juce::ScopedLock sl (a.getLock());
        a.clear();
        a.setMemoryAccessIdentifier (name);
        a.updateHash();
        a.sendChangeMessage();
    }

    /** The product's timing at a rate, and scratch for blocks up to maxBlock. */
    inline void setTiming (ZvLib::ConvolutionPluginV2_MainData& model, double rate, int maxBlock, int channels)
    {
        auto& t = model.transition;
        const juce::ScopedLock sl (t.getCallbackLock());
        t.ensureScratchSize (channels, maxBlock);
        t.setTiming (juce::jmax (1, (int) rate), (int) (20 * rate), (int) (0.25 * rate));
    }

    /** out[Out] += in[In] * impulse[IR] along the routing, in double. */
    inline std::vector<std::vector<double>> directConvolution (const juce::AudioBuffer<float>& input,
                                                               const juce::AudioBuffer<float>& impulse,
                                                               const std::vector<ZvLib::ConvChannelMixItem>& routing,
                                                               int numOutputs, int numSamples)
    {
        std::vector<std::vector<double>> out ((size_t) numOutputs, std::vector<double> ((size_t) numSamples, 0.0));

        for (const auto& item : routing)
        {
            const float* x = input.getReadPointer (item.In);
            const float* h = impulse.getReadPointer (item.IR);
            auto& y = out[(size_t) item.Out];

            for (int n = 0; n < numSamples; ++n)
                y[(size_t) n] += directConvolutionAt (x, numSamples, h, impulse.getNumSamples(), n);
        }

        return out;
    }
}
