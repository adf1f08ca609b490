#pragma once

#include "gui/ABCopyButton.h"
#include "gui/ABSwitchButton.h"
#include "gui/AnalyzerButton.h"
#include "gui/ArrowButton.h"
#include "gui/NonModalInputBox.h"
#include "gui/PanelButton.h"
#include "gui/RefreshButton.h"
#include "gui/SVGButton.h"
#include "gui/ScopedButtonListener.h"
#include "gui/WarningButton.h"
#include "model/ScopedChangeListener.h"
#include "model/SkinColourReference.h"
#include "processor/AuxManager.h"

namespace ZvLib
{
    class StandardBasicGuiElements;
    class ZVAudioProcessor;

    /** The 40-pixel bar across the top of a plug-in window: from the right the options button,
        the preset selector, the aux-send button, four panel buttons, the A/B pair, the analyzer
        button, the busy indicator and the warning button, chosen by flag bits; on the left the
        logo, the processor's top-bar text, the active aux send and an optional status line. */
    class StandardTopComponent : public juce::Component,
                                 public juce::ChangeListener,
                                 public juce::Button::Listener,
                                 public juce::Timer
    {
    public:
        enum Flags
        {
            analyzerFlag        = 0x1,
            auxSendFlag         = 0x2,
            abFlag              = 0x4,
            topBarButtonFlag    = 0x8,
            rightBarButtonFlag  = 0x10,
            leftBarButtonFlag   = 0x20,
            bottomBarButtonFlag = 0x40,
            topRightExclusive   = 0x80,
            busyVisibleFlag     = 0x100,
            warningVisibleFlag  = 0x200,
            noPresetSelector    = 0x400,
            noOptionsButton     = 0x800,
            hiddenBarFlag       = 0x1000
        };

        static constexpr int barHeight = 40;

        StandardTopComponent (ZVAudioProcessor* processor, StandardBasicGuiElements& frame, juce::Drawable& logo,
                              float logoHeight, int flags, bool showStatusLine);
        ~StandardTopComponent() override;

        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override;
        void handleCommandMessage (int commandId) override;
        void timerCallback() override;
        void buttonClicked (juce::Button* button) override;
        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

        /** Shows or hides the busy indicator and starts or stops its spinning. */
        void setBusy (bool visible, bool spinning);

        /** The status line as the timer builds it. */
        juce::String makeStatusLine() const;

        /** The preset-name button's text for an active preset name. */
        static juce::String makePresetButtonText (const juce::String& activePreset, const juce::String& extension,
                                                  bool modified);

        /** Where the logo is drawn. */
        juce::Rectangle<float> getLogoBounds() const;

        /** Where the top-bar text goes; empty when there is no room for it. */
        juce::Rectangle<int> getTopBarTextArea() const;

        int getButtonsLeft() const noexcept { return buttonsLeft; }
        const juce::String& getStatusLine() const noexcept { return statusLine; }

        ZVAudioProcessor* const processor;
        StandardBasicGuiElements& frame;
        juce::Drawable& logo;
        const float logoHeight;
        ArrowButton previousButton;
        juce::TextButton presetButton { "Presets" };
        ArrowButton nextButton;
        OptionsButton optionsButton;
        AnalyzerButton analyzerButton;
        AuxSendButton auxSendButton;
        PanelButton topBarButton { false, false, true, false };
        PanelButton rightBarButton { false, true, false, false };
        PanelButton bottomBarButton { false, false, false, true };
        PanelButton leftBarButton { true, false, false, false };
        RefreshButton busyIndicator;
        WarningButton warningButton;
        juce::String warningText;
        ABSwitchButton abSwitchButton;
        ABCopyButton abCopyButton;
        juce::SharedResourcePointer<SkinDb::SkinStoreInternal> skinStore;
        SkinColourReference gradientTop { "FlatDesign__Top_Gradient_1" };
        SkinColourReference gradientBottom { "FlatDesign__Top_Gradient_2" };
        SkinColourReference bottomLine { "FlatDesign__Top_Bottom_Line" };
        const bool showStatusLine;
        juce::String statusLine;
        int buttonsLeft = 0;
        const int flags;
        AuxManager auxManager;
        NonModalInputBox nameInput;
        ScopedChangeListener listeners;
        ScopedButtonListener buttonListeners;

    private:
        juce::Array<juce::Button*> getListenedButtons();
        void applyButtonColours();
        void updateBarButtons();
        void updatePresetName();
        void refreshAB();
        void toggleBar (const juce::Identifier& bar, const juce::Identifier& other, bool exclusive,
                        bool isTop);
        void togglePermanentFlag (const juce::Identifier& key);

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandardTopComponent)
    };
}
