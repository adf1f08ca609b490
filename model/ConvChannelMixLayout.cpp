#include "model/ConvChannelMixLayout.h"

namespace ZvLib
{
    juce::ValueTree convChannelMixItemToTree (const ConvChannelMixItem& item)
    {
        return juce::ValueTree ("ConvChannelMixItem", { { "In", item.In }, { "IR", item.IR }, { "Out", item.Out } });
    }

    ConvChannelMixItem convChannelMixItemFromTree (const juce::ValueTree& tree)
    {
        return { static_cast<int> (tree.getProperty ("In", -1)),
                 static_cast<int> (tree.getProperty ("IR", -1)),
                 static_cast<int> (tree.getProperty ("Out", -1)) };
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
}
