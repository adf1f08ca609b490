/*
 * Renders frame pages of the editor to PNG files, prints each path after "gallery:", and checks
 * coarse colour facts on the images read back. The top bar and preset panel tests hold
 * PictureColours, so the shared skin store carries fixed colours during the test and gets its
 * earlier ones back afterwards. Presets are written into a temporary folder. File names with
 * "__slash__" are shown with "/", and the modified current preset gets a trailing "*".
 */
#include "gui/FrameTestEditor.h"
#include "gui/RenderHelpers.h"
#include "processor/TestProcessor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    /** Readable colours for the frame's pictures, set in the shared skin store while it lives. */
    struct PictureColours
    {
        // Saves each id's current colour before setting the listed one, in list order, so the
        // destructor can restore them by index.
        PictureColours()
        {
            for (auto& [id, colour] : colours)
            {
                previous.push_back (store->getColour (id, colour));
                store->setColour (id, colour);
            }
        }

        ~PictureColours()
        {
            for (size_t i = 0; i < colours.size(); ++i)
                store->setColour (colours[i].first, previous[i]);
        }

        juce::SharedResourcePointer<ZvLib::SkinDb::SkinStoreInternal> store;
        const std::vector<std::pair<juce::Identifier, juce::Colour>> colours {
            { "FlatDesign__Text", juce::Colour (0xFF1E2A38) },
            { "FlatDesign__Default_Background", juce::Colour (0xFFF4F6F8) },
            { "FlatDesign__Top_Gradient_1", juce::Colour (0xFF88B3ED) },
            { "FlatDesign__Top_Gradient_2", juce::Colour (0xFF5D8CCB) },
            { "FlatDesign__Top_Bottom_Line", juce::Colour (0xFF2B4A73) },
            { "FlatDesign__Top_Button", juce::Colour (0xFFEDF2F8) },
            { "FlatDesign__Top_Button_Active", juce::Colour (0xFFA9C2E4) },
            { "FlatDesign__Top_Button_Text", juce::Colour (0xFF1E2A38) },
        };
        std::vector<juce::Colour> previous;
    };

    struct TextProcessor : ZvTest::TestProcessor
    {
        juce::String getTopBarText() override { return "Impulse: Hall A"; }
    };

    // Writes the processor's current state as a preset at relativePath below the preset folder,
    // creating any missing subfolders; with empty set it creates a zero-length file instead.
    void writePreset (ZvLib::ZVAudioProcessor& p, const juce::String& relativePath, bool empty = false)
    {
        auto file = p.getPresetFolder().getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        if (empty)
        {
            file.create();
            return;
        }

        juce::MemoryBlock state;
        p.writeState (state);
        file.replaceWithData (state.getData(), state.getSize());
    }

    // Expects the PNG to exist and prints its path so the picture can be found after the run.
    juce::File render (juce::Component& c, const juce::String& name)
    {
        const auto file = ZvTest::renderToPng (c, name);
        EXPECT_TRUE (file.existsAsFile());
        std::cout << "gallery: " << file.getFullPathName() << std::endl;
        return file;
    }

    // Blue must exceed red by more than 40.
    bool isBluish (juce::Colour c) { return c.getBlue() > c.getRed() + 40; }
}

// Puts the top bar into every state the test can set: an aux send, a modified active preset whose
// name holds an encoded slash, busy, and the product flags plus extra ones.
TEST (FrameGallery, TopBarWithAllFlags)
{
    PictureColours colours;
    TextProcessor processor;
    processor.installPresets (ZvTest::makeTemporaryFolder ("gallery-bar"), "tpr", false);
    ZvTest::hostPrepare (processor, 48000.0, 512);
    processor.activateAuxSend ("Drums");
    processor.activePresetModified = true;
    processor.setActivePreset ("Bright__slash__Wide.tpr");

    ZvTest::FrameTestEditor editor (processor, ZvTest::FrameTestEditor::productFlags | 0x3FF);
    auto& bar = *editor.frame.getTopBar();
    bar.setVisible (true);
    bar.setBusy (true, false);
    // Lets queued messages run before the button texts are checked.
    ZvTest::pumpMessages (50);

    EXPECT_EQ (bar.presetButton.getButtonText(), "Bright/Wide*");
    EXPECT_TRUE (bar.auxSendButton.getToggleState());

    const auto image = ZvTest::readPng (render (editor, "frame-top-bar-all-flags"));
    // A second picture at scale 2 is written but not checked.
    ZvTest::renderToPng (bar, "frame-top-bar-all-flags-2x", 2.0f);

    // The bar's gradient across the top, the editor's own background below it.
    EXPECT_GT (ZvTest::countPixels (image, { 0, 0, 800, 39 }, isBluish), 800 * 39 / 2);
    // Rows 0 to 38 must be mostly bluish, while rows 60 to 459 must all be exactly the editor's
    // background colour.
    EXPECT_FALSE (ZvTest::anyPixelDiffers (image, { 0, 60, 800, 400 }, juce::Colour (0xFF1B1E24)));
}

// Writes presets at the top level and in folders, including an empty Default and a name with an
// encoded slash, then marks Pad as current and modified.
TEST (FrameGallery, PresetPanelWithGroupsAndTheCurrentPreset)
{
    PictureColours colours;
    ZvTest::TestProcessor processor;
    processor.installPresets (ZvTest::makeTemporaryFolder ("gallery-presets"), "tpr", false);
    writePreset (processor, "Default.tpr", true);
    for (auto* name : { "Lead.tpr", "Bright__slash__Wide.tpr", "Pad.tpr", "Pad 2.tpr", "Vocals/Close.tpr",
                        "Vocals/Room.tpr", "Factory Presets/Default.tpr", "Factory Presets/Warm Room.tpr",
                        "Snapshots/s1.tpr" })
        writePreset (processor, name);

    processor.setActivePreset ("Pad.tpr");
    processor.activePresetModified = true;

    ZvTest::FrameTestEditor editor (processor);
    editor.frame.getTopBar()->setVisible (true);
    auto& box = editor.frame.getPresetBox();
    // Waits for the list, then forces its pending update, so the rows exist before findPreset
    // looks them up.
    ASSERT_TRUE (box.waitForList (5000));
    box.handleUpdateNowIfNeeded();
    editor.showPageNow (&editor.frame.getPresetPanel());

    const int current = box.findPreset ("Pad.tpr");
    ASSERT_GE (current, 0);
    auto* row = box.items[current];
    EXPECT_TRUE (row->isCurrent());
    EXPECT_EQ (row->getText(), "Pad*");
    EXPECT_EQ (box.items[box.findPreset ("Bright__slash__Wide.tpr")]->getText(), "Bright/Wide");
    // Rows in "Factory Presets" must show no delete button.
    EXPECT_FALSE (box.items[box.findPreset ("Factory Presets/Warm Room.tpr")]->deleteButton.isVisible());

    const auto image = ZvTest::readPng (render (editor, "frame-preset-panel"));

    // The panel is light; the current row's tick box and text are dark on it.
    const auto panel = editor.getLocalArea (&editor.frame.getPresetPanel().inside,
                                            editor.frame.getPresetPanel().inside.getLocalBounds());
    EXPECT_GT (ZvTest::countPixels (image, panel, [] (juce::Colour c) { return c.getBrightness() > 0.8f; }),
               panel.getWidth() * panel.getHeight() / 2);
    const auto rowArea = editor.getLocalArea (row, row->getLocalBounds());
    EXPECT_GT (ZvTest::countPixels (image, rowArea, [] (juce::Colour c) { return c.getBrightness() < 0.4f; }), 30);
}

// Uses the store's colours as they stand, since it holds no PictureColours.
TEST (FrameGallery, AboutBoxOnTheInfoBackground)
{
    ZvTest::TestProcessor processor;
    ZvTest::FrameTestEditor editor (processor);
    auto* about = editor.frame.getAboutBox();
    editor.showPageNow (about);

    const auto image = ZvTest::readPng (render (editor, "frame-about-box"));

    // Blue gradient inside the box, the editor's background around it.
    EXPECT_GT (ZvTest::countPixels (image, { 60, 200, 680, 60 }, isBluish), 680 * 60 / 2);
    // Rows 0 to 44 must be exactly the editor background, above the box.
    EXPECT_FALSE (ZvTest::anyPixelDiffers (image, { 0, 0, 800, 45 }, juce::Colour (0xFF1B1E24)));

    // White text below the logo.
    EXPECT_GT (ZvTest::countPixels (image, { 50, 149, 700, 160 }, [] (juce::Colour c) { return c.getBrightness() > 0.95f && c.getSaturation() < 0.1f; }), 100);
}
