#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** Defaults for layoutChildrenByProperties, filled by the caller. */
    struct PropertyLayoutSettings
    {
        int defaultBorderTop = 0;
        int defaultBorderLeft = 0;
        int defaultBorderBottom = 0;
        int defaultBorderRight = 0;
        int defaultWidth = -1;   ///< width given to children without their own; -1 keeps theirs
        int defaultHeight = -1;  ///< height given to children without their own; -1 keeps theirs
        int totalHeight = 0;     ///< out: the height all rows need
    };

    /** Per-child property names read by layoutChildrenByProperties (integers). */
    namespace PropertyLayoutKeys
    {
        extern const juce::Identifier width;
        extern const juce::Identifier height;
        extern const juce::Identifier borderTop;
        extern const juce::Identifier borderLeft;
        extern const juce::Identifier borderBottom;
        extern const juce::Identifier borderRight;
    }

    /** Places the visible children of parent in rows from left to right, wrapping when the next
        child does not fit the parent's width. Sizes and borders come from each child's
        properties, else from the settings. Returns the height of all rows (also stored in
        settings.totalHeight), or 0 for a null parent. */
    int layoutChildrenByProperties (PropertyLayoutSettings& settings, juce::Component* parent);
}
