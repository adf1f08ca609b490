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
            case 1000: return { { 0, 0, 0 } };
            case 2000: return { { 0, 0, 0 }, { 0, 1, 1 } };
            case 2001: return { { 0, 0, 0 }, { 0, 3, 1 } };
            case 2500: return { { 0, 0, 0 }, { 1, 0, 1 } };
            case 3000: return { { 0, 0, 0 }, { 1, 1, 1 } };
            case 3001: return { { 0, 0, 0 }, { 1, 3, 1 } };
            case 4000: return { { 0, 0, 0 }, { 0, 1, 1 }, { 1, 2, 0 }, { 1, 3, 1 } };
            default:   return {};
        }
    }

    juce::String getLayoutName (int code)
    {
        switch (code)
        {
            case 0:    return "None";
            case 1000: return "Mono to Mono";
            case 2000: return "Mono to Stereo";
            case 2001: return "Mono to Stereo (LL/RR)";
            case 2500: return "Stereo In (Mono Impulse) to Stereo";
            case 3000: return "Stereo to Stereo";
            case 3001: return "Stereo to Stereo (LL/RR)";
            case 4000: return "True Stereo";
            default:   return {};
        }
    }

    juce::ValueTree layoutToTree (const std::vector<ConvChannelMixItem>& items)
    {
        return convChannelMixLayoutToTree (items);
    }
}
