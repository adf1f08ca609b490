#include "gui/AdHocMessageBox.h"
#include "gui/ComponentSwitcher.h"
#include "gui/MessageBox.h"
#include "gui/OpenGLDialog.h"
#include "gui/SyntheticMouse.h"
#include "model/PluginProperties.h"
#include "processor/TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
    /** The frame's arrangement: the pages in a switcher over an editor, a warning queued and
        the box shown unless it is the page shown already. */
    struct Frame
    {
        Frame()
        {
            editor.setSize (800, 494);
            editor.addChildComponent (box);
            editor.addChildComponent (dialog);
            switcher.addItem (&box, nullptr, { 150, 97, 500, 300 }, false);
            switcher.addItem (&dialog, &editor, { 150, 97, 500, 300 }, false);
        }

        ~Frame()
        {
            switcher.timerCallback();
        }

        void showWarning (const juce::String& text)
        {
            box.addText (text);
            box.show();
        }

        void ok()
        {
            box.buttonClicked (&box.getOkButton());
        }

        juce::Component editor;
        ZvLib::ComponentSwitcher switcher;
        ZvLib::MessageBox box { &switcher };
        ZvTest::TestProcessor processor;
        ZvLib::OpenGLDialog dialog { &switcher, &processor };
    };

    /** Counts the change messages of a broadcaster. */
    struct ChangeCounter : juce::ChangeListener
    {
        explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
        ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int get() { broadcaster.dispatchPendingMessages(); return count; }

        juce::ChangeBroadcaster& broadcaster;
        int count = 0;
    };
}

TEST (MessageBox, ThreeWarningsOneAtATime)
{
    Frame f;
    for (auto* text : { "First", "Second", "Third" })
        f.showWarning (text);

    EXPECT_EQ (f.box.getCurrentText(), "First");
    EXPECT_EQ (f.box.getNumPendingTexts(), 2);
    EXPECT_TRUE (f.switcher.isShowing (&f.box));

    // A click on the box itself does not close it.
    f.box.mouseDown (ZvTest::mouseEventAt (f.box, { 10, 10 }));
    EXPECT_TRUE (f.switcher.isShowing (&f.box));

    for (auto* next : { "Second", "Third" })
    {
        f.ok();
        EXPECT_FALSE (f.switcher.isShowing (&f.box));
        EXPECT_FALSE (f.box.hasText());
        EXPECT_TRUE (f.box.isTimerRunning());
        EXPECT_EQ (f.box.getTimerInterval(), 1000);

        f.box.timerCallback();
        EXPECT_FALSE (f.box.isTimerRunning());
        EXPECT_EQ (f.box.getCurrentText(), next);
        EXPECT_TRUE (f.switcher.isShowing (&f.box));
    }

    f.ok();
    EXPECT_FALSE (f.switcher.isShowing (&f.box));
    EXPECT_FALSE (f.box.isTimerRunning());
    EXPECT_FALSE (f.box.hasText());
    EXPECT_EQ (f.box.getCurrentText(), "");
    EXPECT_EQ (f.box.getNumPendingTexts(), 0);
}

TEST (MessageBox, AnEmptyWarningStillNeedsOK)
{
    Frame f;
    f.showWarning ({});
    EXPECT_TRUE (f.box.hasText());
    EXPECT_TRUE (f.switcher.isShowing (&f.box));

    // A second warning waits behind the empty one.
    f.showWarning ("After");
    EXPECT_EQ (f.box.getCurrentText(), "");
    EXPECT_EQ (f.box.getNumPendingTexts(), 1);

    f.ok();
    f.box.timerCallback();
    EXPECT_EQ (f.box.getCurrentText(), "After");
    f.ok();
    EXPECT_FALSE (f.switcher.isShowing (&f.box));
}

TEST (MessageBox, AWarningInTheGapAfterOKIsShownAndStays)
{
    Frame f;
    f.showWarning ("First");
    f.showWarning ("Second");

    // OK on the first; before the next one is due, a new warning arrives.
    f.ok();
    ASSERT_FALSE (f.switcher.isShowing (&f.box));
    f.showWarning ("Third");

    // The box opens with the next unconfirmed text, never the confirmed one.
    EXPECT_TRUE (f.switcher.isShowing (&f.box));
    EXPECT_EQ (f.box.getCurrentText(), "Second");

    // The due timer neither replaces the shown text nor closes the box.
    f.box.timerCallback();
    EXPECT_TRUE (f.switcher.isShowing (&f.box));
    EXPECT_EQ (f.box.getCurrentText(), "Second");

    f.ok();
    f.box.timerCallback();
    EXPECT_TRUE (f.switcher.isShowing (&f.box));
    EXPECT_EQ (f.box.getCurrentText(), "Third");

    f.ok();
    EXPECT_FALSE (f.switcher.isShowing (&f.box));
    EXPECT_FALSE (f.box.isTimerRunning());

    // A stray timer after the last OK shows nothing.
    f.box.timerCallback();
    EXPECT_FALSE (f.switcher.isShowing (&f.box));
    EXPECT_FALSE (f.box.hasText());
}

TEST (MessageBox, GeometryAt500By300)
{
    ZvLib::ComponentSwitcher switcher;
    ZvLib::MessageBox box (&switcher);
    box.setSize (500, 300);
    EXPECT_EQ (box.getTextArea(), juce::Rectangle<int> (62, 0, 372, 190));
    EXPECT_EQ (box.getOkButton().getBounds(), juce::Rectangle<int> (166, 225, 166, 50));
    EXPECT_EQ (box.getOkButton().getButtonText(), "OK");

    ZvLib::AdHocMessageBox notice;
    notice.setSize (500, 50);
    EXPECT_EQ (notice.getTextArea(), juce::Rectangle<int> (20, 20, 460, 10));
    notice.setSize (30, 30);
    EXPECT_EQ (notice.getTextArea(), juce::Rectangle<int> (20, 20, 0, 0));
}

TEST (AdHocMessageBox, AClickFadesItOut)
{
    ZvLib::AdHocMessageBox notice;
    notice.setSize (500, 50);
    notice.setText ("Layout: True Stereo");
    notice.setVisible (true);
    EXPECT_EQ (notice.getText(), "Layout: True Stereo");

    notice.mouseDown (ZvTest::mouseEventAt (notice, { 10, 10 }));
    EXPECT_FALSE (notice.isVisible());
}

//==================================================================================================
TEST (OpenGLDialog, GeometryAndTexts)
{
    Frame f;
    f.dialog.setSize (500, 300);
    EXPECT_EQ (f.dialog.getTextArea(), juce::Rectangle<int> (100, 0, 300, 150));
    EXPECT_EQ (f.dialog.getUseButton().getBounds(), juce::Rectangle<int> (125, 162, 250, 37));
    EXPECT_EQ (f.dialog.getDontUseButton().getBounds(), juce::Rectangle<int> (125, 234, 250, 37));
    EXPECT_EQ (f.dialog.getUseButton().getButtonText(), "Use OpenGL");
    EXPECT_EQ (f.dialog.getDontUseButton().getButtonText(), "Don't use OpenGL");
}

TEST (OpenGLDialog, StoresTheChoiceOnlyWhenItChanges)
{
    struct Case { int stored; bool use; bool expected; bool saves; };    // stored: -1 absent, 0 false, 1 true
    const Case cases[] = {
        { 1, true, true, false },        // already on: nothing saved or announced
        { 0, false, false, false },
        { -1, false, false, false },     // absent reads as off
        { -1, true, true, true },
        { 0, true, true, true },
        { 1, false, false, true },
    };

    for (const auto& c : cases)
    {
        Frame f;
        auto& file = *f.processor.getPluginProperties()->propertiesFile;
        file.clear();
        if (c.stored >= 0)
            file.setValue ("OpenGLEnabled", c.stored == 1);
        ASSERT_TRUE (file.saveIfNeeded());
        ASSERT_TRUE (file.getFile().deleteFile());

        ChangeCounter announced (f.processor.openGLBroadcaster);
        f.switcher.showPage (&f.dialog);
        ASSERT_TRUE (f.switcher.isShowing (&f.dialog));

        auto& button = c.use ? f.dialog.getUseButton() : f.dialog.getDontUseButton();
        f.dialog.buttonClicked (&button);

        EXPECT_FALSE (f.switcher.isShowing (&f.dialog)) << c.stored << c.use;
        EXPECT_EQ (file.getBoolValue ("OpenGLEnabled", false), c.expected) << c.stored << c.use;
        EXPECT_EQ (file.getFile().existsAsFile(), c.saves) << c.stored << c.use;
        EXPECT_EQ (announced.get(), c.saves ? 1 : 0) << c.stored << c.use;

        if (c.saves)
        {
            juce::PropertiesFile reread (file.getFile(), ZvLib::PluginProperties::makeOptions ("Test Product"));
            EXPECT_EQ (reread.getBoolValue ("OpenGLEnabled", ! c.expected), c.expected);
        }
    }
}

TEST (OpenGLDialog, WithoutPropertiesOnlyCloses)
{
    ZvTest::TestProcessor::Options options;
    options.withProperties = false;
    ZvTest::TestProcessor processor (options);
    ZvLib::ComponentSwitcher switcher;
    juce::Component editor;
    ZvLib::OpenGLDialog dialog (&switcher, &processor);
    editor.addChildComponent (dialog);
    switcher.addItem (&dialog, &editor, { 0, 0, 500, 300 }, false);
    ChangeCounter announced (processor.openGLBroadcaster);

    switcher.showPage (&dialog);
    dialog.mouseDown (ZvTest::mouseEventAt (dialog, { 5, 5 }));
    EXPECT_TRUE (switcher.isShowing (&dialog));
    dialog.buttonClicked (&dialog.getUseButton());
    EXPECT_FALSE (switcher.isShowing (&dialog));
    EXPECT_EQ (announced.get(), 0);

    // A click while the dialog is not shown does not open it.
    dialog.buttonClicked (&dialog.getDontUseButton());
    EXPECT_FALSE (switcher.isShowing (&dialog));
    switcher.timerCallback();
}
