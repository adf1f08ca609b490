#include "gui/WaitComponent.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

TEST (WaitComponent, HiddenAtStartWithCentredIconInTheSkinTextColour)
{
    ZvLib::WaitComponent wait;
    EXPECT_FALSE (wait.isVisible());
    auto& icon = wait.getRefreshButton();
    EXPECT_EQ (icon.getParentComponent(), &wait);
    EXPECT_TRUE (icon.isVisible());
    EXPECT_FALSE (icon.isSpinning());
    EXPECT_EQ (icon.findColour (juce::TextButton::buttonColourId), juce::Colours::transparentBlack);

    juce::SharedResourcePointer<ZvLib::SkinDb::SkinStoreInternal> store;
    EXPECT_EQ (icon.findColour (juce::TextButton::textColourOffId),
               store->getColour ("FlatDesign__Text", juce::Colours::black));

    wait.setSize (300, 200);
    EXPECT_EQ (icon.getBounds(), juce::Rectangle<int> (100, 50, 100, 100));
    wait.setSize (60, 40);
    EXPECT_EQ (icon.getBounds(), juce::Rectangle<int> (-20, -30, 100, 100));

    // A skin change recolours the icon.
    store->setColour ("FlatDesign__Text", juce::Colour (0xffff2000));
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return icon.findColour (juce::TextButton::textColourOffId) == juce::Colour (0xffff2000); }, 2000));
}

TEST (WaitComponent, HideLaterFromAnotherThread)
{
    ZvLib::WaitComponent wait;
    wait.show();
    EXPECT_TRUE (wait.isVisible());
    EXPECT_TRUE (wait.getRefreshButton().isSpinning());

    std::thread worker ([&] { wait.hideLater(); });
    worker.join();

    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! wait.isVisible(); }, 2000));
    EXPECT_FALSE (wait.getRefreshButton().isSpinning());
    EXPECT_EQ (wait.getRefreshButton().getAngle(), 0.0f);

    // Shown again, it spins again.
    wait.show();
    EXPECT_TRUE (wait.getRefreshButton().isSpinning());
    wait.hideLater();
    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return ! wait.isVisible(); }, 2000));
}

TEST (WaitComponent, DestroyedWithAHidePending)
{
    auto wait = std::make_unique<ZvLib::WaitComponent>();
    wait->show();
    std::thread worker ([&] { wait->hideLater(); });
    worker.join();
    wait.reset();
    ZvTest::pumpMessages (30);
    SUCCEED();
}
