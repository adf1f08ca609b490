#pragma once

#include "dsp/AudioSampleBufferBackup.h"
#include "dsp/LevelMeterSource.h"
#include "model/ConvolutionPluginV2_MainData.h"
#include "model/PluginProperties.h"
#include "processor/AudioProcessorParameterDB.h"
#include "processor/VEQ2StandaloneQuitSignals.h"
#include "processor/ZVAudioProcessor.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** The product's processor: the built-in impulse response convolved through the data model, a
    smoothed output gain with headroom, a per-channel peak limiter and level meters. */
class VEQ2AudioProcessor : public ZvLib::ZVAudioProcessor,
                           public juce::ChangeBroadcaster
{
public:
    static constexpr const char* productName = "VEQ2 Processor";
    static constexpr const char* makerName = "Orvanel";
    static constexpr const char* versionText = "1.0.019";
    static constexpr const char* builtInImpulseName = "VEQ2_20171130";
    static constexpr int maxMeteredChannels = 16;
    static constexpr float headroom = 0.39810717f; // -8 dB
    static constexpr float gainFloor = 1.0e-5f;

    /** The product's own settings, a tree named after the product. */
    class State : public ZvLib::PluginState
    {
    public:
        State() : ZvLib::PluginState ("VEQ2Processor") {}
    };

    /** Settings kept apart from presets: the editor size ("GuiWidth", "GuiHeight"), read by the
        editor with the default size below. */
    class PresetIndepenent : public ZvLib::PresetIndepenentState
    {
    public:
        PresetIndepenent() : ZvLib::PresetIndepenentState ("PresetIndependentState") {}

        const int defaultGuiWidth = 800;
        const int defaultGuiHeight = 494;
    };

    /** The product's properties file, one per process. */
    class MyProperties : public ZvLib::PluginProperties
    {
    public:
        MyProperties() : ZvLib::PluginProperties (productName, makerName) {}
    };

    /** Serves the built-in impulse response to the data model. */
    class QVConvolverContentLibraryCallback : public ZvLib::FileAccessCallback
    {
    public:
        explicit QVConvolverContentLibraryCallback (VEQ2AudioProcessor& p) : processor (p) {}
        juce::String getReferenceFolder() override     { return {}; }
        juce::Identifier getLibraryIdentifier() override { return "QVConvolverContentLibrary"; }
        Content lookup (const juce::String& name) override;

        VEQ2AudioProcessor& processor;
    };

    /** The output-gain ramp: geometric steps towards the target. */
    struct GainRamp
    {
        float current = gainFloor;
        float target = gainFloor;
        float factor = 0.0f;
        int remaining = 0;
    };

    /** Peak envelope of one output channel. */
    struct LimiterEnvelope
    {
        double level = 0.0;
        double attack = 0.0;
        double release = 0.0;
    };

    VEQ2AudioProcessor();
    ~VEQ2AudioProcessor() override;

    // Framework
    const juce::String getName() const override                  { return productName; }
    double getTailLengthSeconds() const override                 { return 0.0; }
    bool acceptsMidi() const override                            { return false; }
    bool producesMidi() const override                           { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                              { return true; }
    int getNumPrograms() override                                { return 1; }
    int getCurrentProgram() override                             { return 0; }
    void setCurrentProgram (int) override                        {}
    const juce::String getProgramName (int) override             { return {}; }
    void changeProgramName (int, const juce::String&) override   {}
    void fillInPluginDescription (juce::PluginDescription& description) const override;

    // The in-house base
    ZvLib::SkinDb::ColourGroupSet getSkinConfiguration() override;
    void writeProductState (juce::ValueTree& data) override;
    void readProductState (const juce::ValueTree& data) override;
    int getMaximumNumInputChannels() override                    { return 2; }
    int getMaximumNumOutputChannels() override                   { return 2; }
    bool limitsToStereoInLive() override                         { return true; }
    bool allowsMonoToStereo() override                           { return true; }
    ZvLib::PluginProperties* getPluginProperties() override;
    ZvLib::PluginState* getPluginState() override                { return &state; }
    ZvLib::PresetIndepenentState* getPresetIndependentState() override { return &presetIndependent; }
    PresetIndepenent& getProductPresetIndependentState() noexcept { return presetIndependent; }
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void prepareAudio (double sampleRate, int maxBlockSize) override;
    void releaseAudio() override                                 {}
    void resetAudio() override;
    int getNumActiveAudioChannels() const override;
    juce::String getProductId() override                         { return getProductIdText(); }
    juce::String getVersion() override                           { return versionText; }
    juce::String getAboutText() override                         { return {}; }
    juce::String getTopBarText() override                        { return {}; }

    static juce::String getProductIdText()                       { return juce::String (productName).removeCharacters (" "); }
    static juce::String getPresetFileExtension()                 { return getProductIdText() + "Preset"; }

    /** Selects the built-in impulse with automatic gain off. */
    void selectBuiltInImpulse();

    /** A copy of a data-model state tree whose arrangement names the built-in impulse, in the
        place of whatever arrangement the tree held (an empty tree of the model's type when the
        tree is invalid). */
    static juce::ValueTree withBuiltInArrangement (const juce::ValueTree& modelState);

    /** The built-in impulse response, as embedded in the program. */
    static ZvLib::FileAccessCallback::Content getBuiltInImpulse();

    ZvLib::AudioProcessorParameterDB& getOutputGain() noexcept    { return *outputGain; }
    ZvLib::ConvolutionPluginV2_MainData& getMainData() noexcept    { return *mainData; }
    bool isLimiterActive (int channel) const noexcept;

    // Members in the order of their construction
    LevelMeterSource inputMeter;
    ZvLib::AudioProcessorParameterDB* outputGain = nullptr;
    GainRamp gainRamp;
    int gainRampLength = 0;
    /** Set by a prepare or reset: the next block starts at the gain it finds, without a ramp,
        as hosts that send parameter values with the audio give the first one there. */
    bool gainStartsAtTarget = false;
    LevelMeterSource outputMeter;
    std::array<std::atomic<bool>, maxMeteredChannels> limiterActive {};

private:
    std::unique_ptr<QVConvolverContentLibraryCallback> contentLibrary;
    State state;
    PresetIndepenent presetIndependent;
    std::unique_ptr<juce::SharedResourcePointer<MyProperties>> properties;
    std::unique_ptr<ZvLib::ConvolutionPluginV2_MainData> mainData;
    std::vector<LimiterEnvelope> limiters;
    ZvLib::AudioSampleBufferBackup workBuffer;
    // The standalone application's ending on a signal; none inside a host.
    std::unique_ptr<VEQ2StandaloneQuitSignals> quitSignals;

    void updateGainTarget() noexcept;
    void applyGainRamp (juce::AudioBuffer<float>& work, int numChannels, int numSamples) noexcept;
    /** Limits each output channel of the work buffer and copies it to the host's buffer;
        returns how many channels it served. */
    int limitAndCopyBack (juce::AudioBuffer<float>& work, juce::AudioBuffer<float>& host,
                          int numChannels, int numSamples) noexcept;
    void installBuiltInSkins (const juce::StringArray& names, const juce::StringArray& descriptions,
                              const juce::String& defaultName);
    void storeSkin();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEQ2AudioProcessor)
};
