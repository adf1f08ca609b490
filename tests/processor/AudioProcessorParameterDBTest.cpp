#include "processor/AudioProcessorParameterDB.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

using ZvLib::AudioProcessorParameterDB;
using ZvLib::DecibelValue;

namespace
{
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };
}

TEST (AudioProcessorParameterDB, NormalisedMapping)
{
    AudioProcessorParameterDB p ("Output Gain", -120.0, 24.0, 0.0);

    EXPECT_FLOAT_EQ (p.getDefaultValue(), 120.0f / 144.0f);
    EXPECT_FLOAT_EQ (p.getValue(), 120.0f / 144.0f);
    EXPECT_FALSE (p.getDecibels().minusInfinity);

    struct Case { float normalised; bool minusInfinity; double dB; float valueAfter; };
    const Case cases[] = {
        { 0.5f,  false, -48.0, 0.5f },
        { 0.0f,  true,  0.0,   0.0f },
        { -0.3f, true,  0.0,   0.0f },
        { 1.0f,  false, 24.0,  1.0f },
        { 1.5f,  false, 24.0,  1.0f },
    };

    for (const auto& c : cases)
    {
        p.setValue (c.normalised);
        const auto v = p.getDecibels();
        EXPECT_EQ (v.minusInfinity, c.minusInfinity) << c.normalised;
        if (! c.minusInfinity)
        {
            EXPECT_NEAR (v.dB, c.dB, 1e-4) << c.normalised;
        }
        EXPECT_FLOAT_EQ (p.getValue(), c.valueAfter) << c.normalised;
    }
}

TEST (AudioProcessorParameterDB, NaNChangesNothing)
{
    AudioProcessorParameterDB p ("Output Gain", -120.0, 24.0, 0.0);
    p.setValue (0.5f);
    p.setValue (std::nanf (""));
    EXPECT_NEAR (p.getDecibels().dB, -48.0, 1e-4);
    EXPECT_FALSE (p.getDecibels().minusInfinity);
}

TEST (AudioProcessorParameterDB, TextForms)
{
    AudioProcessorParameterDB p ("Output Gain", -120.0, 24.0, 0.0);

    EXPECT_EQ (p.getText (0.0f, 100), "-oo dB");
    EXPECT_EQ (p.getText (1.0f, 100), "24.00dB");
    EXPECT_EQ (p.getText (120.0f / 144.0f, 100), "0.00dB");
    EXPECT_EQ (p.getLabel(), "dB");
    EXPECT_EQ (p.getName (3), "Output Gain");

    EXPECT_FLOAT_EQ (p.getValueForText ("-oo dB"), 0.0f);
    EXPECT_FLOAT_EQ (p.getValueForText ("-6 dB"), 114.0f / 144.0f);
    EXPECT_FLOAT_EQ (p.getValueForText ("-6.00dB"), 114.0f / 144.0f);
    EXPECT_FLOAT_EQ (p.getValueForText ("rubbish"), 120.0f / 144.0f);
    EXPECT_FLOAT_EQ (p.getValueForText ("500"), 1.0f);
}

TEST (AudioProcessorParameterDB, Snapping)
{
    AudioProcessorParameterDB p ("Output Gain", -120.0, 24.0, 0.0);

    const float at1234 = (float) ((-12.34 + 120.0) / 144.0);
    const float at123 = (float) ((-12.3 + 120.0) / 144.0);

    EXPECT_NEAR (p.snapValue (at1234, 0.1), at123, 1e-6);
    EXPECT_EQ (p.snapValue (at1234, -1.0), at1234);
    EXPECT_EQ (p.snapValue (0.0f, 0.1), 0.0f);
}

TEST (AudioProcessorParameterDB, OneChangeMessagePerRealChange)
{
    AudioProcessorParameterDB p ("Output Gain", -120.0, 24.0, 0.0);
    ChangeCounter counter;
    p.addChangeListener (&counter);

    p.setValue (0.25f);
    p.setValue (0.25f);
    ZvTest::pumpMessages (50);
    EXPECT_EQ (counter.count, 1);

    p.setDecibels (DecibelValue (-6.0f, false), false);
    ZvTest::pumpMessages (50);
    EXPECT_EQ (counter.count, 2);
    EXPECT_NEAR (p.getValue(), 114.0f / 144.0f, 1e-6);

    p.removeChangeListener (&counter);
}

TEST (AudioProcessorParameterDB, HostSeesStableStringId)
{
    AudioProcessorParameterDB p ("Output Gain", -120.0, 24.0, 0.0);
    EXPECT_EQ (p.getParameterID(), "OutputGain");
}

TEST (AudioProcessorParameterDB, HostsSeeTheDecibelRange)
{
    AudioProcessorParameterDB p ("Output Gain", -120.0, 24.0, 0.0);
    juce::RangedAudioParameter& ranged = p;

    EXPECT_EQ (ranged.getNormalisableRange().start, -120.0f);
    EXPECT_EQ (ranged.getNormalisableRange().end, 24.0f);
    EXPECT_EQ (ranged.getNumSteps(), juce::AudioProcessor::getDefaultNumParameterSteps());
    EXPECT_EQ (ranged.convertFrom0to1 (ranged.getDefaultValue()), 0.0f);

    // A plain value from the host goes in the way the LV2 client passes it, and comes back out
    // the way the client announces it.
    struct Case { float hostDb; bool minusInfinity; double dB; float announced; };
    const Case cases[] = {
        { -12.0f,  false, -12.0,  -12.0f },
        { 0.0f,    false, 0.0,    0.0f },
        { 24.0f,   false, 24.0,   24.0f },
        { 60.0f,   false, 24.0,   24.0f },
        { -119.5f, false, -119.5, -119.5f },
        { -120.0f, true,  0.0,    -120.0f },
        { -400.0f, true,  0.0,    -120.0f },
    };

    for (const auto& c : cases)
    {
        p.setValueNotifyingHost (ranged.convertTo0to1 (c.hostDb));
        const auto v = p.getDecibels();
        EXPECT_EQ (v.minusInfinity, c.minusInfinity) << c.hostDb;
        if (! c.minusInfinity)
        {
            EXPECT_NEAR (v.dB, c.dB, 1e-4) << c.hostDb;
        }
        EXPECT_NEAR (ranged.convertFrom0to1 (p.getValue()), c.announced, 1e-4) << c.hostDb;
    }

    // The plain value of every normalised value is the level setValue stores for it.
    for (float v : { 0.001f, 0.25f, 0.5f, 0.75f, 120.0f / 144.0f, 0.9999f, 1.0f })
    {
        p.setValue (v);
        EXPECT_EQ ((double) ranged.convertFrom0to1 (v), p.getDecibels().dB) << v;
        EXPECT_EQ (ranged.convertTo0to1 ((float) p.getDecibels().dB), p.getValue()) << v;
    }
}
