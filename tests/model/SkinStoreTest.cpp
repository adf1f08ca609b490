#include "model/SkinColourReference.h"
#include "model/SkinStoreInternal.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

using Store = juce::SharedResourcePointer<ZvLib::SkinDb::SkinStoreInternal>;

namespace
{
    struct Registration
    {
        const char* id;
        const char* group;
        juce::uint32 argb;
    };

    const std::vector<Registration> expectedRegistrations {
        { "Tool_Tip_Colour", "ToolTipColourGroup", 0xFF008000u },
        { "Plugin_Host_Audio_Wire_Colour", "HostColourGroup", 0xFFFFA500u },
        { "Plugin_Host_Midi_Wire_Colour", "HostColourGroup", 0xFF87CEFAu },
        { "FlatDesign__Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Default_Background", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Top_Gradient_1", "FlatDesignColourGroup", 0xFF2C7EBAu },
        { "FlatDesign__Top_Gradient_2", "FlatDesignColourGroup", 0xFF8095E5u },
        { "FlatDesign__Top_Bottom_Line", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Surface_Top_Line", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Surface_Gradient_1", "FlatDesignColourGroup", 0xFFDEDEDEu },
        { "FlatDesign__Surface_Gradient_2", "FlatDesignColourGroup", 0xFFF6F6F6u },
        { "FlatDesign__Surface_Gradient_3", "FlatDesignColourGroup", 0xFFEBEBEBu },
        { "FlatDesign__Surface_Bottom_line", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Bottom_TopLine", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Bottom_Gradient_1", "FlatDesignColourGroup", 0xFF2C7EBAu },
        { "FlatDesign__Bottom_Gradient_2", "FlatDesignColourGroup", 0xFF2C7EBAu },
        { "FlatDesign__Surface_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Surface_Button_1", "FlatDesignColourGroup", 0xFFD4D4D4u },
        { "FlatDesign__Surface_Button_1_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Surface_Button_1_Active", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Surface_Button_2", "FlatDesignColourGroup", 0xFFBFBFBFu },
        { "FlatDesign__Surface_Button_2_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Surface_Button_2_Active", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Surface_Button_3", "FlatDesignColourGroup", 0xFFD9D9D9u },
        { "FlatDesign__Surface_Button_3_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Surface_Button_3_Active", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Bottom_Button", "FlatDesignColourGroup", 0xFFF3F3F3u },
        { "FlatDesign__Bottom_Button_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Bottom_Button_Active", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Top_Button", "FlatDesignColourGroup", 0xFFF3F3F3u },
        { "FlatDesign__Top_Button_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Top_Button_Active", "FlatDesignColourGroup", 0xFFA6A6A6u },
        { "FlatDesign__Foldable_Panel_Gradient_1", "FlatDesignColourGroup", 0xFFDEDEDEu },
        { "FlatDesign__Foldable_Panel_Gradient_2", "FlatDesignColourGroup", 0xFFF6F6F6u },
        { "FlatDesign__Foldable_Panel_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Slider", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Slider_Indicator", "FlatDesignColourGroup", 0x7F000000u },
        { "FlatDesign__Slider_Marker", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Fader_Gradient_1", "FlatDesignColourGroup", 0xFFB9B9B9u },
        { "FlatDesign__Fader_Gradient_2", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Fader_Gradient_3", "FlatDesignColourGroup", 0xFF848484u },
        { "FlatDesign__Fader_Outline", "FlatDesignColourGroup", 0x7F808080u },
        { "FlatDesign__Fader_Spike", "FlatDesignColourGroup", 0x7F000000u },
        { "FlatDesign__Fader_Marker", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Fader_Ripple", "FlatDesignColourGroup", 0xFF808080u },
        { "FlatDesign_Combo_Box_Background", "FlatDesignColourGroup", 0xFFD3D3D3u },
        { "FlatDesign_Combo_Box_Button", "FlatDesignColourGroup", 0xFFADD8E6u },
        { "FlatDesign_Combo_Box_Outline", "FlatDesignColourGroup", 0xFF0000FFu },
        { "FlatDesign_Combo_Box_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign_File_Tree_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign_File_Tree_Lines", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign_Level_Meter_Outline", "FlatDesignColourGroup", 0x00000000u },
        { "FlatDesign_Level_Meter_Green", "FlatDesignColourGroup", 0xFF32CD32u },
        { "FlatDesign_Level_Meter_Yellow", "FlatDesignColourGroup", 0xFFFFFF00u },
        { "FlatDesign_Level_Meter_Red", "FlatDesignColourGroup", 0xFFFF0000u },
        { "FlatDesign_Level_Meter_Background", "FlatDesignColourGroup", 0xFF000000u },
        { "Spectrum_Display_Background_Top", "SpectrumDisplayColourGroup", 0xFFFFFFFFu },
        { "Spectrum_Display_Background_Bottom", "SpectrumDisplayColourGroup", 0xFFFFFFFFu },
        { "Spectrum_Display_Outer_Background_Top", "SpectrumDisplayColourGroup", 0xFFFFFFFFu },
        { "Spectrum_Display_Outer_Background_Bottom", "SpectrumDisplayColourGroup", 0xFFFFFFFFu },
        { "Spectrum_Display_Outer_Background", "SpectrumDisplayColourGroup", 0xFFFFFFFFu },
        { "Spectrum_Display_Lines_and_Text", "SpectrumDisplayColourGroup", 0xFF000000u },
        { "Spectrum_Display_Outline_Top", "SpectrumDisplayColourGroup", 0xFF000000u },
        { "Spectrum_Display_Outline_Bottom", "SpectrumDisplayColourGroup", 0xFF000000u },
        { "Spectrum_Display_Setup_Combo_Box_Background", "SpectrumDisplayColourGroup", 0xFFD3D3D3u },
        { "Spectrum_Display_Setup_Combo_Box_Button", "SpectrumDisplayColourGroup", 0xFF808080u },
        { "Spectrum_Display_Setup_Combo_Box_Text", "SpectrumDisplayColourGroup", 0xFF000000u },
        { "Spectrum_Display_Setup_Button", "SpectrumDisplayColourGroup", 0xFFD3D3D3u },
        { "Spectrum_Display_Setup_Button_Active", "SpectrumDisplayColourGroup", 0xFF808080u },
        { "Spectrum_Display_Setup_Button_Text", "SpectrumDisplayColourGroup", 0xFFFFFFFFu },
        { "Diagram_Background", "DiagramColourGroup", 0xFFFFFFFFu },
        { "Diagram_Lines", "DiagramColourGroup", 0xFF000000u },
        { "Diagram_NegativeLines", "DiagramColourGroup", 0xFFFF0000u },
        { "Diagram_Treshold", "DiagramColourGroup", 0xFFFF0000u },
        { "Diagram_Outline", "DiagramColourGroup", 0xFF000000u },
        { "Diagram_Labels", "DiagramColourGroup", 0xFF000000u },
        { "Diagram_Marker", "DiagramColourGroup", 0xFFFF0000u },
        { "Scrolling_Waveform_Background", "ScrollingWaveform_DisplayGroup", 0xFFFFFFFFu },
        { "Scrolling_Waveform_Waveform", "ScrollingWaveform_DisplayGroup", 0xFF32CD32u },
        { "Scrolling_Waveform_Waveform1", "ScrollingWaveform_DisplayGroup", 0xFFADD8E6u },
        { "Scrolling_Waveform_Waveform2", "ScrollingWaveform_DisplayGroup", 0xFFFF0000u },
        { "Scrolling_Waveform_Waveform3", "ScrollingWaveform_DisplayGroup", 0xFF32CD32u },
        { "Scrolling_Waveform_Waveform4", "ScrollingWaveform_DisplayGroup", 0xFFFFA500u },
        { "Scrolling_Waveform_Outline", "ScrollingWaveform_DisplayGroup", 0xFF000000u },
        { "Scrolling_Waveform_Labels", "ScrollingWaveform_DisplayGroup", 0xFF000000u },    };

    struct Counter : juce::ChangeListener
    {
        explicit Counter (juce::ChangeBroadcaster& b) : source (b) { source.addChangeListener (this); }
        ~Counter() override { source.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        juce::ChangeBroadcaster& source;
        int calls = 0;
    };

    // Lets the construction's own repaint pass, so later counts start from a quiet store.
    void settle (ZvLib::SkinDb::SkinStoreInternal& store)
    {
        const auto start = store.getRepaintCount();
        ZvTest::pumpMessagesUntil ([&] { return store.getRepaintCount() > start; }, 2000);
        ZvTest::pumpMessages (20);
    }
}

TEST (SkinStore, DefaultRegistrations)
{
    Store store;
    const juce::Colour probe (0x12345678u);

    ASSERT_EQ (expectedRegistrations.size(), 85u);
    for (const auto& r : expectedRegistrations)
    {
        SCOPED_TRACE (r.id);
        EXPECT_EQ (store->getColour (r.id, probe, false).getARGB(), r.argb);
        const auto& entry = store->findOrCreate (r.id);
        EXPECT_EQ (entry.group.toString(), juce::String (r.group));
        EXPECT_FALSE (entry.hasUserColour);
    }

    // Registration order is store order: the product set's skin tree lists FlatDesign first.
    EXPECT_EQ (store->findOrCreate ("Tool_Tip_Colour").group.toString(), "ToolTipColourGroup");
}

TEST (SkinStore, UnknownIdsAndUserColours)
{
    Store store;
    settle (*store);

    EXPECT_EQ (store->getColour ("No_Such_Colour", juce::Colours::orange, true), juce::Colours::orange);
    EXPECT_EQ (store->getColour ("No_Such_Colour", juce::Colours::pink, false), juce::Colours::pink) << "nothing was created";

    ZvLib::SkinColourReference unknown ("Another_Unknown_Colour");
    EXPECT_EQ (unknown.getColour().getARGB(), 0xffd3d3d3u);

    ZvLib::SkinColourReference text ("FlatDesign__Text", juce::Colours::pink);
    EXPECT_EQ (text.getColour(), juce::Colour (0xff000000u));

    Counter onStore (*store), onColours (store->colourChangeBroadcaster);
    store->setColour ("FlatDesign__Text", juce::Colours::red);
    EXPECT_EQ (text.getColour(), juce::Colour (0xff000000u)) << "updated only by the change message";
    ZvTest::pumpMessages (20);
    EXPECT_EQ (text.getColour(), juce::Colours::red);
    EXPECT_EQ (store->findOrCreate ("FlatDesign__Text").defaultColour, juce::Colour (0xff000000u));
    EXPECT_EQ (onStore.calls, 1);
    EXPECT_EQ (onColours.calls, 1);

    // The same values again change nothing and send nothing.
    store->setColour ("FlatDesign__Text", juce::Colours::red);
    store->addDefaultColour ("FlatDesign__Text", "FlatDesignColourGroup", juce::Colour (0xff000000u));
    ZvTest::pumpMessages (20);
    EXPECT_EQ (onStore.calls, 1);

    // A group change alone is a change.
    store->addDefaultColour ("FlatDesign__Text", "OtherGroup", juce::Colour (0xff000000u));
    ZvTest::pumpMessages (20);
    EXPECT_EQ (onStore.calls, 2);
    store->addDefaultColour ("FlatDesign__Text", "FlatDesignColourGroup", juce::Colour (0xff000000u));

    // Setting an unknown id creates it in group "none"; a reference made before learns it at the next change.
    store->setColour ("Another_Unknown_Colour", juce::Colours::blue);
    ZvTest::pumpMessages (20);
    EXPECT_EQ (store->findOrCreate ("Another_Unknown_Colour").group.toString(), "none");
    EXPECT_EQ (unknown.getColour(), juce::Colours::blue);
}

TEST (SkinStore, CopiesDoNotCountUses)
{
    Store store;
    const auto before = store->findOrCreate ("Diagram_Lines").useCount;

    ZvLib::SkinColourReference first ("Diagram_Lines");
    EXPECT_EQ (store->findOrCreate ("Diagram_Lines").useCount, before + 1);

    ZvLib::SkinColourReference copy (first);
    EXPECT_EQ (store->findOrCreate ("Diagram_Lines").useCount, before + 1);
    EXPECT_EQ (copy.getColour(), first.getColour());

    ZvLib::SkinColourReference other ("Diagram_Marker");
    other = first;
    EXPECT_EQ (other.getColour(), first.getColour());

    // The assigned reference now follows its new id.
    store->setColour ("Diagram_Lines", juce::Colours::green);
    ZvTest::pumpMessages (20);
    EXPECT_EQ (other.getColour(), juce::Colours::green);
    EXPECT_EQ (copy.getColour(), juce::Colours::green);
    EXPECT_EQ (store->findOrCreate ("Diagram_Lines").useCount, before + 1);
}

TEST (SkinStore, BurstOfChangesRepaintsOnceAfterTheDelay)
{
    Store store;
    settle (*store);

    const auto repaintsBefore = store->getRepaintCount();
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int i = 0; i < 10; ++i)
    {
        store->setColour ("Diagram_Background", juce::Colour ((juce::uint32) (0xff000000u + (juce::uint32) i + 1)));
        ZvTest::pumpMessages (10);
    }

    const auto lastChange = juce::Time::getMillisecondCounterHiRes();
    EXPECT_LT (lastChange - start, 400.0);

    ZvTest::pumpMessages (300);
    EXPECT_EQ (store->getRepaintCount(), repaintsBefore) << "no repaint before the delay has run out";

    ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return store->getRepaintCount() > repaintsBefore; }, 2000));
    const auto repaintedAfter = juce::Time::getMillisecondCounterHiRes() - lastChange;
    EXPECT_GE (repaintedAfter, 450.0);

    ZvTest::pumpMessages (700);
    EXPECT_EQ (store->getRepaintCount(), repaintsBefore + 1);
}
