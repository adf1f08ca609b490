/*
 * A test double of the in-house processor base. It passes its input through, multiplied by a
 * public gain, and records each block length and the running sample total that reach processAudio.
 * It counts prepares and resets, and can run a hook on each prepare. Its host kind, channel limits
 * and oversampling set-up come from an Options value fixed at construction. Free helpers serialise
 * state, and drive prepare and per-block calls in the order a host uses. CountingJob reports its
 * runs and deletion through caller-owned counters and notes how far audio had got when it ran.
 */
#pragma once

#include "processor/ZVAudioProcessor.h"
#include "model/PluginProperties.h"

#include <functional>
#include <vector>

namespace ZvTest
{
    /** A processor on the in-house base that records what reaches processAudio and passes its
        input through (times a gain), with the host kind and the oversampling set-up injectable. */
    class TestProcessor : public ZvLib::ZVAudioProcessor
    {
    public:
        struct Options
        {
            int maxIn = 2, maxOut = 2;
            bool monoToStereo = true;
            // One flag feeds both buildUpFilter and buildDownFilter, so tests get both
            // oversampling filters or neither.
            bool filters = false;            // build both oversampling filters
            int factor = 1, filterSize = 64;
            juce::PluginHostType::HostType host = juce::PluginHostType::UnknownHost;
            juce::String hostPath = "/usr/bin/testhost";
            bool withProperties = true;
        };

        TestProcessor() : TestProcessor (Options()) {}

        // Both buses are fixed to stereo. Only the filter flag, factor and filter size vary per
        // test; the remaining base arguments are constants.
        explicit TestProcessor (Options o)
            : ZvLib::ZVAudioProcessor (BusesProperties()
                                           .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                                       /* buildUpFilter */ o.filters, /* buildDownFilter */ o.filters,
                                       /* allowPartitionedFir */ false, /* overSamplingFactor */ o.factor,
                                       /* bandlimitFilterSize */ o.filterSize, /* useMinimumPhase */ false,
                                       /* minimumPhaseOrder */ 4, /* furtherValue */ 0, /* cutOffNyquist */ 0.93),
              options (o),
              state ("TestState"),
              independent ("PresetIndependentState")
        {
            // The base receives the injected host kind and path, so host-specific behaviour can be
            // tested without a real host.
            setHostIdentity (o.host, o.hostPath);
            // With withProperties false, properties stays null and getPluginProperties returns
            // nullptr. This lets a test cover the base's handling of a processor without
            // properties.
            if (o.withProperties)
                properties = std::make_unique<ZvLib::PluginProperties> ("Test Product", "Test Maker");
        }

        // As a product does: nothing of the base calls back into this class once it goes.
        ~TestProcessor() override { stopMessageThreadCallbacks(); }

        // Identity
        const juce::String getName() const override                  { return "Test"; }
        double getTailLengthSeconds() const override                 { return 0.0; }
        bool acceptsMidi() const override                            { return false; }
        bool producesMidi() const override                           { return false; }
        juce::AudioProcessorEditor* createEditor() override          { return nullptr; }
        bool hasEditor() const override                              { return false; }
        int getNumPrograms() override                                { return 1; }
        int getCurrentProgram() override                             { return 0; }
        void setCurrentProgram (int) override                        {}
        const juce::String getProgramName (int) override             { return {}; }
        void changeProgramName (int, const juce::String&) override   {}
        void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "Test"; }

        bool limitsToStereoInLive() override                         { return true; }
        // These overrides read the stored options copy on every call. Editing the public options
        // field after construction changes what the base sees on its next query.
        bool allowsMonoToStereo() override                           { return options.monoToStereo; }
        int getMaximumNumInputChannels() override                    { return options.maxIn; }
        int getMaximumNumOutputChannels() override                   { return options.maxOut; }
        ZvLib::PluginProperties* getPluginProperties() override      { return properties.get(); }
        ZvLib::PluginState* getPluginState() override                { return &state; }
        ZvLib::PresetIndepenentState* getPresetIndependentState() override { return &independent; }
        juce::String getProductId() override                         { return "TEST"; }
        juce::String getVersion() override                           { return "1.0.019"; }
        juce::String getAboutText() override                         { return {}; }
        // Returns a copy of the public factoryPresets array, so tests fill that array before the
        // base asks for presets.
        juce::Array<FactoryPreset> getFactoryPresets() override      { return factoryPresets; }

        // Writing and reading are a pair: the state is appended as a child of the given tree, and
        // readFromParentTree looks for it there again.
        void writeProductState (juce::ValueTree& data) override      { data.appendChild (state.getStateCopy(), nullptr); }
        void readProductState (const juce::ValueTree& data) override { state.readFromParentTree (data); }

        // The rate and block size are ignored. The hook runs synchronously inside the prepare, so
        // it sees the processor mid-prepare.
        void prepareAudio (double, int) override
        {
            ++prepareCount;
            if (onPrepareAudio != nullptr)
                onPrepareAudio();
        }
        void releaseAudio() override                                 {}
        // Only counts resets; no audio state is cleared.
        void resetAudio() override                                   { ++resetCount; }

        // Each call appends its own length. If one host block reaches this method in several
        // calls, subBlocks shows each part, e.g. 512 as 256 and 256. processedSamples keeps their
        // sum.
        void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            subBlocks.push_back (buffer.getNumSamples());
            processedSamples += buffer.getNumSamples();
            // At the default gain of 1 the buffer is left untouched. A gain of 0.5 halves every
            // sample.
            if (gain != 1.0f)
                buffer.applyGain (gain);
        }

        Options options;
        ZvLib::PluginState state;
        ZvLib::PresetIndepenentState independent;
        std::unique_ptr<ZvLib::PluginProperties> properties;
        juce::Array<FactoryPreset> factoryPresets;

        std::vector<int> subBlocks;
        juce::int64 processedSamples = 0;
        float gain = 1.0f;
        int prepareCount = 0, resetCount = 0;
        std::function<void()> onPrepareAudio;
    };

    /** A test processor with one host parameter, "gain" (0 to 1, default 0.25). */
    struct ProcessorWithParameter : public TestProcessor
    {
        // The TestProcessor default constructor runs first, so the parameter is added to a fully
        // built base with default Options.
        ProcessorWithParameter()
        {
            addHostedParameter (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID ("gain", 1), "gain",
                                                                             0.0f, 1.0f, 0.25f));
        }
    };

    /** The processor's state block, as a host would store it. */
    inline juce::MemoryBlock stateOf (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    /** A state block read back as a tree. */
    inline juce::ValueTree treeOf (const juce::MemoryBlock& block)
    {
        // Block bytes that do not form a tree give an invalid ValueTree, which callers can check
        // with isValid.
        return juce::ValueTree::readFromData (block.getData(), block.getSize());
    }

    /** Calls the processor the way JUCE 7's plug-in clients do for one block. */
    inline void hostBlock (juce::AudioProcessor& p, juce::AudioBuffer<float>& buffer, bool bypassed = false)
    {
        juce::MidiBuffer midi;
        // The lock is held across the whole call, as a host does. A suspended processor is not
        // called at all; its buffer is only cleared.
        const juce::ScopedLock sl (p.getCallbackLock());

        if (p.isSuspended())
            buffer.clear();
        else if (bypassed)
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
    }

    /** Prepares like a host: layout, rate and block size, then prepareToPlay. */
    inline void hostPrepare (juce::AudioProcessor& p, double rate, int block)
    {
        // The rate and block size are set before prepareToPlay so the processor already reports
        // them while preparing.
        p.setRateAndBufferSizeDetails (rate, block);
        p.prepareToPlay (rate, block);
    }

    /** A job that counts its runs and its deletion, and records where it ran. */
    struct CountingJob : public ZvLib::ZVAudioProcessor::Job
    {
        // Either counter pointer may be null, in which case that count is skipped. The counters
        // must outlive the job, because its destructor writes through deleteCount.
        CountingJob (int delaySamples, int* runs, int* deletions, TestProcessor* p = nullptr)
            : Job (delaySamples), runCount (runs), deleteCount (deletions), processor (p) {}
        ~CountingJob() override { if (deleteCount != nullptr) ++*deleteCount; }

        void run() override
        {
            if (runCount != nullptr) ++*runCount;
            // Captures the processor's sample total at the moment of the run, showing after how
            // many processed samples a delayed job fired.
            if (processor != nullptr) ranAfterSamples = processor->processedSamples;
        }

        int* runCount;
        int* deleteCount;
        TestProcessor* processor;
        // Static, so it is shared by every CountingJob. Nothing here resets it: a value from an
        // earlier job stays until another job with a processor runs.
        static inline juce::int64 ranAfterSamples = -1;
    };
}
