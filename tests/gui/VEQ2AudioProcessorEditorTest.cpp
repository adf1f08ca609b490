#include "gui/RenderHelpers.h"
#include "gui/VEQ2AudioProcessorEditor.h"
#include "processor/VEQ2AudioProcessor.h"
#include "scripts/tools/veq2shot/EditorShot.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    using LED = VEQ2AudioProcessorEditor::MixPanel::LimiterActiveLED;

    /** The product processor prepared at 48 kHz, with its editor on the desktop. */
    struct ProductEditor
    {
        explicit ProductEditor (std::function<void (VEQ2AudioProcessor&)> beforeEditor = {})
        {
            processor.setRateAndBufferSizeDetails (48000.0, 480);
            processor.prepareToPlay (48000.0, 480);

            if (beforeEditor)
                beforeEditor (processor);

            editor = std::make_unique<VEQ2AudioProcessorEditor> (processor);
            editor->addToDesktop (0);
            editor->setVisible (true);
            editor->stopTimer();   // the tests tick it themselves
        }

        ~ProductEditor()
        {
            editor.reset();
            processor.releaseResources();
        }

        /** Measures a block with the given number of output channels, as the audio thread does. */
        void measureOutputs (int channels, float level = 0.5f)
        {
            juce::AudioBuffer<float> buffer (channels, 480);
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, 480);

            processor.outputMeter.measureBlock (buffer, channels, 48000.0);
            processor.inputMeter.measureBlock (buffer, juce::jmin (channels, 2), 48000.0);
        }

        VEQ2AudioProcessorEditor::MixPanel& panel() { return *editor->getMixPanel(); }

        VEQ2AudioProcessor processor;
        std::unique_ptr<VEQ2AudioProcessorEditor> editor;
    };

    /** The alpha of the red fill at the centre of a painted indicator (0 when only the outline shows). */
    float paintedFillAlpha (LED& led)
    {
        const auto image = ZvTest::renderComponent (led);
        const auto centre = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
        return centre.getRed() > 200 && centre.getGreen() < 40 ? centre.getFloatAlpha() : 0.0f;
    }
}

TEST (ProductEditor, LayoutAtTheDefaultSize)
{
    ProductEditor e;
    e.measureOutputs (2);
    e.editor->timerCallback();

    auto& panel = e.panel();
    ASSERT_EQ (e.editor->getBounds(), juce::Rectangle<int> (0, 0, 800, 494));
    ASSERT_EQ (panel.limiterLeds.size(), 2);

    const struct { const char* name; juce::Component* component; juce::Rectangle<int> bounds; } table[] = {
        { "panel",          &panel,                        { 0, 0, 800, 494 } },
        { "input label",    &panel.inputLabel,             { 50, 55, 80, 20 } },
        { "input meter",    panel.inputMeter.get(),        { 50, 75, 80, 344 } },
        { "output label",   &panel.outputLabel,            { 670, 55, 80, 20 } },
        { "output meter",   panel.outputMeter.get(),       { 670, 75, 80, 344 } },
        { "fader",          panel.volumeFader.get(),       { 590, 80, 50, 379 } },
        { "left LED",       panel.limiterLeds[0],          { 681, 436, 10, 10 } },
        { "right LED",      panel.limiterLeds[1],          { 729, 436, 10, 10 } },
        { "limiter label",  &panel.limiterLabel,           { 670, 459, 80, 20 } },
        { "auto-gain",      panel.autoGainButton.get(),    { 0, 464, 800, 30 } },
    };

    for (const auto& row : table)
        EXPECT_EQ (row.component->getBounds(), row.bounds) << row.name;

    // The indicators belong to the editor, above the panel; the toggle is shown nowhere.
    EXPECT_EQ (panel.limiterLeds[0]->getParentComponent(), e.editor.get());
    EXPECT_EQ (panel.autoGainButton->getParentComponent(), nullptr);
    EXPECT_EQ (panel.inputLabel.getText(), "Input");
    EXPECT_EQ (panel.outputLabel.getText(), "Output");
    EXPECT_EQ (panel.limiterLabel.getText(), "Limiter");

    auto* constrainer = e.editor->getEditorConstrainer();
    EXPECT_EQ (constrainer->getMinimumWidth(), 800);
    EXPECT_EQ (constrainer->getMaximumWidth(), 800);
    EXPECT_EQ (constrainer->getMinimumHeight(), 494);
    EXPECT_EQ (constrainer->getMaximumHeight(), 494);

    // The frame's top bar stays hidden; the title is its logo.
    ASSERT_NE (e.editor->getFrame().getTopBar(), nullptr);
    EXPECT_FALSE (e.editor->getFrame().getTopBar()->isVisible());
    EXPECT_EQ (e.editor->getTitle().getText(), "Orvanel VEQ2 Processor");

    const auto areas = VEQ2AudioProcessorEditor::getPaintAreas (800, 494);
    EXPECT_EQ (areas.title, juce::Rectangle<int> (200, 0, 320, 99));
    EXPECT_EQ (areas.version, juce::Rectangle<int> (10, 0, 790, 484));
    const struct { juce::Rectangle<float> area, expected; } floatAreas[] = {
        { areas.artwork, { 120.0f, 0.0f, 480.0f, 494.0f } },
        { areas.logo,    { 200.0f, 395.2f, 320.0f, 98.8f } },
    };
    for (const auto& row : floatAreas)
    {
        EXPECT_NEAR (row.area.getX(), row.expected.getX(), 1.0e-4f);
        EXPECT_NEAR (row.area.getY(), row.expected.getY(), 1.0e-4f);
        EXPECT_NEAR (row.area.getWidth(), row.expected.getWidth(), 1.0e-4f);
        EXPECT_NEAR (row.area.getHeight(), row.expected.getHeight(), 1.0e-4f);
    }
}

TEST (ProductEditor, StoredSizeIsHonouredWhileTheLimitsStayFixed)
{
    ProductEditor e ([] (VEQ2AudioProcessor& p)
    {
        p.getPresetIndependentState()->setInt ("GuiWidth", 820);
        p.getPresetIndependentState()->setInt ("GuiHeight", 500);
    });

    EXPECT_EQ (e.editor->getWidth(), 820);
    EXPECT_EQ (e.editor->getHeight(), 500);
    EXPECT_EQ (e.editor->getEditorConstrainer()->getMaximumWidth(), 800);
    EXPECT_EQ (e.editor->getEditorConstrainer()->getMaximumHeight(), 494);
    EXPECT_EQ (e.processor.getProductPresetIndependentState().defaultGuiWidth, 800);
    EXPECT_EQ (e.processor.getProductPresetIndependentState().defaultGuiHeight, 494);

    EXPECT_EQ (e.panel().getBounds(), juce::Rectangle<int> (0, 0, 820, 500));
    EXPECT_EQ (e.panel().outputMeter->getBounds(), juce::Rectangle<int> (690, 75, 80, 350));
    EXPECT_EQ (e.panel().volumeFader->getBounds(), juce::Rectangle<int> (610, 80, 50, 385));
}

TEST (ProductEditor, BarVisibilityChangeLaysTheEditorOutAgain)
{
    ProductEditor e;
    auto& panel = e.panel();
    panel.setBounds (0, 0, 10, 10);
    auto* topBar = e.editor->getFrame().getTopBar();
    topBar->setBounds (0, 0, 1, 1);

    e.processor.setTopBarVisible (true);
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return panel.getWidth() == 800; }, 2000));
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 800, 494));
    EXPECT_EQ (topBar->getWidth(), 800);
}

TEST (ProductEditor, FrameDrawsTheFinishedTitleAndClosesWhileShowingIt)
{
    // The frame is handed the title as its logo; the title is complete before the frame is built
    // and outlives it. The about box draws it and the editor closes with the box open.
    juce::String textSeenByTheFrame;
    {
        ProductEditor e;
        auto& frame = e.editor->getFrame();
        auto* about = frame.getAboutBox();
        ASSERT_NE (about, nullptr);
        EXPECT_EQ (&about->logo, static_cast<juce::Drawable*> (&e.editor->getTitle()));

        if (auto* text = dynamic_cast<juce::DrawableText*> (&about->logo))
            textSeenByTheFrame = text->getText();

        frame.getSwitcher().showPage (about);
        frame.getSwitcher().timerCallback();
        ASSERT_TRUE (about->isVisible());

        const auto image = ZvTest::renderComponent (*about);
        EXPECT_GT (ZvTest::countPixels (image, image.getBounds(), [] (juce::Colour c)
                                        { return c.getAlpha() > 200 && c.getBrightness() < 0.2f; }), 50)
            << "the black title on the about box";
    }

    EXPECT_EQ (textSeenByTheFrame, "Orvanel VEQ2 Processor");
}

TEST (ProductEditor, LimiterLightHoldsWhileSetThenFadesInTenTicks)
{
    ProductEditor e;
    e.measureOutputs (2);
    e.editor->timerCallback();
    auto& leds = e.panel().limiterLeds;
    ASSERT_EQ (leds.size(), 2);
    auto& led = *leds[0];

    EXPECT_FALSE (led.active);
    EXPECT_EQ (paintedFillAlpha (led), 0.0f);

    // Set on consecutive ticks: full red, and the fade timer stays stopped.
    e.processor.limiterActive[0] = true;
    for (int tick = 0; tick < 3; ++tick)
    {
        e.editor->timerCallback();
        EXPECT_TRUE (led.active);
        EXPECT_FALSE (led.isTimerRunning());
        EXPECT_NEAR (paintedFillAlpha (led), 1.0f, 0.01f);
    }
    EXPECT_FALSE (leds[1]->active);
    EXPECT_EQ (paintedFillAlpha (*leds[1]), 0.0f);

    // Cleared: still full at first, then 0.9, 0.8, ... 0.1 and the outline alone.
    e.processor.limiterActive[0] = false;
    e.editor->timerCallback();
    EXPECT_FALSE (led.active);
    EXPECT_TRUE (led.isTimerRunning());
    EXPECT_NEAR (paintedFillAlpha (led), 1.0f, 0.01f);

    for (int step = 9; step >= 0; --step)
    {
        led.timerCallback();
        EXPECT_NEAR (paintedFillAlpha (led), (float) step * 0.1f, 0.01f) << "step " << step;
    }

    EXPECT_FALSE (led.isTimerRunning());
    const auto image = ZvTest::renderComponent (led);
    EXPECT_GT (ZvTest::countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 100; }), 10)
        << "the outline stays";
}

TEST (ProductEditor, EverySixteenMeteredOutputHasALightFollowingItsFlag)
{
    ProductEditor e;
    e.measureOutputs (VEQ2AudioProcessor::maxMeteredChannels);
    e.editor->timerCallback();
    auto& leds = e.panel().limiterLeds;
    ASSERT_EQ (leds.size(), VEQ2AudioProcessor::maxMeteredChannels);

    for (int i = 0; i < leds.size(); ++i)
        e.processor.limiterActive[(size_t) i] = i % 3 == 1;

    e.editor->timerCallback();

    for (int i = 0; i < leds.size(); ++i)
        EXPECT_EQ (leds[i]->active, i % 3 == 1) << "light " << i;

    // The set follows the channel count.
    for (auto& flag : e.processor.limiterActive)
        flag = false;
    e.measureOutputs (2);
    e.editor->timerCallback();
    EXPECT_EQ (leds.size(), 2);
}

TEST (ProductEditor, HiddenEditorDoesNoMeterWork)
{
    ProductEditor e;
    e.editor->setVisible (false);
    e.measureOutputs (2);
    e.editor->timerCallback();

    EXPECT_EQ (e.editor->getTickCount(), 1);
    EXPECT_EQ (e.panel().limiterLeds.size(), 0);
    EXPECT_EQ (e.panel().outputMeter->getNumVisible(), 0);
}

TEST (ProductEditor, AutoGainToggleFollowsTheModel)
{
    ProductEditor e;
    auto& toggle = *e.panel().autoGainButton;
    auto& data = e.processor.getMainData();
    auto& parameters = data.parameters;
    const juce::Identifier key (ZvLib::ConvolutionPluginV2_MainData::Parameters::autoGainKey);

    EXPECT_EQ (toggle.getButtonText(), "Autogain 0.00dB");
    data.autoGainFactor = 0.5f;
    data.autoGainBroadcaster.sendSynchronousChangeMessage();
    EXPECT_EQ (toggle.getButtonText(), "Autogain -6.02dB");

    // The product keeps automatic gain off; the toggle shows the model's value and sets it.
    // (The button takes a change of its value on the message loop.)
    EXPECT_FALSE (toggle.getToggleState());
    parameters.setBool (key, true);
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return toggle.getToggleState(); }, 2000));
    ZvTest::pumpMessages (50);
    toggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (parameters.getBool (key, true));

    // A replaced state without the key: the binding moves to the new tree, the key is created as true.
    juce::ValueTree replacement (parameters.getStateCopy().getType());
    parameters.replaceState (replacement, false);
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return parameters.getBool (key, false); }, 2000));
    ZvTest::pumpMessages (50);
    EXPECT_TRUE (toggle.getToggleState());

    toggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (parameters.getBool (key, true));
}

TEST (ProductEditor, CreateEditorGivesTheScalingWrapper)
{
    VEQ2AudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* wrapper = dynamic_cast<NUV3AudioProcessorEditorScaleWrapper*> (editor.get());
    ASSERT_NE (wrapper, nullptr);
    ASSERT_NE (wrapper->getEditor(), nullptr);
    EXPECT_EQ (wrapper->getEditor()->getBounds(), juce::Rectangle<int> (0, 0, 800, 494));
    EXPECT_EQ (wrapper->getBounds(), juce::Rectangle<int> (0, 0, 800, 494));
}

// A host opens and closes the editor while its audio thread plays, bursts above full scale
// included. In the thread sanitizer build this shows the editor, its meters and lights and the
// audio path share nothing unguarded.
TEST (ProductEditor, OpensAndClosesFiftyTimesWhileAudioRuns)
{
    constexpr int block = 256;
    VEQ2AudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, block);
    processor.prepareToPlay (48000.0, block);

    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int b = 0; running.load(); ++b)
        {
            const float level = b % 40 < 4 ? 2.0f : 0.25f;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, level * (float) std::sin (0.03 * (b * block + i) + c));
            {
                const juce::ScopedLock sl (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        finite = false;
            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    for (int round = 0; round < 50; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (processor.getActiveEditor(), editor.get());
        editor->addToDesktop (0);
        editor->setVisible (true);
        ZvTest::pumpMessages (60);   // the 40 ms timer runs at least once
        editor.reset();
    }

    running = false;
    audio.join();
    processor.releaseResources();

    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_GT (blocks.load(), 50);
    EXPECT_TRUE (finite.load());
}

//==================================================================================================
// The pictures of the whole editor, as the picture tool makes them.
namespace
{
    bool isNear (juce::Colour c, juce::Colour target, int tolerance)
    {
        return std::abs (c.getRed() - target.getRed()) <= tolerance
            && std::abs (c.getGreen() - target.getGreen()) <= tolerance
            && std::abs (c.getBlue() - target.getBlue()) <= tolerance;
    }

    bool isBlack (juce::Colour c)        { return c.getRed() < 12 && c.getGreen() < 12 && c.getBlue() < 12; }
    bool isMeterBlue (juce::Colour c)    { return isNear (c, juce::Colour (0xff5fb2df), 40); }
    bool isLit (juce::Colour c)          { return isMeterBlue (c) || isNear (c, juce::Colour (0xfff10101), 50); }
    bool isBrightText (juce::Colour c)   { return c.getRed() > 180 && c.getGreen() > 180 && c.getBlue() > 180; }
    bool isLedRed (juce::Colour c)       { return c.getRed() > 180 && c.getGreen() < 60 && c.getBlue() < 60; }

    /** Checks a picture of the editor drawn at scale s. */
    void checkEditorPicture (const juce::Image& image, float s)
    {
        const auto at = [s] (int x, int y, int w, int h)
        {
            return juce::Rectangle<int> (x, y, w, h).toFloat().transformedBy (juce::AffineTransform::scale (s))
                       .getSmallestIntegerContainer();
        };
        const auto count = [&image] (juce::Rectangle<int> area, bool (*predicate) (juce::Colour))
        {
            return ZvTest::countPixels (image, area, predicate);
        };

        ASSERT_EQ (image.getWidth(), juce::roundToInt (800 * s));
        ASSERT_EQ (image.getHeight(), juce::roundToInt (494 * s));

        // A black surface around the controls.
        for (auto area : { at (0, 100, 45, 300), at (135, 430, 50, 30), at (760, 100, 40, 300) })
            EXPECT_EQ (count (area, isBlack), area.getWidth() * area.getHeight()) << area.toString();

        // Both meters lit low down in both channels, dark at the top of the right input channel.
        for (int meterX : { 50, 670 })
            for (int channelX : { 0, 48 })
                EXPECT_GT (count (at (meterX + channelX + 4, 340, 24, 60), isLit), 200 * s * s)
                    << "meter at " << meterX << ", channel at " << channelX;
        EXPECT_EQ (count (at (50 + 48 + 4, 110, 24, 20), isLit), 0);

        // The names, the labels, the title and the fader's value are drawn in white.
        for (auto area : { at (50, 55, 80, 20), at (670, 55, 80, 20), at (670, 459, 80, 20),
                           at (200, 20, 320, 60), at (590, 439, 50, 20) })
            EXPECT_GT (count (area, isBrightText), 15 * s * s) << area.toString();

        // The version text in dim white at the bottom left: the picture is scaled, not cut off.
        EXPECT_GT (ZvTest::countPixels (image, at (10, 470, 120, 14), [] (juce::Colour c)
                                        { return c.getRed() > 25 && c.getRed() < 140; }), 10 * s * s);

        // The logo's light blue at the bottom centre.
        EXPECT_GT (count (at (200, 420, 320, 50), isMeterBlue), 30 * s * s);

        // The left output channel is limited: its light is red; the right one only has its outline.
        EXPECT_GT (count (at (683, 438, 6, 6), isLedRed), 10 * s * s);
        EXPECT_EQ (count (at (731, 438, 6, 6), isLedRed), 0);

        // The fader's grey thumb sits at 0 dB, two thirds up its travel: its 51 rows begin 103
        // pixels below the fader's top.
        const auto column = at (590, 80, 30, 379);
        int firstRow = -1, lastRow = -1;
        for (int y = column.getY(); y < column.getBottom(); ++y)
        {
            const auto grey = ZvTest::countPixels (image, { column.getX(), y, column.getWidth(), 1 }, [] (juce::Colour c)
                { return c.getRed() > 170 && c.getRed() < 235 && std::abs (c.getRed() - c.getBlue()) < 8; });
            if (grey >= column.getWidth() / 2)
            {
                firstRow = firstRow < 0 ? y : firstRow;
                lastRow = y;
            }
        }
        EXPECT_NEAR (firstRow, (80 + 103) * s, 4 * s);
        EXPECT_NEAR (lastRow, (80 + 103 + 50) * s, 4 * s);
    }

    void shootAndCheck (float scale, const juce::String& name)
    {
        Veq2Shot::Options options;
        options.scaleFactor = scale;
        const auto shot = Veq2Shot::shootEditor (options);
        ASSERT_TRUE (shot.error.isEmpty()) << shot.error;
        EXPECT_EQ (shot.editorBounds, juce::Rectangle<int> (0, 0, 800, 494));
        EXPECT_EQ (shot.faderText, "0.00dB");

        const auto file = ZvTest::writePng (shot.image, name);
        ASSERT_TRUE (file.existsAsFile());

        const auto image = ZvTest::readPng (file);
        ASSERT_TRUE (image.isValid());
        checkEditorPicture (image, scale);
    }
}

TEST (GalleryProductEditor, AtItsOwnSize)
{
    shootAndCheck (1.0f, "product-editor");
}

TEST (GalleryProductEditor, AtScaleFactorOneAndAHalf)
{
    shootAndCheck (1.5f, "product-editor-scale-1.5");
}

TEST (GalleryProductEditor, WithTheGainSet)
{
    // A gain below -10 dB: the value below the fader is shown whole, clear of the label's edges.
    for (const float scale : { 1.0f, 1.5f })
    {
        Veq2Shot::Options options;
        options.scaleFactor = scale;
        options.gainText = "-12.5";
        const auto shot = Veq2Shot::shootEditor (options);
        ASSERT_TRUE (shot.error.isEmpty()) << shot.error;
        EXPECT_EQ (shot.faderText, "-12.50dB");
        ZvTest::writePng (shot.image, scale == 1.0f ? "product-editor-gain" : "product-editor-gain-scale-1.5");

        const auto label = juce::Rectangle<int> (590, 439, 50, 20).toFloat()
                               .transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
        int first = -1, last = -1;
        for (int x = label.getX(); x < label.getRight(); ++x)
            if (ZvTest::countPixels (shot.image, { x, label.getY(), 1, label.getHeight() }, isBrightText) > 0)
            {
                first = first < 0 ? x : first;
                last = x;
            }
        ASSERT_GE (first, 0) << scale;
        EXPECT_GT (first, label.getX()) << scale;
        EXPECT_LT (last, label.getRight() - 1) << scale;
        EXPECT_GT (last - first, label.getWidth() * 3 / 4) << scale;
    }

    // A gain the parameter cannot read is refused before anything opens.
    Veq2Shot::Options options;
    options.gainText = "loud";
    EXPECT_EQ (Veq2Shot::shootEditor (options).error, "not a gain: loud");
}
