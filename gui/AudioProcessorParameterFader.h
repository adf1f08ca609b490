#pragma once

#include "gui/Fader.h"
#include "gui/PluginParameterAssociated.h"
#include "gui/SkewFunction.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ZvLib
{
    class LinkedParameterPair;
    class ZVAudioProcessor;

    /**
        A fader on one parameter of the processor, addressed by its index. User moves set the
        parameter inside host change gestures; host changes move the fader, and while the fader
        refuses them (being dragged, or its wheel turned less than 500 ms ago) they are retried
        every 100 ms. An index past the end of the parameter list leaves the control inert.
    */
    class AudioProcessorParameterFader : public juce::Component,
                                         public Fader::Listener,
                                         public juce::ChangeListener,
                                         public PluginParameterAssociated,
                                         public juce::Timer
    {
    public:
        static constexpr int retryIntervalMs = 100;
        static constexpr int scopedChangeCount = 10;

        /** Takes ownership of the skew (the identity when null). */
        AudioProcessorParameterFader (ZVAudioProcessor* processor, int parameterIndex,
                                      const juce::String& majorTicksText, const juce::String& minorTicksText,
                                      const FaderStyle& style, double snappingStep, SkewFunction* skew);
        ~AudioProcessorParameterFader() override;

        /** Null when the index is past the end of the parameter list. */
        Fader* getFader() const noexcept                            { return fader.get(); }
        juce::AudioProcessorParameter* getParameter() const noexcept { return parameter; }
        bool isGestureActive() const noexcept                       { return gestureActive; }

        void enablementChanged() override;
        void resized() override;

        void faderValueChanged (Fader*) override;
        void faderDragStarted (Fader*) override;
        void faderDragEnded (Fader*) override;

        /** The parameter changed (for example by host automation). */
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        /** Retries moving the fader to the parameter's value. */
        void timerCallback() override;

        /** Links another parameter to this one (not owned; null for none). */
        LinkedParameterPair* link = nullptr;

    private:
        /** Moves the fader to the parameter's value without notification; false when refused. */
        bool followParameter();

        juce::AudioProcessorParameter* parameter = nullptr;
        std::unique_ptr<Fader> fader;
        ZVAudioProcessor* processor;
        bool gestureActive = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorParameterFader)
    };
}
