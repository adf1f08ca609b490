#include "gui/ApplyScaleFactor.h"
#include "gui/RenderHelpers.h"
#include "gui/ScalableContainer.h"
#include "gui/ScaleAbleAudioProcessEditorWrapper.h"
#include "gui/TestEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    using ZvTest::PlainTestEditor;
    using ZvTest::TestProcessor;
    using Size = juce::Point<int>;

    using TestWrapper = ZvLib::ScaleAbleAudioProcessEditorWrapper<PlainTestEditor, TestProcessor>;
    using UnconstrainedWrapper = ZvLib::ScaleAbleAudioProcessEditorWrapper<ZvTest::UnconstrainedTestEditor, TestProcessor>;

    /** Records every size a component takes. */
    struct SizeRecorder : juce::ComponentListener
    {
        explicit SizeRecorder (juce::Component& c) : component (c) { c.addComponentListener (this); }
        ~SizeRecorder() override { component.removeComponentListener (this); }

        void componentMovedOrResized (juce::Component& c, bool, bool wasResized) override
        {
            if (wasResized)
                sizes.push_back ({ c.getWidth(), c.getHeight() });
        }

        juce::Component& component;
        std::vector<Size> sizes;
    };

    /** A monitor lookup that answers with a fixed area and counts its calls. */
    struct FakeMonitor
    {
        ZvLib::MonitorAreaLookup lookup()
        {
            return [this] (juce::Rectangle<int> asked) -> std::optional<juce::Rectangle<int>>
            {
                ++calls;
                lastAsked = asked;
                return area;
            };
        }

        std::optional<juce::Rectangle<int>> area { juce::Rectangle<int> (0, 0, 100000, 100000) };
        int calls = 0;
        juce::Rectangle<int> lastAsked;
    };

    Size sizeOf (const juce::Component& c) { return { c.getWidth(), c.getHeight() }; }

    Size minimumOf (juce::ComponentBoundsConstrainer& c) { return { c.getMinimumWidth(), c.getMinimumHeight() }; }
    Size maximumOf (juce::ComponentBoundsConstrainer& c) { return { c.getMaximumWidth(), c.getMaximumHeight() }; }

    /** Runs the wrapper's one-shot scale step now instead of after its 100 ms. */
    void applyStoredScale (juce::Timer& wrapper) { wrapper.timerCallback(); }
}

//==================================================================================================
TEST (ScalableContainer, TakesTheContentSizeAndScalesIt)
{
    auto* content = new juce::Component();
    content->setSize (800, 494);
    juce::Component::SafePointer<juce::Component> watch (content);

    {
        ZvLib::ScalableContainer container (content, true, 1.5f);
        EXPECT_EQ (container.getContent(), content);
        EXPECT_EQ (container.getScale(), 1.5f);
        EXPECT_EQ (sizeOf (container), Size (800, 494));   // the content's size, as given
        EXPECT_EQ (content->getTransform(), juce::AffineTransform::scale (1.5f));

        // The container's area divided by the scale, rounded.
        container.setSize (1200, 741);
        EXPECT_EQ (sizeOf (*content), Size (800, 494));
        container.setSize (1000, 600);
        EXPECT_EQ (sizeOf (*content), Size (667, 400));
    }

    EXPECT_EQ (watch.getComponent(), nullptr);   // owned content deleted with the container

    juce::Component kept;
    kept.setSize (10, 10);
    {
        ZvLib::ScalableContainer container (&kept, false, 2.0f);
    }
    EXPECT_EQ (kept.getParentComponent(), nullptr);

    ZvLib::ScalableContainer empty (nullptr, false, 1.0f);
    empty.setSize (100, 100);
    EXPECT_EQ (empty.getContent(), nullptr);
}

TEST (ScalableContainer, ScalesAreLimitedToASafeRange)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();

    struct Case { double requested; float expected; };
    const Case cases[] = {
        { 1.0, 1.0f }, { 1.5, 1.5f }, { 1.25, 1.25f }, { 0.25, 0.25f }, { 4.0, 4.0f },
        { 0.0, 1.0f }, { -1.0, 1.0f }, { nan, 1.0f }, { inf, 1.0f }, { -inf, 1.0f },
        { 0.1, 0.25f }, { 1.0e9, 4.0f }, { 1.0e-30, 0.25f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ZvLib::ScalableContainer::limitScale (c.requested), c.expected) << c.requested;

    juce::Component content;
    content.setSize (100, 50);
    ZvLib::ScalableContainer container (&content, false, 0.0f);
    EXPECT_EQ (container.getScale(), 1.0f);
    container.setScale ((float) nan);
    EXPECT_EQ (container.getScale(), 1.0f);
    EXPECT_FALSE (content.getTransform().isSingularity());
}

TEST (ScaleAbleAudioProcessEditorWrapper, BuiltAtTheEditorSizeWithItsLimits)
{
    auto p = ZvTest::makeEditorTestProcessor();
    TestWrapper wrapper (*p);

    auto* editor = wrapper.getEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getParentComponent(), wrapper.getContainer());
    EXPECT_EQ (wrapper.getContainer()->getParentComponent(), &wrapper);
    EXPECT_EQ (sizeOf (wrapper), Size (800, 494));
    EXPECT_EQ (wrapper.getContainer()->getBounds(), juce::Rectangle<int> (0, 0, 800, 494));
    EXPECT_TRUE (wrapper.isOpaque());
    EXPECT_EQ (wrapper.getConstrainer(), &wrapper.getWrapperConstrainer());
    EXPECT_EQ (minimumOf (wrapper.getWrapperConstrainer()), Size (800, 494));
    EXPECT_EQ (maximumOf (wrapper.getWrapperConstrainer()), Size (800, 494));

    // The stored scale is applied once, 100 ms after construction.
    EXPECT_TRUE (wrapper.isTimerRunning());
    EXPECT_EQ (wrapper.getTimerInterval(), 100);
    applyStoredScale (wrapper);
    EXPECT_FALSE (wrapper.isTimerRunning());
    EXPECT_EQ (p->properties->propertiesFile->getDoubleValue ("ScaleFactor", 0.0), 1.0);

    // Without a constrainer of its own editor the wrapper leaves the framework's alone.
    auto q = ZvTest::makeEditorTestProcessor();
    UnconstrainedWrapper free (*q);
    EXPECT_NE (free.getConstrainer(), &free.getWrapperConstrainer());
    EXPECT_EQ (sizeOf (free), Size (60, 50));
}

TEST (ScaleAbleAudioProcessEditorWrapper, StoredScaleResizesInTwoStepsAndKeepsTheEditorSize)
{
    struct Case
    {
        double scale;
        juce::PluginHostType::HostType host;
        std::vector<Size> steps;
        Size limits;
    };

    const auto unknown = juce::PluginHostType::UnknownHost;
    const Case cases[] = {
        { 1.5, unknown, { { 1199, 740 }, { 1200, 741 } }, { 1200, 741 } },
        { 1.5, juce::PluginHostType::SteinbergWavelab8, { { 1201, 741 }, { 1200, 741 } }, { 1200, 741 } },
        // Scales whose products are not whole: the editor keeps exactly 800 x 494.
        { 1.25, unknown, { { 999, 617 }, { 1000, 618 } }, { 1000, 618 } },
        { 1.1, unknown, { { 879, 542 }, { 880, 543 } }, { 880, 543 } },
        { 0.75, unknown, { { 599, 370 }, { 600, 371 } }, { 600, 371 } },
        { 1.0, unknown, { { 799, 493 }, { 800, 494 } }, { 800, 494 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        TestProcessor::Options options;
        options.host = c.host;
        TestProcessor p (options);
        p.properties = std::make_unique<ZvLib::PluginProperties> ("Test Product", "Test Maker",
                                                                  ZvTest::makeTemporaryFolder ("wrapper"));
        p.properties->propertiesFile->setValue ("ScaleFactor", c.scale);

        TestWrapper wrapper (p);
        FakeMonitor monitor;
        wrapper.monitorArea = monitor.lookup();
        SizeRecorder recorder (wrapper);

        applyStoredScale (wrapper);
        EXPECT_EQ (recorder.sizes, c.steps);
        EXPECT_EQ (sizeOf (wrapper), c.limits);

        ASSERT_TRUE (ZvTest::pumpMessagesUntil ([&] { return minimumOf (wrapper.getWrapperConstrainer()) == c.limits; }, 2000));
        EXPECT_EQ (maximumOf (wrapper.getWrapperConstrainer()), c.limits);

        auto* editor = wrapper.getEditor();
        EXPECT_EQ (sizeOf (*editor), Size (800, 494));
        EXPECT_EQ (editor->laidOutSize, juce::Rectangle<int> (0, 0, 800, 494));
        EXPECT_EQ (p.independent.getInt ("GuiWidth", 0), 800);
        EXPECT_EQ (p.independent.getInt ("GuiHeight", 0), 494);
        EXPECT_EQ (editor->getTransform(), juce::AffineTransform::scale ((float) c.scale));
        EXPECT_EQ (wrapper.getContainer()->getScale(), (float) c.scale);
        EXPECT_FLOAT_EQ ((float) p.properties->propertiesFile->getDoubleValue ("ScaleFactor", 0.0), (float) c.scale);
        EXPECT_EQ (monitor.calls, 1);
    }
}

TEST (ScaleAbleAudioProcessEditorWrapper, BadStoredScalesGiveASaneWindow)
{
    struct Case { juce::var stored; float scale; Size size; };
    const Case cases[] = {
        { 0.0, 1.0f, { 800, 494 } },
        { -1.0, 1.0f, { 800, 494 } },
        { std::numeric_limits<double>::quiet_NaN(), 1.0f, { 800, 494 } },
        { "nan", 1.0f, { 800, 494 } },
        { "inf", 1.0f, { 800, 494 } },
        { "not a number", 1.0f, { 800, 494 } },
        { 1.0e9, 4.0f, { 3200, 1976 } },
        { 0.01, 0.25f, { 200, 124 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        auto p = ZvTest::makeEditorTestProcessor();
        auto& file = *p->properties->propertiesFile;
        file.setValue ("ScaleFactor", c.stored);

        TestWrapper wrapper (*p);
        FakeMonitor monitor;
        wrapper.monitorArea = monitor.lookup();
        applyStoredScale (wrapper);

        EXPECT_EQ (wrapper.getContainer()->getScale(), c.scale);
        EXPECT_EQ (sizeOf (wrapper), c.size);
        EXPECT_EQ (sizeOf (*wrapper.getEditor()), Size (800, 494));
        EXPECT_FALSE (wrapper.getEditor()->getTransform().isSingularity());
        EXPECT_EQ ((float) file.getDoubleValue ("ScaleFactor", -1.0), c.scale);   // the used value is stored
    }

    // The free function limits a bad scale the same way.
    auto p = ZvTest::makeEditorTestProcessor();
    TestWrapper wrapper (*p);
    wrapper.stopTimer();
    FakeMonitor monitor;
    ZvLib::applyScaleFactor (*p->properties->propertiesFile, wrapper.getContainer(),
                             std::numeric_limits<float>::quiet_NaN(), monitor.lookup());
    EXPECT_EQ (sizeOf (wrapper), Size (800, 494));
    EXPECT_EQ (p->properties->propertiesFile->getDoubleValue ("ScaleFactor", 0.0), 1.0);
}

TEST (ScaleAbleAudioProcessEditorWrapper, MonitorCutsOnlyAnEditorWithLimits)
{
    // With a constrainer: cut to the monitor's right and bottom edges, but not below the minimum.
    {
        auto p = ZvTest::makeEditorTestProcessor();
        TestWrapper wrapper (*p);
        wrapper.stopTimer();
        wrapper.getEditor()->constrainer.setSizeLimits (400, 300, 800, 494);
        wrapper.setTopLeftPosition (100, 200);

        FakeMonitor monitor;
        monitor.area = juce::Rectangle<int> (0, 0, 1000, 700);
        ZvLib::applyScaleFactor (*p->properties->propertiesFile, wrapper.getContainer(), 1.5f, monitor.lookup());

        EXPECT_EQ (monitor.calls, 1);
        EXPECT_EQ (monitor.lastAsked, juce::Rectangle<int> (100, 200, 800, 494));
        EXPECT_EQ (sizeOf (wrapper), Size (900, 500));

        monitor.area = juce::Rectangle<int> (0, 0, 300, 300);
        wrapper.getEditor()->setSize (800, 494);
        ZvLib::applyScaleFactor (*p->properties->propertiesFile, wrapper.getContainer(), 1.5f, monitor.lookup());
        EXPECT_EQ (sizeOf (wrapper), Size (600, 450));   // the scaled minimum
    }

    // No display at all: no cut.
    {
        auto p = ZvTest::makeEditorTestProcessor();
        TestWrapper wrapper (*p);
        wrapper.stopTimer();
        FakeMonitor monitor;
        monitor.area.reset();
        ZvLib::applyScaleFactor (*p->properties->propertiesFile, wrapper.getContainer(), 1.5f, monitor.lookup());
        EXPECT_EQ (sizeOf (wrapper), Size (1200, 741));
    }

    // Without a constrainer: at least 100 x 100, and the monitor is not asked.
    {
        auto p = ZvTest::makeEditorTestProcessor();
        UnconstrainedWrapper wrapper (*p);
        wrapper.stopTimer();
        FakeMonitor monitor;
        monitor.area = juce::Rectangle<int> (0, 0, 50, 50);
        ZvLib::applyScaleFactor (*p->properties->propertiesFile, wrapper.getContainer(), 1.5f, monitor.lookup());
        EXPECT_EQ (monitor.calls, 0);
        EXPECT_EQ (sizeOf (wrapper), Size (100, 100));
        EXPECT_EQ (sizeOf (*wrapper.getEditor()), Size (67, 67));   // 100 / 1.5, not fed back as 101
    }

    // No container: only the scale is stored.
    juce::PropertySet properties;
    ZvLib::applyScaleFactor (properties, nullptr, 2.0f);
    EXPECT_EQ (properties.getDoubleValue ("ScaleFactor", 0.0), 2.0);
}

TEST (ScaleAbleAudioProcessEditorWrapper, OwnResizesDoNotFeedBack)
{
    auto p = ZvTest::makeEditorTestProcessor();
    p->properties->propertiesFile->setValue ("ScaleFactor", 1.5);
    TestWrapper wrapper (*p);
    FakeMonitor monitor;
    wrapper.monitorArea = monitor.lookup();
    applyStoredScale (wrapper);
    auto* editor = wrapper.getEditor();

    // A host resize reaches the editor divided by the scale (801 x 495, rounded). Fed back, that
    // would make the wrapper 1202 x 743; the guard keeps the host's size.
    SizeRecorder recorder (wrapper);
    wrapper.setSize (1201, 742);
    EXPECT_EQ (sizeOf (*editor), Size (801, 495));
    EXPECT_EQ (recorder.sizes, (std::vector<Size> { { 1201, 742 } }));

    // A resize of the editor itself is followed.
    editor->setSize (700, 400);
    EXPECT_EQ (sizeOf (wrapper), Size (1050, 600));
    EXPECT_EQ (sizeOf (*editor), Size (700, 400));
}

TEST (ScaleAbleAudioProcessEditorWrapper, ControlParameterIndexAndHighlight)
{
    struct Associated : juce::Component, ZvLib::PluginParameterAssociated
    {
        explicit Associated (int index) { parameterIndex = index; }
    };

    auto p = ZvTest::makeEditorTestProcessor();
    TestWrapper wrapper (*p);
    auto* editor = wrapper.getEditor();

    Associated fader (7), inner (3);
    juce::Component child, grandChild, plain, innerChild;
    editor->addAndMakeVisible (fader);
    fader.addAndMakeVisible (child);
    child.addAndMakeVisible (grandChild);
    fader.addAndMakeVisible (inner);
    inner.addAndMakeVisible (innerChild);
    editor->addAndMakeVisible (plain);

    struct Case { juce::Component* component; int expected; const char* name; };
    const Case cases[] = {
        { &grandChild, 7, "grandchild of a control" },
        { &child, 7, "child of a control" },
        { &fader, 7, "the control" },
        { &innerChild, 3, "below a nested control" },
        { &plain, -1, "no control above" },
        { editor, -1, "the editor" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (wrapper.getControlParameterIndex (*c.component), c.expected) << c.name;

    wrapper.setControlHighlight ({ 5, true, juce::Colours::red });
    EXPECT_EQ (editor->highlightedParameter, 5);
    wrapper.setControlHighlight ({ 5, false, juce::Colours::red });
    EXPECT_EQ (editor->highlightedParameter, -1);

    for (auto* c : { &grandChild, &child, &innerChild })
        c->getParentComponent()->removeChildComponent (c);
    fader.removeChildComponent (&inner);
    editor->removeChildComponent (&fader);
    editor->removeChildComponent (&plain);
}

TEST (ScaleAbleAudioProcessEditorWrapper, PicturesAtSeveralScales)
{
    struct Case { double scale; const char* file; Size size; };
    const Case cases[] = {
        { 1.0, "scale-wrapper-1.0", { 800, 494 } },
        { 1.5, "scale-wrapper-1.5", { 1200, 741 } },
        { 1.25, "scale-wrapper-1.25", { 1000, 618 } },
    };

    const juce::Colour frame (PlainTestEditor::frameColour), grid (PlainTestEditor::gridColour),
                       surface (PlainTestEditor::surfaceColour);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        auto p = ZvTest::makeEditorTestProcessor();
        p->properties->propertiesFile->setValue ("ScaleFactor", c.scale);
        TestWrapper wrapper (*p);
        FakeMonitor monitor;
        wrapper.monitorArea = monitor.lookup();
        applyStoredScale (wrapper);
        ASSERT_EQ (sizeOf (wrapper), c.size);

        const auto image = ZvTest::renderComponent (wrapper);
        const auto file = ZvTest::writePng (image, c.file);
        ASSERT_TRUE (file.existsAsFile());
        std::cout << "picture: " << file.getFullPathName() << std::endl;
        ASSERT_EQ (image.getWidth(), c.size.x);
        ASSERT_EQ (image.getHeight(), c.size.y);

        // The editor's frame lies on all four edges of the picture: scaled whole, not cropped.
        const int s4 = (int) (4 * c.scale);
        const int w = c.size.x, h = c.size.y;
        for (auto [x, y] : { std::pair { 1, h / 3 }, std::pair { w - 2, h / 3 }, std::pair { w / 3, 1 },
                             std::pair { w / 3, h - 2 }, std::pair { w - s4, h / 3 }, std::pair { w / 3, h - s4 } })
            EXPECT_EQ (image.getPixelAt (x, y), frame) << x << ", " << y;

        EXPECT_EQ (image.getPixelAt (w / 3, s4 + 1), surface);

        // The grid line at x 300 of the editor, and the one at y 400.
        const int gx = (int) (300 * c.scale), gy = (int) (400 * c.scale);
        EXPECT_EQ (image.getPixelAt (gx, h / 4), grid);
        EXPECT_EQ (image.getPixelAt (gx + (int) (20 * c.scale), h / 4), surface);
        EXPECT_EQ (image.getPixelAt (w / 4, gy), grid);
    }
}

//==================================================================================================
// A host that answers every size the editor takes with a resize of its own, as JUCE's LV2
// hosting does, and keeps the size it last heard of.
TEST (ScaleAbleAudioProcessEditorWrapper, HostThatEchoesTheStepEndsAtTheFinalSize)
{
    struct EchoingHost : juce::ComponentListener
    {
        explicit EchoingHost (TestWrapper& w) : wrapper (w) { wrapper.addComponentListener (this); }
        ~EchoingHost() override { wrapper.removeComponentListener (this); }

        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            if (! wasResized || echoing)
                return;

            hostSize = sizeOf (wrapper);
            const juce::ScopedValueSetter<bool> inEcho (echoing, true);
            wrapper.setBoundsConstrained (wrapper.getBounds());
        }

        TestWrapper& wrapper;
        bool echoing = false;
        Size hostSize;
    };

    for (const float scale : { 1.0f, 1.5f })
    {
        auto p = ZvTest::makeEditorTestProcessor();
        TestWrapper wrapper (*p);
        wrapper.stopTimer();
        EchoingHost host (wrapper);

        FakeMonitor monitor;
        ZvLib::applyScaleFactor (*p->properties->propertiesFile, wrapper.getContainer(), scale, monitor.lookup());

        const auto expected = Size (juce::roundToInt (800 * scale), juce::roundToInt (494 * scale));
        EXPECT_EQ (sizeOf (wrapper), expected) << scale;
        EXPECT_EQ (host.hostSize, expected) << scale;

        // The limits are the editor's again afterwards.
        wrapper.handleAsyncUpdate();
        EXPECT_EQ (minimumOf (wrapper.getWrapperConstrainer()), expected);
        EXPECT_EQ (maximumOf (wrapper.getWrapperConstrainer()), expected);
    }
}
