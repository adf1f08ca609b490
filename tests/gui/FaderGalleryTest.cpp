/*
 * Renders the product's fader looks, volume fader, value bubble and message boxes into PNG files
 * and gallery sheets, and checks pixels of the pictures against the skin's colours. The volume
 * tests take the "Output Gain" parameter from the product's processor, set its level, dispatch the
 * parameter's pending change messages so the control follows, and then render. onSurface puts each
 * transparent picture on the editor's surface colour before pixels are compared, and isColour and
 * the pixel-counting helpers allow for antialiasing through tolerances. Each written file's path
 * is printed so the pictures can be found after a run.
 */
#include "gui/AdHocMessageBox.h"
#include "gui/ComponentSwitcher.h"
#include "gui/ControlGallery.h"
#include "gui/FaderFlat.h"
#include "gui/MessageBox.h"
#include "gui/OpenGLDialog.h"
#include "gui/StyleFader.h"
#include "gui/VolumeParameterFader.h"
#include "processor/AudioProcessorParameterDB.h"
#include "processor/VEQ2AudioProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
    // Linear search by name, truncated to 100 characters; returns the parameter's own index, or -1
    // when no name matches, which two callers assert against.
    int indexOfParameter (juce::AudioProcessor& processor, const juce::String& name)
    {
        for (auto* p : processor.getParameters())
            if (p->getName (100) == name)
                return p->getParameterIndex();

        return -1;
    }

    // Renders the sheet into the caller's image so the caller can inspect the same pixels that
    // were written, then prints the written file's path.
    juce::File writeSheet (ZvTest::GallerySheet& sheet, const juce::String& name, juce::Image& image)
    {
        image = ZvTest::renderComponent (sheet);
        const auto file = ZvTest::writePng (image, name);
        std::cout << "gallery: " << file.getFullPathName() << std::endl;
        return file;
    }

    /** The control's picture on the editor's surface colour. */
    juce::Image onSurface (const juce::Image& picture, juce::Colour surface)
    {
        // Created cleared so the fill is the only background; drawing the picture on top blends
        // its semitransparent edges with the surface colour.
        juce::Image result (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
        juce::Graphics g (result);
        g.fillAll (surface);
        g.drawImageAt (picture, 0, 0);
        return result;
    }

    // Alpha is ignored; red, green and blue must each lie within the tolerance, so with 2 a pixel
    // of (214, 216, 217) still matches (216, 216, 216).
    bool isColour (juce::Colour c, juce::Colour wanted, int tolerance = 2)
    {
        return std::abs (c.getRed() - wanted.getRed()) <= tolerance
            && std::abs (c.getGreen() - wanted.getGreen()) <= tolerance
            && std::abs (c.getBlue() - wanted.getBlue()) <= tolerance;
    }

    /** A 0-to-1 scale with a unit, for the fader looks. */
    class PercentScale : public ZvLib::FaderScale
    {
    public:
        // prepare is called in the constructor, before any fader uses the scale.
        PercentScale() { prepare(); }
        juce::String getUnitText() override { return "%"; }
        // The value is shown as a rounded percentage: 0.756 becomes roundToInt (75.6) = 76, giving
        // "76%" with the unit.
        juce::String getTextForValue (const Value& v, bool withUnit) override
        {
            return juce::String (juce::roundToInt (v.value * 100.0)) + (withUnit ? getUnitText() : juce::String());
        }
    };
}

// For each of three levels the thumb's proportion, the parameter's text, the thumb colour, every
// major tick and the value text are checked on the surface-coloured picture, and each picture is
// added to a sheet.
TEST (Gallery, VolumeParameterFaderInTheProductSkin)
{
    // The product's processor brings its built-in skin and its "Output Gain" parameter.
    VEQ2AudioProcessor processor;
    const int index = indexOfParameter (processor, "Output Gain");
    ASSERT_GE (index, 0);
    auto* gain = dynamic_cast<ZvLib::AudioProcessorParameterDB*> (processor.getParameters()[index]);
    ASSERT_NE (gain, nullptr);

    const juce::Colour surface = ZvTest::ProductSkin::surfaceTop;
    // The expected marker, thumb-edge and value-text colours; the last check of the test ties the
    // marker colour to the skin store's entry.
    const juce::Colour marker (0xffd8d8d8), thumbEdge (0xffbfbfbf), text (0xffffffff);

    // As the product's editor builds it: on the surface, the value in the surface text colour.
    VolumeParameterFader volume (&processor, index, true, false);
    volume.setSize (50, 379);
    volume.valueLabel.setLabelColour (ZvLib::SkinColourReference ("FlatDesign__Surface_Text", juce::Colours::black));
    auto& fader = *volume.fader.getFader();

    ZvTest::GallerySheet sheet ("VolumeParameterFader", surface, ZvTest::ProductSkin::surfaceText);
    sheet.addRow ("50 x 379 on \"Output Gain\"");

    const struct { const char* caption; const char* file; ZvLib::DecibelValue level; double proportion; const char* text; } levels[] = {
        { "-oo", "volume-fader-minus-infinity", { 0.0, true }, 0.0, "-oo dB" },
        { "0 dB", "volume-fader-0dB", { 0.0, false }, 0.6657, "0.00dB" },
        { "+24 dB", "volume-fader-24dB", { 24.0, false }, 1.0, "24.00dB" },
    };

    for (const auto& level : levels)
    {
        // The host sets the level; the control follows through the parameter's change message.
        gain->setDecibels (level.level, true);
        // Dispatching the pending messages delivers the change to the control at once, so the
        // proportion can be read right away.
        gain->dispatchPendingMessages();
        // 0 dB is expected at about 0.6657 of the travel, between -oo at 0 and +24 dB at 1.
        EXPECT_NEAR (fader.getProportion(), level.proportion, 1e-4) << level.caption;
        EXPECT_EQ (gain->getText (gain->getValue(), 5), level.text);

        const auto image = onSurface (ZvTest::renderComponent (volume), surface);
        ZvTest::writePng (image, level.file);

        auto& cell = sheet.add (std::make_unique<juce::ImageComponent>(), level.caption, 50, 379);
        cell.setImage (image, juce::RectanglePlacement::doNotResize);

        // The thumb in the skin's gradient, at its place on the travel.
        const auto thumb = fader.getThumbBounds();
        // Sampled 3 pixels right of and 2 below the thumb's top-left corner, with the default
        // tolerance of 2.
        EXPECT_TRUE (isColour (image.getPixelAt (thumb.getX() + 3, thumb.getY() + 2), thumbEdge))
            << level.caption << " " << image.getPixelAt (thumb.getX() + 3, thumb.getY() + 2).toString();

        // The scale in the marker colour: every one of the 15 tick marks drawn.
        const auto scaleArea = fader.getScaleArea();
        for (auto position : fader.getScale().majorPositions)
        {
            // The tick's pixel row comes from the fader itself, and the pixel 2 to the right of
            // the scale area's left edge is compared with a loose tolerance of 40 for antialiased
            // lines.
            const int y = fader.getTickPixel (position);
            EXPECT_TRUE (isColour (image.getPixelAt (scaleArea.getX() + 2, y), marker, 40))
                << level.caption << " tick " << position << " " << image.getPixelAt (scaleArea.getX() + 2, y).toString();
        }

        // The value below in the surface text colour.
        EXPECT_GT (ZvTest::countPixels (image, volume.valueLabel.getBounds(),
                                        [text] (juce::Colour c) { return isColour (c, text, 30); }), 10) << level.caption;
    }

    // layOut is called once every cell has been added, before the sheet is rendered.
    sheet.layOut();
    juce::Image image;
    ASSERT_TRUE (writeSheet (sheet, "gallery-volume-fader", image).existsAsFile());

    // A close-up at three times the size, to read the scale.
    gain->setDecibels ({ 0.0, false }, true);
    gain->dispatchPendingMessages();
    const auto closeUp = ZvTest::writePng (onSurface (ZvTest::renderComponent (volume, 3.0f), surface), "volume-fader-x3");
    std::cout << "gallery: " << closeUp.getFullPathName() << std::endl;

    // The hard-coded marker colour must equal the skin store's value, or the tick checks above
    // would compare against a stale colour.
    EXPECT_EQ (ZvLib::SkinColourReference ("FlatDesign__Fader_Marker").getColour(), marker);
}

// For each text, the label's own font must fit it in the label width minus 2 at a height of at
// least 11, the rendered ink must leave a blank column at both label edges, and its width must
// match the same text drawn freely to within 2 pixels per unit of scale.
TEST (Gallery, VolumeValueTextIsNeverCut)
{
    // The longest texts of the "Output Gain" range, at the editor's scales, in whatever sans-serif
    // font this system's font configuration gives (wide ones cut "-12.00dB" in a 50 pixel label).
    VEQ2AudioProcessor processor;
    const int index = indexOfParameter (processor, "Output Gain");
    ASSERT_GE (index, 0);
    auto* gain = dynamic_cast<ZvLib::AudioProcessorParameterDB*> (processor.getParameters()[index]);
    ASSERT_NE (gain, nullptr);

    const juce::Colour surface = ZvTest::ProductSkin::surfaceTop, text = ZvTest::ProductSkin::surfaceText;
    VolumeParameterFader volume (&processor, index, true, false);
    volume.setSize (50, 379);
    volume.valueLabel.setLabelColour (ZvLib::SkinColourReference ("FlatDesign__Surface_Text", juce::Colours::black));
    auto& label = volume.valueLabel;
    // Prints the font actually chosen, since the result depends on the system's font
    // configuration.
    std::cout << "value font: " << label.getShownFont().getTypefacePtr()->getName() << std::endl;

    // Ink is any pixel with red above 60; on the black surface that means the white text and its
    // brighter antialiased edges.
    const auto isInk = [] (juce::Colour c) { return c.getRed() > 60; };

    /** The first and last column of the area holding ink, or { -1, -1 }. */
    const auto inkColumns = [&] (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Scans columns left to right; first keeps the first inked column and last moves on to
        // each later one.
        int first = -1, last = -1;
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (ZvTest::countPixels (image, { x, area.getY(), 1, area.getHeight() }, isInk) > 0)
            {
                first = first < 0 ? x : first;
                last = x;
            }
        return std::make_pair (first, last);
    };

    const struct { const char* caption; const char* file; ZvLib::DecibelValue level; const char* text; } levels[] = {
        { "-12 dB", "volume-value-minus-12dB", { -12.0, false }, "-12.00dB" },
        { "-100 dB", "volume-value-minus-100dB", { -100.0, false }, "-100.00dB" },
        { "-oo", "volume-value-minus-infinity", { 0.0, true }, "-oo dB" },
        { "+24 dB", "volume-value-24dB", { 24.0, false }, "24.00dB" },
    };

    ZvTest::GallerySheet sheet ("Value text below the volume fader", juce::Colours::darkgrey, text);

    // Rendered at the editor's two scales; at 1.5 the label area is scaled and rounded outward to
    // whole pixels.
    for (const float scale : { 1.0f, 1.5f })
    {
        sheet.addRow ("scale " + juce::String (scale, 1) + ", drawn 4 times larger here");

        for (const auto& level : levels)
        {
            const auto where = juce::String (level.caption) + " at scale " + juce::String (scale, 1);
            gain->setDecibels (level.level, true);
            gain->dispatchPendingMessages();
            ASSERT_EQ (gain->getText (gain->getValue(), 5), level.text);

            // Measured as the label draws it: the whole text fits, at a size still easy to read.
            const auto font = label.getShownFont();
            // 2 pixels are left over so a glyph's antialiased edge still falls inside the label.
            EXPECT_LE (font.getStringWidthFloat (level.text), (float) label.getWidth() - 2.0f) << where;
            EXPECT_GE (font.getHeight(), 11.0f) << where;

            // In the picture: ink inside the label with a blank column at each side (a text wider
            // than the label is clipped at its edges) ...
            const auto image = onSurface (ZvTest::renderComponent (volume, scale), surface);
            // The label's bounds in the scaled picture, clipped to the image so the column scan
            // never leaves it.
            const auto area = (label.getBounds().toFloat() * scale).getSmallestIntegerContainer()
                                  .getIntersection (image.getBounds());
            const auto [first, last] = inkColumns (image, area);
            ASSERT_GE (first, 0) << where;
            // Strictly greater and less: ink on the first or last column would mean the text
            // reaches the label's edge and is cut there.
            EXPECT_GT (first, area.getX()) << where;
            EXPECT_LT (last, area.getRight() - 1) << where;

            // ... as wide as the whole text drawn freely in that font (an ellipsis or a dropped
            // glyph makes it narrower).
            juce::Image reference (juce::Image::ARGB, juce::roundToInt (200 * scale), area.getHeight(), true);
            {
                // Drawn at x 20 with its baseline at 15, in unscaled units under the same
                // transform, in a picture 200 units wide so the text is not clipped.
                juce::Graphics g (reference);
                g.fillAll (surface);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.setColour (text);
                g.setFont (font);
                g.drawSingleLineText (level.text, 20, 15);
            }
            const auto [refFirst, refLast] = inkColumns (reference, reference.getBounds());
            // Compared as widths, not positions, because the label may place the text anywhere
            // inside itself; the allowance grows with the scale.
            EXPECT_NEAR (last - first, refLast - refFirst, 2.0 * scale) << where;

            // The crop reaches 8 scaled pixels above the label so the strip above it is included
            // in the cell.
            const auto crop = image.getClippedImage (area.withTop (area.getY() - juce::roundToInt (8 * scale)));
            if (scale == 1.0f)
                ZvTest::writePng (image, level.file);
            else
                ZvTest::writePng (image, juce::String (level.file) + "-scale-1.5");

            // Each cell shows the crop four times larger, as the row caption says.
            auto& cell = sheet.add (std::make_unique<juce::ImageComponent>(), level.caption, crop.getWidth() * 4, crop.getHeight() * 4);
            cell.setImage (crop.rescaled (crop.getWidth() * 4, crop.getHeight() * 4, juce::Graphics::lowResamplingQuality),
                           juce::RectanglePlacement::doNotResize);
        }
    }

    sheet.layOut();
    juce::Image image;
    ASSERT_TRUE (writeSheet (sheet, "gallery-volume-value", image).existsAsFile());
}

// Builds every fader type 0 to 3 in vertical form with the scale right and left and in horizontal
// form with the scale below and above, 16 in all, and checks that each drew a thumb.
TEST (Gallery, FaderLooks)
{
    // The looks in the store's own colours (black marker), on a light sheet.
    const juce::Colour background (0xffe4e6e8);
    ZvTest::GallerySheet sheet ("Fader looks", background, juce::Colours::black);

    const char* names[] = { "plain (0)", "image (1)", "display (2)", "flat (3)" };

    sheet.addRow ("Vertical, scale right and left, margin 4");
    for (int type = 0; type < 4; ++type)
    {
        for (bool left : { false, true })
        {
            // The row caption gives the scale side and a margin of 4; type selects one of the four
            // looks and thumbImage the thumb picture, 4 for left and 2 for right here.
            ZvLib::FaderStyle style (true, left, 53, 30, 4);
            style.type = type;
            style.thumbImage = left ? 4 : 2;
            // Each fader gets its own new PercentScale; values differ per side so the thumbs sit
            // at different places.
            auto fader = ZvLib::Fader::createFader (style, new PercentScale());
            fader->setValue (left ? 0.3 : 0.75, false);
            sheet.add (std::move (fader), juce::String (names[type]) + (left ? " L" : ""), 80, 260);
        }
    }

    for (bool above : { false, true })
    {
        sheet.addRow (above ? "Horizontal, scale above" : "Horizontal, scale below, margin 2");
        for (int type = 0; type < 4; ++type)
        {
            ZvLib::FaderStyle style (false, above, 53, 26, 2);
            style.type = type;
            style.thumbImage = 7;
            auto fader = ZvLib::Fader::createFader (style, new PercentScale());
            fader->setValue (above ? 0.2 : 0.6, false);
            sheet.add (std::move (fader), names[type], 220, 72);
        }
    }

    sheet.layOut();
    juce::Image image;
    ASSERT_TRUE (writeSheet (sheet, "gallery-fader-looks", image).existsAsFile());

    // Every fader drew its thumb over the sheet.
    for (auto* child : sheet.getChildren())
    {
        // Every child of the sheet is expected to be a fader, since only faders were added.
        auto* fader = dynamic_cast<ZvLib::Fader*> (child);
        ASSERT_NE (fader, nullptr);
        // The thumb bounds are in the fader's coordinates, so adding the fader's position moves
        // them onto the sheet's picture.
        const auto thumb = fader->getThumbBounds() + fader->getPosition();
        // Only the middle third of the thumb is tested, and any pixel more than 8 away from the
        // background counts as drawn.
        EXPECT_TRUE (ZvTest::anyPixelDiffers (image, thumb.reduced (thumb.getWidth() / 3, thumb.getHeight() / 3),
                                              background, 8))
            << fader->getStyle().type;
    }

    // The thumb pictures are 40 x 53, one per kind, drawn once.
    for (int which : { 2, 4, 0 })
    {
        // Kinds 2, 4 and 0 are each expected to give a 40 x 53 picture.
        const auto picture = ZvLib::StyleFader::getThumbImage (which);
        EXPECT_EQ (picture.getWidth(), 40);
        EXPECT_EQ (picture.getHeight(), 53);
    }
    // Kind 9 is expected to give the same picture as kind 0, while kinds 2 and 4 give different
    // pictures.
    EXPECT_EQ (ZvLib::StyleFader::getThumbImage (9), ZvLib::StyleFader::getThumbImage (0));
    EXPECT_NE (ZvLib::StyleFader::getThumbImage (2), ZvLib::StyleFader::getThumbImage (4));
}

// Hovering the fader in a real desktop window makes a value bubble appear later through the
// message loop; the test waits for it, checks its dark opaque content and its place right of the
// thumb, then removes it with command message 1.
TEST (Gallery, FaderBubble)
{
    VEQ2AudioProcessor processor;
    const int index = indexOfParameter (processor, "Output Gain");

    juce::Component window;
    window.setBounds (200, 200, 200, 420);
    // Opaque and on the desktop so the fader has a window and screen bounds for placing the
    // bubble.
    window.setOpaque (true);
    window.addToDesktop (0);
    window.setVisible (true);

    VolumeParameterFader volume (&processor, index, true, false);
    window.addAndMakeVisible (volume);
    volume.setBounds (20, 20, 50, 379);

    auto& fader = *volume.fader.getFader();
    fader.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                        0.0f, 0.0f, &fader, &fader, juce::Time::getCurrentTime(), {},
                                        juce::Time::getCurrentTime(), 0, false));
    // The bubble appears only after messages are pumped, so the wait allows up to 2 seconds.
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return fader.getBubble() != nullptr; }, 2000));

    auto& bubble = *fader.getBubble();
    EXPECT_TRUE (bubble.isVisible());
    EXPECT_GT (bubble.getWidth(), 20);

    const auto image = ZvTest::renderComponent (bubble);
    const auto file = ZvTest::writePng (image, "fader-bubble");
    std::cout << "gallery: " << file.getFullPathName() << std::endl;
    // More than 20 nearly opaque pixels with brightness below 0.3 show that the bubble drew its
    // dark parts.
    EXPECT_GT (ZvTest::countPixels (image, image.getBounds(), [] (juce::Colour c)
                                    { return c.getAlpha() > 200 && c.getBrightness() < 0.3f; }), 20);

    // Pointing at the thumb from the scale's side.
    const auto thumbCentre = fader.getScreenBounds().getPosition() + fader.getThumbBounds().getCentre();
    // Expected at least 10 pixels right of the thumb's centre, with its vertical centre within 20
    // pixels of it.
    EXPECT_GE (bubble.getScreenBounds().getX(), thumbCentre.x + 10);
    EXPECT_NEAR (bubble.getScreenBounds().getCentreY(), thumbCentre.y, 20);

    // Command message 1 is expected to remove the bubble at once, without pumping.
    fader.handleCommandMessage (1);
    EXPECT_EQ (fader.getBubble(), nullptr);
}

// Renders a message box, the OpenGL dialog and a notice box, the first two sharing one
// ComponentSwitcher, and checks that their text areas hold pixels differing from translucent white
// by more than 40.
TEST (Gallery, MessageBoxesAndOpenGLDialog)
{
    ZvLib::ComponentSwitcher switcher;

    ZvLib::MessageBox box (&switcher);
    box.setSize (500, 300);
    box.addText ("This plug-in needs write access\nto the folder\n/home/user/Music/Audio Music Apps.\n\n"
                 "More info at: the FAQ page.");
    auto image = ZvTest::renderComponent (box);
    auto file = ZvTest::writePng (image, "message-box");
    std::cout << "gallery: " << file.getFullPathName() << std::endl;
    EXPECT_TRUE (ZvTest::anyPixelDiffers (image, box.getTextArea(), juce::Colours::white.withAlpha (0.9f), 40));
    // The pixel at (0, 150) on the left edge is expected fully opaque.
    EXPECT_EQ (image.getPixelAt (0, 150).getAlpha(), 255);     // the frame

    ZvLib::OpenGLDialog dialog (&switcher, nullptr);
    dialog.setSize (500, 300);
    image = ZvTest::renderComponent (dialog);
    file = ZvTest::writePng (image, "opengl-dialog");
    std::cout << "gallery: " << file.getFullPathName() << std::endl;
    EXPECT_TRUE (ZvTest::anyPixelDiffers (image, dialog.getTextArea(), juce::Colours::white.withAlpha (0.85f), 40));

    ZvLib::AdHocMessageBox notice;
    notice.setSize (500, 50);
    notice.setText ("Channel layout: Stereo");
    image = ZvTest::renderComponent (notice);
    file = ZvTest::writePng (image, "notice-box");
    std::cout << "gallery: " << file.getFullPathName() << std::endl;
    // A fixed 300 x 20 strip at (100, 15), in the middle of the 500 x 50 notice, is expected to
    // hold text pixels.
    EXPECT_TRUE (ZvTest::anyPixelDiffers (image, { 100, 15, 300, 20 }, juce::Colours::white.withAlpha (0.9f), 40));
}
