#include "support/AllocationGuard.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

TEST (TestSupport, HomeIsTemporaryFolder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    EXPECT_EQ (home, ZvTest::getTemporaryHome());
    EXPECT_TRUE (home.getFullPathName().startsWith ("/tmp/veq2-test-home-"));
}

TEST (TestSupport, AllocationGuardCountsOnlyThisThread)
{
    ZvTest::AllocationGuard guard;
    std::thread other ([] { auto v = std::make_unique<std::vector<int>> (100); });
    other.join();
    const auto before = guard.getCount();
    auto p = std::make_unique<int> (3);
    EXPECT_EQ (guard.getCount(), before + 1);
    EXPECT_GE (guard.getLargest(), sizeof (int));
}

TEST (TestSupport, MessageLoopRunsAsyncCalls)
{
    bool called = false;
    juce::MessageManager::callAsync ([&] { called = true; });
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return called; }, 2000));
}
