#include "gui/ZVLookAndFeel.h"

#include "gui/ColourHelpers.h"

namespace ZvLib
{
    namespace
    {
        constexpr float pi = juce::MathConstants<float>::pi;
        const juce::Colour lightGrey (0xffd3d3d3);

        juce::Path makeRoundedRectangle (bool connectedLeft, bool connectedRight, bool connectedTop, bool connectedBottom,
                                         float x, float y, float w, float h, float cornerSize)
        {
            juce::Path path;
            ZVLookAndFeel::addRoundedRectangle (path,
                                                ! connectedLeft && ! connectedTop,
                                                ! connectedRight && ! connectedTop,
                                                ! connectedLeft && ! connectedBottom,
                                                ! connectedRight && ! connectedBottom,
                                                x, y, w, h, cornerSize);
            return path;
        }

        juce::ColourGradient verticalGradient (juce::Colour top, juce::Colour bottom, float x, float y, float bottomY)
        {
            return juce::ColourGradient (top, x, y, bottom, x, bottomY, false);
        }
    }

    //==============================================================================
    ZVLookAndFeel::ZVLookAndFeel()
    {
        setColour (juce::TextButton::buttonColourId, lightGrey);
    }

    ZVLookAndFeel::~ZVLookAndFeel() = default;

    //==============================================================================
    void ZVLookAndFeel::addRoundedRectangle (juce::Path& path, bool roundTopLeft, bool roundTopRight,
                                             bool roundBottomLeft, bool roundBottomRight,
                                             float x, float y, float w, float h, float cornerSize)
    {
        const float r = cornerSize < 0.0f ? juce::jmin (w, h) * 0.5f : cornerSize;
        const float d = 2.0f * r;

        if (roundTopLeft)
        {
            path.startNewSubPath (x, y + r);
            path.addArc (x, y, d, d, 1.5f * pi, 2.0f * pi);
        }
        else
        {
            path.startNewSubPath (x, y);
        }

        if (roundTopRight)
        {
            path.lineTo (x + w - r, y);
            path.addArc (x + w - d, y, d, d, 0.0f, 0.5f * pi);
        }
        else
        {
            path.lineTo (x + w, y);
        }

        if (roundBottomRight)
        {
            path.lineTo (x + w, y + h - r);
            path.addArc (x + w - d, y + h - d, d, d, 0.5f * pi, pi);
        }
        else
        {
            path.lineTo (x + w, y + h);
        }

        if (roundBottomLeft)
        {
            path.lineTo (x + r, y + h);
            path.addArc (x, y + h - d, d, d, pi, 1.5f * pi);
        }
        else
        {
            path.lineTo (x, y + h);
        }

        path.closeSubPath();
    }

    juce::Colour ZVLookAndFeel::getStateColour (juce::Colour colour, bool hasFocus, bool isMouseOver, bool isDown)
    {
        colour = colour.withMultipliedSaturation (hasFocus ? 1.3f : 0.9f);

        if (isDown)
            return colour.contrasting (0.2f);

        if (isMouseOver)
            return colour.contrasting (0.1f);

        return colour;
    }

    ZVLookAndFeel::GlossyShades ZVLookAndFeel::getGlossyShades (juce::Colour colour, bool isDown)
    {
        const LabColour lab (colour);
        const auto shift = [&lab] (float amount) { return shiftLightness (lab, amount); };

        GlossyShades s;
        s.step = (colour.getBrightness() >= 0.82745f && colour.getSaturation() < 0.001f) ? 0.1f : 0.15f;
        s.outline = shift (-0.5f);
        s.shadow = shift (-0.7f);
        s.rimBottom = shift (-0.4f);

        if (isDown)
        {
            s.rimTop = shift (-0.4f);
            s.rimMiddle = shift (-0.1f);
            s.rimNearBottom = s.rimMiddle;
            s.faceTop = shift (-0.4f);
            s.faceMiddle = shift (-0.1f);
            s.faceBottom = shift (-0.2f);
        }
        else
        {
            s.rimTop = shift (0.3f);
            s.rimMiddle = colour;
            s.rimNearBottom = shift (-s.step);
            s.faceTop = shift (s.step);
            s.faceMiddle = colour;
            s.faceBottom = shift (-s.step);
        }

        return s;
    }

    juce::ColourGradient ZVLookAndFeel::makeGlossyRimGradient (const GlossyShades& s, float x, float y, float h, bool isDown)
    {
        auto gradient = verticalGradient (s.rimTop, s.rimBottom, x, y, y + h);

        if (isDown)
        {
            gradient.addColour (0.15, s.rimMiddle);
            gradient.addColour (0.9, s.rimMiddle);
        }
        else
        {
            gradient.addColour (0.5, s.rimMiddle);

            if (h > 5.0f)
                gradient.addColour ((h - 4.0f) / (h - 2.0f), s.rimNearBottom);
        }

        return gradient;
    }

    void ZVLookAndFeel::drawGlossyBackground (juce::Graphics& g, juce::Colour colour, bool outlined,
                                              bool connectedLeft, bool connectedRight, bool connectedTop,
                                              float x, float y, float w, float h, float cornerSize,
                                              bool connectedBottom, bool isDown)
    {
        if (cornerSize < 0.0f)
            cornerSize = juce::jmin (w * 0.5f, h * 0.5f);

        const auto shades = getGlossyShades (colour, isDown);
        const float L = connectedLeft ? 1.0f : 0.0f;
        const float T = connectedTop ? 1.0f : 0.0f;

        const auto rounded = [&] (float rx, float ry, float rw, float rh, float corner)
        {
            return makeRoundedRectangle (connectedLeft, connectedRight, connectedTop, connectedBottom,
                                         rx, ry, rw, rh, corner);
        };

        if (outlined)
        {
            g.setColour (shades.outline);
            g.fillPath (rounded (x, y, w, h, cornerSize + 1.5f));
        }
        else if (! isDown)
        {
            g.setColour (shades.shadow);
            g.fillPath (rounded (x + 1.0f - L, y + 3.0f, w - 2.0f + L, h - 3.0f, cornerSize));
        }
        else
        {
            h += 1.0f; // pressed without outline: no shadow, the rim reaches one pixel lower
        }

        g.setGradientFill (makeGlossyRimGradient (shades, x, y, h, isDown));
        g.fillPath (rounded (x + 1.0f - L, y + 1.0f - T, w - 2.0f + L, h - 2.0f + T, cornerSize));

        if (outlined || ! isDown)
        {
            auto face = verticalGradient (shades.faceTop, shades.faceBottom, x, y, y + h);
            face.addColour (0.5, shades.faceMiddle);
            g.setGradientFill (face);
            g.fillPath (rounded (x + 2.0f - L, y + 2.0f - T, w - 4.0f + L, h - 4.0f + T, cornerSize));
        }
    }

    void ZVLookAndFeel::drawGlossyPanel (juce::Graphics& g, juce::Colour colour, bool outlined,
                                         bool connectedLeft, bool connectedRight, bool connectedTop,
                                         float x, float y, float w, float h, float cornerSize,
                                         float faceGradientHeight, bool connectedBottom,
                                         bool fullFaceGradient, bool keepRimBright)
    {
        if (cornerSize < 0.0f)
            cornerSize = juce::jmin (w * 0.5f, h * 0.5f);

        const LabColour lab (colour);
        const auto shift = [&lab] (float amount) { return shiftLightness (lab, amount); };
        const float L = connectedLeft ? 1.0f : 0.0f;
        const float T = connectedTop ? 1.0f : 0.0f;

        const auto rounded = [&] (float rx, float ry, float rw, float rh, float corner)
        {
            return makeRoundedRectangle (connectedLeft, connectedRight, connectedTop, connectedBottom,
                                         rx, ry, rw, rh, corner);
        };

        g.setColour (shift (-0.7f));

        if (outlined)
            g.fillPath (rounded (x, y, w, h, cornerSize + 1.5f));
        else
            g.fillPath (rounded (x + 1.0f - L, y + 3.0f, w - 2.0f + L, h - 3.0f, cornerSize));

        auto rim = verticalGradient (shift (0.3f), keepRimBright ? shift (0.3f) : shift (-0.2f), x, y, y + h);
        rim.addColour (0.5, colour);
        g.setGradientFill (rim);
        g.fillPath (rounded (x + 1.0f - L, y + 1.0f - T, w - 2.0f + L, h - 2.0f + T, cornerSize));

        if (fullFaceGradient)
        {
            auto face = verticalGradient (shift (0.15f), shift (-0.15f), x, y, y + h);
            face.addColour (0.5, colour);
            g.setGradientFill (face);
        }
        else if (faceGradientHeight > 0.0f)
        {
            g.setGradientFill (verticalGradient (shift (0.15f), colour, x, y, y + faceGradientHeight));
        }
        else
        {
            g.setColour (colour);
        }

        g.fillPath (rounded (x + 2.0f - L, y + 2.0f - T, w - 4.0f + L, h - 4.0f + T, cornerSize));

        if (outlined && ! connectedBottom)
        {
            const float r = cornerSize;
            float lineX = x, lineW = w;

            if (! connectedLeft && ! connectedRight)
            {
                lineX = x + r - 1.0f;
                lineW = w - 2.0f * (r - 1.0f);
            }
            else if (! connectedLeft)
            {
                lineX = x + r - 1.0f;
                lineW = w - (r - 1.0f);
            }
            else if (! connectedRight)
            {
                lineW = w - (r - 1.0f);
            }

            g.setColour (shift (-0.8f));
            g.fillRect (lineX, y + h - 1.0f, lineW, 1.0f);
        }
    }

    void ZVLookAndFeel::drawSoftPanel (juce::Graphics& g, juce::Colour colour,
                                       bool connectedLeft, bool connectedRight, bool connectedTop, bool connectedBottom,
                                       float x, float y, float w, float h, float minimumSize, float cornerSize,
                                       float faceGradientHeight, bool fullGradient)
    {
        if (! (w > minimumSize && h > minimumSize))
            return;

        const auto light = LabColour (colour).withLightnessOffset (0.25f).toColour();

        if (fullGradient)
        {
            g.setGradientFill (verticalGradient (light, colour, x, y, y + h));
        }
        else if (faceGradientHeight > 0.0f)
        {
            // Stops along 1 - (1 - t)^1.5, so the light shade eases into the colour.
            auto gradient = verticalGradient (light, colour, x, y, y + faceGradientHeight);
            gradient.addColour (0.25, light.interpolatedWith (colour, 0.35048f));
            gradient.addColour (0.5, light.interpolatedWith (colour, 0.64645f));
            gradient.addColour (0.75, light.interpolatedWith (colour, 0.875f));
            g.setGradientFill (gradient);
        }
        else
        {
            g.setColour (colour);
        }

        g.fillPath (makeRoundedRectangle (connectedLeft, connectedRight, connectedTop, connectedBottom,
                                          x, y, w, h, cornerSize));
    }

    //==============================================================================
    void ZVLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool isMouseOver, bool isButtonDown)
    {
        auto colour = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f);

        if (isMouseOver)
            colour = colour.contrasting (0.1f);

        colour = colour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

        drawGlossyBackground (g, colour, true,
                              button.isConnectedOnLeft(), button.isConnectedOnRight(), button.isConnectedOnTop(),
                              0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), 3.0f,
                              button.isConnectedOnBottom(), isButtonDown);
    }

    void ZVLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                      int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
    {
        int f = 0;

        if (box.isEnabled() && box.hasKeyboardFocus (false))
        {
            g.setColour (box.findColour (juce::TextButton::buttonColourId));
            g.drawRect (0, 0, width, height, 2);
            f = 1;
        }

        drawGlossyBackground (g, box.findColour (juce::ComboBox::backgroundColourId), true,
                              false, true, false,
                              (float) f, (float) f, (float) (width - buttonW - f), (float) (height - 2 * f), 3.0f,
                              false, isButtonDown);

        const auto buttonColour = getComboBoxButtonColour (box, isButtonDown);

        drawGlossyBackground (g, buttonColour, true, true, false, false,
                              (float) buttonX, (float) (buttonY + f), (float) (buttonW - f), (float) (buttonH - 2 * f), 3.0f);

        drawComboBoxArrow (g, box, buttonX, buttonY, buttonW, buttonH);
    }

    juce::AffineTransform ZVLookAndFeel::placeTabText (juce::AffineTransform t, juce::TabbedButtonBar::Orientation orientation,
                                                      juce::Rectangle<float> area)
    {
        switch (orientation)
        {
            case juce::TabbedButtonBar::TabsAtLeft:  return t.rotated (-0.5f * pi).translated (area.getX(), area.getBottom());
            case juce::TabbedButtonBar::TabsAtRight: return t.rotated (0.5f * pi).translated (area.getRight(), area.getY());
            case juce::TabbedButtonBar::TabsAtTop:
            case juce::TabbedButtonBar::TabsAtBottom:
            default:                                 return t.translated (area.getX(), area.getY());
        }
    }

    juce::Colour ZVLookAndFeel::getComboBoxButtonColour (juce::ComboBox& box, bool isButtonDown)
    {
        auto buttonColour = box.findColour (juce::ComboBox::buttonColourId)
                                .withMultipliedSaturation (box.hasKeyboardFocus (true) ? 1.3f : 0.9f);

        if (isButtonDown)
            buttonColour = buttonColour.contrasting (0.2f);

        buttonColour = buttonColour.withMultipliedAlpha (box.isEnabled() ? 1.0f : 0.5f);
        return buttonColour;
    }

    void ZVLookAndFeel::drawComboBoxArrow (juce::Graphics& g, juce::ComboBox& box,
                                           int buttonX, int buttonY, int buttonW, int buttonH)
    {
        if (box.isEnabled())
        {
            const auto bx = (float) buttonX, by = (float) buttonY, bw = (float) buttonW, bh = (float) buttonH;
            juce::Path arrow;
            arrow.addTriangle (bx + 0.5f * bw, by + 0.6f * bh,
                               bx + 0.7f * bw, by + 0.4f * bh,
                               bx + 0.3f * bw, by + 0.4f * bh);
            g.setColour (box.findColour (juce::ComboBox::arrowColourId));
            g.fillPath (arrow);
        }
    }

    void ZVLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent& menuBar)
    {
        if (menuBar.isEnabled())
            drawGlossyBackground (g, lightGrey, true, true, true, true,
                                  0.0f, 0.0f, (float) width, (float) height, 3.0f, true, false);
        else
            g.fillAll (lightGrey);
    }

    void ZVLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
    {
        g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    }

    void ZVLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height,
                                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                       bool isMouseOver, bool isMouseDown)
    {
        scrollbar.setColour (juce::ScrollBar::thumbColourId, juce::Colours::white.withAlpha (0.4f));
        scrollbar.setColour (juce::ScrollBar::trackColourId, juce::Colours::black.withAlpha (0.4f));

        LookAndFeel_V2::drawScrollbar (g, scrollbar, x, y, width, height, isScrollbarVertical,
                                       thumbStartPosition, thumbSize, isMouseOver, isMouseDown);
    }

    //==============================================================================
    int ZVLookAndFeel::getTabButtonOverlap (int tabDepth)
    {
        return tabDepth / 3 + 1;
    }

    void ZVLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
    {
        auto colour = button.getTabBackgroundColour();
        const bool front = button.isFrontTab();

        if (! front)
            colour = colour.darker (0.1f);

        const float W = (float) button.getWidth();
        const float H = (float) button.getHeight();
        juce::Rectangle<float> panel;

        switch (button.getTabbedButtonBar().getOrientation())
        {
            case juce::TabbedButtonBar::TabsAtTop:
                panel = front ? juce::Rectangle<float> (8, 4, W - 16, H + 2) : juce::Rectangle<float> (8, 7, W - 16, H - 1);
                break;
            case juce::TabbedButtonBar::TabsAtBottom:
                panel = front ? juce::Rectangle<float> (8, -6, W - 16, H + 2) : juce::Rectangle<float> (8, -6, W - 16, H - 1);
                break;
            case juce::TabbedButtonBar::TabsAtLeft:
                panel = front ? juce::Rectangle<float> (8, 4, W - 6, H - 8) : juce::Rectangle<float> (11, 4, W - 9, H - 8);
                break;
            case juce::TabbedButtonBar::TabsAtRight:
                panel = front ? juce::Rectangle<float> (-2, 4, W - 6, H - 8) : juce::Rectangle<float> (-2, 4, W - 9, H - 8);
                break;
            default:
                break;
        }

        drawGlossyPanel (g, colour, true, false, false, false,
                         panel.getX(), panel.getY(), panel.getWidth(), panel.getHeight(), 3.0f, 10.0f,
                         false, false, false);

        drawTabButtonText (button, g, isMouseOver, isMouseDown);
    }

    void ZVLookAndFeel::drawTabButtonText (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
    {
        const auto area = button.getTextArea().toFloat();
        const auto orientation = button.getTabbedButtonBar().getOrientation();

        float length = area.getWidth();
        float depth = area.getHeight();

        if (button.getTabbedButtonBar().isVertical())
            std::swap (length, depth);

        juce::Font font (depth * 0.6f);
        font.setUnderline (button.hasKeyboardFocus (false));

        juce::AffineTransform t;

        t = placeTabText (t, orientation, area);

        juce::Colour colour;

        if (button.isFrontTab() && (button.isColourSpecified (juce::TabbedButtonBar::frontTextColourId)
                                    || isColourSpecified (juce::TabbedButtonBar::frontTextColourId)))
            colour = button.findColour (juce::TabbedButtonBar::frontTextColourId);
        else if (button.isColourSpecified (juce::TabbedButtonBar::tabTextColourId)
                 || isColourSpecified (juce::TabbedButtonBar::tabTextColourId))
            colour = button.findColour (juce::TabbedButtonBar::tabTextColourId);
        else
            colour = button.getTabBackgroundColour().contrasting (1.0f);

        const float alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;
        const int d = (! button.isFrontTab() && orientation == juce::TabbedButtonBar::TabsAtTop) ? 3 : 0;

        g.setColour (colour.withMultipliedAlpha (alpha));
        g.setFont (font);
        g.addTransform (t);
        g.drawFittedText (button.getButtonText().trim(), 0, d, (int) length, (int) depth,
                          juce::Justification::centred, juce::jmax (1, (int) depth / 12));
    }

    void ZVLookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar& bar, juce::Graphics& g, int w, int h)
    {
        const auto shadow = juce::Colours::black.withAlpha (bar.isEnabled() ? 0.2f : 0.1f);
        const auto clear = juce::Colours::transparentBlack;
        const float fw = (float) w, fh = (float) h;

        juce::Rectangle<int> area, line;
        juce::ColourGradient gradient;

        switch (bar.getOrientation())
        {
            case juce::TabbedButtonBar::TabsAtBottom:
                gradient = juce::ColourGradient (shadow, 0, 0, clear, 0, fh * 0.2f, false);
                area = { 0, 0, w, (int) std::floor (fh * 0.2f) };
                line = { 0, 0, w, 1 };
                break;
            case juce::TabbedButtonBar::TabsAtLeft:
            {
                gradient = juce::ColourGradient (shadow, fw, 0, clear, fw * 0.8f, 0, false);
                const int x0 = (int) std::floor (fw * 0.8f);
                area = { x0, 0, w - x0, h };
                line = { w - 1, 0, 1, h };
                break;
            }
            case juce::TabbedButtonBar::TabsAtRight:
                gradient = juce::ColourGradient (shadow, 0, 0, clear, fw * 0.2f, 0, false);
                area = { 0, 0, (int) std::floor (fw * 0.2f), h };
                line = { 0, 0, 1, h };
                break;
            case juce::TabbedButtonBar::TabsAtTop:
            default:
            {
                gradient = juce::ColourGradient (shadow, 0, fh, clear, 0, fh * 0.8f, false);
                const int y0 = (int) std::floor (fh * 0.8f);
                area = { 0, y0, w, h - y0 };
                line = { 0, h - 1, w, 1 };
                break;
            }
        }

        g.setGradientFill (gradient);
        g.fillRect (area.expanded (2));

        g.setColour (juce::Colour (0x80000000));
        g.fillRect (line);
    }

    //==============================================================================
    void ZVLookAndFeel::addHiddenFileExtension (const juce::String& extension)
    {
        hiddenFileExtensions.addIfNotAlreadyThere (extension, false);
    }

    juce::String ZVLookAndFeel::getNameWithoutHiddenExtension (const juce::String& fileName) const
    {
        for (const auto& extension : hiddenFileExtensions)
        {
            const auto suffix = "." + extension;

            if (fileName.endsWithIgnoreCase (suffix))
                return fileName.substring (0, fileName.lastIndexOfIgnoreCase (suffix));
        }

        return fileName;
    }

    void ZVLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height,
                                            const juce::File&, const juce::String& filename, juce::Image* icon,
                                            const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                                            bool isDirectory, bool isItemSelected, int,
                                            juce::DirectoryContentsDisplayComponent& contents)
    {
        const auto name = getNameWithoutHiddenExtension (filename);
        auto* list = dynamic_cast<juce::Component*> (&contents);

        const auto colourOf = [this, list] (int id) { return list != nullptr ? list->findColour (id) : findColour (id); };

        if (isItemSelected)
            g.fillAll (colourOf (juce::DirectoryContentsDisplayComponent::highlightColourId));

        constexpr int textX = 32;
        g.setColour (juce::Colours::black);

        if (icon != nullptr && icon->isValid())
        {
            g.drawImageWithin (*icon, 2, 2, textX - 4, height - 4,
                               juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, false);
        }
        else if (auto* drawable = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        {
            drawable->drawWithin (g, juce::Rectangle<float> (2.0f, 2.0f, textX - 4.0f, (float) height - 4.0f),
                                  juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        }

        g.setColour (colourOf (juce::DirectoryContentsDisplayComponent::textColourId));
        g.setFont ((float) height * 0.7f);

        if (width > 450 && ! isDirectory)
        {
            const int sizeX = juce::roundToInt ((float) width * 0.7f);
            const int dateX = juce::roundToInt ((float) width * 0.8f);

            g.drawFittedText (name, textX, 0, sizeX - textX, height, juce::Justification::centredLeft, 1);

            g.setFont ((float) height * 0.5f);
            g.setColour (juce::Colour (0xff555555));
            g.drawFittedText (fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, 1);
            g.drawFittedText (fileTimeDescription, dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight, 1);
        }
        else
        {
            g.drawFittedText (name, textX, 0, width - textX, height, juce::Justification::centredLeft, 1);
        }
    }

    //==============================================================================
    void ZVLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
    {
        const int radius = juce::jmin (width / 2, height / 2) - 3;

        if (radius <= 0)
            return; // no room for a knob at all

        const float r = (float) radius;
        const float cx = (float) x + (float) width * 0.5f;
        const float cy = (float) y + (float) height * 0.5f;
        const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

        if (radius < 13)
        {
            juce::Path ring;
            ring.addEllipse (-0.8f * r, -0.8f * r, 1.6f * r, 1.6f * r);

            juce::Path knob;
            juce::PathStrokeType (0.2f * r).createStrokedPath (knob, ring);
            knob.addLineSegment ({ 0.0f, 0.0f, 0.0f, -r }, 0.4f * r);

            if (slider.isEnabled())
                g.setColour (juce::Colour (0xff0000ff).withAlpha (slider.isMouseOverOrDragging() ? 0.5f : 0.35f));
            else
                g.setColour (juce::Colour (0xff808080).withAlpha (0.5f));

            g.fillPath (knob, juce::AffineTransform::rotation (angle).translated (cx, cy));
            return;
        }

        const float top = (float) y, bottom = (float) (y + height);

        g.setGradientFill (juce::ColourGradient (juce::Colours::white, 0, top, juce::Colour::greyLevel (0.9f), 0, bottom, false));
        g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

        g.setGradientFill (juce::ColourGradient (juce::Colour::greyLevel (0.9f), 0, top, juce::Colour::greyLevel (0.75f), 0, bottom, false));
        g.fillEllipse (cx - r + 2.0f, cy - r + 2.0f, 2.0f * r - 4.0f, 2.0f * r - 4.0f);

        g.setColour (juce::Colours::black);
        g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.0f);

        juce::Path tick;
        tick.addLineSegment ({ 0.0f, -r - 3.0f, 0.0f, -r }, 1.5f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));

        for (int i = 0; i <= 16; ++i)
        {
            const float tickAngle = rotaryStartAngle + (float) i * (rotaryEndAngle - rotaryStartAngle) / 16.0f;
            g.fillPath (tick, juce::AffineTransform::rotation (tickAngle).translated (cx, cy));
        }

        juce::Path pointer;
        pointer.addLineSegment ({ 0.0f, -r, 0.0f, -0.6f * r }, 4.0f);
        g.setColour (juce::Colours::black);
        g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
    }

    void ZVLookAndFeel::drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool isVerticalBar,
                                                         bool isMouseOver, bool isMouseDragging)
    {
        float a = 0.8f;

        if (isMouseOver || isMouseDragging)
        {
            g.fillAll (juce::Colour (0xff0000ff));
            a = 1.0f;
        }

        const float rd = juce::jmax (3.0f, 0.4f * (float) juce::jmin (w, h));
        const float cx = (float) w * 0.5f, cy = (float) h * 0.5f;

        for (const float offset : { -10.0f, 0.0f, 10.0f })
        {
            const float x = isVerticalBar ? cx : cx + offset;
            const float y = isVerticalBar ? cy + offset : cy;

            g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (a), x + 0.1f * rd, y + rd,
                                                     juce::Colours::black.withAlpha (a), x, y - 4.0f * rd, true));
            g.fillEllipse (x - rd, y - rd, 2.0f * rd, 2.0f * rd);
        }
    }
}
