#include "gui/FrameTestEditor.h"
#include "processor/TestProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using ZvLib::StandardTopComponent;
using ZvTest::FrameTestEditor;

namespace
{
    juce::Button& buttonNamed (StandardTopComponent& bar, const juce::String& name)
    {
        const std::pair<const char*, juce::Button*> buttons[] = {
            { "options", &bar.optionsButton }, { "next", &bar.nextButton }, { "preset", &bar.presetButton },
            { "previous", &bar.previousButton }, { "aux", &bar.auxSendButton }, { "right", &bar.rightBarButton },
            { "bottom", &bar.bottomBarButton }, { "top", &bar.topBarButton }, { "left", &bar.leftBarButton },
            { "switch", &bar.abSwitchButton }, { "copy", &bar.abCopyButton }, { "analyzer", &bar.analyzerButton },
            { "busy", &bar.busyIndicator }, { "warning", &bar.warningButton },
        };

        for (auto& b : buttons)
            if (name == b.first)
                return *b.second;

        throw std::runtime_error ("no such button");
    }

    struct Placed { const char* button; juce::Rectangle<int> bounds; int edges; };

    /** A processor with a top-bar text. */
    struct TextProcessor : ZvTest::TestProcessor
    {
        juce::String getTopBarText() override { return text; }
        juce::String text;
    };
}

TEST (TopBar, LayoutOverFlagSets)
{
    constexpr int hidden = StandardTopComponent::hiddenBarFlag;
    const std::initializer_list<Placed> selector {
        { "options", { 762, 4, 35, 32 }, 0 }, { "next", { 737, 4, 20, 32 }, 1 },
        { "preset", { 617, 4, 120, 32 }, 3 }, { "previous", { 597, 4, 20, 32 }, 2 },
    };

    struct Case { int flags; std::vector<Placed> visible; int buttonsLeft; };
    const Case cases[] = {
        // The product: only the preset selector and the options button.
        { hidden, selector, 592 },
        // The bottom-bar button sits between the right-bar and top-bar buttons.
        { hidden | 0x40 | 0x10 | 0x8,
          { { "right", { 557, 4, 35, 32 }, 1 }, { "bottom", { 522, 4, 35, 32 }, 3 }, { "top", { 487, 4, 35, 32 }, 2 } },
          487 },
        // Everything: joined runs, the A/B halves joined to the analyzer too, gaps before the last two.
        { hidden | 0x3FF,
          { { "aux", { 557, 4, 35, 32 }, 1 }, { "right", { 522, 4, 35, 32 }, 3 }, { "bottom", { 487, 4, 35, 32 }, 3 },
            { "top", { 452, 4, 35, 32 }, 3 }, { "left", { 417, 4, 35, 32 }, 3 },
            { "switch", { 382, 4, 35, 16 }, 8 | 2 | 1 }, { "copy", { 382, 20, 35, 16 }, 4 | 2 | 1 },
            { "analyzer", { 347, 4, 35, 32 }, 2 }, { "busy", { 307, 4, 35, 32 }, 0 }, { "warning", { 267, 4, 35, 32 }, 0 } },
          267 },
        // No selector and no options: the aux-send button starts the run.
        { hidden | 0x400 | 0x800 | 0x2 | 0x4,
          { { "aux", { 557, 4, 35, 32 }, 1 }, { "switch", { 522, 4, 35, 16 }, 8 | 2 }, { "copy", { 522, 20, 35, 16 }, 4 | 2 } },
          522 },
    };

    ZvTest::TestProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.flags));
        FrameTestEditor editor (processor, c.flags);
        auto& bar = *editor.frame.getTopBar();

        auto expected = c.visible;
        if ((c.flags & 0xC00) == 0)
            expected.insert (expected.begin(), selector.begin(), selector.end());

        juce::StringArray visibleNames;
        for (const auto& p : expected)
        {
            auto& b = buttonNamed (bar, p.button);
            visibleNames.add (p.button);
            EXPECT_TRUE (b.isVisible()) << p.button;
            EXPECT_EQ (b.getBounds(), p.bounds) << p.button;
            EXPECT_EQ (b.getConnectedEdgeFlags(), p.edges) << p.button;
        }

        for (auto* name : { "options", "next", "preset", "previous", "aux", "right", "bottom", "top", "left",
                            "switch", "copy", "analyzer", "busy", "warning" })
        {
            if (! visibleNames.contains (name))
            {
                EXPECT_FALSE (buttonNamed (bar, name).isVisible()) << name;
            }
        }

        EXPECT_EQ (bar.getButtonsLeft(), c.buttonsLeft);
    }

    // The busy indicator joins the layout when shown.
    FrameTestEditor editor (processor, hidden);
    auto& bar = *editor.frame.getTopBar();
    bar.setBusy (true, true);
    EXPECT_EQ (bar.busyIndicator.getBounds(), juce::Rectangle<int> (552, 4, 35, 32));
    EXPECT_EQ (bar.getButtonsLeft(), 552);
    EXPECT_TRUE (bar.busyIndicator.isSpinning());
    bar.setBusy (false, false);
    EXPECT_EQ (bar.getButtonsLeft(), 592);
    EXPECT_FALSE (bar.busyIndicator.isSpinning());
}

TEST (TopBar, PresetNameShownOnTheButton)
{
    struct Case { const char* active; bool modified; const char* shown; };
    const Case cases[] = {
        { "A__slash__B.VEQ2ProcessorPreset", false, "A/B" },
        { "A__slash__B.VEQ2ProcessorPreset", true, "A/B*" },
        { "a__backslash__b.veq2processorpreset", false, "a\\b" },
        { "Factory Presets/Warm.VEQ2ProcessorPreset", false, "Factory Presets/Warm" },
        { "", false, "Presets" },
        { "", true, "Presets" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (StandardTopComponent::makePresetButtonText (c.active, "VEQ2ProcessorPreset", c.modified), c.shown)
            << c.active;

    // The button follows the processor's active preset.
    ZvTest::TestProcessor processor;
    processor.installPresets (ZvTest::makeTemporaryFolder ("bar"), "tpr", false);
    FrameTestEditor editor (processor);
    auto& button = editor.frame.getTopBar()->presetButton;
    EXPECT_EQ (button.getButtonText(), "Presets");

    processor.activePresetModified = true;
    processor.setActivePreset ("x__slash__y.tpr");
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return button.getButtonText() == "x/y*"; }, 2000));
}

TEST (TopBar, TopAndRightBarsExcludeEachOtherWithTheFlag)
{
    struct Step { const char* click; bool top, right; };
    struct Case { int flags; std::vector<Step> steps; };
    const Case cases[] = {
        { 0x80 | 0x8 | 0x10, { { "top", true, false }, { "right", false, true }, { "top", true, false }, { "top", false, false } } },
        { 0x8 | 0x10, { { "top", true, false }, { "right", true, true }, { "top", false, true } } },
    };

    for (const auto& c : cases)
    {
        ZvTest::TestProcessor processor;
        FrameTestEditor editor (processor, c.flags);
        auto& bar = *editor.frame.getTopBar();

        for (const auto& s : c.steps)
        {
            bar.buttonClicked (&buttonNamed (bar, s.click));
            EXPECT_EQ (processor.getPermanentDataInt ("topBarVisible", false), s.top ? 1 : 0);
            EXPECT_EQ (processor.getPermanentDataInt ("rightBarVisible", false), s.right ? 1 : 0);
            ZvTest::pumpMessages (20);
            EXPECT_EQ (bar.topBarButton.getToggleState(), s.top);
            EXPECT_EQ (bar.rightBarButton.getToggleState(), s.right);
        }
    }

    // Left and bottom simply toggle their flags.
    ZvTest::TestProcessor processor;
    FrameTestEditor editor (processor, 0x20 | 0x40);
    auto& bar = *editor.frame.getTopBar();
    for (const int expected : { 1, 0 })
    {
        bar.buttonClicked (&bar.leftBarButton);
        bar.buttonClicked (&bar.bottomBarButton);
        EXPECT_EQ (processor.getPermanentDataInt ("leftBarVisible", false), expected);
        EXPECT_EQ (processor.getPermanentDataInt ("bottomBarVisible", false), expected);
        ZvTest::pumpMessages (20);
        EXPECT_EQ (bar.leftBarButton.getToggleState(), expected == 1);
    }
}

TEST (TopBar, StatusLineAndTopBarText)
{
    TextProcessor processor;
    FrameTestEditor editor (processor);
    auto& bar = *editor.frame.getTopBar();

    const auto version = processor.getVersionText();
    EXPECT_EQ (bar.getStatusLine(), version + " x-1 2/2/0/-1");
    EXPECT_TRUE (bar.isTimerRunning());

    ZvTest::hostPrepare (processor, 48000.0, 256);
    bar.timerCallback();
    EXPECT_EQ (bar.getStatusLine(), version + " x1 2/2/2/2");   // the channel count fixed by the first prepare

    // The text needs more than 10 pixels between the logo and the buttons.
    EXPECT_TRUE (bar.getTopBarTextArea().isEmpty());   // no text
    processor.text = "Top-bar text";

    const int x = juce::roundToInt (bar.getLogoBounds().getRight()) + 10;
    for (const int room : { 10, 11 })
    {
        bar.setBounds (0, 0, x + room + 208, 40);
        const auto expected = room > 10 ? juce::Rectangle<int> (x, 0, room, 35) : juce::Rectangle<int>();
        EXPECT_EQ (bar.getTopBarTextArea(), expected) << room;
    }
}

TEST (TopBar, ButtonsActOnTheProcessor)
{
    ZvTest::TestProcessor processor;
    processor.installPresets (ZvTest::makeTemporaryFolder ("arrows"), "tpr", false);
    ZvTest::hostPrepare (processor, 48000.0, 512);
    for (auto* name : { "a.tpr", "b.tpr" })
    {
        juce::MemoryBlock state;
        processor.writeState (state);
        processor.getPresetFolder().getChildFile (name).replaceWithData (state.getData(), state.getSize());
    }

    FrameTestEditor editor (processor, FrameTestEditor::productFlags | 0x2 | 0x4 | 0x200);
    auto& bar = *editor.frame.getTopBar();
    auto& presets = editor.frame.getPresetBox();
    ASSERT_TRUE (presets.waitForList (5000));

    // Arrows step through the presets; the name button opens and closes the preset panel.
    bar.buttonClicked (&bar.previousButton);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! presets.isBusy(); }, 5000));
    EXPECT_EQ (processor.getActivePreset(), "a.tpr");
    bar.buttonClicked (&bar.nextButton);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! presets.isBusy(); }, 5000));
    EXPECT_EQ (processor.getActivePreset(), "b.tpr");

    bar.buttonClicked (&bar.presetButton);
    ZvTest::pumpMessages (20);
    EXPECT_TRUE (bar.presetButton.getToggleState());
    bar.buttonClicked (&bar.presetButton);
    ZvTest::pumpMessages (20);
    EXPECT_FALSE (bar.presetButton.getToggleState());

    // A/B: the buttons follow the processor's state.
    bar.buttonClicked (&bar.abSwitchButton);
    EXPECT_FALSE (processor.isStateAActive());
    EXPECT_FALSE (bar.abSwitchButton.aIsActive);
    EXPECT_FALSE (bar.abCopyButton.copyFromA);

    // Aux send: named through the input box, then parked by the next click.
    bar.buttonClicked (&bar.auxSendButton);
    EXPECT_EQ (bar.nameInput.getTextEditor().getText(), "Aux Send");
    bar.nameInput.getTextEditor().setText ("Drums");
    bar.handleCommandMessage (1);
    ASSERT_NE (processor.getActiveAuxSend(), nullptr);
    EXPECT_EQ (processor.getAuxSendName(), "Drums");
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return bar.auxSendButton.getToggleState(); }, 2000));

    bar.buttonClicked (&bar.auxSendButton);
    EXPECT_EQ (processor.getActiveAuxSend(), nullptr);
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! bar.auxSendButton.getToggleState(); }, 2000));
    if (auto* dialog = bar.nameInput.getDialogContainer().getDialog())
        dialog->setVisible (false);

    // The warning button posts its text to the processor's warning list (and so to the box).
    bar.warningButton.triggerClick();
    auto* box = editor.frame.getMessageBox();
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&]
    {
        const juce::ScopedLock sl (processor.messageLock);
        return processor.warningMessages.size() == 1 || editor.frame.getSwitcher().isShowing (box);
    }, 3000));
}
