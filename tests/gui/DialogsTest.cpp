/*
 * Tests the non-modal dialog pieces with Google Test: the dialog content component's layout,
 * button handling and ownership, the container that places, replaces, clamps and keeps dialogs in
 * front, and the input box built on both. Target stands in for the component that receives the
 * answer as a command message, and Anchor puts a plain window on the desktop for desktop-placed
 * dialogs to centre on. Several cases need a running message loop, so they post, pump messages
 * until a condition holds or a timeout passes, and only then check. Tests that use mainUserArea
 * depend on a primary display being present.
 */
#include "gui/NonModalDialogContainer.h"
#include "gui/NonModalInputBox.h"
#include "gui/RenderHelpers.h"
#include "gui/ZVLookAndFeel.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    /** Receives the dialog's answer and keeps the box's text on the done code. */
    struct Target : juce::Component
    {
        // The box is optional; with none, the text is never read and only the codes are recorded.
        explicit Target (ZvLib::NonModalInputBox* b = nullptr) : box (b) {}

        // Each command message is appended to codes in arrival order, so a test can see both that
        // the answer came and that it came exactly once.
        void handleCommandMessage (int code) override
        {
            codes.push_back (code);

            // Only the done code copies the editor's text, so after Escape (code 101 with doneCode
            // 100) text stays as the test cleared it, empty.
            if (box != nullptr && code == doneCode)
                text = box->getTextEditor().getText();
        }

        ZvLib::NonModalInputBox* box;
        // Defaults to 1, the done code most input-box tests pass to show; one test sets it to 100
        // to match the codes 100 and 101 it passes.
        int doneCode = 1;
        std::vector<int> codes;
        juce::String text;
    };

    struct Anchor
    {
        // Style flags 0 give a bare window; it becomes visible at once so a dialog shown against
        // it has real screen bounds to centre on.
        explicit Anchor (juce::Rectangle<int> screenBounds)
        {
            component.setBounds (screenBounds);
            component.addToDesktop (0);
            component.setVisible (true);
        }

        juce::Component component;
    };

    // Returns an empty rectangle if no primary display exists; one caller asserts the area is
    // non-empty before using it.
    juce::Rectangle<int> mainUserArea()
    {
        auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        return display != nullptr ? display->userArea : juce::Rectangle<int>();
    }

    using Dialog = ZvLib::ZVDialogContentComponent<juce::Component>;
}

// Each row fixes the title, which buttons are enabled and their widths, and the expected dialog
// size, content position and button bounds for a 300 x 105 content. With a title the content moves
// down 20; buttons sit 10 below it, 30 high, with 10 under them: 20 + 105 + 10 = 135 and 135 + 30
// + 10 = 175, or 115 and 155 without a title. Two 80-pixel buttons go at x 20 and 300 - 20 - 80 =
// 200; a lone first button is centred at (300 - 80) / 2 = 110.
TEST (DialogContent, GeometryTable)
{
    struct Case
    {
        juce::String title; bool first, second; int w1, w2;
        juce::Rectangle<int> size, content, b1, b2;
    };

    const Case cases[] = {
        // The input box: 300 x 105 editor, title, "Cancel" and "Done" of 80 pixels.
        { "Enter Preset Name", true, true, 80, 80, { 0, 0, 300, 175 }, { 0, 20, 300, 105 }, { 20, 135, 80, 30 }, { 200, 135, 80, 30 } },
        { "", true, true, 80, 80, { 0, 0, 300, 155 }, { 0, 0, 300, 105 }, { 20, 115, 80, 30 }, { 200, 115, 80, 30 } },
        { "T", true, false, 80, 0, { 0, 0, 300, 175 }, { 0, 20, 300, 105 }, { 110, 135, 80, 30 }, {} },
        { "T", false, false, 0, 0, { 0, 0, 300, 125 }, { 0, 20, 300, 105 }, {}, {} },
        { "", false, true, 0, 80, { 0, 0, 300, 105 }, { 0, 0, 300, 105 }, {}, {} },   // second alone is not shown
        { "", true, true, 60, 120, { 0, 0, 300, 155 }, { 0, 0, 300, 105 }, { 10, 115, 60, 30 }, { 200, 115, 120, 30 } },
    };

    for (const auto& c : cases)
    {
        juce::Component content;
        content.setSize (300, 105);
        // Each button is given as a flag, a text, a code and a width, with the flags and widths
        // taken from the row.
        Dialog d (&content, false, nullptr, { c.first, "One", 1, c.w1 }, { c.second, "Two", 2, c.w2 },
                  false, true, juce::Colours::lightgrey, c.title);

        // The trace tags any failure with the title and both flags, since several rows share a
        // title.
        SCOPED_TRACE (c.title + " " + juce::String ((int) c.first) + juce::String ((int) c.second));
        EXPECT_EQ (d.getLocalBounds(), c.size);
        EXPECT_EQ (content.getBounds(), c.content);
        EXPECT_EQ (d.getFirstButton().isVisible(), c.first);
        // The second button is expected visible only when both flags are set, which is why the row
        // with the second alone keeps the bare 105 height.
        EXPECT_EQ (d.getSecondButton().isVisible(), c.first && c.second);

        // Bounds are compared only for buttons that are shown; hidden buttons' bounds are not
        // checked.
        if (c.first)
        {
            EXPECT_EQ (d.getFirstButton().getBounds(), c.b1);
        }

        if (c.first && c.second)
        {
            EXPECT_EQ (d.getSecondButton().getBounds(), c.b2);
        }
    }
}

// Checks that a click hides the dialog at once but delivers the code later through the message
// queue, and that a target deleted before delivery, or before the click, is never called.
TEST (DialogContent, ClickPostsCodeHidesAndNeverCallsADeletedTarget)
{
    juce::Component content;
    content.setSize (100, 50);
    auto target = std::make_unique<Target>();

    Dialog d (&content, false, target.get(), { true, "Cancel", -1, 80 }, { true, "Done", 7, 80 },
              false, true, juce::Colours::lightgrey, "T");
    d.setVisible (true);
    // Button 1 is the second button, whose code is 7 here.
    d.clickButton (1);
    EXPECT_FALSE (d.isVisible());
    EXPECT_TRUE (target->codes.empty());   // posted, not called inline
    // Waits up to 1000 ms for the posted code; the wait must succeed before the contents of codes
    // are compared.
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! target->codes.empty(); }, 1000));
    EXPECT_EQ (target->codes, std::vector<int> { 7 });

    // Deleted between the click and the delivery.
    d.setVisible (true);
    // A real click this time, so the hide and the post go through the button's own path; the
    // target is destroyed after the dialog hides but before the pump that would deliver the code.
    d.getFirstButton().triggerClick();
    ZvTest::pumpMessagesUntil ([&] { return ! d.isVisible(); }, 1000);
    target.reset();
    // If the dialog still called the deleted target, it would happen during this pump; the case
    // passes by not crashing.
    ZvTest::pumpMessages (30);

    // Deleted before the click: the click only hides the dialog.
    d.setVisible (true);
    d.clickButton (0);
    EXPECT_FALSE (d.isVisible());
    // The dialog is expected to report no target once the target component has been deleted.
    EXPECT_EQ (d.getTarget(), nullptr);
    ZvTest::pumpMessages (30);
}

// Content passed with the ownership flag true is deleted with the dialog; with false it outlives
// the dialog and is left without a parent.
TEST (DialogContent, OwnedContentIsDeletedWithTheDialog)
{
    auto* content = new juce::Component();
    content->setSize (10, 10);
    // A SafePointer turns null when its component is deleted, so it can watch the owned content
    // without dangling.
    juce::Component::SafePointer<juce::Component> watch (content);
    {
        Dialog d (content, true, nullptr, {}, {}, false, true, juce::Colours::white, {});
        EXPECT_EQ (d.getContent(), content);
    }
    EXPECT_EQ (watch.getComponent(), nullptr);

    // Content not owned survives and is detached.
    juce::Component kept;
    {
        Dialog d (&kept, false, nullptr, {}, {}, false, true, juce::Colours::white, {});
    }
    EXPECT_EQ (kept.getParentComponent(), nullptr);
}

// The clamped rectangle keeps its size; the area spans x 0 to 1000 and y 30 to 730. At x 900 a
// width of 300 ends at 1200, so it moves to 1000 - 300 = 700; at y 650 a height of 175 ends at
// 825, so it moves to 730 - 175 = 555. A 1200-wide rectangle cannot fit and ends at x = 1000 -
// 1200 = -200, so the right-edge rule is the one that holds.
TEST (DialogContainer, ClampIntoAreaTable)
{
    using C = ZvLib::NonModalDialogContainer<juce::Component>;
    const juce::Rectangle<int> area (0, 30, 1000, 700);

    struct Case { juce::Rectangle<int> in, out; };
    const Case cases[] = {
        { { 100, 100, 300, 175 }, { 100, 100, 300, 175 } },
        { { 900, 100, 300, 175 }, { 700, 100, 300, 175 } },   // pushed left to end at the edge
        { { -50, 10, 300, 175 }, { 0, 30, 300, 175 } },       // not left of or above the origin
        { { 100, 650, 300, 175 }, { 100, 555, 300, 175 } },
        { { 0, 0, 1200, 100 }, { -200, 30, 1200, 100 } },     // wider than the area: the right edge wins
    };

    for (const auto& c : cases)
        EXPECT_EQ (C::clampIntoArea (c.in, area), c.out) << c.in.toString();
}

// Without the desktop flag the dialog becomes a child of the anchor, centred on it: (400 - 100) /
// 2 = 150 across and (100 - 120) / 2 = -10 down, clamped to 0. The height 120 is 20 title + 50
// content + 10 + 30 button + 10.
TEST (DialogContainer, ChildPlacementAndReplacement)
{
    ZvLib::NonModalDialogContainer<juce::Component> container;
    juce::Component anchor;
    anchor.setSize (400, 100);
    juce::Component content;
    content.setSize (100, 50);

    container.showDialog (&content, false, nullptr, { true, "OK", 1, 80 }, {}, juce::Colours::white, "T", &anchor, false);
    auto* first = container.getDialog();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getParentComponent(), &anchor);
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (150, 0, 100, 120));   // y clamped at 0
    EXPECT_TRUE (first->isAlwaysOnTop());
    EXPECT_TRUE (first->getWantsKeyboardFocus());
    // Keeping in front is expected only for dialogs placed on the desktop.
    EXPECT_FALSE (container.isKeepingInFront());

    // A second show deletes the first dialog and builds a new one; with no title and no buttons it
    // is just the 100 x 50 content, centred at y (100 - 50) / 2 = 25, and the same content moves
    // into the new dialog.
    juce::Component::SafePointer<juce::Component> watch (first);
    container.showDialog (&content, false, nullptr, {}, {}, juce::Colours::white, {}, &anchor, false);
    EXPECT_EQ (watch.getComponent(), nullptr);
    EXPECT_EQ (container.getDialog()->getBounds(), juce::Rectangle<int> (150, 25, 100, 50));
    EXPECT_EQ (content.getParentComponent(), container.getDialog());
}

// With the desktop flag the dialog gets its own window without a title bar, centred on the
// anchor's screen centre and clamped into the primary display's user area.
TEST (DialogContainer, DesktopDialogCentredClampedAndKeptInFront)
{
    const auto area = mainUserArea();
    ASSERT_FALSE (area.isEmpty());

    ZvLib::NonModalDialogContainer<juce::Component> container;
    juce::Component content;
    content.setSize (300, 105);

    Anchor middle ({ area.getCentreX() - 100, area.getCentreY() - 50, 200, 100 });
    container.showDialog (&content, false, nullptr, { true, "A", 1, 80 }, { true, "B", 2, 80 },
                          juce::Colours::lightgrey, "Title", &middle.component, true);
    auto* d = container.getDialog();
    ASSERT_TRUE (d->isOnDesktop());
    // Exact equality of centres relies on the 300 x 175 dialog fitting around an anchor that sits
    // in the middle of the user area.
    EXPECT_EQ (d->getScreenBounds().getCentre(), middle.component.getScreenBounds().getCentre());
    EXPECT_EQ (d->getPeer()->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar, 0);
    EXPECT_TRUE (container.isKeepingInFront());

    // Near the right edge: pushed left to end at the user area's edge.
    Anchor right ({ area.getRight() - 60, area.getY() + 100, 50, 30 });
    // This anchor is 10 pixels from the right edge, so a centred dialog would overhang; it is
    // expected to shift left only, keeping its vertical centre on the anchor.
    container.showDialog (&content, false, nullptr, { true, "A", 1, 80 }, { true, "B", 2, 80 },
                          juce::Colours::lightgrey, "Title", &right.component, true);
    d = container.getDialog();
    EXPECT_EQ (d->getScreenBounds().getRight(), area.getRight());
    EXPECT_EQ (d->getScreenBounds().getCentreY(), right.component.getScreenBounds().getCentreY());

    // Hidden: the raising stops at the next tick.
    d->clickButton (0);
    EXPECT_FALSE (d->isVisible());
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! container.isKeepingInFront(); }, 1000));
}

// Pins the input box's fixed layout: a 300 x 105 editor container holding a 240 x 25 editor at
// (30, 50), and a 300 x 175 dialog with Cancel first and Done second, as in the geometry table's
// first row.
TEST (NonModalInputBox, EditorContainerAndDialogOfThePresetBox)
{
    // Declared before the box so it is destroyed after it, since the look-and-feel set on the
    // dialog must outlive the dialog.
    ZvLib::ZVLookAndFeel lookAndFeel;   // outlives the box
    ZvLib::NonModalInputBox box;
    auto& editorContainer = box.getEditorContainer();
    EXPECT_EQ (editorContainer.getBounds().getWidth(), 300);
    EXPECT_EQ (editorContainer.getBounds().getHeight(), 105);
    EXPECT_EQ (box.getTextEditor().getBounds(), juce::Rectangle<int> (30, 50, 240, 25));
    EXPECT_EQ (editorContainer.getCaption(), "New Value:");
    EXPECT_EQ (editorContainer.getColour(), juce::Colour (0xFFD3D3D3));
    EXPECT_TRUE (box.getTextEditor().getName().isEmpty());
    EXPECT_EQ (box.getTextEditor().getPasswordCharacter(), 0);
    EXPECT_TRUE (box.properties.isEmpty());

    const auto area = mainUserArea();
    Anchor anchor ({ area.getCentreX() - 200, area.getCentreY() - 150, 400, 300 });
    Target target (&box);
    // The last two arguments are the codes posted for Done and for Cancel (1 and -1); the initial
    // text is expected to be fully selected so typing replaces it.
    box.show ("Enter Preset Name", "new Preset", &anchor.component, &target, 1, -1);

    auto* d = box.getDialogContainer().getDialog();
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->getWidth(), 300);
    EXPECT_EQ (d->getHeight(), 175);
    EXPECT_EQ (d->getFirstButton().getButtonText(), "Cancel");
    EXPECT_EQ (d->getSecondButton().getButtonText(), "Done");
    EXPECT_EQ (d->getFirstButton().getBounds(), juce::Rectangle<int> (20, 135, 80, 30));
    EXPECT_EQ (d->getSecondButton().getBounds(), juce::Rectangle<int> (200, 135, 80, 30));
    EXPECT_EQ (box.getTextEditor().getText(), "new Preset");
    EXPECT_EQ (box.getTextEditor().getHighlightedText(), "new Preset");

    // Still all selected once the window has appeared.
    ZvTest::pumpMessages (150);
    // Checked again after pumping because the window appearing and taking focus could otherwise
    // change the selection.
    EXPECT_EQ (box.getTextEditor().getHighlightedText(), "new Preset");

    // The look-and-feel is set only for rendering, after the layout checks, so those checks do not
    // depend on it.
    d->setLookAndFeel (&lookAndFeel);
    EXPECT_TRUE (ZvTest::renderToPng (*d, "input-box-enter-preset-name").existsAsFile());
}

// Return answers with the done code and Escape with the cancel code, and both hide the dialog;
// since Target copies the text only for the done code, the Escape row expects empty text.
TEST (NonModalInputBox, ReturnAndEscapeAnswerAndHide)
{
    const auto area = mainUserArea();
    Anchor anchor ({ area.getCentreX() - 200, area.getCentreY() - 150, 400, 300 });
    ZvLib::NonModalInputBox box;
    Target target (&box);
    target.doneCode = 100;

    struct Case { int key; int expectedCode; const char* expectedText; };
    const Case cases[] = {
        { juce::KeyPress::returnKey, 100, "Gain 2" },
        { juce::KeyPress::escapeKey, 101, "" },
    };

    for (const auto& c : cases)
    {
        // Cleared each round because the same Target and box are reused for every key.
        target.codes.clear();
        target.text.clear();
        box.show ("Gain", "-3.00dB", &anchor.component, &target, 100, 101);
        auto& editor = box.getTextEditor();
        ZvTest::pumpMessages (150);              // the window is up and the text selected again
        editor.insertTextAtCaret ("Gain 2");   // the typing replaces the selected text
        ASSERT_EQ (editor.getText(), "Gain 2");
        editor.keyPressed (juce::KeyPress (c.key));

        // Waits for the first code, then pumps a little more so that a duplicate code would also
        // show up in the comparison.
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! target.codes.empty(); }, 2000));
        ZvTest::pumpMessages (20);
        EXPECT_EQ (target.codes, std::vector<int> { c.expectedCode });
        EXPECT_EQ (target.text, juce::String (c.expectedText));
        EXPECT_FALSE (box.getDialogContainer().getDialog()->isVisible());
    }

    // Keys in another editor are ignored.
    juce::TextEditor other;
    target.codes.clear();
    box.show ("Gain", "x", &anchor.component, &target, 100, 101);
    // Calls the listener methods with an editor that is not the box's own; no code is expected to
    // be posted and the dialog is expected to stay up.
    box.textEditorReturnKeyPressed (other);
    box.textEditorEscapeKeyPressed (other);
    ZvTest::pumpMessages (30);
    EXPECT_TRUE (target.codes.empty());
    EXPECT_TRUE (box.getDialogContainer().getDialog()->isVisible());
}

// A second show while one is open must delete the first window rather than add another, so the
// desktop's component count stays the same, and the editor container moves into the new dialog
// centred on the new anchor.
TEST (NonModalInputBox, SecondShowReplacesTheWindowAtTheNewAnchor)
{
    const auto area = mainUserArea();
    Anchor a ({ area.getX() + 100, area.getY() + 100, 300, 200 });
    Anchor b ({ area.getX() + 500, area.getY() + 300, 300, 200 });
    ZvLib::NonModalInputBox box;
    Target target (&box);

    box.show ("Enter Aux-Send (Track) Name", "Aux Send", &a.component, &target, 1, -1);
    juce::Component::SafePointer<juce::Component> first (box.getDialogContainer().getDialog());
    // Counted after the first show, so equality below means the second show added and removed one
    // desktop window each.
    const int desktopCount = juce::Desktop::getInstance().getNumComponents();

    box.show ("Enter Preset Name", "new Preset", &b.component, &target, 1, -1);
    auto* second = box.getDialogContainer().getDialog();
    EXPECT_EQ (first.getComponent(), nullptr);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopCount);
    EXPECT_EQ (second->getScreenBounds().getCentre(), b.component.getScreenBounds().getCentre());
    EXPECT_EQ (box.getTextEditor().getText(), "new Preset");
    EXPECT_EQ (box.getEditorContainer().getParentComponent(), second);
}

// Neither a target deleted before the answer nor a box deleted while its answer is still queued
// may lead to a call into freed memory.
TEST (NonModalInputBox, DeletedTargetAndDeletedBox)
{
    const auto area = mainUserArea();
    Anchor anchor ({ area.getCentreX() - 100, area.getCentreY() - 100, 200, 200 });
    auto box = std::make_unique<ZvLib::NonModalInputBox>();
    auto target = std::make_unique<Target> (box.get());

    box->show ("Enter Preset Name", "new Preset", &anchor.component, target.get(), 1, -1);
    target.reset();
    // The key is handled after the target is already gone; the dialog is still expected to hide.
    box->getTextEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! box->getDialogContainer().getDialog()->isVisible(); }, 2000));

    // The box goes while its window is open and a key message is on its way.
    target = std::make_unique<Target> (box.get());
    box->show ("Enter Preset Name", "new Preset", &anchor.component, target.get(), 1, -1);
    box->getTextEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    // The box is destroyed right after the Escape key and before any pumping, so whatever it
    // queued arrives after it is gone; the target must receive no code.
    box.reset();
    ZvTest::pumpMessages (50);
    EXPECT_TRUE (target->codes.empty());
}

// A dialog inside another component ignores drags, while one on the desktop moves its window by
// the mouse offset: from (200, 150), a drag from (5, 5) to (35, 25) moves it by (30, 20) to (230,
// 170).
TEST (DialogContent, DraggedOnlyOnTheDesktop)
{
    // Builds a synthetic event on the component at pos with the press at downPos; the dragged flag
    // is set whenever the two differ.
    auto mouseAt = [] (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, {}, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &c, &c, now, downPos, now, 1, pos != downPos);
    };

    juce::Component content;
    content.setSize (100, 50);
    Dialog d (&content, false, nullptr, {}, {}, false, true, juce::Colours::white, "T");

    juce::Component parent;
    parent.setSize (500, 500);
    parent.addAndMakeVisible (d);
    d.setTopLeftPosition (10, 10);
    d.mouseDown (mouseAt (d, { 5, 5 }, { 5, 5 }));
    d.mouseDrag (mouseAt (d, { 35, 25 }, { 5, 5 }));
    EXPECT_EQ (d.getPosition(), juce::Point<int> (10, 10));   // a child stays where it is

    parent.removeChildComponent (&d);
    d.setTopLeftPosition (200, 150);
    d.addToDesktop (0);
    d.mouseDown (mouseAt (d, { 5, 5 }, { 5, 5 }));
    d.mouseDrag (mouseAt (d, { 35, 25 }, { 5, 5 }));
    EXPECT_EQ (d.getScreenPosition(), juce::Point<int> (230, 170));
    // Removed so the stack-allocated dialog does not leave a window behind.
    d.removeFromDesktop();
}
