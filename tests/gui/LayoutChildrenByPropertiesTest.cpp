#include "gui/LayoutChildrenByProperties.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
    struct Parent
    {
        explicit Parent (int width, int count, int childW = 50, int childH = 10)
        {
            parent.setSize (width, 500);

            for (int i = 0; i < count; ++i)
            {
                children.push_back (std::make_unique<juce::Component>());
                children.back()->setSize (childW, childH);
                parent.addAndMakeVisible (*children.back());
            }
        }

        juce::Rectangle<int> bounds (int i) const { return children[(size_t) i]->getBounds(); }

        juce::Component parent;
        std::vector<std::unique_ptr<juce::Component>> children;
    };
}

TEST (LayoutChildrenByProperties, PresetListRowsOnePerEntry)
{
    Parent p (200, 3);
    ZvLib::PropertyLayoutSettings s { 5, 5, 2, 5, 200 - 10, 25 };

    EXPECT_EQ (ZvLib::layoutChildrenByProperties (s, &p.parent), 96);
    EXPECT_EQ (s.totalHeight, 96);
    EXPECT_EQ (p.bounds (0), juce::Rectangle<int> (5, 5, 190, 25));
    EXPECT_EQ (p.bounds (1), juce::Rectangle<int> (5, 37, 190, 25));
    EXPECT_EQ (p.bounds (2), juce::Rectangle<int> (5, 69, 190, 25));
}

TEST (LayoutChildrenByProperties, RowsWrapAndKeepTheirTop)
{
    // Children 50 x 10 in a 120-wide parent, borders 2 all round: two per row.
    Parent p (120, 5);
    p.children[1]->getProperties().set ("__QLayout_BorderTop__", 30);   // same row: no effect on y
    p.children[3]->getProperties().set ("__QLayout_Height__", 20);
    p.children[4]->getProperties().set ("__QLayout_Width__", 100);
    p.children[4]->getProperties().set ("__QLayout_BorderLeft__", 0);
    ZvLib::PropertyLayoutSettings s { 2, 2, 2, 2, -1, -1 };

    const int total = ZvLib::layoutChildrenByProperties (s, &p.parent);

    struct Expect { int x, y, w, h; };
    const Expect expected[] = {
        { 2, 2, 50, 10 },    // first child: y = its top border
        { 56, 2, 50, 10 },   // fits beside: the row's top
        { 2, 16, 50, 10 },   // new row: top + rowTop + rowHeight = 2 + 2 + 12
        { 56, 16, 50, 20 },  // own height
        { 0, 40, 100, 10 },  // own width and left border: 2 + 16 + 22
    };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (p.bounds (i), juce::Rectangle<int> (expected[i].x, expected[i].y, expected[i].w, expected[i].h)) << i;

    EXPECT_EQ (total, 40 + 12);
}

TEST (LayoutChildrenByProperties, HiddenChildSkippedAndNullParent)
{
    Parent p (60, 3);
    p.children[1]->setVisible (false);
    p.children[1]->setBounds (7, 7, 33, 33);
    ZvLib::PropertyLayoutSettings s { 0, 0, 0, 0, 40, 20 };

    EXPECT_EQ (ZvLib::layoutChildrenByProperties (s, &p.parent), 40);
    EXPECT_EQ (p.bounds (0), juce::Rectangle<int> (0, 0, 40, 20));
    EXPECT_EQ (p.bounds (1), juce::Rectangle<int> (7, 7, 33, 33));   // untouched
    EXPECT_EQ (p.bounds (2), juce::Rectangle<int> (0, 20, 40, 20));

    ZvLib::PropertyLayoutSettings unchanged { 1, 1, 1, 1, 1, 1 };
    unchanged.totalHeight = 123;
    EXPECT_EQ (ZvLib::layoutChildrenByProperties (unchanged, nullptr), 0);
    EXPECT_EQ (unchanged.totalHeight, 123);
}

TEST (LayoutChildrenByProperties, WideChildAloneOnItsRowAndEmptyParent)
{
    // A child wider than the parent still goes on the first row; the next wraps.
    Parent p (50, 2, 80, 10);
    ZvLib::PropertyLayoutSettings s {};
    EXPECT_EQ (ZvLib::layoutChildrenByProperties (s, &p.parent), 20);
    EXPECT_EQ (p.bounds (0).getPosition(), juce::Point<int> (0, 0));
    EXPECT_EQ (p.bounds (1).getPosition(), juce::Point<int> (0, 10));

    Parent empty (50, 0);
    EXPECT_EQ (ZvLib::layoutChildrenByProperties (s, &empty.parent), 0);
}
