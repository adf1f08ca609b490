#pragma once

#include <juce_core/juce_core.h>

namespace ZvLib
{
    /** What the convolution data model needs from the processor that owns it. */
    class ConvolutionPluginOwner
    {
    public:
        virtual ~ConvolutionPluginOwner() = default;

        /** True between a prepare call and the matching release; read from any thread. */
        virtual bool isPrepared() const noexcept = 0;
        virtual double getSampleRate() const noexcept = 0;
        virtual int getTotalNumInputChannels() const noexcept = 0;
        virtual int getTotalNumOutputChannels() const noexcept = 0;

        /** The lock the host's audio callback runs under. */
        virtual const juce::CriticalSection& getCallbackLock() const noexcept = 0;

        /** Queues a short notice for the user interface. */
        virtual void addNoticeMessage (const juce::String& text) = 0;
    };
}
