/*
 * Tests Recycler's lifetime and pooling. The shared instance exists only while some User is alive.
 * recycle stores objects under a numeric key, and take hands one back or null. Destroying the last
 * User deletes the pool with whatever it still holds. A second test creates and destroys Users of
 * three kinds from several threads at once.
 */
#include "dsp/FftObjectKinds.h"
#include "dsp/HalfBandFilterFrequencyDomainPerm.h"
#include "dsp/Recycler.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace
{
    // Constructed minus destroyed Counted objects, showing when pooled objects die.
    int liveObjects = 0;

    struct Counted
    {
        Counted()  { ++liveObjects; }
        ~Counted() { --liveObjects; }
    };
}

TEST (Recycler, FirstUserCreatesLastUserDeletesWithItsObjects)
{
    using Pool = ZvLib::Recycler<Counted>;
    EXPECT_EQ (Pool::getInstance(), nullptr);

    {
        // Kept in an optional so the first User can be destroyed at a chosen point.
        std::optional<Pool::User> first;
        first.emplace();
        auto* pool = Pool::getInstance();
        ASSERT_NE (pool, nullptr);

        {
            Pool::User second;
            EXPECT_EQ (Pool::getNumUsers(), 2);
            EXPECT_EQ (&second.getPool(), pool);
            pool->recycle (10, std::make_unique<Counted>());
            pool->recycle (10, std::make_unique<Counted>());
            pool->recycle (12, std::make_unique<Counted>());
            // The null is not stored: three objects are pooled, two under 10 and one under 12.
            pool->recycle (12, nullptr);
        }

        EXPECT_EQ (Pool::getInstance(), pool);
        EXPECT_EQ (pool->getNumObjects(), 3u);
        // Key 12 held one object, so a second take finds none; key 11 was never used.
        auto taken = pool->take (12);
        EXPECT_NE (taken, nullptr);
        EXPECT_EQ (pool->take (12), nullptr);
        EXPECT_EQ (pool->take (11), nullptr);
        EXPECT_EQ (liveObjects, 3);

        // The last User going deletes the pool and both objects under key 10; the taken object
        // belongs to taken.
        first.reset();
        EXPECT_EQ (Pool::getInstance(), nullptr);
        EXPECT_EQ (liveObjects, 1); // only the taken one is left
    }

    EXPECT_EQ (liveObjects, 0);
}

TEST (Recycler, PlaceholderKindsJoinFromManyThreads)
{
    struct Shared
    {
        ZvLib::Recycler<ZvLib::IPP::FFT_R_32>::User real;
        ZvLib::Recycler<ZvLib::IPP::FFT_C_32fc>::User complex;
        ZvLib::Recycler<ZvLib::HalfBandFilterFrequencyDomainPerm>::User halfBand;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([]
        {
            for (int i = 0; i < 200; ++i)
            {
                Shared shared;
                EXPECT_NE (ZvLib::Recycler<ZvLib::IPP::FFT_C_32fc>::getInstance(), nullptr);
            }
        });
    for (auto& t : threads)
        t.join();

    // Once every thread has finished, no User remains and each pool is gone.
    EXPECT_EQ (ZvLib::Recycler<ZvLib::IPP::FFT_R_32>::getNumUsers(), 0);
    EXPECT_EQ (ZvLib::Recycler<ZvLib::IPP::FFT_R_32>::getInstance(), nullptr);
    EXPECT_EQ (ZvLib::Recycler<ZvLib::HalfBandFilterFrequencyDomainPerm>::getInstance(), nullptr);
}
