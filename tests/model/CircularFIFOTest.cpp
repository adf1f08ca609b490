#include "model/CircularFIFO.h"
#include "model/CircularFIFOOwned.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    struct Counted
    {
        explicit Counted (std::atomic<int>& d) : deletions (d) {}
        virtual ~Counted() { ++deletions; }
        std::atomic<int>& deletions;
    };

    using Fifo = ZvLib::CircularFIFO<int*, juce::DummyCriticalSection, juce::DummyCriticalSection>;
}

TEST (CircularFIFO, KeepsOneSlotFreeThroughWrapAround)
{
    int items[8] {};
    Fifo fifo (3);

    EXPECT_EQ (fifo.getCapacity(), 3);
    EXPECT_EQ (fifo.getFreeSpace(), 3);
    EXPECT_EQ (fifo.getNumReady(), 0);
    EXPECT_EQ (fifo.pop(), nullptr);

    EXPECT_TRUE (fifo.push (&items[0]));
    EXPECT_TRUE (fifo.push (&items[1]));
    EXPECT_FALSE (fifo.push (&items[2]));
    EXPECT_EQ (fifo.getNumReady(), 2);
    EXPECT_EQ (fifo.getFreeSpace(), 1);

    // Go round the ring several times; the counts and the order must hold at every step.
    int next = 2, expected = 0;
    for (int round = 0; round < 10; ++round)
    {
        EXPECT_EQ (fifo.pop(), &items[expected % 8]);
        ++expected;
        EXPECT_EQ (fifo.getNumReady(), 1);
        EXPECT_EQ (fifo.getFreeSpace(), 2);
        EXPECT_TRUE (fifo.push (&items[next % 8]));
        ++next;
        EXPECT_FALSE (fifo.push (&items[next % 8]));
        EXPECT_EQ (fifo.getNumReady(), 2);
    }

    EXPECT_EQ (fifo.pop(), &items[expected++ % 8]);
    EXPECT_EQ (fifo.pop(), &items[expected++ % 8]);
    EXPECT_EQ (fifo.pop(), nullptr);
    EXPECT_EQ (fifo.getFreeSpace(), 3);
}

TEST (CircularFIFO, ClearForgetsButOwnedVariantDeletes)
{
    std::atomic<int> deletions { 0 };
    std::vector<std::unique_ptr<Counted>> keep;

    {
        ZvLib::CircularFIFO<Counted*, juce::CriticalSection, juce::DummyCriticalSection> plain (5);
        for (int i = 0; i < 3; ++i)
        {
            keep.push_back (std::make_unique<Counted> (deletions));
            ASSERT_TRUE (plain.push (keep.back().get()));
        }
        plain.clear();
        EXPECT_EQ (plain.getNumReady(), 0);
        EXPECT_EQ (plain.pop(), nullptr);
        EXPECT_EQ (deletions.load(), 0);

        ASSERT_TRUE (plain.push (keep.front().get()));
    }
    EXPECT_EQ (deletions.load(), 0); // the plain ring's destructor deletes nothing either
    keep.clear();
    deletions = 0;

    ZvLib::CircularFIFOOwned<Counted*, juce::CriticalSection, juce::CriticalSection> owned (5);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (owned.push (new Counted (deletions)));
    auto* refused = new Counted (deletions);
    EXPECT_FALSE (owned.push (refused)); // refused: still the caller's
    delete refused;
    EXPECT_EQ (deletions.load(), 1);

    owned.clear();
    EXPECT_EQ (deletions.load(), 5);
    EXPECT_EQ (owned.getNumReady(), 0);

    {
        ZvLib::CircularFIFOOwned<Counted*, juce::CriticalSection, juce::DummyCriticalSection> scoped (3);
        scoped.push (new Counted (deletions));
        scoped.push (new Counted (deletions));
        delete scoped.pop();
    }
    EXPECT_EQ (deletions.load(), 7);
}

namespace
{
    struct Item
    {
        int writer = 0;
        int sequence = 0;
    };

    // Several writers push sequence-numbered items through a small ring to one or more readers.
    // Every item must arrive exactly once, and the items of each writer in the order pushed.
    template <typename Ring>
    void runStress (int numWriters, int numReaders, int totalItems)
    {
        const int perWriter = totalItems / numWriters;
        std::vector<Item> items ((size_t) (perWriter * numWriters));
        for (int w = 0; w < numWriters; ++w)
            for (int i = 0; i < perWriter; ++i)
                items[(size_t) (w * perWriter + i)] = { w, i };

        Ring ring (64);
        std::vector<std::vector<Item*>> received ((size_t) numReaders);
        std::atomic<int> writersDone { 0 };

        std::vector<std::thread> threads;
        for (int w = 0; w < numWriters; ++w)
            threads.emplace_back ([&, w]
            {
                for (int i = 0; i < perWriter; ++i)
                    while (! ring.push (&items[(size_t) (w * perWriter + i)]))
                        std::this_thread::yield();
                ++writersDone;
            });

        for (int r = 0; r < numReaders; ++r)
            threads.emplace_back ([&, r]
            {
                auto& mine = received[(size_t) r];
                mine.reserve (items.size());
                for (;;)
                {
                    if (auto* item = ring.pop())
                        mine.push_back (item);
                    else if (writersDone.load() == numWriters && ring.getNumReady() == 0)
                        break;
                    else
                        std::this_thread::yield();
                }
            });

        for (auto& t : threads)
            t.join();

        std::vector<char> seen (items.size(), 0);
        size_t total = 0;
        for (auto& list : received)
        {
            std::vector<int> lastOfWriter ((size_t) numWriters, -1);
            for (auto* item : list)
            {
                const auto index = (size_t) (item - items.data());
                ASSERT_LT (index, items.size());
                ASSERT_EQ (seen[index], 0) << "duplicate item";
                seen[index] = 1;
                // Each reader sees every writer's items in increasing order.
                ASSERT_GT (item->sequence, lastOfWriter[(size_t) item->writer]);
                lastOfWriter[(size_t) item->writer] = item->sequence;
            }
            total += list.size();
        }
        EXPECT_EQ (total, items.size()) << "items lost";
    }
}

TEST (CircularFIFO, StressManyWritersOneReader)
{
    runStress<ZvLib::CircularFIFO<Item*, juce::CriticalSection, juce::DummyCriticalSection>> (4, 1, 1000000);
}

TEST (CircularFIFO, StressManyWritersTwoLockedReaders)
{
    runStress<ZvLib::CircularFIFO<Item*, juce::CriticalSection, juce::CriticalSection>> (3, 2, 300000);
}
