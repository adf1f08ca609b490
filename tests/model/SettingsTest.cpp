/*
 * Tests for ZvLib::Settings through small subclasses of PluginState and PresetIndepenentState. A
 * setter raises the change counter and posts a change message only when the stored value really
 * changes, and the posted messages coalesce. Getters fall back to a default and never create
 * properties. replaceState either copies the tree it is given or shares it. Writers and readers on
 * several threads must never lose a set or see a torn state. Recorder attaches to a list of
 * broadcasters and logs the names of those that send, so that both the number and the order of
 * deliveries can be checked.
 */
#include "model/PluginState.h"
#include "model/PresetIndepenentState.h"
#include "model/Settings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // Stand-ins for the product's own settings types, which live with the product processor.
    struct ProductState : ZvLib::PluginState
    {
        // The name passed in becomes the type of the root state tree, as ProductTypesAndDefaults
        // checks.
        ProductState() : ZvLib::PluginState ("VEQ2Processor") {}
    };

    struct ProductPresetIndependent : ZvLib::PresetIndepenentState
    {
        ProductPresetIndependent() : ZvLib::PresetIndepenentState ("PresetIndependentState") {}
        // These sizes are used as the fallbacks for the GUI size getters.
        const int defaultGuiWidth = 800;
        const int defaultGuiHeight = 494;
    };

    struct WithExtras : ZvLib::Settings
    {
        WithExtras() : ZvLib::Settings ("Extras")
        {
            // These broadcasters send when the state is replaced, in the order they were added and
            // before the object's own message; see ReplaceStateWithInvalidTree.
            addExtraBroadcaster (&first);
            addExtraBroadcaster (&second);
        }

        juce::ChangeBroadcaster first, second;
    };

    // Records which broadcasters sent, in delivery order.
    struct Recorder : juce::ChangeListener
    {
        // Registers with every broadcaster it is given, and the destructor unregisters from them,
        // so none is left holding a pointer to a dead Recorder.
        explicit Recorder (std::vector<std::pair<juce::ChangeBroadcaster*, std::string>> sources)
            : named (std::move (sources))
        {
            for (auto& [b, n] : named)
                b->addChangeListener (this);
        }

        ~Recorder() override
        {
            for (auto& [b, n] : named)
                b->removeChangeListener (this);
        }

        void changeListenerCallback (juce::ChangeBroadcaster* source) override
        {
            // Looks up every name listed for the sender, so a broadcaster listed twice is recorded
            // twice.
            for (auto& [b, n] : named)
                if (b == source)
                    calls.push_back (n);
        }

        std::vector<std::pair<juce::ChangeBroadcaster*, std::string>> named;
        std::vector<std::string> calls;
    };

    const juce::Identifier key ("Key");
}

TEST (Settings, SetterCounting)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* what;
        juce::var stored;            // void: property absent
        std::function<void (ZvLib::Settings&)> set;
        // Expected rise of getChangeCounter after the set. Each set that changes a property raises
        // it by 2 in these cases.
        int counterRise;
    };

    // A set counts as a change unless the stored value compares equal after conversion to the
    // setter's type. So 5.7 read as an int is 5, int 1 read as a bool is true, and double 0.1 read
    // as a float is 0.1f. NaN never equals anything, itself included, and a set on an absent key
    // counts even when the value is 0.
    const std::vector<Case> cases {
        { "first setInt 0 on an absent key", {}, [] (auto& s) { s.setInt (key, 0); }, 2 },
        { "setInt equal", 5, [] (auto& s) { s.setInt (key, 5); }, 0 },
        { "setInt different", 5, [] (auto& s) { s.setInt (key, 6); }, 2 },
        { "setInt over 5.7 compares as int", 5.7, [] (auto& s) { s.setInt (key, 5); }, 0 },
        { "setBool equal", true, [] (auto& s) { s.setBool (key, true); }, 0 },
        { "setBool over int 1", 1, [] (auto& s) { s.setBool (key, true); }, 0 },
        { "setBool different", true, [] (auto& s) { s.setBool (key, false); }, 2 },
        { "setFloat 0.1f over double 0.1", 0.1, [] (auto& s) { s.setFloat (key, 0.1f); }, 0 },
        { "setFloat different", 0.1, [] (auto& s) { s.setFloat (key, 0.2f); }, 2 },
        { "setFloat NaN over NaN", (double) nan, [nan] (auto& s) { s.setFloat (key, nan); }, 2 },
        { "setFloat 1 over NaN", (double) nan, [] (auto& s) { s.setFloat (key, 1.0f); }, 2 },
        { "setFloat NaN over 1", 1.0, [nan] (auto& s) { s.setFloat (key, nan); }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProductState s;

        // The value is seeded through replaceState with a copy, so seeding needs no setter.
        if (! c.stored.isVoid())
        {
            auto tree = s.getStateCopy();
            tree.setProperty (key, c.stored, nullptr);
            s.replaceState (tree, false);
        }

        // Pump before the Recorder attaches, so that messages from seeding are not counted.
        ZvTest::pumpMessages (5);
        Recorder rec ({ { &s, "self" } });
        const auto before = s.getChangeCounter();
        c.set (s);
        EXPECT_EQ (s.getChangeCounter() - before, c.counterRise);
        // The property exists after every set, including the first set on an absent key.
        EXPECT_TRUE (s.getStateCopy().hasProperty (key));
        ZvTest::pumpMessages (5);
        // However far the counter rises, a set posts at most one message.
        EXPECT_EQ (rec.calls.size(), c.counterRise > 0 ? 1u : 0u);
    }
}

TEST (Settings, StoredTypesAndGetters)
{
    ProductState s;
    EXPECT_EQ (s.getInt (key, 7), 7);
    // The getter with default 7 leaves the tree and the counter untouched, so the counter is still
    // 0.
    EXPECT_FALSE (s.getStateCopy().hasProperty (key)) << "a getter must not create the property";
    EXPECT_EQ (s.getChangeCounter(), 0);

    s.setFloat (key, 0.1f);
    // A float is stored as a double, so getDouble returns the widened float (double) 0.1f and not
    // the double 0.1.
    EXPECT_TRUE (s.getStateCopy()[key].isDouble());
    EXPECT_EQ (s.getDouble (key, 0.0), (double) 0.1f);
    EXPECT_EQ (s.getFloat (key, 0.0f), 0.1f);

    s.setBool ("B", true);
    EXPECT_TRUE (s.getStateCopy()["B"].isBool());
    // A bool is stored as a bool, and getInt converts true to 1.
    EXPECT_EQ (s.getInt ("B", 0), 1);

    // Another type is converted by the variant rules.
    auto tree = s.getStateCopy();
    tree.setProperty ("T", "42", nullptr);
    s.replaceState (tree, false);
    EXPECT_EQ (s.getInt ("T", 0), 42);
    EXPECT_TRUE (s.getBool ("T", false));
}

TEST (Settings, SetChildTree)
{
    const juce::Identifier node ("Node");
    const juce::ValueTree a ("A", { { "x", 1 } });
    const juce::ValueTree b ("A", { { "x", 2 } });

    struct Case
    {
        const char* what;
        // A value of -1 leaves the node absent. Otherwise the node is added holding this many
        // children.
        int childrenBefore;   // -1: node absent
        juce::ValueTree held; // the single child when childrenBefore == 1
        juce::ValueTree set;
        bool changed;
    };

    // Only a single child equivalent to the new tree counts as unchanged. A node holding none or
    // two is always rewritten to hold exactly one.
    const std::vector<Case> cases {
        { "node absent", -1, {}, a, true },
        { "equivalent single child", 1, a, a.createCopy(), false },
        { "different single child", 1, a, b, true },
        { "node holding two", 2, {}, a, true },
        { "node holding none", 0, {}, a, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ProductState s;

        if (c.childrenBefore >= 0)
        {
            auto tree = s.getStateCopy();
            juce::ValueTree n (node);
            if (c.childrenBefore == 1)
                n.appendChild (c.held.createCopy(), nullptr);
            // This loop runs twice for the two-children case and not at all otherwise.
            for (int i = 0; i < (c.childrenBefore == 2 ? 2 : 0); ++i)
                n.appendChild (a.createCopy(), nullptr);
            tree.appendChild (n, nullptr);
            s.replaceState (tree, false);
        }

        ZvTest::pumpMessages (5);
        Recorder rec ({ { &s, "self" } });
        const auto before = s.getChangeCounter();
        EXPECT_EQ (s.setChildTree (node, c.set), c.changed);
        // setChildTree raises the counter by 1 when it changes something, and by 0 otherwise.
        EXPECT_EQ (s.getChangeCounter() - before, c.changed ? 1 : 0);

        const auto stored = s.getStateCopy().getChildWithName (node);
        // In every case the node ends up holding exactly one child.
        ASSERT_EQ (stored.getNumChildren(), 1);
        EXPECT_TRUE (stored.getChild (0).isEquivalentTo (c.set));
        EXPECT_TRUE (s.getChildTree (node).isEquivalentTo (c.set));
        ZvTest::pumpMessages (5);
        EXPECT_EQ (rec.calls.size(), c.changed ? 1u : 0u);
    }

    ProductState s;
    // An absent node gives an invalid tree rather than an empty one.
    EXPECT_FALSE (s.getChildTree (node).isValid());

    // The stored child is ours: later edits of the caller's tree do not reach it, and the
    // caller's tree keeps no parent.
    juce::ValueTree mine ("A", { { "x", 1 } });
    s.setChildTree (node, mine);
    EXPECT_FALSE (mine.getParent().isValid());
    mine.setProperty ("x", 5, nullptr);
    EXPECT_EQ ((int) s.getChildTree (node)["x"], 1);

    // What getChildTree hands out is a copy taken under the lock; editing it changes nothing.
    const auto counter = s.getChangeCounter();
    s.getChildTree (node).setProperty ("x", 7, nullptr);
    EXPECT_EQ ((int) s.getChildTree (node)["x"], 1);
    EXPECT_EQ (s.getChangeCounter(), counter);
}

TEST (Settings, ReplaceStateWithInvalidTree)
{
    WithExtras s;
    s.setInt (key, 3);
    ZvTest::pumpMessages (5);

    // Listen to the object, its replace broadcaster and both extra broadcasters, so that the
    // delivery order can be compared.
    Recorder rec ({ { &s, "self" }, { &s.stateReplacedBroadcaster, "replaced" }, { &s.first, "first" }, { &s.second, "second" } });
    const auto before = s.getChangeCounter();
    // An invalid tree is replaced by an empty tree of the object's own type.
    s.replaceState ({}, false);

    const auto state = s.getStateCopy();
    EXPECT_EQ (state.getType().toString(), "Extras");
    EXPECT_EQ (state.getNumProperties(), 0);
    EXPECT_EQ (state.getNumChildren(), 0);
    // Replacing raises the counter by 1.
    EXPECT_EQ (s.getChangeCounter() - before, 1);

    ZvTest::pumpMessages (20);
    EXPECT_EQ (rec.calls, (std::vector<std::string> { "first", "second", "self", "replaced" }));

    // The object still listens to its new tree.
    s.setInt (key, 4);
    // The replace added 1 and this changing set adds 2, which gives 3 since before.
    EXPECT_EQ (s.getChangeCounter() - before, 3);
}

TEST (Settings, ReplaceStateIsolatesBothWays)
{
    ProductState s;
    juce::ValueTree t ("VEQ2Processor", { { "a", 1 } });
    t.appendChild (juce::ValueTree ("Child", { { "c", 1 } }), nullptr);

    // With false the tree is copied, so later edits of t, even to its child, do not reach the
    // stored state or the counter.
    s.replaceState (t, false);
    const auto counter = s.getChangeCounter();

    t.setProperty ("a", 2, nullptr);
    t.getChild (0).setProperty ("c", 2, nullptr);
    EXPECT_EQ (s.getInt ("a", 0), 1);
    EXPECT_EQ ((int) s.getStateCopy().getChild (0)["c"], 1);
    EXPECT_EQ (s.getChangeCounter(), counter);

    s.setInt ("a", 9);
    // The copy also works the other way round: the setter leaves t's value at 2.
    EXPECT_EQ ((int) t["a"], 2);

    // asIs shares the tree; a change to a grandchild counts too.
    juce::ValueTree shared ("VEQ2Processor");
    shared.appendChild (juce::ValueTree ("Child"), nullptr);
    // With true the stored state and shared are the same tree, so an edit made through shared is
    // seen and raises the counter by 1.
    s.replaceState (shared, true);
    const auto c2 = s.getChangeCounter();
    shared.getChild (0).setProperty ("c", 3, nullptr);
    EXPECT_EQ (s.getChangeCounter(), c2 + 1);
}

TEST (Settings, ReadFromParentTree)
{
    ProductState s;
    juce::ValueTree parent ("Parent");
    parent.appendChild (juce::ValueTree ("Other", { { "a", 5 } }), nullptr);
    parent.appendChild (juce::ValueTree ("VEQ2Processor", { { "a", 7 } }), nullptr);

    // Only the child whose type matches the state's type is read. The child "Other" is skipped
    // even though it also has "a".
    s.readFromParentTree (parent);
    EXPECT_EQ (s.getInt ("a", 0), 7);

    // When no child matches, the state becomes empty but keeps its type.
    s.readFromParentTree (juce::ValueTree ("Parent"));
    EXPECT_EQ (s.getStateCopy().getNumProperties(), 0);
    EXPECT_EQ (s.getStateCopy().getType().toString(), "VEQ2Processor");
}

TEST (Settings, ChangeMessagesCoalesce)
{
    ProductState s;
    Recorder rec ({ { &s, "self" } });

    // Ten changing sets at 2 each give a counter of 20, yet the queued messages coalesce into one
    // delivery.
    for (int i = 0; i < 10; ++i)
        s.setInt (key, i);

    ZvTest::pumpMessages (20);
    EXPECT_EQ (rec.calls.size(), 1u);
    EXPECT_EQ (s.getChangeCounter(), 20);
}

TEST (Settings, ProductTypesAndDefaults)
{
    ProductState state;
    EXPECT_EQ (state.getStateCopy().getType().toString(), "VEQ2Processor");

    ProductPresetIndependent independent;
    EXPECT_EQ (independent.getStateCopy().getType().toString(), "PresetIndependentState");
    // The property is unset, so the getter returns the default passed in.
    EXPECT_EQ (independent.getInt ("GuiWidth", independent.defaultGuiWidth), 800);
    EXPECT_EQ (independent.getInt ("GuiHeight", independent.defaultGuiHeight), 494);
}

TEST (Settings, ConcurrentSettersAndGetters)
{
    // Two writers set values and now and then swap the whole state for a copy of itself, while
    // two readers read. replaceState keeps whatever tree it is given, so a copy taken outside the
    // lock may be older than the other writer's last set; taken and written back under the
    // object's lock, it holds every set before it, and no set may ever be lost.
    ProductState s;
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;

    // Each writer runs 1000 rounds on its own "I" key, and both share "F" and "Node".
    for (int t = 0; t < 2; ++t)
        threads.emplace_back ([&s, t] {
            for (int i = 0; i < 1000; ++i)
            {
                s.setInt ("I" + juce::String (t), i);
                s.setFloat ("F", (float) i);
                s.setChildTree ("Node", juce::ValueTree ("T", { { "i", i % 3 } }));
                // Every 100th round, that is 10 times per writer, the whole state is replaced by a
                // copy of itself.
                if (i % 100 == 0)
                {
                    // Holding the lock from the copy to the replace keeps any set from the other
                    // writer from falling between them and being lost.
                    const juce::ScopedLock sl (s.getLock());
                    s.replaceState (s.getStateCopy(), false);
                }
            }
        });

    // Each writer's value only grows, so a reader that sees one go back saw a set lost or a
    // torn state.
    std::atomic<int> wentBack { 0 }, outOfRange { 0 };
    for (int t = 0; t < 2; ++t)
        threads.emplace_back ([&] {
            // The last value seen from each writer. A smaller value seen later counts as going
            // back.
            int last[2] = { 0, 0 };
            while (! stop)
            {
                for (int w = 0; w < 2; ++w)
                {
                    const int v = s.getInt ("I" + juce::String (w), 0);
                    wentBack += v < last[w] ? 1 : 0;
                    last[w] = v;
                }

                const auto f = s.getFloat ("F", 0.0f);
                const int node = s.getChildTree ("Node")["i"];
                // Every value ever written lies within these bounds: F in 0..999 and the node's
                // "i" in 0..2.
                outOfRange += (f < 0.0f || f > 999.0f || node < 0 || node > 2) ? 1 : 0;
                // The root should only ever hold the one "Node" child, so a second child would
                // show a torn update.
                outOfRange += s.getStateCopy().getNumChildren() > 1 ? 1 : 0;
            }
        });

    // The writers are joined before stop is set, so the readers keep checking until the very last
    // write.
    threads[0].join();
    threads[1].join();
    stop = true;
    threads[2].join();
    threads[3].join();

    EXPECT_EQ (s.getInt ("I0", 0), 999);
    EXPECT_EQ (s.getInt ("I1", 0), 999);
    EXPECT_EQ (wentBack.load(), 0);
    EXPECT_EQ (outOfRange.load(), 0);
    // Flush the change messages still queued from the writers before the object is destroyed.
    ZvTest::pumpMessages (10);
}
