#include "processor/ProcessorChannelLayout.h"

#include "dsp/StateValue.h"
#include "processor/ZVAudioProcessor.h"

namespace ZvLib
{
    ProcessorChannelLayout::ProcessorChannelLayout (ZVAudioProcessor& owner)
        : processor (owner),
          hostPath (juce::PluginHostType::getHostPath())
    {
    }

    void ProcessorChannelLayout::setHostIdentity (juce::PluginHostType::HostType kind, const juce::String& path)
    {
        hostType.type = kind;
        hostPath = path;
    }

    bool ProcessorChannelLayout::isBusesLayoutSupported (const juce::AudioProcessor::BusesLayout& layouts) const
    {
        const auto in = layouts.getMainInputChannelSet();
        const auto out = layouts.getMainOutputChannelSet();
        const int numIn = in.size();
        const int numOut = out.size();

        const bool shapeOk = (in == out) || (processor.allowsMonoToStereo() && numIn == 1 && numOut == 2);
        if (! shapeOk || numIn < 1)
            return false;

        if (numIn > processor.getMaximumNumInputChannels() || numOut > processor.getMaximumNumOutputChannels())
            return false;

        if (processor.limitsToStereoInLive() && hostType.isAbletonLive() && (numIn > 2 || numOut > 2))
            return false;

        return true;
    }

    //==============================================================================================
    void ProcessorChannelLayout::nameChannels()
    {
        const juce::ScopedLock sl (processor.getPrepareLock());

        inputChannelNames.clear();
        outputChannelNames.clear();

        for (const bool isInput : { true, false })
        {
            auto& names = isInput ? inputChannelNames : outputChannelNames;
            const int total = isInput ? processor.getTotalNumInputChannels() : processor.getTotalNumOutputChannels();

            for (int i = 0; i < total; ++i)
            {
                int busIndex = 0;
                const int channelInBus = processor.getOffsetInBusBufferForAbsoluteChannelIndex (isInput, i, busIndex);
                auto* bus = channelInBus >= 0 ? processor.getBus (isInput, busIndex) : nullptr;

                if (bus == nullptr)
                {
                    names.add (juce::String (i + 1));
                    continue;
                }

                const auto type = bus->getCurrentLayout().getTypeOfChannel (channelInBus);
                names.add ((busIndex > 0 ? "SC:" : "") + juce::AudioChannelSet::getAbbreviatedChannelTypeName (type));
            }
        }
    }

    juce::StringArray ProcessorChannelLayout::getInputChannelNames() const
    {
        const juce::ScopedLock sl (processor.getPrepareLock());
        return inputChannelNames;
    }

    juce::String ProcessorChannelLayout::getInputChannelName (int index, bool shortForm) const
    {
        const juce::ScopedLock sl (processor.getPrepareLock());
        return formatChannelName (inputChannelNames[index], index, shortForm);
    }

    juce::String ProcessorChannelLayout::getOutputChannelName (int index, bool shortForm) const
    {
        const juce::ScopedLock sl (processor.getPrepareLock());
        return formatChannelName (outputChannelNames[index], index, shortForm);
    }

    juce::String ProcessorChannelLayout::formatChannelName (const juce::String& storedName, int index, bool shortForm)
    {
        juce::String name = storedName;
        juce::String prefix;

        if (name.startsWith ("SC:"))
        {
            prefix = shortForm ? "SC:" : "Sidechain ";
            name = name.fromFirstOccurrenceOf ("SC:", false, true);
        }

        juce::String text;

        if (name.equalsIgnoreCase ("l"))       text = shortForm ? "L" : "Left";
        else if (name.equalsIgnoreCase ("r"))  text = shortForm ? "R" : "Right";
        else if (name.equalsIgnoreCase ("m"))  text = shortForm ? "M" : "Mono";
        else if (name.equalsIgnoreCase ("c"))  text = shortForm ? "C" : "Center";
        else if (name.isNotEmpty())            text = shortForm ? name : name + " (" + juce::String (index + 1) + ")";
        else
        {
            if (index == 0) return shortForm ? "L" : "Left";
            if (index == 1) return shortForm ? "R" : "Right";
            text = shortForm ? juce::String (index + 1) : "Channel " + juce::String (index + 1);
        }

        return prefix + text;
    }

    //==============================================================================================
    int ProcessorChannelLayout::computeActiveChannels (int setting) const noexcept
    {
        const int ins = processor.getTotalNumInputChannels();
        const int outs = processor.getTotalNumOutputChannels();

        if (setting == -1 || setting > ins)
            return juce::jmin (ins, outs);

        return juce::jmin (setting, outs);
    }

    bool ProcessorChannelLayout::isActiveCountCurrent() const noexcept
    {
        return computedActiveChannels == computeActiveChannels (activeAudioChannels);
    }

    bool ProcessorChannelLayout::hostChoosesChannelCount() const
    {
        return hostType.isLogic() || hostType.isSteinberg()
               || hostPath.containsIgnoreCase ("Garage")
               || hostPath.containsIgnoreCase ("MainStage")
               || processor.wrapperType == juce::AudioProcessor::wrapperType_AAX;
    }

    void ProcessorChannelLayout::prepareActiveChannels (bool audioCallbackSeen)
    {
        const int m = juce::jmin (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels(), 2);

        if (channelsFixedAutomatically && activeAudioChannels == 1)
        {
            if (! audioCallbackSeen && m != 1)
                activeAudioChannels = m;
        }
        else if (activeAudioChannels == -1 && ! hostChoosesChannelCount())
        {
            activeAudioChannels = m;
            channelsFixedAutomatically = true;
        }

        computedActiveChannels = computeActiveChannels (activeAudioChannels);
    }

    void ProcessorChannelLayout::readActiveChannels (const juce::ValueTree& processorData, bool audioCallbackSeen)
    {
        const juce::var stored = processorData.getProperty ("activeAudioChannels", -1);
        const int maxChannels =
            juce::jmax (processor.getMaximumNumInputChannels(), processor.getMaximumNumOutputChannels());
        const int e = stored.isInt() || stored.isInt64() || stored.isDouble() || stored.isBool()
                          ? (int) juce::jlimit<juce::int64> (-2, 1 << 20, StateValue::toInt64 (stored, -2))
                          : -2;

        // Only "automatic" or a real channel count is taken from a state.
        if (e != -1 && (e < 1 || e > maxChannels))
            return;

        const bool replacesSetting = activeAudioChannels == -1 || (e != -1 && channelsFixedAutomatically);
        const bool replacesMonoBeforeAudio = channelsFixedAutomatically && ! audioCallbackSeen
                                             && activeAudioChannels == 1 && e != 1;

        if (replacesSetting || replacesMonoBeforeAudio)
        {
            activeAudioChannels = e;
            channelsFixedAutomatically = false;
        }
    }
}
