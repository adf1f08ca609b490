#pragma once

#include "dsp/ConvChannelMixItem.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace ZvLib
{
    /** Tree form of a routing item: "ConvChannelMixItem" with "In", "IR" and "Out". */
    juce::ValueTree convChannelMixItemToTree (const ConvChannelMixItem& item);

    /** Reads "In", "IR" and "Out"; a missing one reads as -1. The node's type is not examined. */
    ConvChannelMixItem convChannelMixItemFromTree (const juce::ValueTree& tree);

    /** A "ConvChannelMixLayout" tree with one item child per routing, in list order. */
    juce::ValueTree convChannelMixLayoutToTree (const std::vector<ConvChannelMixItem>& items);

    /** One item per child of layout, in child order, whatever the children's type. */
    std::vector<ConvChannelMixItem> readConvChannelMixLayout (const juce::ValueTree& layout);

    /** Codes of the named interconnection layouts. With a four-channel impulse, the impulse's
        channels are read as left-to-left, left-to-right, right-to-left, right-to-right. */
    enum LayoutCode : int
    {
        layoutNone = 0,
        layoutMonoToMono = 1000,
        layoutMonoToStereo = 2000,
        layoutMonoToStereoLLRR = 2001,
        layoutStereoInMonoImpulseToStereo = 2500,
        layoutStereoToStereo = 3000,
        layoutStereoToStereoLLRR = 3001,
        layoutTrueStereo = 4000
    };

    /** The routing list of a named interconnection layout (empty for an unknown code). */
    std::vector<ConvChannelMixItem> getLayoutItems (int code);

    /** The display name of an interconnection layout (empty for an unknown code). */
    juce::String getLayoutName (int code);

    /** Same as convChannelMixLayoutToTree. */
    juce::ValueTree layoutToTree (const std::vector<ConvChannelMixItem>& items);
}
