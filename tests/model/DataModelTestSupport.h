#pragma once

// A fake processor for the convolution data model, a thread-safe content library with the
// built-in impulse, and a direct time-domain convolution for reference output.

#include "model/ConvChannelMixLayout.h"
#include "model/ConvolutionPluginV2_MainData.h"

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

    /** Answers names from memory; the entries are fixed before any model uses the library. */
    class MemoryLibrary : public ZvLib::FileAccessCallback
    {
    public:
        MemoryLibrary()
        {
            entries["VEQ2_20171130"] = juce::MemoryBlock (VEQ2Resources::VEQ2_20171130_nuv3,
                                                          (size_t) VEQ2Resources::VEQ2_20171130_nuv3Size);
        }

        juce::Identifier getLibraryIdentifier() override { return "TestLibrary"; }

        Content lookup (const juce::String& name) override
        {
            ++numLookups;
            const auto it = entries.find (name);

            if (it == entries.end())
                return {};

            return { name, it->second.getData(), (int) it->second.getSize() };
        }

        /** Adds a tree impulse of these channels at this rate. */
        void add (const juce::String& name, const std::vector<std::vector<float>>& channels, double rate)
        {
            juce::ValueTree audio ("AudioData");
            juce::MemoryOutputStream data;

            for (auto& c : channels)
                for (auto s : c)
                    data.writeFloat (s);

            audio.setProperty ("NumChannels", (int) channels.size(), nullptr);
            audio.setProperty ("NumSamples", channels.empty() ? 0 : (int) channels.front().size(), nullptr);
            audio.setProperty ("SampleData", data.getMemoryBlock(), nullptr);
            audio.setProperty ("SampleRate", rate, nullptr);
            juce::ValueTree root ("NuvoctalImpulseFormat");
            root.appendChild (audio, nullptr);
            juce::MemoryOutputStream out;
            root.writeToStream (out);
            entries[name] = out.getMemoryBlock();
        }

        std::map<juce::String, juce::MemoryBlock> entries;
        std::atomic<int> numLookups { 0 };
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
            const int taps = impulse.getNumSamples();

            for (int n = 0; n < numSamples; ++n)
            {
                double sum = 0.0;

                for (int k = 0; k <= n && k < taps; ++k)
                    sum += (double) h[k] * (double) x[n - k];

                y[(size_t) n] += sum;
            }
        }

        return out;
    }
}
