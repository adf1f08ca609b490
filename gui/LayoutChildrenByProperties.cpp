#include "gui/LayoutChildrenByProperties.h"

namespace ZvLib
{
    namespace PropertyLayoutKeys
    {
        const juce::Identifier width ("__QLayout_Width__");
        const juce::Identifier height ("__QLayout_Height__");
        const juce::Identifier borderTop ("__QLayout_BorderTop__");
        const juce::Identifier borderLeft ("__QLayout_BorderLeft__");
        const juce::Identifier borderBottom ("__QLayout_BorderBottom__");
        const juce::Identifier borderRight ("__QLayout_BorderRight__");
    }

    namespace
    {
        int readInt (const juce::NamedValueSet& properties, const juce::Identifier& key, int fallback)
        {
            if (auto* value = properties.getVarPointer (key))
                return (int) *value;

            return fallback;
        }
    }

    int layoutChildrenByProperties (PropertyLayoutSettings& settings, juce::Component* parent)
    {
        if (parent == nullptr)
            return 0;

        int x = 0;
        int rowTop = 0;
        int rowHeight = 0;
        const int parentWidth = parent->getWidth();

        for (auto* child : parent->getChildren())
        {
            if (! child->isVisible())
                continue;

            const auto& props = child->getProperties();

            if (props.contains (PropertyLayoutKeys::width))
                child->setSize ((int) props[PropertyLayoutKeys::width], child->getHeight());
            else if (settings.defaultWidth != -1)
                child->setSize (settings.defaultWidth, child->getHeight());

            if (props.contains (PropertyLayoutKeys::height))
                child->setSize (child->getWidth(), (int) props[PropertyLayoutKeys::height]);
            else if (settings.defaultHeight != -1)
                child->setSize (child->getWidth(), settings.defaultHeight);

            const int bottom = readInt (props, PropertyLayoutKeys::borderBottom, settings.defaultBorderBottom);
            const int top = readInt (props, PropertyLayoutKeys::borderTop, settings.defaultBorderTop);
            const int left = readInt (props, PropertyLayoutKeys::borderLeft, settings.defaultBorderLeft);
            const int right = readInt (props, PropertyLayoutKeys::borderRight, settings.defaultBorderRight);

            const int w = child->getWidth();
            int y;

            if (x != 0 && parentWidth < left + x + right + w)
            {
                x = 0;
                y = top + rowTop + rowHeight;
                rowHeight = 0;
            }
            else
            {
                y = (x == 0 && rowTop == 0) ? top : rowTop;
            }

            child->setTopLeftPosition (left + x, y);

            rowHeight = juce::jmax (rowHeight, bottom + child->getHeight());
            x = left + x + right + w;
            rowTop = y;
        }

        settings.totalHeight = rowTop + rowHeight;
        return settings.totalHeight;
    }
}
