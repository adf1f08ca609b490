#pragma once

#include "gui/StandInLogo.h"
#include "gui/StandardBasicGuiElements.h"
#include "processor/ZVAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ZvTest
{
    /** A plain 800 x 494 editor holding the standard frame, as a product editor does. */
    class FrameTestEditor : public juce::AudioProcessorEditor
    {
    public:
        static constexpr int productFlags = ZvLib::StandardTopComponent::hiddenBarFlag;

        explicit FrameTestEditor (ZvLib::ZVAudioProcessor& p, int frameFlags = productFlags)
            : juce::AudioProcessorEditor (p),
              logo (makeStandInLogo()),
              frame (&p, this, *logo, 25.0f, frameFlags, p.getPresetFileExtension(), true, 1)
        {
            setSize (800, 494);
        }

        void paint (juce::Graphics& g) override  { g.fillAll (juce::Colour (0xFF1B1E24)); }
        void resized() override                  { frame.updateBounds(); }

        /** Shows a page and ends its animation at once. */
        void showPageNow (juce::Component* page)
        {
            frame.getSwitcher().showPage (page);
            frame.getSwitcher().timerCallback();
        }

        std::unique_ptr<juce::Drawable> logo;
        ZvLib::StandardBasicGuiElements frame;
    };
}
