#include "model/ConvChannelMixLayout.h"

#include "dsp/StateValue.h"

namespace ZvLib
{
    juce::ValueTree convChannelMixItemToTree (const ConvChannelMixItem& item)
    {
        return juce::ValueTree ("ConvChannelMixItem", { { "In", item.In }, { "IR", item.IR }, { "Out", item.Out } });
    }

    ConvChannelMixItem convChannelMixItemFromTree (const juce::ValueTree& tree)
    {
        return { StateValue::toInt (tree.getProperty ("In", -1), -1),
                 StateValue::toInt (tree.getProperty ("IR", -1), -1),
                 StateValue::toInt (tree.getProperty ("Out", -1), -1) };
    }

    juce::ValueTree convChannelMixLayoutToTree (const std::vector<ConvChannelMixItem>& items)
    {
        juce::ValueTree layout ("ConvChannelMixLayout");

        for (const auto& item : items)
            layout.appendChild (convChannelMixItemToTree (item), nullptr);

        return layout;
    }

    std::vector<ConvChannelMixItem> readConvChannelMixLayout (const juce::ValueTree& layout)
    {
        std::vector<ConvChannelMixItem> items;
        items.reserve (static_cast<size_t> (layout.getNumChildren()));

        for (const auto& child : layout)
            items.push_back (convChannelMixItemFromTree (child));

        return items;
    }

    std::vector<ConvChannelMixItem> getLayoutItems (int code)
    {
        switch (code)
        {
            case layoutMonoToMono: return { { 0, 0, 0 } };
            case layoutMonoToStereo: return { { 0, 0, 0 }, { 0, 1, 1 } };
            case layoutMonoToStereoLLRR: return { { 0, 0, 0 }, { 0, 3, 1 } };
            case layoutStereoInMonoImpulseToStereo: return { { 0, 0, 0 }, { 1, 0, 1 } };
            case layoutStereoToStereo: return { { 0, 0, 0 }, { 1, 1, 1 } };
            case layoutStereoToStereoLLRR: return { { 0, 0, 0 }, { 1, 3, 1 } };
            case layoutTrueStereo: return { { 0, 0, 0 }, { 0, 1, 1 }, { 1, 2, 0 }, { 1, 3, 1 } };
            default:   return {};
        }
    }

    juce::String getLayoutName (int code)
    {
        switch (code)
        {
            case layoutNone: return "None";
            case layoutMonoToMono: return "Mono to Mono";
            case layoutMonoToStereo: return "Mono to Stereo";
            case layoutMonoToStereoLLRR: return "Mono to Stereo (LL/RR)";
            case layoutStereoInMonoImpulseToStereo: return "Stereo In (Mono Impulse) to Stereo";
            case layoutStereoToStereo: return "Stereo to Stereo";
            case layoutStereoToStereoLLRR: return "Stereo to Stereo (LL/RR)";
            case layoutTrueStereo: return "True Stereo";
            default:   return {};
        }
    }

    juce::ValueTree layoutToTree (const std::vector<ConvChannelMixItem>& items)
    {
        return convChannelMixLayoutToTree (items);
    }
}
