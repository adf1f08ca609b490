#include "gui/FakePlatformServices.h"
#include "gui/FrameTestEditor.h"
#include "gui/MakerInfo.h"
#include "gui/SyntheticMouse.h"
#include "processor/TestProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using ZvLib::StandardBasicGuiElements;
using ZvTest::FrameTestEditor;

TEST (StandardFrame, BoundsForTheProductSize)
{
    ZvTest::TestProcessor processor;
    FrameTestEditor editor (processor);
    auto& frame = editor.frame;

    struct Case { juce::Component* page; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { frame.getMessageBox(), { 150, 97, 500, 300 } },
        { frame.getOpenGLDialog(), { 150, 97, 500, 300 } },
        { frame.getAboutBox(), { 50, 50, 700, 394 } },
        { &frame.getPresetPanel(), { 0, 0, 800, 494 } },
    };

    for (const auto& c : cases)
    {
        editor.showPageNow (c.page);
        EXPECT_EQ (c.page->getBounds(), c.bounds) << c.page->getName();
        EXPECT_TRUE (c.page->isVisible());
    }

    EXPECT_EQ (frame.getPresetPanel().inside.getBounds(), juce::Rectangle<int> (395, 40, 400, 434));
    EXPECT_EQ (frame.getPresetBox().getBounds(), juce::Rectangle<int> (10, 10, 380, 414));
    EXPECT_EQ (frame.getNoticeBox()->getBounds(), juce::Rectangle<int> (150, 394, 500, 50));
    EXPECT_EQ (frame.getTopBar()->getBounds(), juce::Rectangle<int> (0, 0, 800, 40));

    // A click beside the preset panel closes it; the panel was the current page.
    EXPECT_TRUE (frame.getSwitcher().isShowing (&frame.getPresetPanel()));
    frame.getPresetPanel().mouseDown (ZvTest::mouseEventAt (frame.getPresetPanel(), { 100, 100 }));
    EXPECT_FALSE (frame.getSwitcher().isShowing (&frame.getPresetPanel()));
}

TEST (StandardFrame, TopBarIsHiddenWithTheProductFlag)
{
    ZvTest::TestProcessor processor;

    for (const int flags : { FrameTestEditor::productFlags, 0 })
    {
        FrameTestEditor editor (processor, flags);
        auto* bar = editor.frame.getTopBar();
        EXPECT_EQ (bar->isVisible(), flags == 0);
        EXPECT_EQ (bar->getParentComponent(), &editor);

        // The overlays start hidden, children of the editor.
        for (juce::Component* c : { (juce::Component*) editor.frame.getAboutBox(), (juce::Component*) &editor.frame.getPresetPanel(),
                                    (juce::Component*) editor.frame.getMessageBox(), (juce::Component*) editor.frame.getNoticeBox(),
                                    (juce::Component*) editor.frame.getOpenGLDialog() })
        {
            EXPECT_FALSE (c->isVisible());
            EXPECT_EQ (c->getParentComponent(), &editor);
        }
    }
}

TEST (StandardFrame, WarningsQueuedBeforeOpeningAppearAfterASecondInOrder)
{
    ZvTest::TestProcessor processor;
    for (auto* text : { "one", "two", "" })
        processor.addWarningMessage (text);

    FrameTestEditor editor (processor);
    auto* box = editor.frame.getMessageBox();
    auto& switcher = editor.frame.getSwitcher();

    ZvTest::pumpMessages (300);
    EXPECT_FALSE (switcher.isShowing (box));

    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return switcher.isShowing (box); }, 3000));
    EXPECT_EQ (box->getCurrentText(), "one");

    // One text per OK; the next one a second later (the box's timer, run here at once).
    for (auto* next : { "two", "" })
    {
        box->buttonClicked (&box->getOkButton());
        EXPECT_FALSE (switcher.isShowing (box));
        EXPECT_TRUE (box->isTimerRunning());
        box->timerCallback();
        EXPECT_TRUE (switcher.isShowing (box));
        EXPECT_EQ (box->getCurrentText(), next);
    }

    box->buttonClicked (&box->getOkButton());
    EXPECT_FALSE (switcher.isShowing (box));
    EXPECT_FALSE (box->isTimerRunning());

    // A warning queued while the editor is open arrives through the processor's queue.
    processor.addWarningMessage ("later");
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return switcher.isShowing (box); }, 3000));
    EXPECT_EQ (box->getCurrentText(), "later");
}

TEST (StandardFrame, OneTimeCheckOfTheSettingsFolderAndOpenGL)
{
    ZvTest::FakePlatformServices services;
    const auto folder = ZvTest::makeTemporaryFolder ("Settings Folder");
    const auto warning = StandardBasicGuiElements::makeWriteAccessWarning (folder);
    EXPECT_EQ (warning, "This plug-in needs write access\nto the folder\n" + folder.getFullPathName()
                            + ".\n\nMore info at: " + ZvLib::MakerInfo::faqAddress);
    EXPECT_TRUE (juce::String (ZvLib::MakerInfo::faqAddress).startsWith ("https://orvanel.com"));

    struct Case
    {
        const char* what;
        juce::File settingsFolder;
        bool readOnly, openGLOff;
        juce::String shown;
        bool openGLOffAfter;
    };

    const Case cases[] = {
        { "read-only folder", folder, true, true, warning, true },
        { "missing folder", folder.getChildFile ("missing"), true, false, {}, false },
        { "writable folder", folder, false, false, {}, false },
        { "OpenGL switched off", folder, false, true, StandardBasicGuiElements::openGLWarning, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        services.settingsFolder = c.settingsFolder;
        services.readOnly.clear();
        if (c.readOnly)
            services.readOnly.add (c.settingsFolder);

        ZvTest::TestProcessor processor;
        processor.openGLOff = c.openGLOff;
        FrameTestEditor editor (processor);
        auto& frame = editor.frame;

        EXPECT_TRUE (frame.isTimerRunning());
        EXPECT_EQ (frame.getTimerInterval(), 1000);
        frame.timerCallback();
        EXPECT_FALSE (frame.isTimerRunning());

        EXPECT_EQ (frame.getSwitcher().isShowing (frame.getMessageBox()), c.shown.isNotEmpty());
        EXPECT_EQ (frame.getMessageBox()->getCurrentText(), c.shown);
        EXPECT_EQ (processor.openGLOff.load(), c.openGLOffAfter);
    }
}

TEST (StandardFrame, FramesShareOneLookAndFeel)
{
    ZvTest::TestProcessor processor;
    processor.installPresets (ZvTest::makeTemporaryFolder ("lnf"), "tpr", false);
    auto& desktop = juce::Desktop::getInstance();
    auto* before = &desktop.getDefaultLookAndFeel();
    EXPECT_EQ (StandardBasicGuiElements::SharedLookAndFeel::getUserCount(), 0);

    auto first = std::make_unique<FrameTestEditor> (processor);
    auto second = std::make_unique<FrameTestEditor> (processor);
    auto* shared = &first->frame.getLookAndFeel();

    EXPECT_EQ (&second->frame.getLookAndFeel(), shared);
    EXPECT_EQ (&desktop.getDefaultLookAndFeel(), shared);
    EXPECT_EQ (StandardBasicGuiElements::SharedLookAndFeel::getUserCount(), 2);
    EXPECT_EQ (shared->getNameWithoutHiddenExtension ("x.tpr"), "x");   // preset rows without the extension

    first.reset();
    EXPECT_EQ (&desktop.getDefaultLookAndFeel(), shared);
    EXPECT_EQ (StandardBasicGuiElements::SharedLookAndFeel::getUserCount(), 1);

    second.reset();
    EXPECT_EQ (StandardBasicGuiElements::SharedLookAndFeel::getUserCount(), 0);
    EXPECT_EQ (&desktop.getDefaultLookAndFeel(), before);
}

TEST (AboutBox, ButtonsCheckForUpdatesAndOpenTheWebSiteAndAClickCloses)
{
    ZvTest::FakePlatformServices services;
    std::atomic<bool> cancelled { false };
    services.fetcher = [&] (const juce::URL&, int, ZvLib::FetchCancellation& c)
    {
        cancelled = c.waitForCancel (10000);
        return ZvLib::PlatformServices::FetchResult();
    };

    ZvTest::TestProcessor processor;
    {
        FrameTestEditor editor (processor);
        auto* about = editor.frame.getAboutBox();
        editor.showPageNow (about);

        EXPECT_EQ (about->updateButton.getButtonText(), "Check For Updates");
        EXPECT_EQ (about->webButton.getButtonText(), "orvanel.com");
        EXPECT_EQ (about->updateButton.getBounds(), juce::Rectangle<int> (175, 283, 350, 36));
        EXPECT_EQ (about->webButton.getBounds(), juce::Rectangle<int> (175, 332, 350, 36));
        EXPECT_FALSE (about->updateButton.getWantsKeyboardFocus());
        EXPECT_EQ (about->getInfoText(), processor.getVersionText() + "\n" + ZvLib::MakerInfo::noticeLine + "\n\n");

        about->buttonClicked (&about->webButton);
        EXPECT_EQ (services.opened, juce::StringArray ("https://orvanel.com"));

        about->buttonClicked (&about->updateButton);
        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return services.getFetched().size() == 1; }, 5000));
        EXPECT_EQ (services.getFetched()[0],
                   "https://orvanel.com/updates/check.php?app=TEST&version=10019&add&platform=linux");
        EXPECT_TRUE (about->updateChecker.isChecking());

        // The top bar left of its buttons toggles the box; so does a click on the box itself.
        about->mouseDown (ZvTest::mouseEventAt (*about, { 10, 10 }));
        EXPECT_FALSE (editor.frame.getSwitcher().isShowing (about));
        auto* bar = editor.frame.getTopBar();
        bar->mouseDown (ZvTest::mouseEventAt (*bar, { 10, 10 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
        EXPECT_FALSE (editor.frame.getSwitcher().isShowing (about));
        bar->mouseDown (ZvTest::mouseEventAt (*bar, { 10, 10 }));
        EXPECT_TRUE (editor.frame.getSwitcher().isShowing (about));
        bar->mouseDown (ZvTest::mouseEventAt (*bar, { bar->getButtonsLeft() + 1, 10 }));
        EXPECT_TRUE (editor.frame.getSwitcher().isShowing (about));
    }

    // Closing the editor ended the request.
    EXPECT_TRUE (ZvLib::UpdateChecker::waitForAllRequests (5000));
    EXPECT_TRUE (cancelled.load());
}

TEST (StandardFrame, NoticesOneAfterAnotherThenFadeOut)
{
    ZvTest::TestProcessor processor;
    FrameTestEditor editor (processor);
    auto* notice = editor.frame.getNoticeBox();

    for (auto* text : { "first", "second" })
        processor.addNoticeMessage (text);

    // Each run of the handler takes one notice; the box fades in (once) and stays shown.
    for (auto* expected : { "first", "second" })
    {
        const bool wasVisible = notice->isVisible();
        editor.frame.handleNotice();
        EXPECT_EQ (notice->text, expected);
        EXPECT_TRUE (notice->isVisible());
        EXPECT_EQ (notice->animator.isAnimating (notice), ! wasVisible);
        notice->animator.cancelAllAnimations (true);
        EXPECT_EQ (notice->getAlpha(), 1.0f);
    }

    // None left: the box fades out.
    editor.frame.handleNotice();
    notice->animator.cancelAllAnimations (true);
    EXPECT_FALSE (notice->isVisible());
    EXPECT_EQ (notice->text, "second");

    const juce::ScopedLock sl (processor.messageLock);
    EXPECT_TRUE (processor.noticeMessages.isEmpty());
}
