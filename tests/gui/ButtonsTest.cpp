/*
 * GoogleTest cases for the drawn buttons: SVG resources parsing inside their boxes, SVGButton
 * recolouring and click modifiers, the refresh spin, the warning blink, arrow geometry, component
 * names, and a gallery rendered to PNG. Timers are driven by calling timerCallback directly, and
 * only the real-timer and async-click checks wait on the message loop through
 * ZvTest::pumpMessagesUntil. Buttons get distinctive colours from setTestColours, so pixels
 * rendered by ZvTest::renderComponent can be matched with countNear.
 */
#include "gui/ABCopyButton.h"
#include "gui/ABSwitchButton.h"
#include "gui/AnalyzerButton.h"
#include "gui/ArrowButton.h"
#include "gui/RefreshButton.h"
#include "gui/SVGButton.h"
#include "gui/WarningButton.h"
#include "gui/ZVLookAndFeel.h"
#include "gui/RenderHelpers.h"
#include "support/TestEnvironment.h"

#include <VEQ2Resources.h>

#include <gtest/gtest.h>

namespace
{
    // Off text is a saturated blue far from the grey off face and the white on text, so a counted
    // pixel can only come from the icon in that colour.
    const juce::Colour offText (0xff2040c0);
    const juce::Colour onText (0xffffffff);
    const juce::Colour offFace (0xffd3d3d3);
    const juce::Colour onFace (0xff2060a0);

    // The icon is drawn in the text colour (the SVGButton test checks this), and the WarningButton
    // test reads the face colours back from the render.
    void setTestColours (juce::Component& c)
    {
        c.setColour (juce::TextButton::buttonColourId, offFace);
        c.setColour (juce::TextButton::buttonOnColourId, onFace);
        c.setColour (juce::TextButton::textColourOffId, offText);
        c.setColour (juce::TextButton::textColourOnId, onText);
    }

    // Re-exports clicked as public so a test can call it with chosen modifiers instead of going
    // through a mouse event.
    struct ClickProbe : ZvLib::OptionsButton
    {
        using ZvLib::OptionsButton::clicked;
    };

    // Compares only red, green and blue, each within tolerance; alpha is not compared, so what
    // counts is the pixel after blending over the face.
    int countNear (const juce::Image& image, juce::Colour colour, int tolerance)
    {
        int n = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                auto p = image.getPixelAt (x, y);

                if (std::abs (p.getRed() - colour.getRed()) <= tolerance
                    && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                    && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                    ++n;
            }

        return n;
    }
}

TEST (SVGIcons, EachIconParsesInsideItsViewBox)
{
    // The icon's bounds must lie between the origin and box on both axes, allowing 0.01 either
    // way.
    struct Case { const char* data; int size; float box; };
    const Case cases[] = {
        { VEQ2Resources::OptionsButton_svg, VEQ2Resources::OptionsButton_svgSize, 17.979f },
        { VEQ2Resources::RefreshButton_svg, VEQ2Resources::RefreshButton_svgSize, 17.979f },
        { VEQ2Resources::AuxSendButton_svg, VEQ2Resources::AuxSendButton_svgSize, 180.0f },
        { VEQ2Resources::AnalyzerButton_svg, VEQ2Resources::AnalyzerButton_svgSize, 18.0f },
    };

    for (const auto& c : cases)
    {
        auto d = juce::Drawable::createFromImageData (c.data, (size_t) c.size);
        // ASSERT rather than EXPECT, so a null drawable stops the case before it is dereferenced.
        ASSERT_NE (d, nullptr);
        const auto b = d->getDrawableBounds();
        EXPECT_FALSE (b.isEmpty());
        EXPECT_GE (b.getX(), -0.01f);
        EXPECT_GE (b.getY(), -0.01f);
        EXPECT_LE (b.getRight(), c.box + 0.01f);
        EXPECT_LE (b.getBottom(), c.box + 0.01f);
    }

    // The analyser bars are given exactly: x 2 to 16, from y 2 (the 15-high bar) down to 17.
    auto bars = juce::Drawable::createFromImageData (VEQ2Resources::AnalyzerButton_svg,
                                                     (size_t) VEQ2Resources::AnalyzerButton_svgSize);
    EXPECT_EQ (bars->getDrawableBounds(), juce::Rectangle<float> (2.0f, 2.0f, 14.0f, 15.0f));
}

TEST (SVGButton, BadDataGivesAnEmptyIconNotACrash)
{
    // Four bytes that open an SVG tag but form no document, then no data at all; each must still
    // render.
    ZvLib::SVGButton button ("<svg", 4);
    button.setSize (20, 20);
    EXPECT_NO_FATAL_FAILURE (ZvTest::renderComponent (button));
    ZvLib::SVGButton nothing (nullptr, 0);
    nothing.setSize (20, 20);
    EXPECT_NO_FATAL_FAILURE (ZvTest::renderComponent (nothing));
}

TEST (SVGButton, IconFollowsTextColourAndHalvesAlphaWhenDisabled)
{
    ZvLib::OptionsButton button;
    setTestColours (button);
    button.setSize (40, 40);
    // Before any paint the colour is black; it is taken from the text colour only when painting,
    // as the next check shows.
    EXPECT_EQ (button.getCurrentColour(), juce::Colours::black);

    auto image = ZvTest::renderComponent (button);
    EXPECT_EQ (button.getCurrentColour(), offText);
    // More than 50 pixels of a 40x40 render in the off text colour shows the icon drew in it.
    EXPECT_GT (countNear (image, offText, 2), 50);
    const auto* enabledIcon = button.getColouredDrawable();

    button.setEnabled (false);
    image = ZvTest::renderComponent (button);
    EXPECT_EQ (button.getCurrentColour(), offText.withMultipliedAlpha (0.5f));
    EXPECT_NE (button.getColouredDrawable(), enabledIcon);   // a fresh recoloured copy
    // At half alpha the icon blends into the face: the red channel, 0x20 over 0xd3, lands near
    // 0x79, far outside the tolerance of 2.
    EXPECT_EQ (countNear (image, offText, 2), 0);

    // Painting again in the same colour keeps the copy.
    const auto* disabledIcon = button.getColouredDrawable();
    ZvTest::renderComponent (button);
    EXPECT_EQ (button.getColouredDrawable(), disabledIcon);

    button.setEnabled (true);
    // dontSendNotification changes the look without calling any listener.
    button.setToggleState (true, juce::dontSendNotification);
    image = ZvTest::renderComponent (button);
    EXPECT_EQ (button.getCurrentColour(), onText);
}

TEST (SVGButton, ClickKeepsModifiersForTheListener)
{
    ClickProbe button;
    // Calling clicked directly with shift held must leave shift in lastModifiers.
    button.clicked (juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (button.lastModifiers.isShiftDown());

    // A real click stores the modifiers before the listeners hear of it.
    button.lastModifiers = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    bool heard = false;
    // heard is true only if the preset shift has been replaced by the real (unshifted) modifiers
    // by the time onClick runs.
    button.onClick = [&] { heard = ! button.lastModifiers.isShiftDown(); };
    button.triggerClick();
    // triggerClick delivers the click through the message loop, so the test pumps messages for up
    // to 1000 ms.
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return heard; }, 1000));
}

TEST (RefreshButton, SpinsOnceAndStopsUpright)
{
    ZvLib::RefreshButton button;
    button.setSize (30, 30);
    EXPECT_FALSE (button.isSpinning());

    button.setSpinning (true);
    // Each tick adds 0.31415927 to the angle, so two ticks give twice that.
    button.timerCallback();
    button.timerCallback();
    button.setSpinning (true);   // already spinning: nothing restarts or resets
    EXPECT_TRUE (button.isSpinning());
    EXPECT_FLOAT_EQ (button.getAngle(), 2 * 0.31415927f);
    EXPECT_FALSE (button.getIconTransform().isIdentity());

    // The transform turns about the button's centre.
    float cx = 15.0f, cy = 15.0f;
    // The centre of a 30x30 button, 15,15, must map to itself under the icon's transform.
    button.getIconTransform().transformPoint (cx, cy);
    EXPECT_NEAR (cx, 15.0f, 1e-4f);
    EXPECT_NEAR (cy, 15.0f, 1e-4f);

    // The timer really runs at 40 ms.
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return button.getAngle() > 3 * 0.31415927f; }, 2000));

    button.setSpinning (false);
    EXPECT_FALSE (button.isSpinning());
    // Stopping resets the angle to 0 and the transform to identity.
    EXPECT_EQ (button.getAngle(), 0.0f);
    EXPECT_TRUE (button.getIconTransform().isIdentity());

    // A second stop leaves the button stopped.
    button.setSpinning (false);
    EXPECT_FALSE (button.isSpinning());
}

TEST (WarningButton, BlinksOnlyWhileVisibleAndKeepsItsPhase)
{
    ZvLib::WarningButton button;
    EXPECT_FALSE (button.isBlinking());
    // A new button is not visible, so it is not blinking, yet it starts highlighted.
    EXPECT_TRUE (button.highlighted);

    button.setVisible (true);
    EXPECT_TRUE (button.isBlinking());
    button.timerCallback();
    EXPECT_FALSE (button.highlighted);

    // Hiding stops the blink but leaves highlighted as the last tick set it; showing again
    // continues from there.
    button.setVisible (false);
    EXPECT_FALSE (button.isBlinking());
    EXPECT_FALSE (button.highlighted);

    button.setVisible (true);
    EXPECT_TRUE (button.isBlinking());
    EXPECT_FALSE (button.highlighted);
    button.timerCallback();
    EXPECT_TRUE (button.highlighted);

    // The face follows the blinking: on colour while highlighted, off colour otherwise.
    setTestColours (button);
    button.setSize (30, 30);
    // A pixel near the left edge, halfway down, is read once while highlighted and once after a
    // further tick has turned the highlight off.
    auto lit = ZvTest::renderComponent (button).getPixelAt (5, 15);
    button.timerCallback();
    auto dark = ZvTest::renderComponent (button).getPixelAt (5, 15);
    // The on face 0x2060a0 gives blue minus red of 0x80; the grey off face gives 0.
    EXPECT_GT (lit.getBlue() - lit.getRed(), 40);    // the blue on face
    EXPECT_LT (std::abs (dark.getBlue() - dark.getRed()), 10); // the grey off face
}

TEST (ArrowButton, TriangleInsetByWidthInBothDirections)
{
    // Size of the button, pointing side, expected triangle bounds, and the tip point.
    struct Case { int w, h; bool left; juce::Rectangle<float> bounds; juce::Point<float> tip; };
    const Case cases[] = {
        { 20, 20, true,  { 7.0f, 7.0f, 6.0f, 6.0f },  { 7.0f, 10.0f } },
        { 20, 20, false, { 7.0f, 7.0f, 6.0f, 6.0f },  { 13.0f, 10.0f } },
        { 20, 40, false, { 7.0f, 7.0f, 6.0f, 26.0f }, { 13.0f, 20.0f } },   // taller button, taller triangle
        { 40, 20, true,  { 14.0f, 14.0f, 12.0f, 0.0f }, { 14.0f, 14.0f } }, // height exhausted: flat
        { 3, 3, true,    { 1.0f, 1.0f, 1.0f, 1.0f },  { 1.0f, 1.5f } },
    };

    for (const auto& c : cases)
    {
        const auto p = ZvLib::ArrowButton::getTriangle (c.w, c.h, c.left);
        const auto b = p.getBounds();
        EXPECT_EQ (b, c.bounds) << c.w << "x" << c.h;

        // The tip is the vertex on the pointing side, halfway down.
        const float tipX = c.left ? b.getX() : b.getRight();
        EXPECT_FLOAT_EQ (tipX, c.tip.x);
        EXPECT_FLOAT_EQ (b.getCentreY(), c.tip.y);
    }
}

TEST (DrawnButtons, ComponentNames)
{
    // The three SVG-based buttons all report "SVGButton"; the others report their own names.
    EXPECT_EQ (ZvLib::OptionsButton().getName(), "SVGButton");
    EXPECT_EQ (ZvLib::AuxSendButton().getName(), "SVGButton");
    EXPECT_EQ (ZvLib::RefreshButton().getName(), "SVGButton");
    EXPECT_EQ (ZvLib::AnalyzerButton().getName(), "AnalyzerButton");
    EXPECT_EQ (ZvLib::ArrowButton().getName(), "ArrowButton");
    EXPECT_EQ (ZvLib::ABSwitchButton().getName(), "ABSwitchButton");
    EXPECT_EQ (ZvLib::ABCopyButton().getName(), "ABCopyButton");
    EXPECT_EQ (ZvLib::WarningButton().getName(), "WarningButton");
}

TEST (DrawnButtons, GalleryOfStates)
{
    // Cell c of row r starts at gap + c * (cell + gap); column 2 begins at 6 + 2 * 46 = 98.
    constexpr int cell = 40, gap = 6;
    const juce::StringArray states { "off", "on", "disabled", "pressed" };

    ZvLib::ZVLookAndFeel lookAndFeel;   // outlives the sheet
    juce::Component sheet;
    sheet.setLookAndFeel (&lookAndFeel);
    // Declared after the sheet, so these are destroyed first, each leaving the sheet as it goes.
    std::vector<std::unique_ptr<juce::Button>> buttons;

    auto makeRow = [&] (int row, const std::function<juce::Button*()>& make)
    {
        for (int col = 0; col < states.size(); ++col)
        {
            auto* b = make();
            buttons.emplace_back (b);
            setTestColours (*b);
            // The A/B buttons are laid out half-height, 40 by 20.
            const bool wide = dynamic_cast<ZvLib::ABSwitchButton*> (b) != nullptr
                              || dynamic_cast<ZvLib::ABCopyButton*> (b) != nullptr;
            b->setBounds (gap + col * (cell + gap), gap + row * (cell + gap), cell, wide ? cell / 2 : cell);
            // Column 0 is off, 1 on, 2 disabled and 3 pressed, matching states.
            b->setToggleState (col == 1, juce::dontSendNotification);
            b->setEnabled (col != 2);

            if (col == 3)
                b->setState (juce::Button::buttonDown);

            sheet.addAndMakeVisible (b);
        }
    };

    int row = 0;
    makeRow (row++, [] { return new ZvLib::OptionsButton(); });
    makeRow (row++, [] { return new ZvLib::AuxSendButton(); });
    makeRow (row++, [] { return new ZvLib::RefreshButton(); });
    makeRow (row++, [] { return new ZvLib::AnalyzerButton(); });
    makeRow (row++, [] { auto* a = new ZvLib::ArrowButton(); a->pointsLeft = true; return a; });
    makeRow (row++, [] { return new ZvLib::ArrowButton(); });
    makeRow (row++, [] { return new ZvLib::ABSwitchButton(); });
    makeRow (row++, [] { auto* s = new ZvLib::ABSwitchButton(); s->aIsActive = false; return s; });
    makeRow (row++, [] { return new ZvLib::ABCopyButton(); });
    makeRow (row++, [] { auto* s = new ZvLib::ABCopyButton(); s->copyFromA = false; return s; });
    // Highlighted is cleared so this row shows the unlit face.
    makeRow (row++, [] { auto* w = new ZvLib::WarningButton(); w->highlighted = false; return w; });

    // Spinning frames of the refresh icon, every 2 steps of a quarter turn.
    for (int frame = 0; frame < 4; ++frame)
    {
        auto* r = new ZvLib::RefreshButton();
        buttons.emplace_back (r);
        setTestColours (*r);
        r->setBounds (gap + frame * (cell + gap), gap + row * (cell + gap), cell, cell);

        // Frame f gets 2f ticks, so frame 3 is six steps in.
        for (int i = 0; i < frame * 2; ++i)
            r->timerCallback();

        sheet.addAndMakeVisible (r);
    }

    // Counts the spinning row: 12 rows make the sheet 6 + 12 * 46 = 558 high and 6 + 4 * 46 = 190
    // wide.
    ++row;
    sheet.setSize (gap + states.size() * (cell + gap), gap + row * (cell + gap));
    // Only the file's existence is checked; its pixels are not compared.
    const auto file = ZvTest::renderToPng (sheet, "buttons-gallery");
    EXPECT_TRUE (file.existsAsFile());

    // Also the icons large, to check their shapes.
    juce::Component icons;
    std::vector<std::unique_ptr<juce::Button>> big;
    big.emplace_back (new ZvLib::OptionsButton());
    big.emplace_back (new ZvLib::AuxSendButton());
    big.emplace_back (new ZvLib::RefreshButton());
    big.emplace_back (new ZvLib::AnalyzerButton());

    for (size_t i = 0; i < big.size(); ++i)
    {
        setTestColours (*big[i]);
        // Each icon gets a 128-pixel square, 130 apart, so four fill a width of 520.
        big[i]->setBounds ((int) i * 130, 0, 128, 128);
        icons.addAndMakeVisible (*big[i]);
    }

    icons.setSize (4 * 130, 128);
    EXPECT_TRUE (ZvTest::renderToPng (icons, "buttons-icons-large").existsAsFile());
}
