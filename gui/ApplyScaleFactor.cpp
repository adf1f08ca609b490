#include "gui/ApplyScaleFactor.h"

#include "gui/ScalableContainer.h"
#include "gui/ZVAudioProcessorEditor.h"
#include "processor/ZVAudioProcessor.h"

namespace ZvLib
{
    std::optional<juce::Rectangle<int>> findMonitorUserArea (juce::Rectangle<int> screenArea)
    {
        if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screenArea))
            return display->userArea;

        return std::nullopt;
    }

    bool isWaveLabHost (juce::PluginHostType::HostType kind)
    {
        juce::PluginHostType host;
        host.type = kind;
        return host.isWavelab();
    }

    namespace
    {
        juce::PluginHostType::HostType hostKindOf (juce::AudioProcessorEditor& editor)
        {
            if (auto* p = dynamic_cast<ZVAudioProcessor*> (&editor.processor))
                return p->getHostKind();

            return juce::PluginHostType().type;
        }
    }

    void applyScaleFactor (juce::PropertySet& properties, juce::Component* container, float requestedScale,
                           const MonitorAreaLookup& monitorArea)
    {
        const float scale = ScalableContainer::limitScale (requestedScale);
        properties.setValue ("ScaleFactor", (double) scale);

        if (container == nullptr)
            return;

        int minW = 100, minH = 100;
        bool limited = false;

        for (auto* child : container->getChildren())
        {
            if (auto* editor = dynamic_cast<ZVAudioProcessorEditor*> (child))
            {
                if (auto* c = editor->getEditorConstrainer())
                {
                    minW = ScalableContainer::scaleLength (c->getMinimumWidth(), scale);
                    minH = ScalableContainer::scaleLength (c->getMinimumHeight(), scale);
                    limited = true;
                }

                break;
            }
        }

        auto* scalable = dynamic_cast<ScalableContainer*> (container);
        auto* content = scalable != nullptr ? scalable->getContent() : nullptr;

        if (auto* parent = dynamic_cast<juce::AudioProcessorEditor*> (container->getParentComponent());
            parent != nullptr && content != nullptr)
        {
            int w = ScalableContainer::scaleLength (content->getWidth(), scale);
            int h = ScalableContainer::scaleLength (content->getHeight(), scale);

            if (limited)
            {
                const auto screen = parent->getScreenBounds();
                const auto area = monitorArea != nullptr ? monitorArea (screen) : findMonitorUserArea (screen);

                if (area.has_value())
                {
                    if (screen.getY() + h > area->getBottom())
                        h = area->getBottom() - screen.getY();

                    if (screen.getX() + w > area->getRight())
                        w = area->getRight() - screen.getX();
                }
            }

            w = juce::jmax (minW, w);
            h = juce::jmax (minH, h);

            // Some hosts only pick up a new size after a change of it, hence the step first.
            if (isWaveLabHost (hostKindOf (*parent)))
                parent->setSize (w + 1, h);
            else
                parent->setSize (juce::jmax (w - 1, 1), juce::jmax (h - 1, 1));

            parent->setSize (w, h);
        }

        if (scalable != nullptr && scalable->getScale() != scale)
            scalable->setScale (scale);
    }
}
