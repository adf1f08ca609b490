/*
 * Drives ComponentSwitcher through showing, replacing, toggling, closing, resizing and detaching
 * pages, and checks the bounds, alpha, visibility and parent of each page as well as the change
 * messages the switcher sends. Most tests call timerCallback directly to finish an animation step
 * without waiting, while pumpMessages and pumpMessagesUntil let queued change notifications and
 * the real timer run. The fixture gives one page a holder it slides out of and back into and gives
 * a second page none. The last tests check detached windows, including what happens when the
 * switcher or the page's parent is destroyed while a page is detached.
 */
#include "gui/ComponentSwitcher.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    // Counts change callbacks; these arrive asynchronously through the message loop, so the count
    // only rises after messages are pumped.
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };

    struct SwitcherFixture : ::testing::Test
    {
        // Both pages start hidden as children of parent at 10 x 10, so any other bounds seen later
        // were set by the switcher. withButtons is added with holder and the fourth argument true,
        // and plain with no holder and false.
        SwitcherFixture()
        {
            parent.setSize (400, 300);
            holder.setBounds (10, 250, 40, 20);
            parent.addAndMakeVisible (holder);

            for (auto* p : { &withButtons, &plain })
            {
                p->setBounds (0, 0, 10, 10);
                parent.addChildComponent (*p);
            }

            switcher.addItem (&withButtons, &holder, { 50, 50, 200, 150 }, true);
            switcher.addItem (&plain, nullptr, { 100, 40, 150, 100 }, false);
            switcher.addChangeListener (&changes);
        }

        // Members are destroyed in reverse order, so changes dies before switcher; removing it
        // here first keeps the switcher from holding a dangling listener.
        ~SwitcherFixture() override { switcher.removeChangeListener (&changes); }

        // Pumps messages so pending change callbacks run, then returns how many arrived and resets
        // the count to zero for the next check.
        int pumpChanges()
        {
            ZvTest::pumpMessages (20);
            return std::exchange (changes.count, 0);
        }

        juce::Component parent, holder, withButtons, plain;
        ZvLib::ComponentSwitcher switcher;
        ChangeCounter changes;
    };
}

TEST_F (SwitcherFixture, ShowSlidesInFromHolderThenSettlesWithButtons)
{
    switcher.showPage (&withButtons);
    EXPECT_TRUE (switcher.isShowing (&withButtons));
    EXPECT_TRUE (withButtons.isVisible());
    // A page with a holder starts at the holder's bounds, (10, 250, 40, 20), fully transparent.
    EXPECT_EQ (withButtons.getBounds(), holder.getBounds());
    EXPECT_EQ (withButtons.getAlpha(), 0.0f);
    EXPECT_GT (pumpChanges(), 0);

    // One direct timerCallback call is expected to bring the page to its target bounds and full
    // alpha.
    switcher.timerCallback();
    EXPECT_EQ (withButtons.getBounds(), juce::Rectangle<int> (50, 50, 200, 150));
    EXPECT_EQ (withButtons.getAlpha(), 1.0f);

    auto& x = switcher.getCloseButton();
    auto& plus = switcher.getDetachButton();
    EXPECT_EQ (x.getButtonText(), "x");
    EXPECT_EQ (plus.getButtonText(), "+");
    EXPECT_EQ (x.getParentComponent(), &withButtons);
    EXPECT_EQ (plus.getParentComponent(), &withButtons);
    // With the page 200 wide, "x" sits at 200 - 15 - 5 = 180, 5 down, and "+" sits next to it at
    // 165; both are children of the page.
    EXPECT_EQ (x.getBounds(), juce::Rectangle<int> (180, 5, 15, 15));
    EXPECT_EQ (plus.getBounds(), juce::Rectangle<int> (165, 5, 15, 15));
    EXPECT_TRUE (x.isVisible() && plus.isVisible());
}

TEST_F (SwitcherFixture, ReplaceThenToggleClosed)
{
    switcher.showPage (&withButtons);
    switcher.timerCallback();

    // A page without holder enters from the top edge at its own x and size, from alpha 0.
    switcher.showPage (&plain);
    EXPECT_TRUE (switcher.isShowing (&plain));
    EXPECT_FALSE (switcher.isShowing (&withButtons));
    // Target (100, 40, 150, 100) with y set to 0: the same x and size, starting at the top edge.
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (100, 0, 150, 100));
    EXPECT_EQ (plain.getAlpha(), 0.0f);

    switcher.timerCallback();
    EXPECT_FALSE (withButtons.isVisible());
    // The page being replaced moves back to its holder's bounds and alpha 0 as it is hidden.
    EXPECT_EQ (withButtons.getBounds(), holder.getBounds());   // slid back into its holder
    EXPECT_EQ (withButtons.getAlpha(), 0.0f);
    EXPECT_TRUE (plain.isVisible());
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (100, 40, 150, 100));
    // plain was added with false, so the close and detach buttons are taken off withButtons and
    // not given to plain.
    EXPECT_EQ (switcher.getCloseButton().getParentComponent(), nullptr);
    EXPECT_FALSE (switcher.getCloseButton().isVisible());

    // Asking for the current page closes it.
    switcher.showPage (&plain);
    EXPECT_EQ (switcher.getCurrentPage(), nullptr);
    switcher.timerCallback();
    EXPECT_FALSE (plain.isVisible());
    // Closing without a holder puts the page back at its top-edge start position, (100, 0, 150,
    // 100).
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (100, 0, 150, 100));

    // Showing it again fades it in once more.
    switcher.showPage (&plain);
    EXPECT_EQ (plain.getAlpha(), 0.0f);
    // Here the real timer runs instead of a direct call, so the test waits for the target y of 40
    // and full alpha.
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return plain.getBounds().getY() == 40 && plain.getAlpha() == 1.0f; }, 2000));
}

TEST_F (SwitcherFixture, NullWithNothingShownOnlySendsChanges)
{
    // Drains any change messages already queued so the next count covers only showPage (nullptr).
    pumpChanges();
    switcher.showPage (nullptr);
    EXPECT_EQ (switcher.getCurrentPage(), nullptr);
    EXPECT_FALSE (withButtons.isVisible() || plain.isVisible());
    EXPECT_GT (pumpChanges(), 0);

    // The timer settles by itself and sends again.
    ZvTest::pumpMessages (300);
    EXPECT_GT (pumpChanges(), 0);
    EXPECT_FALSE (withButtons.isVisible() || plain.isVisible());
}

TEST_F (SwitcherFixture, CloseButtonSlidesTheCurrentPageOut)
{
    switcher.showPage (&withButtons);
    switcher.timerCallback();
    // Calls the listener callback directly with the close button, as a click on "x" would.
    switcher.buttonClicked (&switcher.getCloseButton());
    EXPECT_EQ (switcher.getCurrentPage(), nullptr);
    switcher.timerCallback();
    EXPECT_FALSE (withButtons.isVisible());
    EXPECT_EQ (switcher.getCloseButton().getParentComponent(), nullptr);
}

TEST_F (SwitcherFixture, SetPageBoundsAppliesToTheCurrentPageOnly)
{
    // plain is not current, so nothing moves or shows, though the new bounds are remembered as its
    // target.
    switcher.setPageBounds (&plain, { 1, 2, 30, 40 });
    EXPECT_FALSE (plain.isVisible());
    EXPECT_NE (plain.getBounds(), juce::Rectangle<int> (1, 2, 30, 40));

    switcher.showPage (&plain);
    switcher.timerCallback();
    // Showing the page uses the bounds stored by the earlier setPageBounds, not the ones given to
    // addItem.
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (1, 2, 30, 40));

    pumpChanges();
    switcher.setPageBounds (&plain, { 5, 6, 70, 80 });
    // For the current page the bounds are applied at once and a change is sent.
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (5, 6, 70, 80));
    EXPECT_GT (pumpChanges(), 0);
}

TEST_F (SwitcherFixture, DeletedPageIsSkipped)
{
    auto doomed = std::make_unique<juce::Component>();
    parent.addChildComponent (*doomed);
    switcher.addItem (doomed.get(), nullptr, { 0, 0, 50, 50 }, true);
    switcher.showPage (doomed.get());
    // The page is deleted between showPage and the next timer step.
    doomed.reset();
    switcher.timerCallback();
    // The timer step finds the page gone, clears the current page and takes the buttons off it.
    EXPECT_EQ (switcher.getCurrentPage(), nullptr);
    EXPECT_EQ (switcher.getCloseButton().getParentComponent(), nullptr);

    switcher.showPage (&plain);
    switcher.timerCallback();
    EXPECT_TRUE (plain.isVisible());
}

TEST_F (SwitcherFixture, DetachRaiseAndReattach)
{
    auto& desktop = juce::Desktop::getInstance();
    const int windowsBefore = desktop.getNumComponents();

    switcher.showPage (&withButtons);
    switcher.timerCallback();
    // The detach button moves the current page into a new desktop window.
    switcher.buttonClicked (&switcher.getDetachButton());

    auto* window = switcher.getExternalWindow (&withButtons);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (desktop.getNumComponents(), windowsBefore + 1);
    EXPECT_EQ (window->getContentComponent(), &withButtons);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_TRUE (withButtons.isVisible());
    EXPECT_EQ (switcher.getCurrentPage(), nullptr);
    EXPECT_EQ (switcher.getCloseButton().getParentComponent(), nullptr);
    // The window gets an empty name.
    EXPECT_EQ (window->getName(), juce::String());

    // Asking for a detached page raises its window; nothing becomes current.
    window->setVisible (false);
    switcher.showPage (&withButtons);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (switcher.getCurrentPage(), nullptr);

    // Other pages switch as before; the detached page stays in its window.
    switcher.showPage (&plain);
    // plain becomes current while withButtons stays in its window, still visible.
    switcher.timerCallback();
    EXPECT_TRUE (withButtons.isVisible());
    EXPECT_EQ (withButtons.getParentComponent(), window);

    // "+" with no page current does nothing.
    switcher.showPage (&plain);
    switcher.timerCallback();
    switcher.buttonClicked (&switcher.getDetachButton());
    EXPECT_EQ (desktop.getNumComponents(), windowsBefore + 1);

    // Closing the window puts the page back, hidden.
    window->closeButtonPressed();
    // The page returns to its parent asynchronously after the window closes, so the test waits for
    // getExternalWindow to report nothing.
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return switcher.getExternalWindow (&withButtons) == nullptr; }, 2000));
    EXPECT_EQ (withButtons.getParentComponent(), &parent);
    EXPECT_FALSE (withButtons.isVisible());
    EXPECT_EQ (desktop.getNumComponents(), windowsBefore);

    // And it can be shown inline again.
    switcher.showPage (&withButtons);
    switcher.timerCallback();
    EXPECT_TRUE (withButtons.isVisible());
    EXPECT_EQ (withButtons.getParentComponent(), &parent);
}

TEST (ComponentSwitcher, PageWithTwoItemsGetsOneWindowAndReturnsWhenSwitcherDies)
{
    auto& desktop = juce::Desktop::getInstance();
    const int windowsBefore = desktop.getNumComponents();
    juce::Component parent, page;
    parent.setSize (300, 300);
    parent.addChildComponent (page);

    {
        ZvLib::ComponentSwitcher switcher;
        switcher.addItem (&page, nullptr, { 0, 0, 100, 100 }, true);
        // The same page added a second time as another item; detaching it must still make only one
        // window.
        switcher.addItem (&page, nullptr, { 0, 0, 100, 100 }, true);
        switcher.showPage (&page);
        switcher.timerCallback();
        switcher.buttonClicked (&switcher.getDetachButton());
        EXPECT_EQ (desktop.getNumComponents(), windowsBefore + 1);
        ASSERT_NE (switcher.getExternalWindow (&page), nullptr);
        EXPECT_EQ (switcher.getExternalWindow (&page)->getContentComponent(), &page);
    }

    // Destroying the switcher removed the window and put the page back under parent, hidden.
    EXPECT_EQ (desktop.getNumComponents(), windowsBefore);
    EXPECT_EQ (page.getParentComponent(), &parent);
    EXPECT_FALSE (page.isVisible());
}

TEST (ComponentSwitcher, WindowOutlivingItsParentKeepsThePageOut)
{
    auto parent = std::make_unique<juce::Component>();
    juce::Component page;
    parent->setSize (300, 300);
    parent->addChildComponent (page);

    ZvLib::ComponentSwitcher switcher;
    switcher.addItem (&page, nullptr, { 0, 0, 100, 100 }, true);
    switcher.showPage (&page);
    switcher.timerCallback();
    switcher.buttonClicked (&switcher.getDetachButton());
    ASSERT_NE (switcher.getExternalWindow (&page), nullptr);

    // The page's parent is destroyed while the page sits in its window, so the page is not deleted
    // with it.
    parent.reset();
    switcher.getExternalWindow (&page)->closeButtonPressed();
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return switcher.getExternalWindow (&page) == nullptr; }, 2000));
    // With the original parent gone, closing the window leaves the page with no parent.
    EXPECT_EQ (page.getParentComponent(), nullptr);
}
