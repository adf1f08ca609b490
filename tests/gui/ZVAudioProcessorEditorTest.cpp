#include "gui/DisableKeyboardTool.h"
#include "gui/MakerInfo.h"
#include "gui/TestEditor.h"
#include "gui/ZVAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace
{
    using ZvTest::PlainTestEditor;
    using ZvTest::TestProcessor;

    struct BroadcastCounter : juce::ChangeListener
    {
        explicit BroadcastCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { b.addChangeListener (this); }
        ~BroadcastCounter() override { broadcaster.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

        juce::ChangeBroadcaster& broadcaster;
        int count = 0;
    };

    /** The properties as they are on disk (empty when the file was never written). */
    std::unique_ptr<juce::PropertiesFile> readBack (TestProcessor& p)
    {
        return std::make_unique<juce::PropertiesFile> (p.properties->propertiesFile->getFile(),
                                                       ZvLib::PluginProperties::makeOptions ("Test Product"));
    }

    void setFlag (juce::PropertiesFile& file, const char* key, std::optional<bool> value)
    {
        if (value.has_value())
            file.setValue (key, *value);
        else
            file.removeValue (key);
    }

    std::optional<bool> getFlag (juce::PropertySet& file, const char* key)
    {
        if (! file.containsKey (key))
            return std::nullopt;
        return file.getBoolValue (key, false);
    }

    int sharedOpenEditors (TestProcessor& p) { return p.shared->openEditorCount.load(); }
}

//==================================================================================================
TEST (ZVAudioProcessorEditor, CountsOpenEditorsPerProcessorAndProcess)
{
    auto a = ZvTest::makeEditorTestProcessor();
    auto b = ZvTest::makeEditorTestProcessor();
    ASSERT_EQ (sharedOpenEditors (*a), 0);

    auto first = std::make_unique<PlainTestEditor> (*a);
    auto second = std::make_unique<PlainTestEditor> (*a);
    auto third = std::make_unique<PlainTestEditor> (*b);
    EXPECT_EQ (first->processor, a.get());
    EXPECT_EQ (a->openEditorCount.load(), 2);
    EXPECT_EQ (b->openEditorCount.load(), 1);
    EXPECT_EQ (sharedOpenEditors (*a), 3);

    second.reset();
    third.reset();
    EXPECT_EQ (a->openEditorCount.load(), 1);
    EXPECT_EQ (b->openEditorCount.load(), 0);
    EXPECT_EQ (sharedOpenEditors (*a), 1);

    first.reset();
    EXPECT_EQ (sharedOpenEditors (*a), 0);
}

TEST (ZVAudioProcessorEditor, OpenGLShutdownFlags)
{
    using Flag = std::optional<bool>;

    struct Case
    {
        const char* name;
        Flag enabled, shutdownProperly;
        bool anotherEditorOpen;
        // Expected while open
        bool switchedOff;
        Flag enabledOnDisk, shutdownOnDisk;   // nullopt: the file was not written
        // Expected after closing
        Flag shutdownAfterClose;
    };

    const Case cases[] = {
        { "crashed with OpenGL on", true, false, false, true, false, false, false },
        { "first run with OpenGL on", true, std::nullopt, false, false, true, false, true },
        { "clean run with OpenGL on", true, true, false, false, true, false, true },
        { "crashed with OpenGL off", false, false, false, false, false, false, false },
        { "nothing stored", std::nullopt, std::nullopt, false, false, std::nullopt, false, false },
        { "another editor open", true, false, true, false, std::nullopt, std::nullopt, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto other = ZvTest::makeEditorTestProcessor();
        auto p = ZvTest::makeEditorTestProcessor();
        ASSERT_EQ (sharedOpenEditors (*p), 0);

        std::unique_ptr<PlainTestEditor> otherEditor;
        if (c.anotherEditorOpen)
            otherEditor = std::make_unique<PlainTestEditor> (*other);

        auto& file = *p->properties->propertiesFile;
        setFlag (file, "OpenGLEnabled", c.enabled);
        setFlag (file, "openGLShutdownProperly", c.shutdownProperly);
        BroadcastCounter openGLChanges (p->openGLBroadcaster);

        auto editor = std::make_unique<PlainTestEditor> (*p);

        // Read from disk before any message is dispatched: only saves made at once count.
        auto disk = readBack (*p);
        EXPECT_EQ (getFlag (*disk, "OpenGLEnabled"), c.enabledOnDisk);
        EXPECT_EQ (getFlag (*disk, "openGLShutdownProperly"), c.shutdownOnDisk);
        EXPECT_EQ (p->openGLOff.load(), c.switchedOff);

        if (c.switchedOff)
        {
            EXPECT_FALSE (file.getBoolValue ("OpenGLEnabled", true));
        }
        else
        {
            EXPECT_EQ (getFlag (file, "OpenGLEnabled"), c.enabled);
        }

        ZvTest::pumpMessages (20);
        EXPECT_EQ (openGLChanges.count, c.switchedOff ? 1 : 0);

        editor.reset();
        otherEditor.reset();
        EXPECT_EQ (getFlag (file, "openGLShutdownProperly"), c.shutdownAfterClose);
    }
}

TEST (ZVAudioProcessorEditor, SetOpenGLEnabledSavesAndNotifiesOnlyOnAChange)
{
    using Flag = std::optional<bool>;
    struct Case { Flag stored; bool enable; bool changes; };
    const Case cases[] = {
        { std::nullopt, false, false },
        { std::nullopt, true, true },
        { false, false, false },
        { false, true, true },
        { true, true, false },
        { true, false, true },
    };

    for (const auto& c : cases)
    {
        auto p = ZvTest::makeEditorTestProcessor();
        auto& file = *p->properties->propertiesFile;
        setFlag (file, "OpenGLEnabled", c.stored);
        BroadcastCounter openGLChanges (p->openGLBroadcaster);

        ZvLib::ZVAudioProcessorEditor::setOpenGLEnabled (p.get(), c.enable);

        const bool written = file.getFile().existsAsFile();
        EXPECT_EQ (written, c.changes);
        if (written)
        {
            EXPECT_EQ (getFlag (*readBack (*p), "OpenGLEnabled"), Flag (c.enable));
        }

        ZvTest::pumpMessages (20);
        EXPECT_EQ (openGLChanges.count, c.changes ? 1 : 0);
        EXPECT_EQ (file.getBoolValue ("OpenGLEnabled", false), c.enable);
    }

    // Without a properties file or a processor nothing happens.
    auto p = ZvTest::makeEditorTestProcessor();
    p->properties.reset();
    EXPECT_NO_FATAL_FAILURE (ZvLib::ZVAudioProcessorEditor::setOpenGLEnabled (p.get(), true));
    EXPECT_NO_FATAL_FAILURE (ZvLib::ZVAudioProcessorEditor::setOpenGLEnabled (nullptr, true));
}

TEST (ZVAudioProcessorEditor, NoPropertiesFileSkipsTheGuard)
{
    auto p = ZvTest::makeEditorTestProcessor();
    p->properties.reset();
    {
        PlainTestEditor editor (*p);
        EXPECT_EQ (p->openEditorCount.load(), 1);
        EXPECT_FALSE (p->openGLOff.load());
    }
    EXPECT_EQ (p->openEditorCount.load(), 0);
}

TEST (ZVAudioProcessorEditor, PreReleaseNoticeAfterADelay)
{
    struct PreRelease : TestProcessor
    {
        juce::String getVersion() override { return version; }
        juce::String version;
    };

    struct Case { const char* version; bool closeFirst; int notices; };
    const Case cases[] = {
        { "1.0.019", false, 0 },
        { "0.9.3", false, 3 },
        { "0.9.3", true, 0 },    // the editor closed within the delay
        { "10.0", false, 0 },
    };

    for (const auto& c : cases)
    {
        PreRelease p;
        p.version = c.version;

        int delay = -1;
        std::function<void()> pending;
        auto editor = std::make_unique<PlainTestEditor> (p, [&] (int ms, std::function<void()> call)
        {
            delay = ms;
            pending = std::move (call);
        });

        EXPECT_EQ (delay, 3000);
        ASSERT_TRUE (pending != nullptr);
        EXPECT_TRUE (p.takeNoticeMessages().isEmpty());

        if (c.closeFirst)
            editor.reset();

        pending();
        const auto notices = p.takeNoticeMessages();
        ASSERT_EQ (notices.size(), c.notices) << c.version;

        if (c.notices == 3)
        {
            EXPECT_EQ (notices[0], "This is a Beta-Version.");
            EXPECT_EQ (notices[1], "Please send your feedback to:");
            EXPECT_EQ (notices[2], ZvLib::MakerInfo::supportAddress);
        }
    }
}

TEST (ZVAudioProcessorEditor, StoresItsSizeOnlyWithAConstrainerAndAbove10Pixels)
{
    struct Case { bool constrainer; int width, height; bool stored; };
    const Case cases[] = {
        { true, 820, 500, true },
        { true, 11, 11, true },
        { true, 10, 300, false },
        { true, 300, 10, false },
        { true, 0, 0, false },
        { false, 820, 500, false },
    };

    for (const auto& c : cases)
    {
        auto p = ZvTest::makeEditorTestProcessor();
        PlainTestEditor editor (*p);
        editor.useConstrainer = c.constrainer;
        p->independent.setInt ("GuiWidth", 1);
        p->independent.setInt ("GuiHeight", 1);
        const int layouts = editor.layoutCount;

        editor.setSize (c.width, c.height);

        EXPECT_EQ (p->independent.getInt ("GuiWidth", 0), c.stored ? c.width : 1) << c.width << " x " << c.height;
        EXPECT_EQ (p->independent.getInt ("GuiHeight", 0), c.stored ? c.height : 1) << c.width << " x " << c.height;
        EXPECT_EQ (editor.layoutCount, layouts + 1);   // laid out in every case
    }
}

TEST (ZVAudioProcessorEditor, StoredSizeIsKeptWithinSaneBounds)
{
    struct Case { juce::var width, height; int expectedWidth, expectedHeight; };
    const Case cases[] = {
        { juce::var(), juce::var(), 800, 494 },                  // nothing stored: the defaults
        { 820, 500, 820, 500 },                                  // honoured although not the fixed size
        { 0, -5, 200, 123 },
        { 5, 10, 200, 123 },
        { 1000000000, std::numeric_limits<int>::max(), 3200, 1976 },
        { std::numeric_limits<int>::min(), 494, 200, 494 },
    };

    for (const auto& c : cases)
    {
        ZvLib::PresetIndepenentState state ("PresetIndependentState");
        if (! c.width.isVoid())  state.setInt ("GuiWidth", (int) c.width);
        if (! c.height.isVoid()) state.setInt ("GuiHeight", (int) c.height);

        EXPECT_EQ (ZvLib::ZVAudioProcessorEditor::getStoredSize (state, 800, 494),
                   juce::Point<int> (c.expectedWidth, c.expectedHeight))
            << c.width.toString() << " x " << c.height.toString();
    }
}

TEST (ZVAudioProcessorEditor, AProcessorOfAnotherKindIsLeftAlone)
{
    // Any processor of the framework that is not built on the in-house base.
    juce::AudioProcessorGraph foreign;

    struct Editor : ZvLib::ZVAudioProcessorEditor
    {
        Editor (juce::AudioProcessor& p, DelayedCall d) : ZvLib::ZVAudioProcessorEditor (&p, std::move (d)) {}
        juce::ComponentBoundsConstrainer* getEditorConstrainer() override { return &constrainer; }
        void updateLayout() override { ++layouts; }
        juce::ComponentBoundsConstrainer constrainer;
        int layouts = 0;
    };

    bool scheduled = false;
    Editor editor (foreign, [&] (int, std::function<void()>) { scheduled = true; });
    editor.setSize (400, 300);
    EXPECT_EQ (editor.processor, nullptr);
    EXPECT_FALSE (scheduled);
    EXPECT_EQ (editor.layouts, 1);
}

TEST (DisableKeyboardTool, SwitchesFocusOffBelowTheComponentOnly)
{
    juce::Component root, child, grandChild, sibling;
    for (auto* c : { &root, &child, &grandChild, &sibling })
    {
        c->setWantsKeyboardFocus (true);
        c->setMouseClickGrabsKeyboardFocus (true);
    }
    root.addAndMakeVisible (child);
    root.addAndMakeVisible (sibling);
    child.addAndMakeVisible (grandChild);

    ZvLib::DisableKeyboardTool tool;
    EXPECT_FALSE (tool.keyboardFocusDisabled);
    tool.disableKeyboardFocus (&root);

    EXPECT_TRUE (root.getWantsKeyboardFocus());
    EXPECT_TRUE (root.getMouseClickGrabsKeyboardFocus());
    for (auto* c : { &child, &grandChild, &sibling })
    {
        EXPECT_FALSE (c->getWantsKeyboardFocus());
        EXPECT_FALSE (c->getMouseClickGrabsKeyboardFocus());
    }

    EXPECT_NO_FATAL_FAILURE (tool.disableKeyboardFocus (nullptr));
}
