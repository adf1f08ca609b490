#pragma once

#include "gui/StandardBasicGuiElements.h"
#include "gui/VolumeParameterFader.h"
#include "gui/VuMeterArrayComponent.h"
#include "gui/ZVAudioProcessorEditor.h"
#include "model/ScopedChangeListener.h"
#include "model/SkinStoreInternal.h"

#include <memory>

class VEQ2AudioProcessor;

/**
    The product's editor: a fixed surface of 800 x 494 pixels with the artwork, the product name,
    the version, the input and output meters, the "Output Gain" fader with its value, one limiter
    light per output channel, and the standard frame around it. A 40 ms timer moves the meters
    and the lights and shows the frame's busy indicator while kernels are being built.
*/
class VEQ2AudioProcessorEditor : public ZvLib::ZVAudioProcessorEditor,
                                 public juce::Timer,
                                 public juce::Button::Listener,
                                 public juce::DragAndDropContainer
{
public:
    static constexpr int timerIntervalMs = 40;
    static constexpr int frameFlags = ZvLib::StandardTopComponent::hiddenBarFlag;

    /** The meters, the fader and the labels; covers the whole editor. */
    class MixPanel : public juce::Component
    {
    public:
        /** Lights while the limiter of its channel works, then fades out over ten ticks. */
        class LimiterActiveLED : public juce::Component,
                                 public juce::Timer
        {
        public:
            static constexpr int fadeTicks = 10;

            LimiterActiveLED() = default;

            void paint (juce::Graphics& g) override;
            void timerCallback() override;

            /** The alpha of the red fill; 0 when only the outline shows. */
            float getFillAlpha() const noexcept;

            bool active = false;
            int holdTicks = 0;

        private:
            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterActiveLED)
        };

        explicit MixPanel (VEQ2AudioProcessorEditor& owner);
        ~MixPanel() override;

        void paint (juce::Graphics&) override {}
        void resized() override;

        juce::Label inputLabel { {}, "Input" };
        juce::Label outputLabel { {}, "Output" };
        juce::Label limiterLabel { {}, "Limiter" };
        juce::OwnedArray<LimiterActiveLED> limiterLeds;
        std::unique_ptr<ZvLib::VuMeterArrayComponent> inputMeter;
        std::unique_ptr<ZvLib::VuMeterArrayComponent> outputMeter;
        std::unique_ptr<VolumeParameterFader> volumeFader;
        /** Kept up to date and bound to the data model's "AutoGain", but not shown. */
        std::unique_ptr<juce::ToggleButton> autoGainButton;
        ZvLib::ScopedChangeListener listeners;

    private:
        void bindAutoGain();
        void applySkinColours();

        VEQ2AudioProcessorEditor& editor;
        std::unique_ptr<juce::SharedResourcePointer<ZvLib::SkinDb::SkinStoreInternal>> skinStore;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixPanel)
    };

    explicit VEQ2AudioProcessorEditor (juce::AudioProcessor* processor);
    explicit VEQ2AudioProcessorEditor (VEQ2AudioProcessor& processor);
    ~VEQ2AudioProcessorEditor() override;

    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;

    juce::ComponentBoundsConstrainer* getEditorConstrainer() override { return &sizeConstrainer; }
    void updateLayout() override;

    void timerCallback() override;
    void buttonClicked (juce::Button*) override {}

    /** Where paint puts the logo, the artwork, the title and the version text. */
    struct PaintAreas
    {
        juce::Rectangle<float> logo, artwork;
        juce::Rectangle<int> title, version;
    };

    static PaintAreas getPaintAreas (int width, int height);

    MixPanel* getMixPanel() const noexcept                   { return mixPanel.get(); }
    ZvLib::StandardBasicGuiElements& getFrame() noexcept     { return frame; }
    juce::DrawableText& getTitle() noexcept                  { return title; }
    int getTickCount() const noexcept                        { return tickCount; }

private:
    /** "Orvanel VEQ2 Processor" in black, 20 pixels high, in a box of 300 x 30: the frame's logo. */
    struct TitleText : juce::DrawableText
    {
        TitleText();
    };

    // The product processor; null only when the editor was given another kind of processor. The
    // name is the bases' on purpose: in the editor, "processor" is the processor as the editor's
    // own type (the framework's reference stays reachable as juce::AudioProcessorEditor::processor).
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow-field")
    VEQ2AudioProcessor* const processor;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    // The title and the drawings come before the frame: the frame keeps a reference to the title.
    TitleText title;
    std::unique_ptr<juce::Drawable> logoDrawable;
    std::unique_ptr<juce::Drawable> artworkDrawable;
    ZvLib::StandardBasicGuiElements frame;
    juce::ComponentBoundsConstrainer sizeConstrainer;
    std::unique_ptr<MixPanel> mixPanel;
    ZvLib::ScopedChangeListener listeners;
    int tickCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VEQ2AudioProcessorEditor)
};
