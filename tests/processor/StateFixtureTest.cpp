#include "TestProcessor.h"

#include "processor/VEQ2AudioProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

// A host state block and a preset file written by version 1.0.019 of the product, kept as they
// were written: sessions and presets saved by users must keep loading the same way. They were
// made with VEQ2_WRITE_STATE_FIXTURES=1 set; never write them again from newer code.

using ZvTest::stateOf;
using ZvTest::treeOf;

namespace
{
    juce::File fixtureFolder()               { return juce::File (VEQ2_TEST_DATA_DIR).getChildFile ("processor"); }
    juce::File hostStateFile()               { return fixtureFolder().getChildFile ("HostState.bin"); }
    juce::File presetFile()                  { return fixtureFolder().getChildFile ("Warm.VEQ2ProcessorPreset"); }

    constexpr float hostGainDecibels = -6.5f;
    constexpr float presetGainDecibels = 3.0f;
    const char* const activePresetName = "Rooms/Warm.VEQ2ProcessorPreset";

    juce::MemoryBlock readFixture (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    float gainDecibels (VEQ2AudioProcessor& p)
    {
        const auto level = p.getOutputGain().getDecibels();
        return level.isMinusInfinity() ? -1000.0f : (float) level.dB;
    }

    void setGain (VEQ2AudioProcessor& p, float decibels)
    {
        p.getOutputGain().setDecibels (ZvLib::DecibelValue (decibels, false), false);
    }

    /** Writes the fixtures from the current code; run once, by hand. */
    void writeFixtures()
    {
        fixtureFolder().createDirectory();

        {
            VEQ2AudioProcessor p;
            setGain (p, presetGainDecibels);
            p.getPresetIndependentState()->setInt ("GuiWidth", 1111);
            p.setTopBarVisible (true);
            const auto block = stateOf (p);
            presetFile().replaceWithData (block.getData(), block.getSize());
        }

        VEQ2AudioProcessor p;
        setGain (p, hostGainDecibels);
        p.getPresetIndependentState()->setInt ("GuiWidth", 820);
        p.getPresetIndependentState()->setInt ("GuiHeight", 540);
        p.setTopBarVisible (false);
        p.setRightBarVisible (false);
        p.setActivePreset (activePresetName);
        p.activePresetModified = true;
        const auto block = stateOf (p);
        hostStateFile().replaceWithData (block.getData(), block.getSize());

        // Readable forms beside the blocks, for review.
        hostStateFile().withFileExtension ("xml").replaceWithText (treeOf (block).toXmlString());
        presetFile().withFileExtension ("xml").replaceWithText (treeOf (readFixture (presetFile())).toXmlString());
    }

    class StateFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (std::getenv ("VEQ2_WRITE_STATE_FIXTURES") != nullptr)
                writeFixtures();

            hostState = readFixture (hostStateFile());
            preset = readFixture (presetFile());
            ASSERT_GT (hostState.getSize(), 0u);
            ASSERT_GT (preset.getSize(), 0u);
        }

        juce::MemoryBlock hostState, preset;
    };
}

TEST_F (StateFixture, ReadableFormsMatchTheBlocks)
{
    for (const auto& file : { hostStateFile(), presetFile() })
    {
        const auto xml = juce::parseXML (file.withFileExtension ("xml"));
        ASSERT_NE (xml, nullptr) << file.getFileName();
        EXPECT_TRUE (treeOf (readFixture (file)).isEquivalentTo (juce::ValueTree::fromXml (*xml))) << file.getFileName();
    }
}

TEST_F (StateFixture, HostStateLoadsIdentically)
{
    VEQ2AudioProcessor p;
    p.setStateInformation (hostState.getData(), (int) hostState.getSize());

    EXPECT_NEAR (gainDecibels (p), hostGainDecibels, 1.0e-3f);
    EXPECT_EQ (p.getPresetIndependentState()->getInt ("GuiWidth", 0), 820);
    EXPECT_EQ (p.getPresetIndependentState()->getInt ("GuiHeight", 0), 540);
    EXPECT_EQ (p.getPermanentDataInt ("topBarVisible", true), 0);
    EXPECT_EQ (p.getPermanentDataInt ("rightBarVisible", true), 0);
    EXPECT_EQ (p.getActivePreset(), activePresetName);
    EXPECT_TRUE (p.activePresetModified.load());
    EXPECT_EQ (p.getActiveAudioChannelsSetting(), -1);
    EXPECT_TRUE (p.getMainData().parameters.getStateCopy().isEquivalentTo (
        treeOf (hostState).getChildWithName (ZvLib::ConvolutionPluginV2_MainData::getStateIdentifier())
                          .getChildWithName (p.getMainData().parameters.getStateCopy().getType())));

    // Written again, the state is the fixture byte for byte.
    EXPECT_EQ (stateOf (p), hostState);
}

TEST_F (StateFixture, PresetLoadsTheSoundAndLeavesTheInstanceAlone)
{
    VEQ2AudioProcessor p;
    p.setStateInformation (hostState.getData(), (int) hostState.getSize());

    const auto folder = ZvTest::makeTemporaryFolder ("fixture");
    const auto file = folder.getChildFile (presetFile().getFileName());
    file.replaceWithData (preset.getData(), preset.getSize());
    ASSERT_TRUE (p.loadPresetFile (file));

    EXPECT_NEAR (gainDecibels (p), presetGainDecibels, 1.0e-3f);
    EXPECT_EQ (p.getPresetIndependentState()->getInt ("GuiWidth", 0), 820);
    EXPECT_EQ (p.getPermanentDataInt ("topBarVisible", true), 0);
    EXPECT_EQ (p.getActivePreset(), activePresetName);

    // The instance's part of the host state stays; the rest is the preset's.
    auto written = treeOf (stateOf (p));
    auto expected = treeOf (preset);
    const auto instancePart = [] (juce::ValueTree t) { return t.getChildWithName ("ZVAudioProcessorData").getChildWithName ("PermanentData"); };
    EXPECT_TRUE (instancePart (written).isEquivalentTo (instancePart (treeOf (hostState))));
    instancePart (written).copyPropertiesAndChildrenFrom (instancePart (expected), nullptr);
    EXPECT_TRUE (written.isEquivalentTo (expected));
}

TEST_F (StateFixture, ABSwitchesBetweenTheLoadedStateAndTheInitialState)
{
    VEQ2AudioProcessor fresh;
    const auto initial = stateOf (fresh);

    VEQ2AudioProcessor p;
    p.setStateInformation (hostState.getData(), (int) hostState.getSize());
    ASSERT_TRUE (p.isStateAActive());

    p.switchAB();
    EXPECT_FALSE (p.isStateAActive());
    EXPECT_NEAR (gainDecibels (p), 0.0f, 1.0e-3f);
    EXPECT_EQ (p.getPermanentDataInt ("topBarVisible", true), 0);   // A/B leaves the instance's part alone
    EXPECT_EQ (p.getPresetIndependentState()->getInt ("GuiWidth", 0), 820);
    EXPECT_EQ (treeOf (stateOf (p)).getChildWithName ("Parameters").toXmlString(),
               treeOf (initial).getChildWithName ("Parameters").toXmlString());

    p.switchAB();
    EXPECT_TRUE (p.isStateAActive());
    EXPECT_NEAR (gainDecibels (p), hostGainDecibels, 1.0e-3f);
    EXPECT_EQ (stateOf (p), hostState);

    // copyAB keeps the current state as the other one: both sides are now the fixture.
    p.copyAB();
    p.switchAB();
    EXPECT_FALSE (p.isStateAActive());
    EXPECT_EQ (stateOf (p), hostState);
}
