#include "processor/VEQ2AudioProcessor.h"

#include "gui/VEQ2AudioProcessorEditor.h"
#include "gui/NUV3AudioProcessorEditorScaleWrapper.h"

#include "VEQ2Resources.h"

#include <cmath>
#include <set>
#include <utility>

namespace
{
    /** The product's oversampling stage: at a factor of 1 it builds no filter and adds no
        latency; the other values describe the filters it would build at a higher factor. */
    namespace Oversampling
    {
        constexpr bool buildUpFilter = false;
        constexpr bool buildDownFilter = false;
        constexpr bool allowPartitionedFir = false;
        constexpr int factor = 1;
        constexpr int bandlimitFilterSize = 64;
        constexpr bool useMinimumPhase = false;
        constexpr int minimumPhaseOrder = 4;
        constexpr int furtherValue = 0;
        constexpr double cutOffNyquist = 0.93;
    }

    /** Skin sets the current skin store has already read from the properties file; the list
        belongs to one store and starts again with a new one. */
    struct LoadedSkinSets
    {
        juce::CriticalSection lock;
        const void* store = nullptr;
        std::set<juce::String> ids;
    };

    LoadedSkinSets& getLoadedSkinSets()
    {
        static LoadedSkinSets sets;
        return sets;
    }

    juce::String getBuiltInSkinXml()
    {
        return juce::String::fromUTF8 (VEQ2Resources::Standard_xml, VEQ2Resources::Standard_xmlSize);
    }

    /** Input samples reach the convolution finite and within +100 dBFS: one NaN, infinite or
        huge sample would otherwise fill the convolution's history with NaN for the length of
        the impulse. Non-finite samples become silence, larger ones are clipped. */
    void makeInputSafe (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
    {
        constexpr float ceiling = 1.0e5f;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* x = buffer.getWritePointer (c);

            for (int s = 0; s < numSamples; ++s)
                x[s] = std::isfinite (x[s]) ? juce::jlimit (-ceiling, ceiling, x[s]) : 0.0f;
        }
    }
}

//==================================================================================================
ZvLib::FileAccessCallback::Content VEQ2AudioProcessor::getBuiltInImpulse()
{
    Content c;
    c.name = builtInImpulseName;
    c.data = VEQ2Resources::VEQ2_20171130_nuv3;
    c.size = VEQ2Resources::VEQ2_20171130_nuv3Size;
    return c;
}

ZvLib::FileAccessCallback::Content VEQ2AudioProcessor::QVConvolverContentLibraryCallback::lookup (const juce::String& name)
{
    if (name == builtInImpulseName)
        return getBuiltInImpulse();

    return {};
}

//==================================================================================================
VEQ2AudioProcessor::VEQ2AudioProcessor()
    : ZvLib::ZVAudioProcessor (BusesProperties()
                                   .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                   .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                               Oversampling::buildUpFilter, Oversampling::buildDownFilter,
                               Oversampling::allowPartitionedFir, Oversampling::factor,
                               Oversampling::bandlimitFilterSize, Oversampling::useMinimumPhase,
                               Oversampling::minimumPhaseOrder, Oversampling::furtherValue,
                               Oversampling::cutOffNyquist),
      inputMeter (maxMeteredChannels),
      outputMeter (maxMeteredChannels)
{
    for (auto& flag : limiterActive)
        flag = false;

    // The properties file lives under HOME; without a usable HOME the product runs without it.
    if (juce::File::getSpecialLocation (juce::File::userHomeDirectory).isDirectory())
        properties = std::make_unique<juce::SharedResourcePointer<MyProperties>>();

    if (auto* props = getPluginProperties())
    {
        const auto settingsFile = props->getFile();
        installPresets (settingsFile.getParentDirectory().getChildFile (juce::String (productName) + " Presets"),
                        getPresetFileExtension(), true);
    }
    else
    {
        installPresets ({}, getPresetFileExtension(), true);
    }

    installBuiltInSkins ({ "Standard" }, { getBuiltInSkinXml() }, "Standard");

    auto gain = std::make_unique<ZvLib::AudioProcessorParameterDB> ("Output Gain", -120.0, 24.0, 0.0);
    outputGain = gain.get();
    addHostedParameter (std::move (gain));

    contentLibrary = std::make_unique<QVConvolverContentLibraryCallback> (*this);

    juce::Array<ZvLib::FileAccessCallback*> callbacks;
    callbacks.add (contentLibrary.get());
    mainData = std::make_unique<ZvLib::ConvolutionPluginV2_MainData> (*this, callbacks);
    mainData->analyseImpulse = false;
    mainData->shapeImpulse = false;
    mainData->announceLayout = false;
    inputMeter.measureMeanSquare = false;
    outputMeter.measureMeanSquare = false;

    selectBuiltInImpulse();
    copyAB();
    storeInitialState();

    if (wrapperType == wrapperType_Standalone && juce::JUCEApplicationBase::isStandaloneApp())
        quitSignals = std::make_unique<VEQ2StandaloneQuitSignals>();
}

VEQ2AudioProcessor::~VEQ2AudioProcessor()
{
    // The host may destroy the plug-in on a thread of its own: from here on no message callback
    // runs until the last member is gone, and none is left pending.
    teardownLock.acquire();
    stopMessageThreadCallbacks();
    removeAllChangeListeners();
    dispatchPendingMessages();

    storeSkin();

    workBuffer = ZvLib::AudioSampleBufferBackup();
    limiters.clear();
    mainData.reset();
    properties.reset();
}

ZvLib::PluginProperties* VEQ2AudioProcessor::getPluginProperties()
{
    if (properties == nullptr)
        return nullptr;

    auto& props = properties->get();
    return props.propertiesFile != nullptr ? &props : nullptr;
}

juce::AudioProcessorEditor* VEQ2AudioProcessor::createEditor()
{
    return new NUV3AudioProcessorEditorScaleWrapper (*this);
}

void VEQ2AudioProcessor::fillInPluginDescription (juce::PluginDescription& d) const
{
    d.name = productName;
    d.uniqueId = d.deprecatedUid = juce::String (productName).hashCode();
    d.pluginFormatName = "QXTAudioPluginFormat";
    d.category = "Internal";
    d.manufacturerName = makerName;
    d.version = "1.0";
    d.isInstrument = false;
    d.fileOrIdentifier = "QXT_" + getProductIdText() + "_Plugin_Internal";
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
}

ZvLib::SkinDb::ColourGroupSet VEQ2AudioProcessor::getSkinConfiguration()
{
    ZvLib::SkinDb::ColourGroupSet set;
    set.id = getProductIdText() + "SKIN";
    set.name = {};
    set.groups.add ("FlatDesignColourGroup");
    set.groups.add ("DiagramColourGroup");
    set.groups.add ("SpectrumDisplayColourGroup");
    return set;
}

int VEQ2AudioProcessor::getNumActiveAudioChannels() const
{
    return juce::jmin (getTotalNumInputChannels(), getTotalNumOutputChannels());
}

bool VEQ2AudioProcessor::isLimiterActive (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, maxMeteredChannels) && limiterActive[(size_t) channel].load (std::memory_order_relaxed);
}

//==================================================================================================
void VEQ2AudioProcessor::installBuiltInSkins (const juce::StringArray& names, const juce::StringArray& descriptions,
                                              const juce::String& defaultName)
{
    juce::SharedResourcePointer<ZvLib::SkinDb::SkinStoreInternal> skins;
    const auto set = getSkinConfiguration();

    for (int i = 0; i < names.size(); ++i)
    {
        if (names[i] == defaultName)
        {
            skins->addFactoryPreset (set, "_Standard_", descriptions[i]);
            skins->loadPreset (set, "_Standard_", true);
            skins->getPresetList (set).removePreset ("_Standard_");
        }
        else
        {
            skins->addFactoryPreset (set, names[i], descriptions[i]);
        }
    }

    // The set's colours start from the defaults once per process, before the stored skin is
    // applied; later instances keep what the user has chosen since.
    auto& loaded = getLoadedSkinSets();
    {
        const juce::ScopedLock sl (loaded.lock);
        if (loaded.store != &skins.getObject())
        {
            loaded.store = &skins.getObject();
            loaded.ids.clear();
        }

        if (! loaded.ids.insert (set.id.toString()).second)
            return;
    }

    skins->resetColourGroups (set);

    auto* props = getPluginProperties();
    if (props == nullptr)
        return;

    const auto xml = props->getXmlValue ("Appearance" + set.name);
    if (xml != nullptr)
        skins->setCurrentState (set, juce::ValueTree::fromXml (*xml));
}

void VEQ2AudioProcessor::storeSkin()
{
    auto* props = getPluginProperties();
    if (props == nullptr)
        return;

    juce::SharedResourcePointer<ZvLib::SkinDb::SkinStoreInternal> skins;
    const auto set = getSkinConfiguration();
    if (auto xml = skins->getCurrentState (set).createXml())
        props->propertiesFile->setValue ("Appearance" + set.name, xml.get());
}

//==================================================================================================
void VEQ2AudioProcessor::selectBuiltInImpulse()
{
    auto& parameters = mainData->parameters;
    parameters.setInt ("AutoGainMethod", 1);

    {
        auto& arrangement = mainData->arrangement;
        const juce::ScopedLock sl (arrangement.getLock());
        arrangement.clear();
        arrangement.setMemoryAccessIdentifier (builtInImpulseName);
        arrangement.updateHash();
        arrangement.sendChangeMessage();
    }

    parameters.setBool ("AutoGain", false);
    mainData->updateInterconnectionLayout();
}

void VEQ2AudioProcessor::writeProductState (juce::ValueTree& data)
{
    data.appendChild (state.getStateCopy(), nullptr);
    data.appendChild (mainData->getState(), nullptr);
}

juce::ValueTree VEQ2AudioProcessor::withBuiltInArrangement (const juce::ValueTree& modelState)
{
    const auto type = ZvLib::ConvolutionPluginV2_MainData::getStateIdentifier();
    auto result = modelState.isValid() ? modelState.createCopy() : juce::ValueTree (type);

    ZvLib::AudioFileArrangement builtIn ({});
    builtIn.setMemoryAccessIdentifier (builtInImpulseName);

    const auto stored = result.getChildWithName ("AudioFileArrangement");
    const int index = result.indexOf (stored);
    result.removeChild (stored, nullptr);
    result.addChild (builtIn.toTree(), index, nullptr);
    return result;
}

void VEQ2AudioProcessor::readProductState (const juce::ValueTree& data)
{
    state.readFromParentTree (data);

    // The product plays only its built-in impulse, so the state's arrangement is replaced before
    // the data model sees it: no file that a state names is ever opened. The kernel for the
    // restored settings is built on a kernel thread and cross-faded in; the audio thread never
    // waits for it.
    const auto modelState = data.getChildWithName (ZvLib::ConvolutionPluginV2_MainData::getStateIdentifier());
    mainData->setState (withBuiltInArrangement (modelState), false);

    selectBuiltInImpulse();
    sendChangeMessage();
}

//==================================================================================================
void VEQ2AudioProcessor::prepareAudio (double sampleRate, int maxBlockSize)
{
    const int maxChannels = juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels());

    // The host may have changed the buses since the impulse was selected (mono track).
    mainData->updateInterconnectionLayout();

    {
        auto& transition = mainData->transition;
        const juce::ScopedLock sl (transition.getCallbackLock());
        transition.ensureScratchSize (maxChannels, maxBlockSize);
        transition.setTiming (juce::jmax (1, (int) sampleRate), (int) (20.0 * sampleRate), (int) (0.25 * sampleRate));
    }

    // A re-prepare (after a state load or an offline switch) keeps the rate, the block size and
    // the buses, so the running kernel stays valid; building a new one here would hold the audio
    // callback for as long as the build takes.
    if (! isRePreparing())
        mainData->requestKernelNow();

    workBuffer.ensureSize (maxChannels, maxBlockSize);

    limiters.clear();
    limiters.shrink_to_fit();
    const double release = std::pow (0.01, 1.0 / (sampleRate * 500.0 * 0.001));
    limiters.resize ((size_t) getTotalNumOutputChannels(), LimiterEnvelope { 0.0, 0.0, release });
}

void VEQ2AudioProcessor::updateGainTarget() noexcept
{
    const auto value = outputGain->getDecibels();
    const double g = value.minusInfinity ? 0.0 : std::pow (10.0, value.dB / 20.0);
    const float t = juce::jmax (gainFloor, (float) g * headroom);

    if (t != gainRamp.target)
    {
        gainRamp.target = t;
        gainRamp.remaining = gainRampLength;

        if (gainRampLength < 1)
            gainRamp.current = t;
        else
            gainRamp.factor = std::exp ((std::log (t) - std::log (gainRamp.current)) / (float) gainRampLength);
    }
}

void VEQ2AudioProcessor::resetAudio()
{
    mainData->transition.reset();
    updateGainTarget();

    const double rate = getSampleRate();
    if (rate > 0.0)
    {
        gainRampLength = (int) std::floor (0.1 * rate);
        gainRamp.current = gainRamp.target;
        gainRamp.remaining = 0;
    }
    gainStartsAtTarget = true;
}

void VEQ2AudioProcessor::applyGainRamp (juce::AudioBuffer<float>& work, int numChannels, int numSamples) noexcept
{
    if (gainRamp.remaining < 1)
    {
        if (gainRamp.target != 1.0f)
            work.applyGain (gainRamp.target);
    }
    else
    {
        for (int s = 0; s < numSamples; ++s)
        {
            float gain;
            if (gainRamp.remaining > 0)
            {
                --gainRamp.remaining;
                gainRamp.current *= gainRamp.factor;
                gain = gainRamp.current;
            }
            else
            {
                gain = gainRamp.target;
            }

            for (int c = 0; c < numChannels; ++c)
                work.getWritePointer (c)[s] *= gain;
        }

        if (gainRamp.remaining < 1)
            gainRamp.current = gainRamp.target;
    }
}

int VEQ2AudioProcessor::limitAndCopyBack (juce::AudioBuffer<float>& work, juce::AudioBuffer<float>& host,
                                          int numChannels, int numSamples) noexcept
{
    const int limited = juce::jmin (getTotalNumOutputChannels(), numChannels, maxMeteredChannels,
                                    (int) limiters.size());

    for (int j = 0; j < limited; ++j)
    {
        auto& e = limiters[(size_t) j];
        auto* x = work.getWritePointer (j);

        // A non-finite sample is played as silence and never reaches the envelope; an envelope
        // that is not finite all the same starts again from silence.
        if (! std::isfinite (e.level))
            e.level = 0.0;

        for (int s = 0; s < numSamples; ++s)
        {
            if (! std::isfinite (x[s]))
                x[s] = 0.0f;

            const double a = std::abs ((double) x[s]);
            e.level = (e.level < a) ? (e.level - a) * e.attack + a
                                    : (e.level - a) * e.release + a;
            if (e.level > 1.0)
                x[s] /= (float) e.level;
        }

        limiterActive[(size_t) j].store (e.level > 1.0, std::memory_order_relaxed);

        if (numSamples > 0)
            host.copyFrom (j, 0, work, j, 0, numSamples);
    }

    return limited;
}

void VEQ2AudioProcessor::processAudio (juce::AudioBuffer<float>& host, juce::MidiBuffer&)
{
    const int numChannels = host.getNumChannels();
    const int numSamples = host.getNumSamples();

    // 1. Gain target; the first block after a prepare or reset plays at it from its first sample
    updateGainTarget();
    if (std::exchange (gainStartsAtTarget, false))
    {
        gainRamp.current = gainRamp.target;
        gainRamp.remaining = 0;
    }

    // 2. Work buffer; cleared so that a block without a rendering kernel is silence
    workBuffer.ensureSize (numChannels, numSamples);
    auto& work = workBuffer.getView (numChannels, numSamples);
    work.clear();

    // 3. Convolution of the input made safe
    makeInputSafe (host, numChannels, numSamples);
    mainData->processBlock (work, &host);

    // 4. Gain ramp
    applyGainRamp (work, numChannels, numSamples);

    // 5. Meters, only while an editor shows them
    if (openEditorCount.load (std::memory_order_relaxed) > 0)
    {
        const int r = juce::jmin (getTotalNumInputChannels(), getTotalNumOutputChannels(), numChannels);
        inputMeter.measureBlock (host, r, getSampleRate());
        outputMeter.measureBlock (work, r, getSampleRate());
    }

    // 6. Limiter and copy back
    const int limited = limitAndCopyBack (work, host, numChannels, numSamples);

    // 7. Unused outputs
    for (int c = limited; c < getTotalNumOutputChannels() && c < numChannels; ++c)
        host.clear (c, 0, numSamples);
}

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VEQ2AudioProcessor();
}
