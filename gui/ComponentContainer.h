#pragma once

#include "model/SkinColourReference.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** Frames one content component: two margins, an optional caption line, an optional aspect
        ratio and a painted background in a skin colour.

        Frame styles: 2 glossy panel, 3 filled rectangle with a dark outer frame and a raised
        inner bevel, 4 glossy panel with a bright rim, 5 soft panel; anything else paints
        nothing. */
    class ComponentContainer : public juce::Component
    {
    public:
        enum FrameStyle
        {
            noFrame = 0,
            glossyPanel = 2,
            bevelledRectangle = 3,
            glossyPanelBrightRim = 4,
            softPanel = 5
        };

        ComponentContainer (bool ownsContent, juce::Component* content, bool keepAspectRatio,
                            juce::BorderSize<int> outerMargin, juce::BorderSize<int> innerMargin,
                            double aspectRatio, float faceGradientHeight, float captionHeight,
                            int frameStyle, const SkinColourReference& colour,
                            const juce::String& caption, juce::Justification captionJustification);
        ~ComponentContainer() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::Component* getContent() const noexcept { return content.getComponent(); }
        double getAspectRatio() const noexcept { return aspectRatio; }
        const juce::String& getCaption() const noexcept { return caption; }
        juce::Colour getColour() const noexcept { return colour.getColour(); }

    private:
        double aspectRatio;
        juce::Component::SafePointer<juce::Component> content;
        bool ownsContent;
        bool keepAspectRatio;
        juce::BorderSize<int> outerMargin;
        juce::BorderSize<int> innerMargin;
        float faceGradientHeight;
        juce::String caption;
        float captionHeight;
        int frameStyle;
        SkinColourReference colour;
        int captionJustification;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentContainer)
    };

    /** A container that owns its content and keeps a typed pointer to it. */
    template <class ContentType>
    class ComponentContainerTemplateOwned : public ComponentContainer
    {
    public:
        ComponentContainerTemplateOwned (ContentType* contentToOwn, bool keepsAspectRatio,
                                         juce::BorderSize<int> outer, juce::BorderSize<int> inner,
                                         int style, double ratio, float gradientHeight,
                                         float captionSize, const SkinColourReference& colourReference,
                                         const juce::String& captionText, juce::Justification justification)
            : ComponentContainer (true, contentToOwn, keepsAspectRatio, outer, inner, ratio,
                                  gradientHeight, captionSize, style, colourReference, captionText,
                                  justification),
              owned (contentToOwn)
        {
        }

        ContentType* const owned;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentContainerTemplateOwned)
    };
}
