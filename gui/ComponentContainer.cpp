#include "gui/ComponentContainer.h"

#include "gui/ColourHelpers.h"
#include "gui/ZVLookAndFeel.h"

namespace ZvLib
{
    ComponentContainer::ComponentContainer (bool shouldOwnContent, juce::Component* contentToFrame,
                                            bool shouldKeepAspectRatio,
                                            juce::BorderSize<int> outer, juce::BorderSize<int> inner,
                                            double ratio, float gradientHeight, float captionLineHeight,
                                            int style, const SkinColourReference& backgroundColour,
                                            const juce::String& captionText,
                                            juce::Justification justification)
        : aspectRatio (ratio == 0.0 ? 1.0 : ratio),
          content (contentToFrame),
          ownsContent (shouldOwnContent),
          keepAspectRatio (shouldKeepAspectRatio),
          outerMargin (outer),
          innerMargin (inner),
          faceGradientHeight (gradientHeight),
          caption (captionText),
          captionHeight (captionLineHeight),
          frameStyle (style),
          colour (backgroundColour),
          captionJustification (justification.getFlags())
    {
        if (content != nullptr)
            addAndMakeVisible (content);
    }

    ComponentContainer::~ComponentContainer()
    {
        if (ownsContent)
            delete content.getComponent();
    }

    void ComponentContainer::resized()
    {
        auto* c = content.getComponent();

        if (c == nullptr)
            return;

        const int width = getWidth();
        const int height = getHeight();
        const auto& o = outerMargin;
        const auto& i = innerMargin;

        if (keepAspectRatio)
        {
            const double r = height == 0 ? 1.0 : (double) width / (double) height;
            int d, e;

            if (r < aspectRatio)
            {
                d = width;
                e = (int) ((double) width / aspectRatio);
            }
            else
            {
                d = (int) (aspectRatio * (double) height);
                e = height;
            }

            c->setBounds ((width - d) / 2 + o.getLeft() + i.getLeft(),
                          o.getTop() + (height - e) / 2 + i.getTop(),
                          d - o.getLeft() - i.getLeft() - o.getRight() - i.getRight(),
                          e - o.getTop() - i.getTop() - o.getBottom() - i.getBottom());
            return;
        }

        c->setBounds (getLocalBounds().withTrimmedTop (o.getTop() + i.getTop() + (int) captionHeight)
                                      .withTrimmedLeft (o.getLeft() + i.getLeft())
                                      .withTrimmedBottom (o.getBottom() + i.getBottom())
                                      .withTrimmedRight (o.getRight() + i.getRight()));
    }

    void ComponentContainer::paint (juce::Graphics& g)
    {
        const auto col = colour.getColour();
        const auto& o = outerMargin;
        const auto& i = innerMargin;
        const int width = getWidth();
        const int height = getHeight();
        const auto bx = (float) i.getLeft();
        const auto by = (float) i.getTop();
        const auto bw = (float) (width - i.getLeft() - i.getRight());
        const auto bh = (float) (height - i.getTop() - i.getBottom());

        switch (frameStyle)
        {
            case glossyPanel:
            case glossyPanelBrightRim:
                ZVLookAndFeel::drawGlossyPanel (g, col, true, false, false, false, bx, by, bw, bh, 3.0f,
                                                faceGradientHeight, false, false,
                                                frameStyle == glossyPanelBrightRim);
                break;

            case bevelledRectangle:
            {
                const juce::Rectangle<int> r (i.getLeft() + 2, i.getTop() + 2,
                                              width - i.getLeft() - i.getRight() - 4,
                                              height - i.getTop() - i.getBottom() - 4);
                g.setColour (col);
                g.fillRect (r);
                // Both frames are drawn about the same filled rectangle: the dark one around it,
                // the raised bevel inside it.
                drawBevelFrame (g, r, 2, false, false, false, true);
                drawBevelFrame (g, r, 1, true, true, true, false);
                break;
            }

            case softPanel:
                ZVLookAndFeel::drawSoftPanel (g, col, false, false, false, false, bx, by, bw, bh,
                                              1.0f, 3.0f, faceGradientHeight, false);
                break;

            default:
                break;
        }

        if (caption.isNotEmpty())
        {
            g.setFont (juce::Font (captionHeight * 0.7f));
            g.setColour (getContrastColour (col));
            g.drawFittedText (caption,
                              o.getLeft() + i.getLeft(), o.getTop() + i.getTop(),
                              width - o.getLeft() - i.getLeft() - o.getRight() - i.getRight(),
                              (int) captionHeight,
                              juce::Justification (captionJustification), 1, 0.7f);
        }
    }
}
