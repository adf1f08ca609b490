#include "gui/Fader.h"
#include "gui/FaderFlat.h"
#include "gui/FaderWithDisplay.h"
#include "gui/StyleFader.h"
#include "gui/SyntheticMouse.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using ZvLib::Fader;
    using ZvLib::FaderScale;
    using ZvLib::FaderStyle;
    using ZvTest::leftButtonWith;
    using ZvTest::mouseEventAt;
    using ZvTest::wheelOf;

    /** A 0-to-1 scale with chosen major ticks (labelled), a default and a snapping step. */
    class TickScale : public FaderScale
    {
    public:
        explicit TickScale (std::vector<double> majorTicks = {}, double defaultPosition = 0.0, double step = 0.0)
            : ticks (std::move (majorTicks)), defaultValue (defaultPosition)
        {
            snappingStep = step;
            prepare();
        }

        void fillTicks (juce::Array<Value>& major, juce::StringArray& labelsOut, juce::Array<Value>&) override
        {
            for (auto t : ticks)
            {
                major.add ({ t, false });
                labelsOut.add (formatGeneral (t));
            }
        }

        Value getDefaultValue() override    { return { defaultValue, false }; }
        juce::String getUnitText() override { return "u"; }

        Value snapValue (const Value& v) override
        {
            return { std::round (v.value / snappingStep) * snappingStep, v.marked };
        }

        std::vector<double> ticks;
        double defaultValue;
    };

    /** Records the notifications in order. */
    struct Recorder : Fader::Listener
    {
        void faderValueChanged (Fader*) override   { events.push_back ("change"); }
        void faderDragStarted (Fader*) override    { events.push_back ("start"); }
        void faderDragEnded (Fader*) override      { events.push_back ("end"); }

        int count (const std::string& what) const
        {
            return (int) std::count (events.begin(), events.end(), what);
        }

        std::vector<std::string> events;
    };

    /** The product's fader size: 359 pixels high, thumb 51, no margin: 308 pixels of travel. */
    std::unique_ptr<Fader> makeFader (FaderScale* scale = new TickScale(), bool vertical = true,
                                      int length = 359, int thumb = 51, int margin = 0)
    {
        auto fader = std::make_unique<Fader> (FaderStyle (vertical, false, thumb, 25, margin), scale);
        if (vertical)
            fader->setSize (50, length);
        else
            fader->setSize (length, 50);
        return fader;
    }

    /** A drag on a vertical fader: press at y0, then move through the given y positions. */
    void dragVertically (Fader& f, int y0, std::initializer_list<int> ys, juce::ModifierKeys mods = leftButtonWith (0))
    {
        const juce::Point<int> down (10, y0);
        f.mouseDown (mouseEventAt (f, down, leftButtonWith (0), down));
        for (int y : ys)
            f.mouseDrag (mouseEventAt (f, { 10, y }, mods, down));
    }

    struct ClockForTests
    {
        juce::int64 now = 1000;
        Fader::Clock get() { return [this] { return now; }; }
    };
}

//==================================================================================================
TEST (Fader, FactoryMakesTheClassTheStyleNames)
{
    FaderStyle style (true, false, 51, 25, 0);
    EXPECT_EQ (style.type, FaderStyle::flatType);
    EXPECT_EQ (style.thumbImage, 2);
    EXPECT_FLOAT_EQ (style.labelFontHeight, 13.1f);

    const struct { int type; bool flat, display, image; } cases[] = {
        { 3, true, false, false }, { 2, false, true, false }, { 1, false, false, true },
        { 0, false, false, false }, { 7, false, false, false }, { -1, false, false, false },
    };

    for (const auto& c : cases)
    {
        style.type = c.type;
        auto fader = Fader::createFader (style, nullptr);
        ASSERT_NE (fader, nullptr);
        EXPECT_EQ (dynamic_cast<ZvLib::FaderFlat*> (fader.get()) != nullptr, c.flat) << c.type;
        EXPECT_EQ (dynamic_cast<ZvLib::FaderWithDisplay*> (fader.get()) != nullptr, c.display) << c.type;
        EXPECT_EQ (dynamic_cast<ZvLib::StyleFader*> (fader.get()) != nullptr, c.image) << c.type;

        // Without a scale the fader makes a plain one (unprepared: no ticks).
        EXPECT_EQ (fader->getScale().allPositions.size(), 0);
        EXPECT_EQ (fader->getProportion(), 0.0);
    }
}

TEST (Fader, GeometryTable)
{
    struct Case
    {
        bool vertical, scaleOnLeft;
        int w, h, thumb, scaleWidth, margin;
        double proportion;
        juce::Rectangle<int> thumbBounds, column, scaleArea;
        juce::Line<float> track;
        int tickAtZero, tickAtOne;
    };

    const Case cases[] = {
        // The product's fader at 0 dB: the thumb top at 103 of 308 pixels of travel.
        { true, false, 50, 359, 51, 25, 0, 0.6657397,
          { 0, 103, 25, 51 }, { 0, 0, 25, 359 }, { 25, 0, 25, 359 }, { 12.5f, 25.0f, 12.5f, 334.0f }, 333, 25 },
        { true, true, 50, 359, 51, 25, 0, 0.0,
          { 25, 308, 25, 51 }, { 25, 0, 25, 359 }, { 0, 0, 25, 359 }, { 37.5f, 25.0f, 37.5f, 334.0f }, 333, 25 },
        { true, false, 60, 220, 20, 30, 5, 1.0,
          { 5, 5, 25, 20 }, { 5, 5, 25, 210 }, { 30, 5, 25, 210 }, { 17.5f, 15.0f, 17.5f, 205.0f }, 205, 15 },
        { true, true, 60, 220, 20, 30, 5, 0.5,
          { 30, 100, 25, 20 }, { 30, 5, 25, 210 }, { 5, 5, 25, 210 }, { 42.5f, 15.0f, 42.5f, 205.0f }, 205, 15 },
        // Horizontal: the value grows to the right; "scale on the left" puts it above.
        { false, false, 300, 40, 30, 16, 2, 0.25,
          { 69, 2, 30, 22 }, { 2, 2, 296, 22 }, { 2, 24, 296, 14 }, { 17.0f, 13.0f, 283.0f, 13.0f }, 17, 283 },
        { false, true, 300, 40, 30, 16, 2, 1.0,
          { 268, 16, 30, 22 }, { 2, 16, 296, 22 }, { 2, 2, 296, 14 }, { 17.0f, 27.0f, 283.0f, 27.0f }, 17, 283 },
    };

    for (const auto& c : cases)
    {
        FaderStyle style (c.vertical, c.scaleOnLeft, c.thumb, c.scaleWidth, c.margin);
        style.type = FaderStyle::plainType;
        Fader fader (style, new TickScale());
        fader.setSize (c.w, c.h);
        ASSERT_TRUE (fader.setValue (c.proportion, false));

        const auto where = juce::String (c.vertical ? "vertical " : "horizontal ") + (c.scaleOnLeft ? "first" : "second")
                         + " " + juce::String (c.proportion);
        EXPECT_EQ (fader.getThumbBounds(), c.thumbBounds) << where << " " << fader.getThumbBounds().toString();
        EXPECT_EQ (fader.getThumbColumn(), c.column) << where << " " << fader.getThumbColumn().toString();
        EXPECT_EQ (fader.getScaleArea(), c.scaleArea) << where << " " << fader.getScaleArea().toString();
        EXPECT_EQ (fader.getTrackLine().getStart(), c.track.getStart()) << where;
        EXPECT_EQ (fader.getTrackLine().getEnd(), c.track.getEnd()) << where;
        EXPECT_EQ (fader.getTickPixel (0.0), c.tickAtZero) << where;
        EXPECT_EQ (fader.getTickPixel (1.0), c.tickAtOne) << where;
    }
}

TEST (Fader, ScalePathLiesInTheScaleArea)
{
    // Ticks and labels become one path when the fader is laid out; a scale width of 0 draws none.
    for (bool vertical : { true, false })
    {
        for (bool scaleOnLeft : { false, true })
        {
            FaderStyle style (vertical, scaleOnLeft, 40, 30, 3);
            Fader fader (style, new TickScale ({ 0.0, 0.5, 1.0 }));
            fader.setSize (vertical ? 60 : 360, vertical ? 360 : 60);

            const auto bounds = fader.getScalePath().getBounds();
            const auto area = fader.getScaleArea().toFloat();
            EXPECT_FALSE (bounds.isEmpty());
            // Labels may reach beyond the ends of the travel, never across the track.
            if (vertical)
                EXPECT_TRUE (bounds.getX() >= area.getX() - 1.0f && bounds.getRight() <= area.getRight() + 1.0f)
                    << bounds.toString() << " in " << area.toString();
            else
                EXPECT_TRUE (bounds.getY() >= area.getY() - 1.0f && bounds.getBottom() <= area.getBottom() + 1.0f)
                    << bounds.toString() << " in " << area.toString();
        }
    }

    FaderStyle none (true, false, 40, 0, 0);
    Fader fader (none, new TickScale ({ 0.0, 1.0 }));
    fader.setSize (60, 300);
    EXPECT_TRUE (fader.getScalePath().isEmpty());
}

TEST (Fader, MinusLabelsGetADrawnDash)
{
    // On a vertical fader a leading "-" is drawn as a one-pixel bar at the tick, before the digits.
    class MinusScale : public TickScale
    {
    public:
        MinusScale() : TickScale ({ 0.5 }) { prepare(); }
        void fillTicks (juce::Array<Value>& major, juce::StringArray& labelsOut, juce::Array<Value>&) override
        {
            major.add ({ 0.5, false });
            labelsOut.add ("-6");
        }
    };

    FaderStyle style (true, false, 40, 30, 0);
    Fader fader (style, new MinusScale());
    fader.setSize (60, 240);

    const auto labelLeft = fader.getScaleArea().getX() + 30 / 3 + 1;
    const int tick = fader.getTickPixel (0.5);
    const int dashWidth = (int) (0.3f * style.labelFontHeight);

    EXPECT_TRUE (fader.getScalePath().contains ((float) labelLeft + 0.5f, (float) tick + 0.5f));
    EXPECT_TRUE (fader.getScalePath().contains ((float) (labelLeft + dashWidth) - 0.5f, (float) tick + 0.5f));
    EXPECT_FALSE (fader.getScalePath().contains ((float) labelLeft + 0.5f, (float) tick + 2.5f));
}

//==================================================================================================
TEST (FaderDrag, AbsoluteFromTheDragStart)
{
    auto fader = makeFader();
    ASSERT_EQ (fader->getUsableTravel(), 308);
    ASSERT_TRUE (fader->setValue (0.25, false));

    dragVertically (*fader, 200, { 190, 150, 123 });
    EXPECT_DOUBLE_EQ (fader->getProportion(), 0.5);     // 77 of 308 pixels up from 0.25

    dragVertically (*fader, 200, { 600 });
    EXPECT_EQ (fader->getProportion(), 0.0);
    fader->mouseDrag (mouseEventAt (*fader, { 10, -1000 }, leftButtonWith (0), { 10, 200 }));
    EXPECT_EQ (fader->getProportion(), 1.0);
    fader->mouseUp (mouseEventAt (*fader, { 10, -1000 }));
    EXPECT_FALSE (fader->isDragging());

    // Drag events without a press in this fader move nothing.
    fader->mouseDrag (mouseEventAt (*fader, { 10, 300 }, leftButtonWith (0), { 10, 0 }));
    EXPECT_EQ (fader->getProportion(), 1.0);
}

TEST (FaderDrag, NoTravelHoldsTheBottom)
{
    // Thumbs as long as the fader, or longer: nothing to divide by, the thumb stays at 0.
    for (int length : { 51, 40, 0 })
    {
        for (int dy : { 0, 10, -10, -500 })
        {
            auto fader = makeFader (new TickScale ({ 0.0, 1.0 }, 0.0, 0.1), true, length);
            ASSERT_TRUE (fader->setValue (0.7, false));

            Recorder recorder;
            fader->addListener (&recorder);
            dragVertically (*fader, 20, { 20 + dy, 20 + 2 * dy });

            EXPECT_EQ (fader->getProportion(), 0.0) << length << " " << dy;
            EXPECT_TRUE (std::isfinite (fader->getValue().value));
            EXPECT_EQ (recorder.count ("change"), 2);

            // Wheel steps still move, without tick snapping, and never leave 0..1.
            fader->mouseUp (mouseEventAt (*fader, { 10, 20 }));
            fader->mouseWheelMove (mouseEventAt (*fader, { 10, 20 }), wheelOf (3.0f));
            EXPECT_TRUE (fader->getProportion() >= 0.0 && fader->getProportion() <= 1.0);
            fader->removeListener (&recorder);
        }
    }
}

TEST (FaderDrag, FineModeMovesAnEighthAndStaysRelative)
{
    auto fader = makeFader();
    ASSERT_TRUE (fader->setValue (0.25, false));
    const double pixel = 1.0 / 308.0;

    // The first event with shift lands where a normal drag would and switches to fine mode.
    dragVertically (*fader, 200, { 192 }, leftButtonWith (juce::ModifierKeys::shiftModifier));
    EXPECT_TRUE (fader->isInFineMode());
    EXPECT_NEAR (fader->getProportion(), 0.25 + 8 * pixel, 1e-12);

    // From then on each event moves an eighth of its movement since the previous event.
    double expected = fader->getProportion();
    int previous = 192;
    for (int y : { 176, 160, 168 })
    {
        fader->mouseDrag (mouseEventAt (*fader, { 10, y }, leftButtonWith (juce::ModifierKeys::shiftModifier), { 10, 200 }));
        expected += (previous - y) * pixel * 0.125;
        previous = y;
        EXPECT_NEAR (fader->getProportion(), expected, 1e-12) << y;
    }

    // Command (control here) is a fine key too.
    fader->mouseDrag (mouseEventAt (*fader, { 10, 152 }, leftButtonWith (juce::ModifierKeys::commandModifier), { 10, 200 }));
    expected += 16 * pixel * 0.125;
    EXPECT_NEAR (fader->getProportion(), expected, 1e-12);

    // Without the key the drag stays relative, at full speed, until mouse-up.
    fader->mouseDrag (mouseEventAt (*fader, { 10, 132 }, leftButtonWith (0), { 10, 200 }));
    expected += 20 * pixel;
    EXPECT_NEAR (fader->getProportion(), expected, 1e-12);
    EXPECT_TRUE (fader->isInFineMode());

    fader->mouseUp (mouseEventAt (*fader, { 10, 132 }));
    dragVertically (*fader, 200, { 190 });
    EXPECT_FALSE (fader->isInFineMode());
}

TEST (FaderDrag, EndsOnATickPixelExactly)
{
    // 0.6 sits at pixel round(308 x 0.4) = 123 from the top of the travel; 0.25 at 231.
    struct Case { std::vector<double> ticks; double step; int up; double expected; };
    const Case cases[] = {
        { { 0.6 }, 0.0, 108, 0.6 },                              // 0.60065 shares the tick's pixel
        { { 0.6 }, 0.0, 107, 0.25 + 107.0 / 308.0 },             // one pixel short: no snap
        { { 0.9, 0.6 }, 0.0, 108, 0.6 },
        { {}, 0.1, 107, 0.6 },                                    // no tick: the scale's step snaps
        { {}, 0.0, 107, 0.25 + 107.0 / 308.0 },
    };

    for (const auto& c : cases)
    {
        auto fader = makeFader (new TickScale (c.ticks, 0.0, c.step));
        ASSERT_TRUE (fader->setValue (0.25, false));
        dragVertically (*fader, 250, { 250 - c.up });
        EXPECT_DOUBLE_EQ (fader->getProportion(), c.expected) << c.up << " step " << c.step;
    }

    // Fine mode does not snap.
    auto fader = makeFader (new TickScale ({ 0.6 }));
    ASSERT_TRUE (fader->setValue (0.6 + 1.0 / 308.0, false));
    dragVertically (*fader, 250, { 250, 249 }, leftButtonWith (juce::ModifierKeys::shiftModifier));
    EXPECT_NE (fader->getProportion(), 0.6);
}

//==================================================================================================
TEST (FaderWheel, StepsAndLimits)
{
    struct Case
    {
        float deltaY, deltaX;
        bool reversed;
        int keys;
        double start, expected;
        bool notifies;
    };

    const Case cases[] = {
        { 1.0f, 0.0f, false, 0, 0.5, 0.55, true },
        { 1.0f, 0.0f, false, juce::ModifierKeys::shiftModifier, 0.5, 0.5125, true },
        { 1.0f, 0.0f, false, juce::ModifierKeys::commandModifier, 0.5, 0.5125, true },
        { -2.0f, 0.0f, false, 0, 0.5, 0.4, true },
        { 1.0f, 0.0f, true, 0, 0.5, 0.45, true },                 // reversed wheels turn the other way
        { 0.0f, 1.0f, false, 0, 0.5, 0.55, true },                // the sideways delta when there is no other
        { 0.5f, 1.0f, false, 0, 0.5, 0.525, true },
        { 1.0f, 0.0f, false, 0, 1.0, 1.0, false },                // at the top: nothing changes or notifies
        { -1.0f, 0.0f, false, 0, 0.0, 0.0, false },
        { 100.0f, 0.0f, false, 0, 0.5, 1.0, true },
    };

    for (const auto& c : cases)
    {
        auto fader = makeFader();
        ASSERT_TRUE (fader->setValue (c.start, false));
        Recorder recorder;
        fader->addListener (&recorder);

        fader->mouseWheelMove (mouseEventAt (*fader, { 10, 10 }, juce::ModifierKeys (c.keys)),
                               wheelOf (c.deltaY, c.deltaX, c.reversed));

        EXPECT_NEAR (fader->getProportion(), c.expected, 1e-12) << c.deltaY << " " << c.keys;
        EXPECT_EQ (recorder.count ("change"), c.notifies ? 1 : 0) << c.deltaY;
        fader->removeListener (&recorder);
    }
}

TEST (FaderWheel, HorizontalFaderTakesTheWheelOnlyWithAlt)
{
    struct Parent : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    };

    Parent parent;
    parent.setSize (400, 100);
    auto fader = makeFader (new TickScale(), false, 359);
    parent.addAndMakeVisible (*fader);
    ASSERT_TRUE (fader->setValue (0.5, false));

    fader->mouseWheelMove (mouseEventAt (*fader, { 100, 10 }, {}), wheelOf (1.0f));
    EXPECT_EQ (parent.wheels, 1);
    EXPECT_EQ (fader->getProportion(), 0.5);

    fader->mouseWheelMove (mouseEventAt (*fader, { 100, 10 }, juce::ModifierKeys (juce::ModifierKeys::altModifier)),
                           wheelOf (1.0f));
    EXPECT_EQ (parent.wheels, 1);
    EXPECT_NEAR (fader->getProportion(), 0.55, 1e-12);

    // A vertical fader always takes it.
    auto vertical = makeFader();
    parent.addAndMakeVisible (*vertical);
    vertical->mouseWheelMove (mouseEventAt (*vertical, { 10, 10 }, {}), wheelOf (1.0f));
    EXPECT_EQ (parent.wheels, 1);
    EXPECT_NEAR (vertical->getProportion(), 0.05, 1e-12);
}

//==================================================================================================
TEST (FaderClicks, ResetMenuAndNothing)
{
    struct Case { int keys; bool doubleClick; double expected; bool drags; };
    const Case cases[] = {
        { juce::ModifierKeys::altModifier, false, 0.75, false },                                   // alt-click resets
        { 0, true, 0.75, false },                                                                  // so does a double-click
        { juce::ModifierKeys::altModifier | juce::ModifierKeys::ctrlModifier, false, 0.3, false }, // control-alt: nothing
        { juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier, false, 0.3, true }, // alt with shift: a drag
        { 0, false, 0.3, true },
    };

    for (const auto& c : cases)
    {
        auto fader = makeFader (new TickScale ({}, 0.75));
        ASSERT_TRUE (fader->setValue (0.3, false));
        Recorder recorder;
        fader->addListener (&recorder);

        const auto e = mouseEventAt (*fader, { 10, 100 }, leftButtonWith (c.keys), { 10, 100 });
        if (c.doubleClick)
            fader->mouseDoubleClick (e);
        else
            fader->mouseDown (e);

        EXPECT_EQ (fader->getProportion(), c.expected) << c.keys;
        EXPECT_EQ (fader->isDragging(), c.drags) << c.keys;
        EXPECT_EQ (recorder.count ("change"), c.expected != 0.3 ? 1 : 0) << c.keys;
        fader->removeListener (&recorder);
    }
}

TEST (FaderClicks, ValueMenuOfTheLabels)
{
    auto fader = makeFader (new TickScale ({ 1.0, 0.5, 0.0 }));
    ASSERT_TRUE (fader->setValue (0.3, false));

    // The right button opens the menu, not a drag.
    fader->mouseDown (mouseEventAt (*fader, { 10, 10 }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), { 10, 10 }));
    EXPECT_FALSE (fader->isDragging());
    EXPECT_FALSE (fader->isGestureStarted());
    juce::PopupMenu::dismissAllActiveMenus();

   #if ! JUCE_MAC
    // Control is the fine key here: a control-click starts a drag.
    fader->mouseDown (mouseEventAt (*fader, { 10, 10 }, leftButtonWith (juce::ModifierKeys::ctrlModifier), { 10, 10 }));
    EXPECT_TRUE (fader->isDragging());
    fader->mouseUp (mouseEventAt (*fader, { 10, 10 }));
   #endif

    juce::StringArray texts;
    juce::Array<int> ids;
    const auto menu = fader->createValueMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        ids.add (it.getItem().itemID);
    }

    EXPECT_EQ (texts, juce::StringArray ({ "1u", "0.5u", "0u" }));   // label and unit, no blank
    EXPECT_EQ (ids, juce::Array<int> ({ 1, 2, 3 }));

    Recorder recorder;
    fader->addListener (&recorder);

    for (int dismissed : { 0, 4, -1 })
        fader->valueMenuItemChosen (dismissed);
    EXPECT_EQ (fader->getProportion(), 0.3);
    EXPECT_TRUE (recorder.events.empty());

    fader->valueMenuItemChosen (2);
    EXPECT_EQ (fader->getProportion(), 0.5);
    EXPECT_EQ (recorder.events, (std::vector<std::string> { "start", "change" }));
    EXPECT_EQ (fader->getTimerInterval(), Fader::gestureEndDelayMs);
    fader->removeListener (&recorder);
}

//==================================================================================================
TEST (FaderSetValue, RefusedWhileDraggingAndRightAfterAWheelStep)
{
    ClockForTests clock;
    auto fader = makeFader();
    fader->setClock (clock.get());

    EXPECT_TRUE (fader->setValue (0.4, false));
    EXPECT_EQ (fader->getProportion(), 0.4);

    dragVertically (*fader, 100, { 90 });
    const double dragged = fader->getProportion();
    EXPECT_FALSE (fader->setValue (0.1, false));
    EXPECT_EQ (fader->getProportion(), dragged);
    fader->mouseUp (mouseEventAt (*fader, { 10, 90 }));
    EXPECT_TRUE (fader->setValue (0.1, false));

    fader->mouseWheelMove (mouseEventAt (*fader, { 10, 10 }, {}), wheelOf (1.0f));
    const double wheeled = fader->getProportion();

    for (juce::int64 later : { 0, 450, 499 })
    {
        clock.now = 1000 + later;
        EXPECT_FALSE (fader->setValue (0.9, false)) << later;
        EXPECT_EQ (fader->getProportion(), wheeled);
    }

    clock.now = 1500;
    EXPECT_TRUE (fader->setValue (0.9, false));
    EXPECT_EQ (fader->getProportion(), 0.9);

    // A wheel step that changed nothing does not hold updates back.
    ASSERT_TRUE (fader->setValue (1.0, false));
    fader->mouseWheelMove (mouseEventAt (*fader, { 10, 10 }, {}), wheelOf (1.0f));
    EXPECT_TRUE (fader->setValue (0.2, false));

    // Values outside the travel are held at its ends; a value the scale cannot place moves nothing.
    EXPECT_TRUE (fader->setValue (7.0, false));
    EXPECT_EQ (fader->getProportion(), 1.0);
    EXPECT_TRUE (fader->setValue (std::nan (""), false));
    EXPECT_EQ (fader->getProportion(), 1.0);
}

TEST (FaderGesture, DragWheelAndTimerSequences)
{
    ClockForTests clock;
    auto fader = makeFader();
    fader->setClock (clock.get());
    Recorder recorder;
    fader->addListener (&recorder);

    // A drag: start at the press, a change per move, the end at mouse-up.
    dragVertically (*fader, 200, { 190, 180 });
    EXPECT_EQ (recorder.events, (std::vector<std::string> { "start", "change", "change" }));
    EXPECT_FALSE (fader->isTimerRunning());
    fader->mouseUp (mouseEventAt (*fader, { 10, 180 }));
    EXPECT_EQ (recorder.events.back(), "end");
    recorder.events.clear();

    // A wheel: start and change at once, the end from the 2 s timer; more steps do not start again.
    fader->mouseWheelMove (mouseEventAt (*fader, { 10, 10 }, {}), wheelOf (1.0f));
    EXPECT_EQ (recorder.events, (std::vector<std::string> { "start", "change" }));
    EXPECT_TRUE (fader->isTimerRunning());
    EXPECT_EQ (fader->getTimerInterval(), 2000);
    fader->mouseWheelMove (mouseEventAt (*fader, { 10, 10 }, {}), wheelOf (1.0f));
    EXPECT_EQ (recorder.events, (std::vector<std::string> { "start", "change", "change" }));

    fader->timerCallback();
    EXPECT_EQ (recorder.events.back(), "end");
    EXPECT_FALSE (fader->isTimerRunning());
    EXPECT_FALSE (fader->isGestureStarted());

    // A change after the end starts a new gesture.
    recorder.events.clear();
    clock.now += 1000;
    ASSERT_TRUE (fader->setValue (0.2, true));
    EXPECT_EQ (recorder.events, (std::vector<std::string> { "start", "change" }));

    // A press while that gesture is open does not start it twice, and the timer leaves a drag alone.
    fader->mouseDown (mouseEventAt (*fader, { 10, 100 }, leftButtonWith (0), { 10, 100 }));
    fader->timerCallback();
    EXPECT_EQ (recorder.count ("start"), 1);
    EXPECT_EQ (recorder.count ("end"), 0);
    fader->mouseUp (mouseEventAt (*fader, { 10, 100 }));
    EXPECT_EQ (recorder.count ("end"), 1);

    // setValue without notification tells nobody.
    recorder.events.clear();
    ASSERT_TRUE (fader->setValue (0.7, false));
    EXPECT_TRUE (recorder.events.empty());
    fader->removeListener (&recorder);
}

TEST (FaderGesture, ListenersLastFirstAndDeletionStopsTheCalls)
{
    auto fader = makeFader();
    std::vector<int> order;

    struct Numbered : Fader::Listener
    {
        Numbered (int n, std::vector<int>& o, std::unique_ptr<Fader>* owner = nullptr) : number (n), order (o), toDelete (owner) {}
        void faderValueChanged (Fader*) override
        {
            order.push_back (number);
            if (toDelete != nullptr)
                toDelete->reset();
        }
        int number;
        std::vector<int>& order;
        std::unique_ptr<Fader>* toDelete;
    };

    Numbered first (1, order), second (2, order), third (3, order);
    fader->addListener (&first);
    fader->addListener (&second);
    fader->addListener (&second);      // already there: ignored
    fader->addListener (&third);

    ASSERT_TRUE (fader->setValue (0.5, true));
    EXPECT_EQ (order, (std::vector<int> { 3, 2, 1 }));

    order.clear();
    fader->removeListener (&second);
    Numbered deleter (4, order, &fader);
    fader->addListener (&deleter);
    fader->mouseWheelMove (mouseEventAt (*fader, { 10, 10 }, {}), wheelOf (1.0f));
    EXPECT_EQ (fader, nullptr);
    EXPECT_EQ (order, (std::vector<int> { 4 }));
}

TEST (FaderBubble, ShowsTheValueAndGoesWhenTheMouseLeaves)
{
    juce::Component window;
    window.setBounds (100, 100, 200, 400);
    window.addToDesktop (0);
    window.setVisible (true);

    auto fader = makeFader (new TickScale());
    window.addAndMakeVisible (*fader);
    fader->setTopLeftPosition (20, 20);
    ASSERT_TRUE (fader->setValue (0.5, false));

    fader->mouseEnter (mouseEventAt (*fader, { 10, 10 }, {}));
    EXPECT_TRUE (fader->getBubbleTimer().isTimerRunning());
    EXPECT_EQ (fader->getBubbleTimer().getTimerInterval(), Fader::bubbleDelayMs);

    fader->getBubbleTimer().timerCallback();
    EXPECT_FALSE (fader->getBubbleTimer().isTimerRunning());
    auto* bubble = fader->getBubble();
    ASSERT_NE (bubble, nullptr);
    EXPECT_TRUE (bubble->isOnDesktop());
    EXPECT_TRUE (bubble->isVisible());
    EXPECT_TRUE (bubble->isAlwaysOnTop());

    // Right of a fader with its scale on the right, pointing at the thumb's centre.
    EXPECT_GT (bubble->getScreenBounds().getX(), fader->getScreenBounds().getX() + fader->getThumbBounds().getCentreX());

    // A value change while it is shown refreshes it.
    ASSERT_TRUE (fader->setValue (0.25, false));
    EXPECT_TRUE (fader->getBubbleTimer().isTimerRunning());
    fader->getBubbleTimer().timerCallback();
    EXPECT_EQ (fader->getBubble(), bubble);

    fader->handleCommandMessage (1);
    EXPECT_EQ (fader->getBubble(), nullptr);

    // Leaving posts the removal.
    fader->getBubbleTimer().timerCallback();
    ASSERT_NE (fader->getBubble(), nullptr);
    fader->mouseExit (mouseEventAt (*fader, { 10, 10 }, {}));
    EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return fader->getBubble() == nullptr; }, 2000));
}
