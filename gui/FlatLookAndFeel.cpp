#include "gui/FlatLookAndFeel.h"

#include "gui/ColourHelpers.h"

namespace ZvLib
{
    namespace
    {
        constexpr float pi = juce::MathConstants<float>::pi;
    }

    FlatLookAndFeel::FlatLookAndFeel() = default;
    FlatLookAndFeel::~FlatLookAndFeel() = default;

    //==============================================================================
    void FlatLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                bool isMouseOver, bool isButtonDown)
    {
        const auto colour = getStateColour (backgroundColour, button.hasKeyboardFocus (true), isMouseOver, false)
                                .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

        drawGlossyBackground (g, colour, false,
                              button.isConnectedOnLeft(), button.isConnectedOnRight(), button.isConnectedOnTop(),
                              0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), 3.0f,
                              button.isConnectedOnBottom(), isButtonDown);
    }

    juce::Rectangle<int> FlatLookAndFeel::getButtonTextArea (int width, int height, float fontHeight,
                                                             bool connectedLeft, bool connectedRight, bool isDown)
    {
        const int yIndent = juce::jmin (4, juce::roundToInt ((float) height * 0.3f));
        const int cornerSize = juce::jmin (height, width) / 2;
        const int scaledFontHeight = juce::roundToInt (fontHeight * 0.6f);
        const int leftIndent = juce::jmin (scaledFontHeight, 2 + cornerSize / (connectedLeft ? 4 : 2));
        const int rightIndent = juce::jmin (scaledFontHeight, 2 + cornerSize / (connectedRight ? 4 : 2));
        const int textWidth = width - leftIndent - rightIndent;

        if (textWidth <= 0)
            return {};

        return { leftIndent, yIndent + (isDown ? 1 : 0), textWidth, height - 2 * yIndent };
    }

    void FlatLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool isButtonDown)
    {
        const auto font = getTextButtonFont (button, button.getHeight());
        g.setFont (font);
        g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                                : juce::TextButton::textColourOffId)
                         .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

        const auto area = getButtonTextArea (button.getWidth(), button.getHeight(), font.getHeight(),
                                             button.isConnectedOnLeft(), button.isConnectedOnRight(), isButtonDown);

        if (area.getWidth() > 0)
            g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 2);
    }

    void FlatLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                       bool ticked, bool isEnabled, bool isMouseOver, bool isButtonDown)
    {
        const auto colour = getStateColour (component.findColour (juce::TextButton::buttonColourId),
                                            true, isMouseOver, isButtonDown);

        if (! isEnabled)
            g.beginTransparencyLayer (0.5f);

        drawGlossyBackground (g, colour, false, false, false, false, x, y + 2.0f, w - 4.0f, h - 4.0f, 3.0f, false, false);

        if (! isEnabled)
            g.endTransparencyLayer();

        if (ticked)
        {
            juce::Path tick;
            tick.startNewSubPath (1.5f, 3.0f);
            tick.lineTo (3.0f, 5.5f);
            tick.lineTo (6.0f, 1.5f);
            tick.applyTransform (juce::AffineTransform::scale ((w - 4.0f) / 7.5f, (h - 4.0f) / 7.5f)
                                     .translated (x, y + 2.0f));

            g.setColour (isEnabled ? juce::Colours::black : juce::Colour (0xff808080));
            g.strokePath (tick, juce::PathStrokeType (2.5f));
        }
    }

    void FlatLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                        int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
    {
        drawGlossyBackground (g, box.findColour (juce::ComboBox::backgroundColourId), false,
                              false, true, false,
                              0.0f, 0.0f, (float) (width - buttonW), (float) height, 3.0f, false, isButtonDown);

        const auto buttonColour = getComboBoxButtonColour (box, isButtonDown);

        drawGlossyBackground (g, buttonColour, false, true, false, false,
                              (float) buttonX, (float) buttonY, (float) buttonW, (float) buttonH, 3.0f);

        drawComboBoxArrow (g, box, buttonX, buttonY, buttonW, buttonH);
    }

    void FlatLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                                 float sliderPos, float minSliderPos, float maxSliderPos,
                                                 juce::Slider::SliderStyle style, juce::Slider& slider)
    {
        const bool enabled = slider.isEnabled();
        const float r = (float) (getSliderThumbRadius (slider) - 2);
        const auto colour = getStateColour (slider.findColour (juce::Slider::thumbColourId),
                                            slider.hasKeyboardFocus (false) && enabled,
                                            slider.isMouseOverOrDragging() && enabled,
                                            slider.isMouseButtonDown() && enabled);
        const float outline = enabled ? 0.8f : 0.3f;

        const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;
        const bool vertical = style == juce::Slider::LinearVertical || style == juce::Slider::ThreeValueVertical
                           || style == juce::Slider::TwoValueVertical;
        const bool hasSphere = style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearVertical
                            || style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;
        const bool hasRange = style == juce::Slider::TwoValueHorizontal || style == juce::Slider::TwoValueVertical
                           || style == juce::Slider::ThreeValueHorizontal || style == juce::Slider::ThreeValueVertical;

        if (hasSphere)
        {
            if (vertical)
                drawGlassSphere (g, fx + fw * 0.5f - r, sliderPos - r, 2.0f * r, colour, outline);
            else
                drawGlassSphere (g, sliderPos - r, fy + fh * 0.5f - r, 2.0f * r, colour, outline);
        }

        if (! hasRange)
            return;

        if (vertical)
        {
            drawGlassPointer (g, juce::jmax (0.0f, fx + fw * 0.5f - 2.0f * r), minSliderPos - r,
                              2.0f * r, colour, outline, 1);
            drawGlassPointer (g, juce::jmin (fx + fw * 0.5f, fx + fw - 2.0f * r), maxSliderPos - juce::jmin (r, fw * 0.4f),
                              2.0f * r, colour, outline, 3);
        }
        else
        {
            drawGlossyBackground (g, colour, false, true, true, false, minSliderPos - 7.0f, fy, 7.0f, fh, 2.0f, false, false);
            drawGlossyBackground (g, colour, false, true, true, false, maxSliderPos, fy, 7.0f, fh, 2.0f, false, false);
        }
    }

    void FlatLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
    {
        const int radius = juce::jmin (width / 2, height / 2) - 3;

        if (radius < 7)
            return;

        const float r = (float) radius;
        const float cx = (float) x + (float) width * 0.5f;
        const float cy = (float) y + (float) height * 0.5f;
        const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
        const auto body = sliderColour.getColour();
        const LabColour lab (body);

        g.setColour (juce::Colours::black.withAlpha (0.3f));
        g.fillEllipse (cx - r, cy + 0.025f * r - r, 2.0f * r, 2.0f * r);

        auto bodyGradient = juce::ColourGradient::vertical (shiftLightness (lab, 0.15f), (float) y,
                                                            shiftLightness (lab, -0.15f), (float) (y + height));
        bodyGradient.addColour (0.5, body);
        g.setGradientFill (bodyGradient);
        g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

        juce::Path arc;
        arc.addPieSegment (cx - r - 3.0f, cy - r - 3.0f, 2.0f * r + 6.0f, 2.0f * r + 6.0f,
                           rotaryStartAngle, angle, r / (r + 3.0f));
        g.setColour (sliderIndicatorColour.getColour());
        g.fillPath (arc);

        // The rim's gradient spans the whole drawing height from 0, as the knob was designed.
        juce::Path rim;
        rim.addPieSegment (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.5f * pi, 2.5f * pi, 0.95f);
        rim.addPieSegment (cx - r, cy - r, 2.0f * r, 2.0f * r, 0.5f * pi, 1.5f * pi, 0.95f);
        auto rimGradient = juce::ColourGradient::vertical (shiftLightness (lab, 0.6f), 0.0f,
                                                           shiftLightness (lab, -0.6f), (float) height);
        rimGradient.addColour (0.5, body);
        g.setGradientFill (rimGradient);
        g.fillPath (rim);

        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addEllipse (cx - 0.95f * r, cy - 0.95f * r, 1.9f * r, 1.9f * r);
        g.reduceClipRegion (clip);

        juce::Path pointer;
        pointer.addLineSegment ({ 0.0f, -1.2f * r, 0.0f, -0.6f * r }, 0.25f * r);
        g.setColour (sliderMarkerColour.getColour());
        g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
    }

    void FlatLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
    {
        const float fw = (float) w, fh = (float) h;

        for (const float p : { 0.0f, 0.3f, 0.6f, 0.9f })
        {
            g.setColour (juce::Colours::black.withAlpha (0.4f));
            g.drawLine (fw * p, fh + 1.0f, fw + 1.0f, fh * p, 1.0f);
            g.setColour (juce::Colours::white.withAlpha (0.4f));
            g.drawLine (fw * p - 1.0f, fh + 1.0f, fw + 1.0f, fh * p - 1.0f, 1.0f);
        }
    }

    void FlatLookAndFeel::drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool isVerticalBar,
                                                           bool isMouseOver, bool isMouseDragging)
    {
        if (isMouseOver || isMouseDragging)
            g.fillAll (juce::Colour (0xff0000ff));

        const float rd = juce::jmax (3.0f, 0.3f * (float) juce::jmin (w, h));
        const float cx = (float) w * 0.5f, cy = (float) h * 0.5f;

        for (const float offset : { -15.0f, 0.0f, 15.0f })
        {
            const float x = isVerticalBar ? cx : cx + offset;
            const float y = isVerticalBar ? cy + offset : cy;

            g.setGradientFill (juce::ColourGradient (juce::Colours::white, x + 0.1f * rd, y + rd,
                                                     juce::Colours::black, x, y - 4.0f * rd, true));
            g.fillEllipse (x - rd, y - rd, 2.0f * rd, 2.0f * rd);
        }
    }

    //==============================================================================
    int FlatLookAndFeel::getTabButtonSpaceAroundImage() { return 0; }
    int FlatLookAndFeel::getTabButtonOverlap (int) { return 0; }
    void FlatLookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int) {}

    int FlatLookAndFeel::getTabConnectedEdges (juce::TabbedButtonBar::Orientation orientation, int tabIndex, int numTabs)
    {
        const bool hasBefore = tabIndex != 0;
        const bool hasAfter = tabIndex < numTabs - 1;
        const bool horizontal = orientation == juce::TabbedButtonBar::TabsAtTop
                             || orientation == juce::TabbedButtonBar::TabsAtBottom;

        if (horizontal)
            return (hasBefore ? juce::Button::ConnectedOnLeft : 0) | (hasAfter ? juce::Button::ConnectedOnRight : 0);

        return (hasBefore ? juce::Button::ConnectedOnTop : 0) | (hasAfter ? juce::Button::ConnectedOnBottom : 0);
    }

    void FlatLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
    {
        auto& bar = button.getTabbedButtonBar();
        const auto orientation = bar.getOrientation();
        const auto background = button.getTabBackgroundColour();
        const bool front = button.isFrontTab();

        const auto colour = getStateColour (background, button.hasKeyboardFocus (true), isMouseOver, false)
                                .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

        const int edges = getTabConnectedEdges (orientation, button.getIndex(), bar.getNumTabs());

        drawGlossyBackground (g, colour, false,
                              (edges & juce::Button::ConnectedOnLeft) != 0,
                              (edges & juce::Button::ConnectedOnRight) != 0,
                              (edges & juce::Button::ConnectedOnTop) != 0,
                              0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), 3.0f,
                              (edges & juce::Button::ConnectedOnBottom) != 0,
                              button.getToggleState());

        // Caption colour: contrasting, unless the tab bar or this look-and-feel names one.
        const float alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;
        auto textColour = background.contrasting (1.0f).withMultipliedAlpha (alpha);
        const int textColourId = front ? juce::TabbedButtonBar::frontTextColourId : juce::TabbedButtonBar::tabTextColourId;

        if (auto* owner = button.findParentComponentOfClass<juce::TabbedButtonBar>())
        {
            if (owner->isColourSpecified (textColourId))
                textColour = owner->findColour (textColourId);
            else if (isColourSpecified (textColourId))
                textColour = findColour (textColourId);
        }
        else if (isColourSpecified (textColourId))
        {
            textColour = findColour (textColourId);
        }

        const auto area = button.getTextArea().toFloat();
        float length = area.getWidth();
        float depth = area.getHeight();

        if (bar.isVertical())
            std::swap (length, depth);

        juce::Font font (depth * 0.5f);
        font.setUnderline (button.hasKeyboardFocus (false));

        juce::AttributedString text;
        text.append (button.getButtonText().trim(), font, textColour);
        text.setJustification (juce::Justification::centred);

        juce::TextLayout layout;
        layout.createLayout (text, length);

        auto t = juce::AffineTransform::translation (0.0f, front ? 1.0f : 0.0f);

        t = placeTabText (t, orientation, area);

        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (t);
        layout.draw (g, { 0.0f, 0.0f, length, depth });
    }
}
