#include "processor/AuxManager.h"

#include <gtest/gtest.h>

using namespace ZvLib;

TEST (AuxSends, NamesAreUniqueWithoutRegardToCase)
{
    AuxManager manager;
    auto* registry = manager.intern;

    auto a = registry->createSend ("Bass", 2, 512, { "L", "R" });
    auto b = registry->createSend ("bass", 2, 512, { "L", "R" });
    auto c = registry->createSend ("", 2, 512, { "L", "R" });
    auto d = registry->createSend ("", 2, 512, { "L", "R" });

    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a->getDisplayName(), "Bass");
    EXPECT_EQ (b->getDisplayName(), "bass (1)");
    EXPECT_EQ (c->getDisplayName(), "no name");
    EXPECT_EQ (d->getDisplayName(), "no name (1)");

    // Ids increase by one per send.
    EXPECT_EQ (b->id, a->id + 1);
    EXPECT_EQ (c->id, b->id + 1);
    EXPECT_GT (a->id, juce::Time::currentTimeMillis() - 60000);
}

TEST (AuxSends, ReleasedSendFreesItsName)
{
    AuxManager manager;
    auto a = manager.intern->createSend ("Drums", 2, 512, {});
    a = nullptr;
    auto b = manager.intern->createSend ("Drums", 2, 512, {});
    EXPECT_EQ (b->getDisplayName(), "Drums");
    EXPECT_EQ (manager.intern->getNumSends(), 1);
}

TEST (AuxSends, DuplicateIdIsRefused)
{
    AuxManager manager;
    auto a = manager.intern->createSend ("Keys", 2, 512, {});

    juce::ValueTree state ("AuxSendState");
    a->writeState (state);

    EXPECT_EQ (manager.intern->createSendFromState (state, 2, 512, {}), nullptr);

    a = nullptr;
    auto restored = manager.intern->createSendFromState (state, 2, 512, {});
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getDisplayName(), "Keys");
}

TEST (AuxSends, RestoredNameStaysUnique)
{
    AuxManager manager;
    auto a = manager.intern->createSend ("Vox", 2, 512, {});

    juce::ValueTree state ("AuxSendState");
    state.setProperty ("id", a->id + 1000, nullptr);
    state.setProperty ("displayName", "VOX", nullptr);

    auto restored = manager.intern->createSendFromState (state, 2, 512, {});
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->id, a->id + 1000);
    EXPECT_EQ (restored->getDisplayName(), "VOX (1)");
}

TEST (AuxSends, ReceiverGetsAudioOfItsSend)
{
    AuxManager manager;
    auto send = manager.intern->createSend ("Bus", 2, 64, { "L", "R" });

    AuxReceiver::Ptr receiver = new AuxReceiver (send->id);
    manager.intern->addReceiver (receiver);
    EXPECT_TRUE (receiver->isConnected());
    EXPECT_EQ (receiver->getDisplayName(), "Bus");

    juce::AudioBuffer<float> block (2, 32);
    for (int i = 0; i < 32; ++i)
    {
        block.setSample (0, i, (float) i);
        block.setSample (1, i, (float) -i);
    }
    send->push (block);

    juce::AudioBuffer<float> out (2, 32);
    out.clear();
    ASSERT_TRUE (receiver->read (out));
    EXPECT_EQ (out.getSample (0, 31), 31.0f);
    EXPECT_EQ (out.getSample (1, 5), -5.0f);
}

TEST (AuxSends, RegistryIsSharedAndDeletedWithLastUser)
{
    const int before = AuxManager::getNumUsers();
    {
        AuxManager first;
        AuxManager second;
        EXPECT_EQ (first.intern, second.intern);
        EXPECT_EQ (AuxManager::getNumUsers(), before + 2);
    }
    EXPECT_EQ (AuxManager::getNumUsers(), before);
}
