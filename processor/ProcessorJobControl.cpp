#include "processor/ProcessorJobControl.h"

namespace ZvLib
{
    namespace
    {
        constexpr int jobQueueSlots = 100;
        constexpr int queueControlStopMilliseconds = 3000;
        constexpr int queueControlPollMilliseconds = 100;
        constexpr int idlePollsBeforeFlush = 10;
        constexpr int gestureTimerMilliseconds = 100;
    }

    //==============================================================================================
    void ZVAudioProcessor::FadeLevelJob::run()
    {
        processor->jobControl->setOutputFadeTarget (targetLevel, seconds);
    }

    ZVAudioProcessor::QueueControlThread::QueueControlThread (ZVAudioProcessor& p)
        : juce::Thread ("QueueControlThread"), processor (p)
    {
    }

    void ZVAudioProcessor::QueueControlThread::run()
    {
        while (! threadShouldExit())
        {
            if (processor.audioCallbackSeen.exchange (false))
            {
                idlePolls = 0;
            }
            else if (idlePolls++ >= idlePollsBeforeFlush)
            {
                idlePolls = 0;
                processor.flushJobs();
            }

            wait (queueControlPollMilliseconds);
        }
    }

    void ZVAudioProcessor::ScopedParameterChangeTimer::timerCallback()
    {
        if (! processor.jobControl->endNextPendingGesture())
            stopTimer();
    }

    //==============================================================================================
    ProcessorJobControl::ProcessorJobControl (ZVAudioProcessor& owner)
        : processor (owner),
          jobQueue (jobQueueSlots),
          parameterChangeTimer (owner),
          queueControlThread (owner)
    {
    }

    ProcessorJobControl::~ProcessorJobControl()
    {
        stop();
        delete currentJob;
        currentJob = nullptr;
    }

    void ProcessorJobControl::start()
    {
        queueControlThread.startThread();
    }

    void ProcessorJobControl::stop()
    {
        // Stopped cooperatively: a flush in progress is allowed to finish, never killed.
        queueControlThread.signalThreadShouldExit();
        queueControlThread.notify();
        if (! queueControlThread.waitForThreadToExit (queueControlStopMilliseconds))
        {
            DBG ("QueueControlThread is slow to stop");
            queueControlThread.waitForThreadToExit (-1);
        }
        parameterChangeTimer.stopTimer();
    }

    void ProcessorJobControl::stopGestureTimer()
    {
        parameterChangeTimer.stopTimer();
    }

    //==============================================================================================
    void ProcessorJobControl::addJob (Job* job)
    {
        if (job == nullptr)
            return;

        if (jobQueue.getFreeSpace() <= 1)
            flushJobs();

        if (! jobQueue.push (job))
        {
            // Cannot happen with one writer; a job that finds no room still runs, never leaks.
            const juce::ScopedLock sl (processor.getCallbackLock());
            job->run();
            delete job;
        }
    }

    void ProcessorJobControl::flushJobs()
    {
        if (jobQueue.getNumReady() == 0)
            return;

        const juce::ScopedLock sl (processor.juce::AudioProcessor::getCallbackLock());

        while (auto* job = jobQueue.pop())
        {
            job->run();
            delete job;
        }
    }

    void ProcessorJobControl::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
    {
        if (currentJob == nullptr)
            currentJob = jobQueue.pop();

        int remaining = buffer.getNumSamples();
        int position = 0;

        while (remaining > 0 && currentJob != nullptr)
        {
            while (currentJob->delay > 0 && remaining > 0)
            {
                const int n = juce::jmin (remaining, currentJob->delay);
                processor.processSubBlock (buffer, midi, position, n);
                currentJob->delay -= n;
                remaining -= n;
                position += n;
            }

            if (currentJob->delay <= 0)
            {
                auto* ran = currentJob;
                ran->run();
                currentJob = jobQueue.pop();
                delete ran;
            }
        }

        if (remaining > 0)
            processor.processSubBlock (buffer, midi, position, remaining);
    }

    void ProcessorJobControl::setOutputFadeTarget (float target, float seconds)
    {
        outputFade.setTarget (target, seconds, preparedRate.load());
    }

    //==============================================================================================
    int ProcessorJobControl::getFadeSleepMilliseconds (float seconds, bool out) const
    {
        const float rate = (float) processor.getSampleRate();
        const float block = (float) processor.getBlockSize();
        const float k = out ? 2.0f : 1.0f;

        // Before the first prepare neither the rate nor the block size is known.
        int extra = 50;
        if (rate > 0.0f && block > 0.0f)
            extra = (int) juce::jmin (k * block / rate * 1000.0f, 50.0f);

        return (int) (seconds * 1000.0f) + extra;
    }

    void ProcessorJobControl::fadeOut (float seconds)
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return;

        addJob (new ZVAudioProcessor::FadeLevelJob (&processor, 0.0f, seconds));
        juce::Thread::sleep (getFadeSleepMilliseconds (seconds, true));
    }

    void ProcessorJobControl::fadeIn (float seconds)
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            return;

        addJob (new ZVAudioProcessor::FadeLevelJob (&processor, 1.0f, seconds));
        juce::Thread::sleep (getFadeSleepMilliseconds (seconds, false));
    }

    //==============================================================================================
    void ProcessorJobControl::beginScopedParameterChange (int parameterIndex, int count)
    {
        auto* parameter = processor.getParameters()[parameterIndex];
        if (parameter == nullptr)
            return;

        {
            const juce::ScopedLock sl (pendingGestureLock);

            if (! pendingGestures.contains (parameterIndex))
                parameter->beginChangeGesture();

            int occurrences = 0;
            for (auto i : pendingGestures)
                occurrences += (i == parameterIndex) ? 1 : 0;

            for (; occurrences < count; ++occurrences)
                pendingGestures.add (parameterIndex);
        }

        if (! parameterChangeTimer.isTimerRunning())
            parameterChangeTimer.startTimer (gestureTimerMilliseconds);
    }

    bool ProcessorJobControl::endNextPendingGesture()
    {
        int toEnd = -1;
        bool empty = false;

        {
            const juce::ScopedLock sl (pendingGestureLock);

            if (! pendingGestures.isEmpty())
            {
                const int index = pendingGestures.removeAndReturn (0);
                if (! pendingGestures.contains (index))
                    toEnd = index;
            }

            empty = pendingGestures.isEmpty();
        }

        if (toEnd >= 0)
            if (auto* p = processor.getParameters()[toEnd])
                p->endChangeGesture();

        return ! empty;
    }
}
