#include "model/ProcessWideObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace
{
    struct Counted
    {
        Counted()  { ++constructed; }
        ~Counted() { ++destroyed; }

        static inline int constructed = 0, destroyed = 0;
    };

    /** Asks the helper about its own type while it is being deleted. */
    struct AsksWhileDeleted
    {
        ~AsksWhileDeleted() { usersSeenByDestructor = ZvLib::ProcessWideObject<AsksWhileDeleted>::getNumUsers(); }

        static inline int usersSeenByDestructor = -1;
    };
}

TEST (ProcessWideObject, FirstUserCreatesLastUserDeletesInEitherOrder)
{
    using Shared = ZvLib::ProcessWideObject<Counted>;

    for (const bool firstLeavesFirst : { true, false })
    {
        Counted::constructed = Counted::destroyed = 0;

        auto first = std::make_unique<Shared::Handle>();
        auto second = std::make_unique<Shared::Handle>();
        EXPECT_EQ (first->get(), second->get());
        EXPECT_EQ (Shared::getNumUsers(), 2);
        EXPECT_EQ (Counted::constructed, 1);

        (firstLeavesFirst ? first : second).reset();
        EXPECT_EQ (Counted::destroyed, 0);

        (firstLeavesFirst ? second : first).reset();
        EXPECT_EQ (Counted::destroyed, 1);
        EXPECT_EQ (Shared::getNumUsers(), 0);
    }

    // A new first user gets a new object.
    Shared::Handle again;
    EXPECT_EQ (Counted::constructed, 2);
}

TEST (ProcessWideObject, LastUserDeletesOutsideTheLock)
{
    // Deleted under the spin lock, the destructor would spin for ever on its own lock.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();

    std::thread ([done]
    {
        { ZvLib::ProcessWideObject<AsksWhileDeleted>::Handle handle; }
        done->set_value();
    }).detach();

    ASSERT_EQ (finished.wait_for (std::chrono::seconds (10)), std::future_status::ready);
    EXPECT_EQ (AsksWhileDeleted::usersSeenByDestructor, 0);
}
