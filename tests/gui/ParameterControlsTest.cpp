#include "gui/AudioProcessorParameterFader.h"
#include "gui/AudioProcessorParameterFaderScale.h"
#include "gui/AudioProcessorParameterLabel.h"
#include "gui/FaderFlat.h"
#include "gui/LinkedParameterPair.h"
#include "gui/PartielZoomedSkew.h"
#include "gui/QuantizedAudioProcessorParameter.h"
#include "gui/RenderHelpers.h"
#include "gui/SyntheticMouse.h"
#include "gui/VolumeParameterFader.h"
#include "processor/AudioProcessorParameterDB.h"
#include "processor/TestProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    using ZvTest::leftButtonWith;
    using ZvTest::mouseEventAt;
    using ZvTest::wheelOf;

    /** A parameter of n named steps that keeps any normalised value it is given. */
    class SteppedParameter : public ZvLib::QuantizedAudioProcessorParameter
    {
    public:
        SteppedParameter (int numSteps, juce::StringArray stepNames) : steps (numSteps), names (std::move (stepNames)) {}

        float getValue() const override                     { return value; }
        void setValue (float v) override                    { value = v; sendChangeMessage(); }
        float getDefaultValue() const override              { return 0.0f; }
        juce::String getName (int) const override           { return "Steps"; }
        juce::String getLabel() const override              { return {}; }
        int getNumSteps() const override                    { return steps; }
        juce::StringArray getStepNames() const override     { return names; }

        juce::String getText (float v, int) const override
        {
            return names[juce::jlimit (0, steps - 1, (int) ((float) steps * v))];
        }

        float getValueForText (const juce::String& text) const override
        {
            const int i = names.indexOf (text);
            return i < 0 ? 0.0f : ((float) i + 0.5f) / (float) steps;
        }

        int steps;
        juce::StringArray names;
        float value = 0.0f;
    };

    /** Counts the host gestures and value changes a parameter reports. */
    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~GestureCounter() override { parameter.removeListener (this); }

        void parameterValueChanged (int, float) override { ++values; }
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

        juce::AudioProcessorParameter& parameter;
        int begins = 0, ends = 0, values = 0;
    };

    /** Adds a parameter that the plug-in instance's own adder would refuse for not having an id. */
    void addParameter (juce::AudioProcessor& processor, juce::AudioProcessorParameter* parameter)
    {
        processor.addParameter (parameter);
    }

    /** A processor with the product's gain parameter (index 0), a two-step parameter (1) and a
        four-step one (2). */
    struct Controls
    {
        Controls()
        {
            for (auto* p : { (juce::AudioProcessorParameter*) gain, (juce::AudioProcessorParameter*) toggle,
                             (juce::AudioProcessorParameter*) steps })
                addParameter (processor, p);
        }

        ZvTest::TestProcessor processor;
        ZvLib::AudioProcessorParameterDB* gain = new ZvLib::AudioProcessorParameterDB ("Output Gain", -120.0, 24.0, 0.0);
        SteppedParameter* toggle = new SteppedParameter (2, { "Off", "On" });
        SteppedParameter* steps = new SteppedParameter (4, { "One", "Two", "", "Four" });
    };

    float normalisedOf (ZvLib::AudioProcessorParameterDB& p, double dB)
    {
        return p.getValueForText (juce::String (dB));
    }
}

//==================================================================================================
TEST (PartielZoomedSkew, PairsAndRoundTrip)
{
    ZvLib::PartielZoomedSkew skew (2.0 / 3.0, 119.0 / 359.0, (double) 0.6f, 1.0);
    EXPECT_EQ (skew.lowerExponent, 0.6000000238418579);
    EXPECT_EQ (skew.proportionSplit, 0.33147632311977715);

    // value <-> proportion; the volume fader's positions of 0, -24, -48 and -72 dB among them.
    const struct { double value, proportion, tolerance; } pairs[] = {
        { 0.0, 0.0, 1e-15 },
        { 1.0, 1.0, 1e-15 },
        { 2.0 / 3.0, 119.0 / 359.0, 1e-15 },
        { 120.0 / 144.0, 0.666, 5e-4 },
        { 72.0 / 144.0, 0.205, 5e-4 },
        { 48.0 / 144.0, 0.104, 5e-4 },
        { 5.0 / 6.0, 1.0 - (1.0 - 119.0 / 359.0) / 2.0, 1e-12 },    // the upper part is linear
    };

    for (const auto& p : pairs)
    {
        EXPECT_NEAR (skew.valueToProportion (p.value), p.proportion, p.tolerance) << p.value;
        EXPECT_NEAR (skew.proportionToValue (p.proportion), p.value, p.tolerance * 3.0) << p.proportion;
    }

    // Exact inverses over the whole travel, and clamped outside it.
    for (int i = 0; i <= 1000; ++i)
    {
        const double x = i / 1000.0;
        EXPECT_NEAR (skew.proportionToValue (skew.valueToProportion (x)), x, 1e-12) << x;
        EXPECT_NEAR (skew.valueToProportion (skew.proportionToValue (x)), x, 1e-12) << x;
    }

    for (double outside : { -0.5, 1.5, -1e300, std::nan ("") })
    {
        const double p = skew.valueToProportion (outside), v = skew.proportionToValue (outside);
        EXPECT_TRUE (p >= 0.0 && p <= 1.0) << outside;
        EXPECT_TRUE (v >= 0.0 && v <= 1.0) << outside;
    }

    // Degenerate splits do not divide by zero.
    for (double split : { 0.0, 1.0 })
    {
        ZvLib::PartielZoomedSkew edge (split, split, 0.6, 1.0);
        for (double x : { 0.0, 0.3, 1.0 })
        {
            EXPECT_TRUE (std::isfinite (edge.valueToProportion (x)));
            EXPECT_TRUE (std::isfinite (edge.proportionToValue (x)));
        }
    }

    ZvLib::SkewFunction identity;
    EXPECT_EQ (identity.valueToProportion (0.3), 0.3);
    EXPECT_EQ (identity.proportionToValue (0.7), 0.7);
}

TEST (VolumeParameterFader, PositionsLabelsAndLayout)
{
    Controls c;
    VolumeParameterFader volume (&c.processor, 0, true, false);
    volume.setSize (50, 379);

    EXPECT_EQ (volume.fader.getBounds(), juce::Rectangle<int> (0, 0, 50, 359));
    EXPECT_EQ (volume.valueLabel.getBounds(), juce::Rectangle<int> (0, 359, 50, 20));
    EXPECT_EQ (volume.fader.parameterIndex, 0);
    EXPECT_EQ (volume.valueLabel.parameterIndex, 0);

    auto* fader = volume.fader.getFader();
    ASSERT_NE (fader, nullptr);
    EXPECT_NE (dynamic_cast<ZvLib::FaderFlat*> (fader), nullptr);
    EXPECT_EQ (fader->getStyle().thumbLength, 51);
    EXPECT_EQ (fader->getStyle().scaleWidth, 25);
    EXPECT_FLOAT_EQ (fader->getStyle().labelFontHeight, 12.0f);
    EXPECT_EQ (fader->getScale().snappingStep, 0.1);

    auto& scale = fader->getScale();
    const struct { double dB; double percent; } positions[] = {
        { 24.0, 100.0 }, { 0.0, 66.6 }, { -24.0, 33.1 }, { -48.0, 20.5 }, { -72.0, 10.4 },
    };

    for (const auto& p : positions)
        EXPECT_NEAR (100.0 * scale.proportionOfValue (normalisedOf (*c.gain, p.dB)), p.percent, 0.05) << p.dB;

    // Fifteen labelled ticks from +24 dB at the top to "-oo" at the bottom end of the travel.
    const juce::StringArray labels ({ "24", "18", "12", "6", "0", "-6", "-12", "-18", "-24", "-36", "-48", "-60",
                                      "-72", "-84", "-oo" });
    EXPECT_EQ (scale.labels, labels);
    ASSERT_EQ (scale.majorPositions.size(), 15);
    EXPECT_EQ (scale.minorPositions.size(), 0);
    EXPECT_EQ (scale.majorValues[0].value, 1.0);
    EXPECT_EQ (scale.majorValues[14].value, 0.0);
    EXPECT_EQ (fader->getTickPixel (scale.majorPositions[14]), 25 + 308);
    EXPECT_EQ (fader->getTickPixel (scale.majorPositions[0]), 25);

    const auto menu = fader->createValueMenu();
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().text, "24dB");

    // It follows the parameter from the start: 0 dB puts the thumb 103 pixels down.
    EXPECT_EQ (fader->getThumbBounds().getY(), 103);
    EXPECT_EQ (scale.getValueText (fader->getProportion(), true), "0.00dB");
}

TEST (VolumeParameterFader, DragSnapsToTenthsOfADecibel)
{
    Controls c;
    VolumeParameterFader volume (&c.processor, 0, true, false);
    volume.setSize (50, 379);
    auto& fader = *volume.fader.getFader();

    for (int dy : { 3, 17, 41, -5, -29 })
    {
        const juce::Point<int> down (10, 120);
        fader.mouseDown (mouseEventAt (fader, down, leftButtonWith (0), down));
        fader.mouseDrag (mouseEventAt (fader, down.translated (0, dy), leftButtonWith (0), down));
        fader.mouseUp (mouseEventAt (fader, down.translated (0, dy)));

        const double dB = c.gain->getDecibels().dB;
        EXPECT_NEAR (dB * 10.0, std::round (dB * 10.0), 1e-3) << dy << " gave " << dB;
    }
}

//==================================================================================================
TEST (AudioProcessorParameterFader, HostGesturesArePaired)
{
    Controls c;
    GestureCounter counter (*c.gain);
    VolumeParameterFader volume (&c.processor, 0, true, false);
    volume.setSize (50, 379);
    auto& fader = *volume.fader.getFader();
    juce::int64 now = 10000;
    fader.setClock ([&now] { return now; });

    // A drag: one gesture from press to release, the value set on every move.
    const juce::Point<int> down (10, 150);
    fader.mouseDown (mouseEventAt (fader, down, leftButtonWith (0), down));
    EXPECT_EQ (counter.begins, 1);
    EXPECT_TRUE (volume.fader.isGestureActive());
    for (int y : { 140, 130, 120 })
        fader.mouseDrag (mouseEventAt (fader, { 10, y }, leftButtonWith (0), down));
    EXPECT_EQ (counter.values, 3);
    EXPECT_EQ (c.gain->getValue(), (float) fader.getValue().value);
    fader.mouseUp (mouseEventAt (fader, { 10, 120 }));
    EXPECT_EQ (counter.ends, 1);
    EXPECT_FALSE (volume.fader.isGestureActive());

    // A wheel: the gesture begins with the first step and ends when the 2 s timer fires.
    fader.mouseWheelMove (mouseEventAt (fader, { 10, 10 }, {}), wheelOf (1.0f));
    fader.mouseWheelMove (mouseEventAt (fader, { 10, 10 }, {}), wheelOf (1.0f));
    EXPECT_EQ (counter.begins, 2);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (fader.getTimerInterval(), 2000);
    fader.timerCallback();
    EXPECT_EQ (counter.ends, 2);

    // The value menu and a reset likewise.
    now += 500;
    fader.valueMenuItemChosen (9);
    EXPECT_NEAR (c.gain->getDecibels().dB, -24.0, 1e-4);
    EXPECT_EQ (counter.begins, 3);
    fader.timerCallback();
    EXPECT_EQ (counter.ends, 3);

    fader.mouseDoubleClick (mouseEventAt (fader, { 10, 10 }));
    EXPECT_NEAR (c.gain->getDecibels().dB, 0.0, 1e-4);
    EXPECT_EQ (counter.begins, 4);
    fader.timerCallback();
    EXPECT_EQ (counter.ends, 4);
}

TEST (AudioProcessorParameterFader, HostChangesWaitForTheUser)
{
    Controls c;
    VolumeParameterFader volume (&c.processor, 0, true, false);
    volume.setSize (50, 379);
    auto& fader = *volume.fader.getFader();
    juce::int64 now = 10000;
    fader.setClock ([&now] { return now; });

    auto hostSets = [&] (double dB)
    {
        c.gain->setValueNotifyingHost (normalisedOf (*c.gain, dB));
        c.gain->dispatchPendingMessages();
    };

    auto faderDecibels = [&] { return 144.0 * fader.getValue().value - 120.0; };

    // Without a user the fader follows at once.
    hostSets (-30.0);
    EXPECT_NEAR (faderDecibels(), -30.0, 1e-3);
    EXPECT_FALSE (volume.fader.isTimerRunning());

    // During a drag the host's value waits and is applied by the retry after mouse-up.
    const juce::Point<int> down (10, 200);
    fader.mouseDown (mouseEventAt (fader, down, leftButtonWith (0), down));
    fader.mouseDrag (mouseEventAt (fader, { 10, 190 }, leftButtonWith (0), down));
    hostSets (-6.0);
    EXPECT_GT (std::abs (faderDecibels() + 6.0), 1.0);
    EXPECT_TRUE (volume.fader.isTimerRunning());
    EXPECT_EQ (volume.fader.getTimerInterval(), 100);

    volume.fader.timerCallback();               // still dragging: tries again later
    EXPECT_TRUE (volume.fader.isTimerRunning());
    fader.mouseUp (mouseEventAt (fader, { 10, 190 }));
    volume.fader.timerCallback();
    EXPECT_NEAR (faderDecibels(), -6.0, 1e-3);
    EXPECT_FALSE (volume.fader.isTimerRunning());

    // Within 500 ms of a wheel step likewise.
    fader.mouseWheelMove (mouseEventAt (fader, { 10, 10 }, {}), wheelOf (-1.0f));
    fader.timerCallback();
    hostSets (12.0);
    now += 499;
    volume.fader.timerCallback();
    EXPECT_TRUE (volume.fader.isTimerRunning());
    now += 1;
    volume.fader.timerCallback();
    EXPECT_NEAR (faderDecibels(), 12.0, 1e-3);
    EXPECT_FALSE (volume.fader.isTimerRunning());
}

TEST (AudioProcessorParameterFader, EnablementAndAnIndexPastTheEnd)
{
    Controls c;
    ZvLib::AudioProcessorParameterFader control (&c.processor, 0, "24 0 -oo", "", ZvLib::FaderStyle (true, false, 20, 20, 0),
                                                 0.1, nullptr);
    control.setSize (40, 200);
    EXPECT_EQ (control.getFader()->getBounds(), control.getLocalBounds());
    EXPECT_EQ (control.getAlpha(), 1.0f);

    control.setEnabled (false);
    EXPECT_EQ (control.getAlpha(), 0.4f);
    bool self = true, children = true;
    control.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);

    control.setEnabled (true);
    EXPECT_EQ (control.getAlpha(), 1.0f);
    control.getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self && children);

    // Without a skew the travel is the normalised value itself.
    EXPECT_NEAR (control.getFader()->getProportion(), c.gain->getValue(), 1e-7);

    for (int index : { 3, 99, -1 })
    {
        ZvLib::AudioProcessorParameterFader inert (&c.processor, index, "24 0", "", ZvLib::FaderStyle (true, false, 20, 20, 0),
                                                   0.1, new ZvLib::PartielZoomedSkew (0.5, 0.5, 1.0, 1.0));
        inert.setSize (40, 200);
        EXPECT_EQ (inert.getFader(), nullptr);
        EXPECT_EQ (inert.getParameter(), nullptr);
        EXPECT_EQ (inert.getNumChildComponents(), 0);
        inert.changeListenerCallback (nullptr);
        inert.timerCallback();
        EXPECT_FALSE (inert.isTimerRunning());
    }

    ZvLib::AudioProcessorParameterFader noProcessor (nullptr, 0, "0", "", ZvLib::FaderStyle (true, false, 20, 20, 0), 0.1, nullptr);
    EXPECT_EQ (noProcessor.getFader(), nullptr);
}

TEST (AudioProcessorParameterFaderScale, TicksFromTextsAndParameterTexts)
{
    Controls c;
    ZvLib::AudioProcessorParameterFaderScale scale (*c.gain, "  24\t0 -oo ", "-6 -12", nullptr);
    scale.snappingStep = 0.1;
    scale.prepare();

    EXPECT_EQ (scale.labels, juce::StringArray ({ "24", "0", "-oo" }));
    ASSERT_EQ (scale.majorValues.size(), 3);
    EXPECT_EQ (scale.majorValues[0].value, 1.0);
    EXPECT_EQ (scale.majorValues[2].value, 0.0);
    ASSERT_EQ (scale.minorValues.size(), 2);
    EXPECT_NEAR (scale.minorValues[1].value, 108.0 / 144.0, 1e-6);

    EXPECT_EQ (scale.getUnitText(), "dB");
    EXPECT_EQ (scale.getTextForValue ({ 0.0, false }, false), "-oo dB");
    EXPECT_EQ (scale.getTextForValue ({ 1.0, false }, true), "24.00dB");
    EXPECT_NEAR (scale.getDefaultValue().value, 120.0 / 144.0, 1e-7);

    // Snapping goes through the parameter's decibel step and keeps the mark.
    const auto snapped = scale.snapValue ({ normalisedOf (*c.gain, -12.34), true });
    EXPECT_NEAR (snapped.value, normalisedOf (*c.gain, -12.3), 1e-6);
    EXPECT_TRUE (snapped.marked);

    // A parameter that cannot snap leaves values alone.
    ZvLib::AudioProcessorParameterFaderScale plain (*c.steps, "One Four", "", nullptr);
    plain.snappingStep = 0.1;
    EXPECT_EQ (plain.snapValue ({ 0.4321, false }).value, 0.4321);
}

//==================================================================================================
TEST (AudioProcessorParameterLabel, TypedValues)
{
    struct Case { const char* text; bool applied; double dB; bool minusInfinity; };
    const Case cases[] = {
        { "-6,5", true, -6.5, false },          // a decimal comma
        { "-6,5 dB", true, -6.5, false },
        { "-6.5dB", true, -6.5, false },
        { "1,0.5", true, 1.0, false },          // comma and point: passed on as it is
        { "+3", true, 3.0, false },
        { ".5", true, 0.5, false },
        { " -12 ", true, -12.0, false },
        { "-oo", true, 0.0, true },
        { "-oo dB", true, 0.0, true },
        { "abc", false, 0, false },             // unreadable texts change nothing
        { "", false, 0, false },
        { "   ", false, 0, false },
        { "dB", false, 0, false },
        { "-", false, 0, false },
        { ",", false, 0, false },
        { "zero", false, 0, false },
    };

    for (const auto& t : cases)
    {
        Controls c;
        ZvLib::AudioProcessorParameterLabel label (&c.processor, 0, false);
        c.gain->setDecibels ({ -60.0, false }, false);
        GestureCounter counter (*c.gain);

        label.getInputBox().getTextEditor().setText (t.text, false);
        label.handleCommandMessage (ZvLib::AudioProcessorParameterLabel::doneCode);

        const auto v = c.gain->getDecibels();
        if (t.applied)
        {
            EXPECT_EQ (v.minusInfinity, t.minusInfinity) << t.text;
            if (! t.minusInfinity)
            {
                EXPECT_NEAR (v.dB, t.dB, 1e-4) << t.text;
            }
            EXPECT_EQ (counter.begins, 1) << t.text;    // inside a host gesture
        }
        else
        {
            EXPECT_FALSE (v.minusInfinity) << t.text;
            EXPECT_EQ (v.dB, -60.0) << t.text;
            EXPECT_EQ (counter.begins, 0) << t.text;
        }
    }

    // The cancel code does nothing.
    Controls c;
    ZvLib::AudioProcessorParameterLabel label (&c.processor, 0, false);
    c.gain->setDecibels ({ -60.0, false }, false);
    label.getInputBox().getTextEditor().setText ("0", false);
    label.handleCommandMessage (ZvLib::AudioProcessorParameterLabel::cancelCode);
    EXPECT_EQ (c.gain->getDecibels().dB, -60.0);
}

TEST (AudioProcessorParameterLabel, ReadableTextsAndDecimalCommas)
{
    Controls c;

    const struct { const char* text; const char* withPoint; } commas[] = {
        { "-6,5", "-6.5" }, { "1,0.5", "1,0.5" }, { "1,2,3", "1.2.3" }, { "7", "7" },
    };

    for (const auto& t : commas)
        EXPECT_EQ (ZvLib::AudioProcessorParameterLabel::withDecimalPoint (t.text), t.withPoint);

    const struct { juce::AudioProcessorParameter* parameter; const char* text; bool readable; } texts[] = {
        { c.gain, "12", true }, { c.gain, "-0.5 dB", true }, { c.gain, "-oo", true }, { c.gain, "x12", false },
        { c.gain, "e5", false }, { c.gain, "+", false },
        { c.steps, "Two", true }, { c.steps, " four ", true }, { c.steps, "Five", false }, { c.toggle, "On", true },
    };

    for (const auto& t : texts)
        EXPECT_EQ (ZvLib::AudioProcessorParameterLabel::isReadableValueText (*t.parameter, t.text), t.readable) << t.text;
}

TEST (AudioProcessorParameterLabel, ToggleAndStepMenu)
{
    Controls c;

    // Two steps: the button toggles around the middle.
    ZvLib::AudioProcessorParameterLabel toggle (&c.processor, 1, true);
    toggle.setSize (60, 20);
    ASSERT_NE (toggle.getButton(), nullptr);
    EXPECT_EQ (toggle.getButton()->getBounds(), toggle.getLocalBounds());

    const struct { float from, to; } toggles[] = { { 0.5f, 0.0f }, { 0.49f, 1.0f }, { 0.0f, 1.0f }, { 1.0f, 0.0f } };
    for (const auto& t : toggles)
    {
        c.toggle->value = t.from;
        toggle.buttonClicked (toggle.getButton());
        EXPECT_EQ (c.toggle->getValue(), t.to) << t.from;
    }

    // The button shows the parameter's text once its change message arrives.
    c.toggle->setValueNotifyingHost (1.0f);
    c.toggle->dispatchPendingMessages();
    EXPECT_EQ (toggle.getButton()->getButtonText(), "On");

    // Four steps at 0.6: step 2 (item 3) is current; the unnamed step has no item.
    ZvLib::AudioProcessorParameterLabel steps (&c.processor, 2, true);
    c.steps->value = 0.6f;
    const auto menu = steps.createStepMenu();
    juce::Array<int> ids;
    int ticked = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        ids.add (it.getItem().itemID);
        EXPECT_TRUE (it.getItem().isEnabled);
        if (it.getItem().isTicked)
            ticked = it.getItem().itemID;
    }
    EXPECT_EQ (ids, juce::Array<int> ({ 1, 2, 4 }));
    EXPECT_EQ (ticked, 0);     // step 2 has no name, so no item is ticked

    c.steps->names.set (2, "Three");
    const auto named = steps.createStepMenu();
    for (juce::PopupMenu::MenuItemIterator it (named); it.next();)
        if (it.getItem().isTicked)
            ticked = it.getItem().itemID;
    EXPECT_EQ (ticked, 3);

    const struct { int item; float value; } choices[] = { { 2, 0.375f }, { 4, 1.0f }, { 1, 0.0f }, { 3, 0.625f }, { 9, 1.0f } };
    for (const auto& choice : choices)
    {
        steps.stepMenuItemChosen (choice.item);
        EXPECT_FLOAT_EQ (c.steps->getValue(), choice.value) << choice.item;
    }

    c.steps->value = 0.6f;
    steps.stepMenuItemChosen (0);                 // dismissed
    EXPECT_EQ (c.steps->getValue(), 0.6f);

    // A label in text mode, and a parameter with many steps, do nothing on a click.
    ZvLib::AudioProcessorParameterLabel gainButton (&c.processor, 0, true);
    const float before = c.gain->getValue();
    gainButton.buttonClicked (gainButton.getButton());
    EXPECT_EQ (c.gain->getValue(), before);
}

TEST (AudioProcessorParameterLabel, AnIndexPastTheEndIsInert)
{
    Controls c;
    ZvLib::AudioProcessorParameterLabel label (&c.processor, 7, false);
    label.setSize (60, 20);

    EXPECT_EQ (label.getParameter(), nullptr);
    const auto image = ZvTest::renderComponent (label);
    EXPECT_FALSE (ZvTest::anyPixelDiffers (image, image.getBounds(), juce::Colours::transparentBlack));

    label.mouseDown (mouseEventAt (label, { 5, 5 }));
    EXPECT_EQ (label.getInputBox().getDialogContainer().getDialog(), nullptr);

    label.getInputBox().getTextEditor().setText ("3", false);
    label.handleCommandMessage (ZvLib::AudioProcessorParameterLabel::doneCode);

    ZvLib::AudioProcessorParameterLabel button (&c.processor, 7, true);
    button.buttonClicked (button.getButton());
    EXPECT_TRUE (button.createStepMenu().getNumItems() == 0);
    EXPECT_NEAR (c.gain->getDecibels().dB, 0.0, 1e-9);
}

TEST (AudioProcessorParameterLabel, PaintsTheValueInItsColour)
{
    Controls c;
    ZvLib::AudioProcessorParameterLabel label (&c.processor, 0, false);
    label.setSize (60, 20);
    EXPECT_EQ (label.getLabelColour(), juce::Colours::black);

    label.setLabelColour (ZvLib::SkinColourReference ("FlatDesign__Surface_Text", juce::Colours::red));
    const auto colour = label.getLabelColour();

    const auto image = ZvTest::renderComponent (label);
    const int inColour = ZvTest::countPixels (image, image.getBounds(), [colour] (juce::Colour px)
    {
        return px.getAlpha() > 200 && px.withAlpha (1.0f) == colour.withAlpha (1.0f);
    });
    EXPECT_GT (inColour, 10);
}

TEST (AudioProcessorParameterLabel, FitsTheWholeTextToItsWidth)
{
    using Label = ZvLib::AudioProcessorParameterLabel;
    const juce::Font base (Label::valueFontHeight);
    const float natural = base.getStringWidthFloat ("-100.00dB");

    // Room to spare keeps the font; a little too little shrinks it; far too little shrinks it as
    // far as it goes and squeezes the rest; no room at all still gives a usable font.
    const struct { float width; bool same; bool squeezed; } cases[] = {
        { natural + 10.0f, true, false },
        { natural, true, false },
        { natural * 0.9f, false, false },
        { natural * 0.5f, false, true },
        { 3.0f, false, true },
    };

    for (const auto& t : cases)
    {
        const auto font = Label::fitFont (base, "-100.00dB", t.width);
        EXPECT_LE (font.getStringWidthFloat ("-100.00dB"), t.width) << t.width;
        EXPECT_EQ (font == base, t.same) << t.width;
        if (t.squeezed)
            EXPECT_LT (font.getHorizontalScale(), 0.95f) << t.width;
        else
            EXPECT_GT (font.getHorizontalScale(), 0.99f) << t.width;
        EXPECT_GE (font.getHeight(), base.getHeight() * Label::minimumHeightRatio - 0.01f) << t.width;
    }

    const auto none = Label::fitFont (base, "-100.00dB", -4.0f);
    EXPECT_GT (none.getHorizontalScale(), 0.0f);
    EXPECT_EQ (Label::fitFont (base, {}, 0.0f), base);

    // The label measures its own text at its own width.
    Controls c;
    Label label (&c.processor, 0, false);
    label.setSize (50, 20);
    c.gain->setDecibels ({ -100.0, false }, true);
    EXPECT_EQ (label.getShownText(), "-100.00dB");
    EXPECT_LE (label.getShownFont().getStringWidthFloat (label.getShownText()), 50.0f - 2.0f * Label::sidePadding);
}

//==================================================================================================
TEST (LinkedParameterPair, MovesTogetherOrAgainst)
{
    struct Case { int mode; float movedA; float expectedB; };
    const Case cases[] = {
        { 2, 0.7f, 0.5f },      // together: B follows A's +0.2
        { 3, 0.7f, 0.1f },      // against: B moves by -0.2
        { 2, 1.0f, 0.8f },
        { 3, 1.0f, 0.0f },      // clamped
        { 0, 0.7f, 0.3f },      // not linked
    };

    for (const auto& t : cases)
    {
        ZvTest::TestProcessor processor;
        auto* a = new SteppedParameter (1000, {});
        auto* b = new SteppedParameter (1000, {});
        addParameter (processor, a);
        addParameter (processor, b);
        a->value = 0.5f;
        b->value = 0.3f;

        ZvLib::LinkedParameterPair link (t.mode, &processor, a, b);
        a->setValueNotifyingHost (t.movedA);
        link.syncLinked();
        EXPECT_NEAR (b->getValue(), t.expectedB, 1e-6) << t.mode << " " << t.movedA;
        EXPECT_EQ (link.cachedValueB, b->getValue());

        // And the other way round, from the refreshed caches.
        link.cacheValues();
        const float aBefore = a->getValue(), bBefore = b->getValue();
        b->setValueNotifyingHost (bBefore - 0.1f);
        link.syncLinked();
        const float expectedA = t.mode == 2 ? aBefore - 0.1f : t.mode == 3 ? aBefore + 0.1f : aBefore;
        EXPECT_NEAR (a->getValue(), juce::jlimit (0.0f, 1.0f, expectedA), 1e-6) << t.mode;
    }
}
