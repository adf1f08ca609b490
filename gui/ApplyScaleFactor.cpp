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
            const auto step = isWaveLabHost (hostKindOf (*parent)) ? juce::Point<int> (w + 1, h)
                                                                   : juce::Point<int> (juce::jmax (w - 1, 1), juce::jmax (h - 1, 1));

            // A host may hand each size straight back as its own resize, which the wrapper's
            // constrainer, still at its old limits, would then refuse: the final size would look
            // like no change and the host would keep the step. The limits let both sizes through
            // while they are made.
            auto* constrainer = parent->getConstrainer();
            const juce::Rectangle<int> limits = constrainer != nullptr
                ? juce::Rectangle<int>::leftTopRightBottom (constrainer->getMinimumWidth(), constrainer->getMinimumHeight(),
                                                            constrainer->getMaximumWidth(), constrainer->getMaximumHeight())
                : juce::Rectangle<int>();

            if (constrainer != nullptr)
                constrainer->setSizeLimits (juce::jmin (limits.getX(), step.x, w), juce::jmin (limits.getY(), step.y, h),
                                            juce::jmax (limits.getRight(), step.x, w), juce::jmax (limits.getBottom(), step.y, h));

            parent->setSize (step.x, step.y);
            parent->setSize (w, h);

            if (constrainer != nullptr)
                constrainer->setSizeLimits (limits.getX(), limits.getY(), limits.getRight(), limits.getBottom());
        }

        if (scalable != nullptr && scalable->getScale() != scale)
            scalable->setScale (scale);
    }
}
