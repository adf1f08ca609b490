#include "gui/AudioProcessorParameterLabel.h"

#include "gui/LinkedParameterPair.h"
#include "gui/QuantizedAudioProcessorParameter.h"
#include "processor/ZVAudioProcessor.h"

#include <cmath>

namespace ZvLib
{
    namespace
    {
        constexpr int nameLength = 100;
        constexpr int scopedChangeCount = 10;

        /** An optional sign, then digits with an optional point, or a point and a digit. */
        bool startsWithNumber (const juce::String& text)
        {
            auto p = text.trimStart().getCharPointer();

            if (*p == '+' || *p == '-')
                ++p;

            if (*p == '.')
                ++p;

            return juce::CharacterFunctions::isDigit (*p);
        }
    }

    AudioProcessorParameterLabel::AudioProcessorParameterLabel (ZVAudioProcessor* p, int index, bool isButton)
        : buttonMode (isButton), processor (p)
    {
        parameterIndex = index;

        if (processor != nullptr)
            parameter = processor->getParameters()[index];

        quantizedParameter = dynamic_cast<QuantizedAudioProcessorParameter*> (parameter);

        if (auto* broadcaster = dynamic_cast<juce::ChangeBroadcaster*> (parameter))
            broadcaster->addChangeListener (this);

        if (buttonMode)
        {
            button = std::make_unique<juce::TextButton> (juce::String());
            addAndMakeVisible (*button);
            button->addListener (this);

            if (parameter != nullptr)
                button->setButtonText (getShownText());
        }
    }

    AudioProcessorParameterLabel::~AudioProcessorParameterLabel()
    {
        if (auto* broadcaster = dynamic_cast<juce::ChangeBroadcaster*> (parameter))
            broadcaster->removeChangeListener (this);

        if (button != nullptr)
            button->removeListener (this);

        button.reset();
    }

    void AudioProcessorParameterLabel::setLabelColour (const SkinColourReference& colour)
    {
        labelColour = colour;
        repaint();
    }

    juce::String AudioProcessorParameterLabel::getShownText() const
    {
        if (parameter == nullptr)
            return {};

        return parameter->getText (parameter->getValue(), shownTextLength);
    }

    juce::Font AudioProcessorParameterLabel::getShownFont() const
    {
        return fitFont (juce::Font (valueFontHeight), getShownText(), (float) getWidth() - 2.0f * sidePadding);
    }

    juce::Font AudioProcessorParameterLabel::fitFont (const juce::Font& base, const juce::String& text, float width)
    {
        auto font = base;
        const float natural = font.getStringWidthFloat (text);

        if (natural <= width || natural <= 0.0f)
            return font;

        if (width <= 0.0f)
            return font.withHorizontalScale (0.01f);

        // Widths grow in proportion to the height; hinting is off, so this is exact up to rounding.
        const float heightRatio = juce::jmax (minimumHeightRatio, width / natural);
        font = font.withHeight (base.getHeight() * heightRatio);

        // Squeeze what is still too wide; the last steps take up rounding.
        for (int i = 0; i < 8; ++i)
        {
            const float w = font.getStringWidthFloat (text);

            if (w <= width)
                break;

            font.setHorizontalScale (font.getHorizontalScale() * juce::jmin (width / w, 0.999f));
        }

        return font;
    }

    void AudioProcessorParameterLabel::setParameterFromUser (float value)
    {
        if (processor != nullptr)
            processor->beginScopedParameterChange (parameterIndex, scopedChangeCount);

        parameter->setValueNotifyingHost (value);
    }

    //==============================================================================================
    juce::String AudioProcessorParameterLabel::withDecimalPoint (const juce::String& text)
    {
        if (text.contains (",") && ! text.contains ("."))
            return text.replace (",", ".");

        return text;
    }

    bool AudioProcessorParameterLabel::isReadableValueText (const juce::AudioProcessorParameter& p,
                                                            const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty())
            return false;

        if (startsWithNumber (trimmed) || trimmed.contains ("-oo"))
            return true;

        auto names = p.getAllValueStrings();

        if (auto* quantized = dynamic_cast<const QuantizedAudioProcessorParameter*> (&p))
            names.addArray (quantized->getStepNames());

        for (const auto& name : names)
            if (name.isNotEmpty() && name.trim().equalsIgnoreCase (trimmed))
                return true;

        return false;
    }

    //==============================================================================================
    void AudioProcessorParameterLabel::mouseDown (const juce::MouseEvent&)
    {
        if (link != nullptr)
            link->cacheValues();

        if (parameter == nullptr)
            return;

        inputBox.show (parameter->getName (nameLength), getShownText(), this, this, doneCode, cancelCode);
    }

    void AudioProcessorParameterLabel::handleCommandMessage (int commandId)
    {
        if (commandId != doneCode || parameter == nullptr)
            return;

        const auto text = withDecimalPoint (inputBox.getTextEditor().getText());

        // A text the parameter cannot read would read as some arbitrary number: ignore it.
        if (! isReadableValueText (*parameter, text))
            return;

        const float value = parameter->getValueForText (text);

        if (! std::isfinite (value))
            return;

        setParameterFromUser (value);

        if (link != nullptr)
            link->syncLinked();
    }

    void AudioProcessorParameterLabel::paint (juce::Graphics& g)
    {
        if (parameter == nullptr || buttonMode)
            return;

        // The whole text, made to fit: a cut value would be read as a different one.
        g.setColour (labelColour.getColour());
        g.setFont (getShownFont());
        g.drawText (getShownText(), getLocalBounds().toFloat().reduced (sidePadding, 0.0f),
                    juce::Justification::centred, false);
    }

    void AudioProcessorParameterLabel::resized()
    {
        if (button != nullptr)
            button->setBounds (getLocalBounds());
    }

    //==============================================================================================
    void AudioProcessorParameterLabel::buttonClicked (juce::Button*)
    {
        if (! buttonMode || parameter == nullptr)
            return;

        const int steps = parameter->getNumSteps();

        if (steps == 2)
        {
            setParameterFromUser (parameter->getValue() < 0.5f ? 1.0f : 0.0f);
            return;
        }

        if (steps > 2 && quantizedParameter != nullptr)
        {
            createStepMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (button.get()),
                                            [safe = SafePointer<AudioProcessorParameterLabel> (this)] (int result)
                                            {
                                                if (safe != nullptr)
                                                    safe->stepMenuItemChosen (result);
                                            });
        }
    }

    juce::PopupMenu AudioProcessorParameterLabel::createStepMenu() const
    {
        juce::PopupMenu menu;

        if (quantizedParameter == nullptr)
            return menu;

        const int steps = quantizedParameter->getNumSteps();
        const auto names = quantizedParameter->getStepNames();
        const int current = juce::jlimit (0, juce::jmax (steps - 1, 0),
                                          (int) ((float) steps * quantizedParameter->getValue()));

        for (int i = 0; i < juce::jmin (steps, names.size()); ++i)
            if (names[i].isNotEmpty())
                menu.addItem (i + 1, names[i], true, i == current);

        return menu;
    }

    void AudioProcessorParameterLabel::stepMenuItemChosen (int result)
    {
        if (quantizedParameter == nullptr || result < 1)
            return;

        const int steps = quantizedParameter->getNumSteps();
        float value = 0.0f;

        if (result >= steps)
            value = 1.0f;
        else if (result >= 2)
            value = juce::jlimit (0.0f, 1.0f, ((float) result - 1.0f + 0.5f) / (float) steps);

        setParameterFromUser (value);
    }

    void AudioProcessorParameterLabel::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        repaint();

        if (button != nullptr && parameter != nullptr)
            button->setButtonText (getShownText());
    }
}
