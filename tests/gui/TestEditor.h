#pragma once

#include "gui/ZVAudioProcessorEditor.h"
#include "processor/TestProcessor.h"
#include "support/TestEnvironment.h"

namespace ZvTest
{
    /** A TestProcessor whose properties file lives in a fresh folder of its own. */
    inline std::unique_ptr<TestProcessor> makeEditorTestProcessor()
    {
        auto p = std::make_unique<TestProcessor>();
        p->properties = std::make_unique<ZvLib::PluginProperties> ("Test Product", "Test Maker",
                                                                   makeTemporaryFolder ("editor-properties"));
        return p;
    }

    /**
        A plain editor of 800 x 494 with a constrainer fixed at that size. It paints a picture
        whose edges, grid and centre show whether it is scaled whole or cropped: a 4-pixel frame
        in frameColour, grid lines every 100 pixels in gridColour on a dark surface.
    */
    class PlainTestEditor : public ZvLib::ZVAudioProcessorEditor
    {
    public:
        static constexpr juce::uint32 surfaceColour = 0xff203040;
        static constexpr juce::uint32 frameColour = 0xffff8000;
        static constexpr juce::uint32 gridColour = 0xff80c0ff;

        /** By default the delayed notice call is dropped, so that no framework timer outlives
            a test. */
        explicit PlainTestEditor (TestProcessor& p, DelayedCall delayedCall = dropDelayedCall())
            : ZvLib::ZVAudioProcessorEditor (&p, std::move (delayedCall))
        {
            constrainer.setSizeLimits (800, 494, 800, 494);
            setSize (800, 494);
        }

        juce::ComponentBoundsConstrainer* getEditorConstrainer() override
        {
            return useConstrainer ? &constrainer : nullptr;
        }

        void updateLayout() override
        {
            ++layoutCount;
            laidOutSize = getLocalBounds();
        }

        void setControlHighlight (ParameterControlHighlightInfo info) override
        {
            highlightedParameter = info.isHighlighted ? info.parameterIndex : -1;
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (surfaceColour));

            g.setColour (juce::Colour (gridColour));
            for (int x = 100; x < getWidth(); x += 100)
                g.fillRect (x, 0, 1, getHeight());
            for (int y = 100; y < getHeight(); y += 100)
                g.fillRect (0, y, getWidth(), 1);

            g.setColour (juce::Colour (frameColour));
            g.drawRect (getLocalBounds(), 4);
            g.drawLine (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 2.0f);

            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (36.0f, juce::Font::bold));
            g.drawText (juce::String (getWidth()) + " x " + juce::String (getHeight()) + " test editor",
                        getLocalBounds(), juce::Justification::centred, false);
        }

        static DelayedCall dropDelayedCall()
        {
            return [] (int, std::function<void()>) {};
        }

        juce::ComponentBoundsConstrainer constrainer;
        bool useConstrainer = true;
        int layoutCount = 0;
        juce::Rectangle<int> laidOutSize;
        int highlightedParameter = -2;
    };

    /** A small editor without a constrainer. */
    class UnconstrainedTestEditor : public PlainTestEditor
    {
    public:
        explicit UnconstrainedTestEditor (TestProcessor& p) : PlainTestEditor (p)
        {
            useConstrainer = false;
            setSize (60, 50);
        }
    };
}
