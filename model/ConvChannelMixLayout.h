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

    /** The routing list of a named interconnection layout (empty for an unknown code). */
    std::vector<ConvChannelMixItem> getLayoutItems (int code);

    /** The display name of an interconnection layout (empty for an unknown code). */
    juce::String getLayoutName (int code);

    /** Same as convChannelMixLayoutToTree. */
    juce::ValueTree layoutToTree (const std::vector<ConvChannelMixItem>& items);
}
