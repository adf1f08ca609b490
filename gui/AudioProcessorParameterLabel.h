#pragma once

#include "gui/NonModalInputBox.h"
#include "gui/PluginParameterAssociated.h"
#include "model/SkinColourReference.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ZvLib
{
    class LinkedParameterPair;
    class QuantizedAudioProcessorParameter;
    class ZVAudioProcessor;

    /**
        Shows one parameter's value as text. A click opens a box to type a value; a text the
        parameter cannot read changes nothing. In button mode the label is a button that toggles
        a two-step parameter or offers the steps of a quantized one in a menu. An index past the
        end of the parameter list leaves the label inert.
    */
    class AudioProcessorParameterLabel : public juce::Component,
                                         public juce::ChangeListener,
                                         public PluginParameterAssociated,
                                         public juce::Button::Listener
    {
    public:
        static constexpr int doneCode = 100;
        static constexpr int cancelCode = 101;
        static constexpr int shownTextLength = 5;
        /** The height of the value text when it fits at that size. */
        static constexpr float valueFontHeight = 14.0f;
        /** The smallest share of valueFontHeight a long text is shrunk to before it is squeezed. */
        static constexpr float minimumHeightRatio = 0.8f;
        /** Blank space kept on each side of the value text, in pixels. */
        static constexpr float sidePadding = 1.0f;

        AudioProcessorParameterLabel (ZVAudioProcessor* processor, int parameterIndex, bool buttonMode);
        ~AudioProcessorParameterLabel() override;

        /** Replaces the text colour (the product uses its surface text colour). */
        void setLabelColour (const SkinColourReference& colour);
        juce::Colour getLabelColour() const noexcept               { return labelColour.getColour(); }

        juce::AudioProcessorParameter* getParameter() const noexcept { return parameter; }
        juce::TextButton* getButton() const noexcept                { return button.get(); }
        NonModalInputBox& getInputBox() noexcept                    { return inputBox; }

        /** The menu of a quantized parameter's named steps; item i + 1 is step i. */
        juce::PopupMenu createStepMenu() const;
        /** Applies a result of the step menu (0, a dismissed menu, changes nothing). */
        void stepMenuItemChosen (int result);

        /** Whether the parameter can read a typed text: a leading number (units may follow),
            "-oo", or one of the parameter's own value or step names. */
        static bool isReadableValueText (const juce::AudioProcessorParameter& parameter, const juce::String& text);

        /** A font for text no wider than width: the base font, made smaller down to
            minimumHeightRatio of its height, then narrower as far as it takes. */
        static juce::Font fitFont (const juce::Font& base, const juce::String& text, float width);

        /** The value as it is shown, and the font it is drawn in to fit the label. */
        juce::String getShownText() const;
        juce::Font getShownFont() const;

        /** A decimal comma becomes a point when the text has no point. */
        static juce::String withDecimalPoint (const juce::String& text);

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void handleCommandMessage (int commandId) override;
        void buttonClicked (juce::Button*) override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        /** Links another parameter to this one (not owned; null for none). */
        LinkedParameterPair* link = nullptr;

    private:
        void setParameterFromUser (float value);

        NonModalInputBox inputBox;
        SkinColourReference labelColour { "AudioProcessorParameterLabelColour", juce::Colours::black };
        juce::AudioProcessorParameter* parameter = nullptr;
        QuantizedAudioProcessorParameter* quantizedParameter = nullptr;
        std::unique_ptr<juce::TextButton> button;
        bool buttonMode;
        ZVAudioProcessor* processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorParameterLabel)
    };
}
