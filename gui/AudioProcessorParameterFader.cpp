#include "gui/AudioProcessorParameterFader.h"

#include "gui/AudioProcessorParameterFaderScale.h"
#include "gui/LinkedParameterPair.h"
#include "processor/ZVAudioProcessor.h"

namespace ZvLib
{
    AudioProcessorParameterFader::AudioProcessorParameterFader (ZVAudioProcessor* p, int index,
                                                                const juce::String& majorTicksText,
                                                                const juce::String& minorTicksText,
                                                                const FaderStyle& style, double snappingStep,
                                                                SkewFunction* skewToOwn)
        : processor (p)
    {
        std::unique_ptr<SkewFunction> skew (skewToOwn);
        parameterIndex = index;

        if (processor != nullptr)
            parameter = processor->getParameters()[index];

        if (parameter != nullptr)
        {
            if (auto* broadcaster = dynamic_cast<juce::ChangeBroadcaster*> (parameter))
                broadcaster->addChangeListener (this);

            auto* scale = new AudioProcessorParameterFaderScale (*parameter, majorTicksText, minorTicksText,
                                                                 skew.release());
            scale->snappingStep = snappingStep;
            scale->prepare();

            fader = Fader::createFader (style, scale);
            addAndMakeVisible (*fader);
            fader->addListener (this);

            followParameter();
        }

        enablementChanged();
    }

    AudioProcessorParameterFader::~AudioProcessorParameterFader()
    {
        stopTimer();

        if (auto* broadcaster = dynamic_cast<juce::ChangeBroadcaster*> (parameter))
            broadcaster->removeChangeListener (this);

        if (fader != nullptr)
            fader->removeListener (this);
    }

    bool AudioProcessorParameterFader::followParameter()
    {
        return fader->setValue ({ (double) parameter->getValue(), false }, false);
    }

    void AudioProcessorParameterFader::enablementChanged()
    {
        const bool enabled = isEnabled();
        setAlpha (enabled ? 1.0f : 0.4f);
        setInterceptsMouseClicks (enabled, enabled);
    }

    void AudioProcessorParameterFader::resized()
    {
        if (fader != nullptr)
            fader->setBounds (getLocalBounds());
    }

    void AudioProcessorParameterFader::faderValueChanged (Fader* f)
    {
        if (parameter == nullptr)
            return;

        if (! gestureActive && processor != nullptr)
            processor->beginScopedParameterChange (parameterIndex, scopedChangeCount);

        parameter->setValueNotifyingHost ((float) f->getValue().value);

        if (link != nullptr)
            link->syncLinked();
    }

    void AudioProcessorParameterFader::faderDragStarted (Fader*)
    {
        if (parameter == nullptr)
            return;

        if (link != nullptr)
            link->cacheValues();

        parameter->beginChangeGesture();
        gestureActive = true;
    }

    void AudioProcessorParameterFader::faderDragEnded (Fader*)
    {
        if (parameter == nullptr || ! gestureActive)
            return;

        gestureActive = false;
        parameter->endChangeGesture();
    }

    void AudioProcessorParameterFader::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        if (parameter != nullptr && fader != nullptr && ! followParameter())
            startTimer (retryIntervalMs);
    }

    void AudioProcessorParameterFader::timerCallback()
    {
        if (parameter == nullptr || fader == nullptr || followParameter())
            stopTimer();
    }
}
