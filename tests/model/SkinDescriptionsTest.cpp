/*
 * Tests for SkinStoreInternal, a store shared through SharedResourcePointer, so each Store in a
 * test refers to one instance while any Store is alive. The store keeps named colour entries, each
 * with a default colour, an optional user colour and a group. For each ColourGroupSet it also
 * keeps a preset list of skins. The helpers build skin trees shaped as Skin, then Colours, then
 * "c" entries with id, colour, colourInitialized and group. The tests cover exporting the skin
 * tree, loading the built-in skin as defaults, the rules of applySkinTree, preset lists, merging a
 * saved state in setCurrentState, and a round trip of that state through XML.
 */
#include "model/SkinStoreInternal.h"
#include "support/TestEnvironment.h"

#include <VEQ2Resources.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using Store = juce::SharedResourcePointer<ZvLib::SkinDb::SkinStoreInternal>;

namespace
{
    // The set used throughout: a skin name, an empty second member, and the three colour groups
    // whose colours make up the exported skin.
    ZvLib::SkinDb::ColourGroupSet productSet()
    {
        return { "VEQ2ProcessorSKIN", {}, { "FlatDesignColourGroup", "DiagramColourGroup", "SpectrumDisplayColourGroup" } };
    }

    struct StandardColour
    {
        // Colour id as it appears in the skin tree, with the default ARGB expected for it once the
        // built-in skin has been loaded as defaults.
        const char* id;
        juce::uint32 argb;
        bool initialised;
    };

    // The built-in skin, in its order: FlatDesign, then Spectrum, then Diagram.
    const std::vector<StandardColour> standardColours {
        { "FlatDesign__Text", 0xffffffffu, false },
        { "FlatDesign__Default_Background", 0xffffffffu, false },
        { "FlatDesign__Top_Gradient_1", 0xff88b3edu, false },
        { "FlatDesign__Top_Gradient_2", 0xff88b3edu, false },
        { "FlatDesign__Top_Bottom_Line", 0xff959595u, false },
        { "FlatDesign__Surface_Top_Line", 0xffffffffu, false },
        { "FlatDesign__Surface_Gradient_1", 0xff000000u, false },
        { "FlatDesign__Surface_Gradient_2", 0xff88b3edu, false },
        { "FlatDesign__Surface_Gradient_3", 0xff88b3edu, false },
        { "FlatDesign__Surface_Bottom_line", 0xff000000u, false },
        { "FlatDesign__Bottom_TopLine", 0xff000000u, false },
        { "FlatDesign__Bottom_Gradient_1", 0xff2c7ebau, false },
        { "FlatDesign__Bottom_Gradient_2", 0xff2c7ebau, false },
        { "FlatDesign__Surface_Text", 0xffffffffu, false },
        { "FlatDesign__Surface_Button_1", 0xffd4d4d4u, false },
        { "FlatDesign__Surface_Button_1_Text", 0xff000000u, false },
        { "FlatDesign__Surface_Button_1_Active", 0xffffffffu, false },
        { "FlatDesign__Surface_Button_2", 0xffbfbfbfu, false },
        { "FlatDesign__Surface_Button_2_Text", 0xff000000u, false },
        { "FlatDesign__Surface_Button_2_Active", 0xffffffffu, false },
        { "FlatDesign__Surface_Button_3", 0xffd9d9d9u, false },
        { "FlatDesign__Surface_Button_3_Text", 0xff000000u, false },
        { "FlatDesign__Surface_Button_3_Active", 0xffffffffu, false },
        { "FlatDesign__Bottom_Button", 0xfff3f3f3u, false },
        { "FlatDesign__Bottom_Button_Text", 0xff000000u, false },
        { "FlatDesign__Bottom_Button_Active", 0xffffffffu, false },
        { "FlatDesign__Top_Button", 0xfff3f3f3u, false },
        { "FlatDesign__Top_Button_Text", 0xff000000u, false },
        { "FlatDesign__Top_Button_Active", 0xffa6a6a6u, false },
        { "FlatDesign__Foldable_Panel_Gradient_1", 0xffdededeu, false },
        { "FlatDesign__Foldable_Panel_Gradient_2", 0xfff6f6f6u, false },
        { "FlatDesign__Foldable_Panel_Text", 0xff000000u, false },
        { "FlatDesign__Slider", 0xffffffffu, false },
        { "FlatDesign__Slider_Indicator", 0x7f000000u, false },
        { "FlatDesign__Slider_Marker", 0xff000000u, false },
        { "FlatDesign__Fader_Gradient_1", 0xffbfbfbfu, false },
        { "FlatDesign__Fader_Gradient_2", 0xffd9d9d9u, false },
        { "FlatDesign__Fader_Gradient_3", 0xffbfbfbfu, false },
        { "FlatDesign__Fader_Outline", 0xffffffffu, true },
        { "FlatDesign__Fader_Spike", 0xff566c83u, false },
        { "FlatDesign__Fader_Marker", 0xffd8d8d8u, true },
        { "FlatDesign__Fader_Ripple", 0x13000000u, false },
        { "FlatDesign_Combo_Box_Background", 0xffd3d3d3u, false },
        { "FlatDesign_Combo_Box_Button", 0xffadd8e6u, false },
        { "FlatDesign_Combo_Box_Outline", 0xff0000ffu, false },
        { "FlatDesign_Combo_Box_Text", 0xff000000u, false },
        { "FlatDesign_File_Tree_Text", 0xff000000u, false },
        { "FlatDesign_File_Tree_Lines", 0xff000000u, false },
        { "FlatDesign_Level_Meter_Outline", 0xff5fb2dfu, false },
        { "FlatDesign_Level_Meter_Green", 0xff5fb2dfu, false },
        { "FlatDesign_Level_Meter_Yellow", 0xff5fb2dfu, false },
        { "FlatDesign_Level_Meter_Red", 0xfff10101u, false },
        { "FlatDesign_Level_Meter_Background", 0xff000000u, false },
        { "Spectrum_Display_Background_Top", 0xffb1c9e9u, false },
        { "Spectrum_Display_Background_Bottom", 0xffd1e2f9u, false },
        { "Spectrum_Display_Outer_Background_Top", 0xffffffffu, false },
        { "Spectrum_Display_Outer_Background_Bottom", 0xffffffffu, false },
        { "Spectrum_Display_Outer_Background", 0xffffffffu, false },
        { "Spectrum_Display_Lines_and_Text", 0xff000000u, false },
        { "Spectrum_Display_Outline_Top", 0xff000000u, false },
        { "Spectrum_Display_Outline_Bottom", 0xff000000u, false },
        { "Spectrum_Display_Setup_Combo_Box_Background", 0xffd3d3d3u, false },
        { "Spectrum_Display_Setup_Combo_Box_Button", 0xff808080u, false },
        { "Spectrum_Display_Setup_Combo_Box_Text", 0xff000000u, false },
        { "Spectrum_Display_Setup_Button", 0xffd3d3d3u, false },
        { "Spectrum_Display_Setup_Button_Active", 0xff808080u, false },
        { "Spectrum_Display_Setup_Button_Text", 0xffffffffu, false },
        { "Diagram_Background", 0xffffffffu, false },
        { "Diagram_Lines", 0xff000000u, false },
        { "Diagram_NegativeLines", 0xffff0000u, false },
        { "Diagram_Treshold", 0xffff0000u, false },
        { "Diagram_Outline", 0xff000000u, false },
        { "Diagram_Labels", 0xff565656u, false },
        { "Diagram_Marker", 0xffff0000u, false }
    };

    juce::String standardSkinText()
    {
        // Reads the embedded built-in skin resource as text, in the form addFactoryPreset takes.
        return juce::String::createStringFromData (VEQ2Resources::Standard_xml, VEQ2Resources::Standard_xmlSize);
    }

    // Wraps the entries in a Skin node holding a Colours node, the shape applySkinTree and the
    // preset lists read.
    juce::ValueTree skinWith (std::initializer_list<juce::ValueTree> colours)
    {
        juce::ValueTree list ("Colours");
        for (const auto& c : colours)
            list.appendChild (c, nullptr);
        juce::ValueTree skin ("Skin");
        skin.appendChild (list, nullptr);
        return skin;
    }

    // Optional properties are left out when void, so that tests can check what a missing attribute
    // means: a missing colourInitialized counts as initialised, and a missing group becomes
    // "unknownGroup".
    juce::ValueTree c (const char* id, const char* colour, juce::var initialised = {}, juce::var group = {})
    {
        juce::ValueTree t ("c", { { "id", id }, { "colour", colour } });
        if (! initialised.isVoid())
            t.setProperty ("colourInitialized", initialised, nullptr);
        if (! group.isVoid())
            t.setProperty ("group", group, nullptr);
        return t;
    }

    juce::String xmlOf (const juce::ValueTree& t) { return t.toXmlString(); }
}

TEST (SkinDescriptions, SkinTreeOfTheProductSet)
{
    Store store;
    // Before any preset is loaded, the exported skin already lists every colour of the three
    // groups: 74 entries, in the order of standardColours.
    const auto colours = store->getSkinTree (productSet()).getChildWithName ("Colours");

    ASSERT_EQ (colours.getNumChildren(), 74);
    for (int i = 0; i < 74; ++i)
    {
        const auto entry = colours.getChild (i);
        EXPECT_EQ (entry.getType().toString(), "c");
        EXPECT_EQ (entry["id"].toString(), juce::String (standardColours[(size_t) i].id));
        // No colour has been set yet, so no entry is marked initialised.
        EXPECT_FALSE ((bool) entry["colourInitialized"]);
    }

    // Colour text: small letters, no leading zeros.
    store->setColour ("Diagram_Lines", juce::Colour (0x0012abcdu));
    const auto tree = store->getSkinTree (productSet());
    const auto lines = tree.getChildWithName ("Colours").getChildWithProperty ("id", "Diagram_Lines");
    EXPECT_EQ (lines["colour"].toString(), "12abcd");
    // Setting a colour marks the entry initialised, and the export carries the entry's group.
    EXPECT_TRUE ((bool) lines["colourInitialized"]);
    EXPECT_EQ (lines["group"].toString(), "DiagramColourGroup");
    // An entry with no user colour still exports its current default colour.
    EXPECT_EQ (tree.getChildWithName ("Colours").getChildWithProperty ("id", "FlatDesign__Top_Gradient_1")["colour"].toString(), "ff2c7eba");
}

TEST (SkinDescriptions, BuiltInSkinBecomesTheDefaults)
{
    Store store;
    const auto set = productSet();

    // The factory preset is built from the skin text.
    store->addFactoryPreset (set, "_Standard_", standardSkinText());
    EXPECT_TRUE (store->getPresetList (set).isFactoryPreset ("_Standard_"));
    EXPECT_EQ (store->getPresetList (set).findPreset ("_Standard_")["name"].toString(), "_Standard_");

    // Loading with true makes the skin's colours the defaults without setting user colours. The
    // asserts below check that it selects no preset.
    store->loadPreset (set, "_Standard_", true);
    // Removing the preset afterwards does not undo the defaults it loaded.
    store->getPresetList (set).removePreset ("_Standard_");
    EXPECT_FALSE (store->getPresetList (set).hasPreset ("_Standard_"));
    EXPECT_EQ (store->getPresetList (set).getLastPresetSelected(), "") << "loading as defaults selects nothing";

    for (const auto& s : standardColours)
    {
        SCOPED_TRACE (s.id);
        // Creates no new entry here, since every listed id belongs to the set's groups.
        const auto& entry = store->findOrCreate (s.id);
        EXPECT_EQ (entry.defaultColour.getARGB(), s.argb);
        EXPECT_FALSE (entry.hasUserColour);
    }

    // Groups outside the skin keep their registered defaults.
    EXPECT_EQ (store->getColour ("Tool_Tip_Colour", {}, false).getARGB(), 0xff008000u);
}

TEST (SkinDescriptions, ApplySkinTreeRules)
{
    Store store;

    // Set a user colour first, so the first entry below can show it being cleared.
    store->setColour ("Diagram_Lines", juce::Colours::red);
    store->applySkinTree (skinWith ({
        c ("Diagram_Lines", "ff00ff00", "0"),               // not initialised: clears the user colour
        c ("Diagram_Marker", "ff0000ff"),                   // initialised by default
        c ("Diagram_Outline", "", true),                    // empty text: transparent black
        c ("No_Such_Colour", "ffffffff", true),             // unknown: skipped, nothing created
        c ("Diagram_Labels", "not a colour", true),         // unreadable: unchanged
        c ("Diagram_Background", "1ff00ff00", true),        // too long: unchanged
    }), false);

    EXPECT_FALSE (store->findOrCreate ("Diagram_Lines").hasUserColour);
    // With its user colour cleared, Diagram_Lines falls back to its default.
    EXPECT_EQ (store->getColour ("Diagram_Lines", {}, false).getARGB(), 0xff000000u);
    EXPECT_EQ (store->getColour ("Diagram_Marker", {}, false).getARGB(), 0xff0000ffu);
    EXPECT_EQ (store->getColour ("Diagram_Outline", {}, false).getARGB(), 0x00000000u);
    EXPECT_EQ (store->getColour ("No_Such_Colour", juce::Colours::pink, false), juce::Colours::pink);
    EXPECT_FALSE (store->findOrCreate ("Diagram_Labels").hasUserColour);
    EXPECT_FALSE (store->findOrCreate ("Diagram_Background").hasUserColour);

    // As defaults: the group comes along, "unknownGroup" when missing; user colours stay.
    store->applySkinTree (skinWith ({ c ("Diagram_Marker", "ff123456", {}, "DiagramColourGroup"),
                                      c ("Diagram_Lines", "ff654321") }), true);
    // Applied as defaults, the default changes, but the user colour set by the first apply stays
    // in effect.
    EXPECT_EQ (store->findOrCreate ("Diagram_Marker").defaultColour.getARGB(), 0xff123456u);
    EXPECT_EQ (store->getColour ("Diagram_Marker", {}, false).getARGB(), 0xff0000ffu);
    // Without a group attribute the entry's group is set to "unknownGroup".
    EXPECT_EQ (store->findOrCreate ("Diagram_Lines").group.toString(), "unknownGroup");

    // A tree without colours, and an invalid one, change nothing but still notify.
    int notified = 0;
    // Minimal listener that counts the change callbacks it receives.
    struct L : juce::ChangeListener { int& n; explicit L (int& x) : n (x) {} void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; } } listener (notified);
    // Pump first, so that notifications left over from the applies above are not counted.
    ZvTest::pumpMessages (10);
    store->addChangeListener (&listener);
    store->applySkinTree (juce::ValueTree ("Skin"), false);
    store->applySkinTree ({}, false);
    ZvTest::pumpMessages (10);
    store->removeChangeListener (&listener);
    // Both applies notify, but their messages coalesce into one callback.
    EXPECT_EQ (notified, 1);
}

TEST (SkinDescriptions, PresetListsAndLoading)
{
    Store store;
    const auto set = productSet();
    auto& list = store->getPresetList (set);

    list.addPreset (skinWith ({ c ("Diagram_Lines", "ff111111") }), "Dark");
    // Adding under an existing name replaces that preset, so the list ends up with two presets.
    list.addPreset (skinWith ({ c ("Diagram_Lines", "ff222222") }), "Dark");
    list.addPreset (skinWith ({ c ("Diagram_Lines", "ff333333") }), "Light");
    ASSERT_EQ (list.presets.getNumChildren(), 2);
    EXPECT_EQ (list.getPresetName (0), "Dark");
    EXPECT_EQ (list.getPresetName (1), "Light");
    // An index out of range gives an empty name.
    EXPECT_EQ (list.getPresetName (7), "");
    EXPECT_FALSE (list.isFactoryPreset ("Dark"));

    store->loadPreset (set, "Dark", false);
    // The load uses the replacing "Dark" preset, whose colour is ff222222.
    EXPECT_EQ (store->getColour ("Diagram_Lines", {}, false).getARGB(), 0xff222222u);
    EXPECT_EQ (list.getLastPresetSelected(), "Dark");
    // Loading a preset clears the list's wasChanged flag.
    EXPECT_FALSE ((bool) list.presets["wasChanged"]);

    // An unknown name changes nothing, not even the selection.
    store->loadPreset (set, "Missing", false);
    EXPECT_EQ (list.getLastPresetSelected(), "Dark");
    EXPECT_EQ (store->getColour ("Diagram_Lines", {}, false).getARGB(), 0xff222222u);

    // Text that is not XML becomes a factory preset without colours.
    store->addFactoryPreset (set, "Broken", "<Skin><Colours><c id=");
    EXPECT_TRUE (list.isFactoryPreset ("Broken"));
    store->loadPreset (set, "Broken", false);
    // The broken preset has no colours, so loading it leaves the colours as they were.
    EXPECT_EQ (store->getColour ("Diagram_Lines", {}, false).getARGB(), 0xff222222u);

    // The reset clears user colours in the set's groups and the selection. The list object stays
    // the same, as the last check shows by address.
    store->resetColourGroups (set);
    EXPECT_EQ (store->getColour ("Diagram_Lines", {}, false).getARGB(), 0xff000000u);
    EXPECT_EQ (list.getLastPresetSelected(), "");
    EXPECT_EQ (&store->getPresetList (set), &list);
}

TEST (SkinDescriptions, SetCurrentStateKeepsTheStoresFactoryPresetsFirst)
{
    Store store;
    const auto set = productSet();
    auto& list = store->getPresetList (set);

    store->addFactoryPreset (set, "Factory A", xmlOf (skinWith ({ c ("Diagram_Lines", "ffaaaaaa") })));
    store->addFactoryPreset (set, "Factory B", xmlOf (skinWith ({ c ("Diagram_Lines", "ffbbbbbb") })));

    // A saved state from an older version: an outdated copy of "Factory A" among user presets.
    juce::ValueTree savedPresets ("Presets", { { "lastPresetSelected", "User 2" }, { "wasChanged", false } });
    auto user1 = skinWith ({ c ("Diagram_Lines", "ff010101") });
    user1.setProperty ("name", "User 1", nullptr);
    auto outdated = skinWith ({ c ("Diagram_Lines", "ff000001") });
    outdated.setProperty ("name", "Factory A", nullptr);
    outdated.setProperty ("factory", true, nullptr);
    auto user2 = skinWith ({ c ("Diagram_Lines", "ff020202"), c ("Diagram_Marker", "ff020202") });
    user2.setProperty ("name", "User 2", nullptr);
    auto userA = skinWith ({});
    userA.setProperty ("name", "Factory B", nullptr); // a user preset named like a factory one
    for (auto* p : { &user1, &outdated, &user2, &userA })
        savedPresets.appendChild (*p, nullptr);

    juce::ValueTree state ("CurrentState");
    state.appendChild (skinWith ({ c ("Diagram_Marker", "ff0f0f0f", true), c ("Diagram_Lines", "ff000000", false) }), nullptr);
    state.appendChild (savedPresets, nullptr);

    // The store's factory presets come first, in the store's order, and take the place of saved
    // copies with the same name. User presets keep their order. The user preset named "Factory B"
    // does not survive beside the factory one, which leaves four presets.
    store->setCurrentState (set, state);

    ASSERT_EQ (list.presets.getNumChildren(), 4);
    EXPECT_EQ (list.getPresetName (0), "Factory A");
    EXPECT_EQ (list.getPresetName (1), "Factory B");
    EXPECT_EQ (list.getPresetName (2), "User 1");
    EXPECT_EQ (list.getPresetName (3), "User 2");
    // Walks from the preset to its Colours node and its first entry: the store's factory content
    // replaced the saved copy.
    EXPECT_EQ (list.findPreset ("Factory A").getChild (0).getChild (0)["colour"].toString(), "ffaaaaaa");
    EXPECT_TRUE (list.isFactoryPreset ("Factory B"));

    // "User 2" was loaded, then the saved skin applied over it.
    EXPECT_EQ (list.getLastPresetSelected(), "User 2");
    EXPECT_EQ (store->getColour ("Diagram_Marker", {}, false).getARGB(), 0xff0f0f0fu);
    // The saved skin marks Diagram_Lines as not initialised, which clears the user colour that
    // loading "User 2" gave it.
    EXPECT_FALSE (store->findOrCreate ("Diagram_Lines").hasUserColour);
}

TEST (SkinDescriptions, CurrentStateRoundTripsThroughXml)
{
    const auto set = productSet();
    juce::String savedXml, expected;

    {
        Store store;
        store->addFactoryPreset (set, "F", xmlOf (skinWith ({ c ("Diagram_Lines", "ffaaaaaa") })));
        store->getPresetList (set).addPreset (skinWith ({ c ("Diagram_Marker", "ff123456") }), "Mine");
        store->loadPreset (set, "Mine", false);
        // An alpha below ff must survive the text round trip.
        store->setColour ("FlatDesign__Text", juce::Colour (0x80102030u));
        expected = xmlOf (store->getCurrentState (set));
        savedXml = expected;
    }

    // A fresh store in a later process.
    Store store;
    EXPECT_FALSE (store->findOrCreate ("FlatDesign__Text").hasUserColour);
    // The factory preset is registered again, as a new process would do, before the saved state is
    // restored.
    store->addFactoryPreset (set, "F", xmlOf (skinWith ({ c ("Diagram_Lines", "ffaaaaaa") })));

    // Parse the saved text back, as a host reloading the state would.
    const auto xml = juce::parseXML (savedXml);
    ASSERT_NE (xml, nullptr);
    store->setCurrentState (set, juce::ValueTree::fromXml (*xml));

    EXPECT_EQ (store->getColour ("FlatDesign__Text", {}, false).getARGB(), 0x80102030u);
    EXPECT_EQ (store->getColour ("Diagram_Marker", {}, false).getARGB(), 0xff123456u);
    EXPECT_EQ (store->getPresetList (set).getLastPresetSelected(), "Mine");

    // Written again, the state reads the same (XML turns bools into "1"/"0" either way).
    EXPECT_EQ (juce::parseXML (xmlOf (store->getCurrentState (set)))->toString(), juce::parseXML (expected)->toString());

    // A state of the wrong shape changes nothing it cannot read.
    store->setCurrentState (set, juce::ValueTree ("Garbage", { { "x", 1 } }));
    // Neither a tree of the wrong type nor an invalid tree alters the restored colours.
    store->setCurrentState (set, {});
    EXPECT_EQ (store->getColour ("FlatDesign__Text", {}, false).getARGB(), 0x80102030u);
}
