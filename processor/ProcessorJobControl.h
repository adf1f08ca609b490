#pragma once

#include "model/CircularFIFOOwned.h"
#include "processor/LinearGainRamp.h"
#include "processor/ZVAudioProcessor.h"

#include <atomic>
#include <memory>

namespace ZvLib
{
    /** Work handed from the user-interface side to the render thread: the job queue and the job
        counting down, the output fade that the level-fade jobs steer, the queue-control thread
        that runs jobs when the host has stopped calling, and the host change gestures opened for
        parameter changes outside a mouse drag. */
    class ProcessorJobControl
    {
    public:
        using Job = ZVAudioProcessor::Job;

        explicit ProcessorJobControl (ZVAudioProcessor& owner);

        /** Deletes the current job and every queued job without running them. */
        ~ProcessorJobControl();

        /** Starts the queue-control thread. */
        void start();

        /** Stops the queue-control thread (a flush under way finishes) and the gesture timer. */
        void stop();
        void stopGestureTimer();

        void addJob (Job* job);
        void flushJobs();
        void fadeOut (float seconds);
        void fadeIn (float seconds);
        int getFadeSleepMilliseconds (float seconds, bool out) const;

        /** Hands the block to processSubBlock in pieces, split where queued jobs are due, and
            runs each job at its place (render thread). */
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

        /** Steers the output fade (run by the level-fade jobs). */
        void setOutputFadeTarget (float target, float seconds);
        /** The rate the fades run at: the prepared one, which the queue thread may read while a
            host sets the framework's own before preparing. */
        void setPreparedRate (double rate) noexcept                        { preparedRate = rate; }
        void applyOutputFade (juce::AudioBuffer<float>& buffer) noexcept  { outputFade.apply (buffer); }

        void beginScopedParameterChange (int parameterIndex, int count);

        /** Takes the oldest pending gesture entry and ends its gesture when it was the last one
            for its parameter; false once nothing is pending. */
        bool endNextPendingGesture();

    private:
        ZVAudioProcessor& processor;

        using JobQueue = CircularFIFOOwned<Job*, juce::CriticalSection, juce::DummyCriticalSection>;
        JobQueue jobQueue;
        Job* currentJob = nullptr;

        LinearGainRamp outputFade { 1.0f };
        std::atomic<double> preparedRate { 0.0 };

        juce::CriticalSection pendingGestureLock;
        juce::Array<int> pendingGestures;
        ZVAudioProcessor::ScopedParameterChangeTimer parameterChangeTimer;

        ZVAudioProcessor::QueueControlThread queueControlThread;

        JUCE_DECLARE_NON_COPYABLE (ProcessorJobControl)
    };
}
