#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace juce
{
    // The message loop's single-step function of the Linux back end.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    juce::File& homeFolder()
    {
        static juce::File home;
        return home;
    }
}

namespace ZvTest
{
    juce::File getTemporaryHome() { return homeFolder(); }

    void pumpMessages (int milliseconds)
    {
        pumpMessagesUntil ([] { return false; }, milliseconds);
    }

    bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

        for (;;)
        {
            if (condition())
                return true;

            if (juce::Time::getMillisecondCounterHiRes() >= end)
                return condition();

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
    }

    juce::File makeTemporaryFolder (const juce::String& prefix)
    {
        auto folder = homeFolder().getNonexistentChildFile (prefix, {}, false);
        folder.createDirectory();
        return folder;
    }
}

int main (int argc, char** argv)
{
    // Every test run gets its own empty HOME, so nothing touches the user's settings.
    char pattern[] = "/tmp/veq2-test-home-XXXXXX";
    const char* made = mkdtemp (pattern);
    if (made == nullptr)
        return 2;

    setenv ("HOME", made, 1);
    setenv ("XDG_CONFIG_HOME", (std::string (made) + "/.config").c_str(), 1);
    homeFolder() = juce::File (juce::String (made));

    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        // Making the desktop can start child processes; here no other thread runs yet.
        juce::Desktop::getInstance();
        result = RUN_ALL_TESTS();
        ZvTest::pumpMessages (10);
    }

    if (std::getenv ("VEQ2_KEEP_TEST_HOME") == nullptr)
        homeFolder().deleteRecursively();

    return result;
}
