#pragma once

#include "dsp/AudioSampleBufferBackup.h"
#include "dsp/MemoryException.h"
#include "model/CircularFIFOOwned.h"
#include "model/CooperativeThreadStop.h"
#include "model/KernelRetirement.h"
#include "model/TransitionKernelProcessorCallback.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <new>

namespace ZvLib
{
    /** Changes the convolution kernel while audio keeps running.

        Kernels come from a callback, are initialised off the audio thread (each on a thread of
        its own, started by this object's thread "ThreadStarter"), are fed the live input for a
        pre-roll and are then cross-faded in linearly over transitionSamples samples. Kernels
        that leave the audio path are retired to the process-wide deletion queue.

        KernelType derives from TransitionKernelProcessor<KernelType>::KernelWithThreadInit.

        Threads: processBlock runs on the audio thread with callbackLock held by the caller.
        requestKernel and handOver run on any other thread (handOver also on the audio thread,
        at the end of a request countdown). Nothing here ever waits for a kernel's initialisation
        thread while holding callbackLock; only the destructor joins threads.
    */
    template <typename KernelType>
    class TransitionKernelProcessor : public juce::Thread
    {
    public:
        /** What the transition processor drives: convolve a block, count a transition down,
            compare with another kernel, start (model/KernelWithThreadInit.h). */
        class Kernel;

        /** A kernel whose initialisation runs on a thread of its own while the audio thread
            counts a start delay down (model/KernelWithThreadInit.h). */
        class KernelWithThreadInit;

        /** How many 1 ms sleeps the audio thread waits, by default, for an initialisation that
            outlasted its start delay before it gives the block up (about 50 s). */
        static constexpr int defaultMaxInitWaitSleeps = 50001;

        //==========================================================================================
        using Callback = TransitionKernelProcessorCallback<KernelType>;

        TransitionKernelProcessor (juce::CriticalSection* callbackLockToUse, int queueCapacity,
                                   Callback* callbackToUse, bool startThreadNow)
            : juce::Thread ("ThreadStarter"),
              callbackLock (callbackLockToUse),
              audioQueue (queueCapacity),
              startQueue (queueCapacity),
              callback (callbackToUse)
        {
            jassert (callbackLock != nullptr);
            clear();

            if (startThreadNow)
                startThread();
        }

        /** Joins "ThreadStarter", retires what is queued, deletes the current, previous and
            pending kernels on this thread and waits until no initialisation that this object
            started still runs. Must not be called with callbackLock held. */
        ~TransitionKernelProcessor() override
        {
            stopThreadCooperatively (*this);

            {
                const juce::ScopedLock sl (*callbackLock);

                while (audioQueue.getNumReady() > 0)
                    retire (audioQueue.pop());
            }

            drainStartQueue();
            retirement.passOnParked (true);

            setPendingKernel (nullptr, true);
            deleteAndClear (previousKernel);
            deleteAndClear (currentKernel);

            retirement.releaseDeleteQueue();

            // Retired kernels may still be initialising on their own threads (the deletion thread
            // stops them); they count themselves down here as their last touch of this object.
            for (int waited = 0; runningInitCount.load (std::memory_order_acquire) > 0; ++waited)
            {
                if (waited > 0 && waited % 1000 == 0)
                    juce::Logger::writeToLog ("Still waiting for "
                                              + juce::String (runningInitCount.load())
                                              + " kernel initialisation(s) to finish");
                juce::Thread::sleep (1);
            }
        }

        //==========================================================================================
        /** Asks for a new kernel. Immediate: under callbackLock, everything is cleared and the
            new kernel is initialised on the calling thread and plays at once. Otherwise one
            kernel is built now unless a request countdown is running, and the countdown starts. */
        void requestKernel (bool immediate)
        {
            if (callback == nullptr)
                return;

            if (immediate)
            {
                // While this waits for callbackLock, an audio thread waiting for an
                // initialisation gives up its wait: that kernel is about to be cleared anyway, and
                // its initialisation may itself wait for a lock this caller holds.
                immediateRequestsWaiting.fetch_add (1, std::memory_order_acq_rel);
                const juce::ScopedLock sl (*callbackLock);
                immediateRequestsWaiting.fetch_sub (1, std::memory_order_acq_rel);
                clear();

                if (auto* k = createFromCallback())
                {
                    k->owner = this;
                    k->start (0, 0);
                    currentKernel = k;
                }

                return;
            }

            int expected = -1;

            if (pendingRequest.compare_exchange_strong (expected, transitionSamples.load(),
                                                        std::memory_order_acq_rel))
                handOver (createFromCallback());
        }

        /** Starts a kernel and queues it: to "ThreadStarter" when it initialises on its own
            thread, else straight to the audio thread. */
        void handOver (KernelType* k)
        {
            handOverKernel (k, false);
        }

        /** Retires every queued, current, previous and pending kernel; no kernel is deleted here. */
        void clear()
        {
            const juce::ScopedLock sl (*callbackLock);

            while (audioQueue.getNumReady() > 0)
                retire (audioQueue.pop());

            drainStartQueue();

            fadeSamplesLeft = 0;

            retire (currentKernel);
            retire (previousKernel);
            retire (pendingKernel);
            currentKernel = nullptr;
            previousKernel = nullptr;
            setPendingKernel (nullptr, false);

            pendingRequest.store (-1, std::memory_order_release);
        }

        /** Retires every kernel still waiting for "ThreadStarter". */
        void drainStartQueue()
        {
            while (startQueue.getNumReady() > 0)
                retire (startQueue.pop());
        }

        /** Switches a pending kernel in at once and ends a running cross-fade. */
        void reset()
        {
            const juce::ScopedLock sl (*callbackLock);

            if (pendingKernel != nullptr)
            {
                retire (currentKernel);
                currentKernel = pendingKernel;
                setPendingKernel (nullptr, false);
            }

            if (currentKernel != nullptr)
                currentKernel->onReset();

            fadeSamplesLeft = 0;
        }

        /** The audio side. The caller holds callbackLock. The output is the block to play; its
            previous content does not matter. */
        void processBlock (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input)
        {
            countDownRequest (output.getNumSamples());

            if (pendingKernel == nullptr)
                takeNewestQueuedKernel();

            const bool busy = preRollPendingKernel (output, input);
            renderBlock (output, input, busy);
        }

        /** Grows scratch to at least this size; allocates nothing when it is big enough. */
        void ensureScratchSize (int numChannels, int numSamples)
        {
            const auto& storage = scratch.getStorage();

            if (numChannels > storage.getNumChannels() || numSamples > storage.getNumSamples())
                scratch.ensureSize (juce::jmax (numChannels, storage.getNumChannels()),
                                    juce::jmax (numSamples, storage.getNumSamples()));
        }

        /** Sets the length of the request countdown and of the cross-fade, the start delay a new
            kernel's initialisation gets before the audio thread waits for it, and the pre-roll a
            new kernel convolves before it may be switched in; all in samples. */
        void setTiming (int transitionLength, int startDelay, int preRoll)
        {
            const juce::ScopedLock sl (*callbackLock);
            transitionSamples = transitionLength;
            startDelaySamples = startDelay;
            preRollSamples = preRoll;
        }

        /** The owner's audio callback lock. */
        juce::CriticalSection& getCallbackLock() const noexcept    { return *callbackLock; }

        /** True while a kernel is initialising, queued or waiting to be switched in. Lock-free. */
        bool hasPendingWork() const noexcept
        {
            return getNumRunningInits() + getNumQueuedForAudio() + getNumQueuedForStart()
                       + (hasPendingKernel() ? 1 : 0)
                   > 0;
        }

        //==========================================================================================
        // Observers. The kernels and the fade are the audio side's: read them under the callback
        // lock or on the audio thread.

        /** True while a kernel is waiting for its initialisation or pre-roll on the audio side. */
        bool hasPendingKernel() const noexcept    { return pendingKernelPresent.load (std::memory_order_acquire); }

        /** Kernel initialisations running right now. */
        int getNumRunningInits() const noexcept    { return runningInitCount.load(); }

        /** Kernels queued for the audio thread. */
        int getNumQueuedForAudio() const noexcept    { return audioQueue.getNumReady(); }

        /** Kernels waiting for "ThreadStarter" to start their initialisation. */
        int getNumQueuedForStart() const noexcept    { return startQueue.getNumReady(); }

        /** Samples of the request countdown still to go, or -1 when none runs. */
        int getCountdownSamplesLeft() const noexcept    { return pendingRequest.load(); }

        /** Samples of the running cross-fade still to go; 0 when none runs. */
        int getFadeSamplesLeft() const noexcept    { return fadeSamplesLeft; }

        const KernelType* getCurrentKernel() const noexcept     { return currentKernel; }
        const KernelType* getPreviousKernel() const noexcept    { return previousKernel; }
        const KernelType* getPendingKernel() const noexcept     { return pendingKernel; }

        /** How many 1 ms sleeps the audio thread waits for an initialisation that outlasted its
            start delay before it gives the block up. */
        void setMaxInitWaitSleeps (int sleeps) noexcept    { maxInitWaitSleeps = sleeps; }

    private:
        //==========================================================================================
        juce::CriticalSection* callbackLock = nullptr;

        /** Length of the request countdown and of the cross-fade, in samples. The three lengths
            are set by the owner under callbackLock and read by the requesting threads. */
        std::atomic<int> transitionSamples { 0 };
        int fadeSamplesLeft = 0;

        KernelType* currentKernel = nullptr;
        KernelType* previousKernel = nullptr;
        KernelType* pendingKernel = nullptr;

        /** Samples the audio thread lets a new kernel's initialisation work before it waits. */
        std::atomic<int> startDelaySamples { 0 };
        /** Samples of input a new kernel convolves before it may be switched in. */
        std::atomic<int> preRollSamples { 0 };

        CircularFIFOOwned<KernelType*, juce::CriticalSection, juce::DummyCriticalSection> audioQueue;
        CircularFIFOOwned<KernelType*, juce::CriticalSection, juce::CriticalSection> startQueue;

        /** Grown by the owner for the largest block when it prepares processing. */
        AudioSampleBufferBackup scratch;

        Callback* callback = nullptr;
        KernelRetirement<KernelType> retirement;

        std::atomic<int> pendingRequest { -1 };
        /** Immediate requests waiting for callbackLock. */
        std::atomic<int> immediateRequestsWaiting { 0 };
        std::atomic<int> runningInitCount { 0 };

        /** How many 1 ms sleeps the audio thread waits for an initialisation that outlasted its
            start delay before it gives the block up. */
        int maxInitWaitSleeps = defaultMaxInitWaitSleeps;

        //==========================================================================================
        void run() override
        {
            while (! threadShouldExit())
            {
                retirement.passOnParked (false);

                if (auto* k = startQueue.pop())
                {
                    k->startInit();
                    pushToAudioQueue (k);
                    continue;
                }

                wait (5);
            }
        }

        /** The request countdown: when it runs out, one more kernel is built here, unless it
            would be the same as the pending or current one. */
        void countDownRequest (int numSamples)
        {
            if (callback == nullptr)
                return;

            const int pending = pendingRequest.load (std::memory_order_acquire);

            if (pending < 0)
                return;

            const int remaining = pending - numSamples;

            if (remaining > 0)
            {
                pendingRequest.exchange (remaining, std::memory_order_acq_rel);
                return;
            }

            pendingRequest.exchange (-1, std::memory_order_acq_rel);

            if (auto* k = createFromCallback())
            {
                auto* reference = pendingKernel != nullptr ? pendingKernel : currentKernel;

                if (reference != nullptr && reference->isSameAs (*k))
                    retire (k);
                else
                    handOverKernel (k, true);
            }
        }

        /** Intake: only the newest queued kernel counts; it becomes the pending kernel unless it
            is the same as the current one. A first kernel is switched in without pre-roll. */
        void takeNewestQueuedKernel()
        {
            KernelType* newest = nullptr;

            while (audioQueue.getNumReady() > 0)
            {
                if (auto* k = audioQueue.pop())
                {
                    retire (newest);
                    newest = k;
                }
            }

            if (newest == nullptr)
                return;

            if (currentKernel == nullptr)
            {
                setPendingKernel (newest, false);
                newest->finish();
            }
            else if (newest->isSameAs (*currentKernel))
            {
                retire (newest);
            }
            else
            {
                setPendingKernel (newest, false);
            }
        }

        /** Pre-roll: the pending kernel convolves the live input into scratch, which is dropped.
            True when it did, which keeps the kernel from being switched in during this block. */
        bool preRollPendingKernel (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input)
        {
            if (pendingKernel == nullptr || (pendingKernel->getSamplesLeft() <= 0 && fadeSamplesLeft == 0))
                return false;

            auto& copy = scratch.makeCopyOf (output);
            pendingKernel->runKernelSequence (copy, input, maxInitWaitSleeps);
            return true;
        }

        /** The block in sub-blocks, split where a cross-fade ends. */
        void renderBlock (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input, bool busy)
        {
            const int numSamples = output.getNumSamples();
            auto* const* outputChannels = output.getArrayOfWritePointers();
            const int numOutputChannels = output.getNumChannels();

            for (int left = numSamples; left > 0;)
            {
                if (pendingKernel != nullptr && pendingKernel->getSamplesLeft() <= 0
                    && fadeSamplesLeft == 0 && ! busy)
                    promotePendingKernel();

                const int startSample = numSamples - left;
                juce::AudioBuffer<float> outputView (outputChannels, numOutputChannels, startSample, left);

                if (input != nullptr)
                {
                    juce::AudioBuffer<float> inputView (writablePointers (*input), input->getNumChannels(),
                                                        startSample, left);
                    left -= renderSubBlock (outputView, &inputView);
                }
                else
                {
                    left -= renderSubBlock (outputView, nullptr);
                }
            }
        }

        void handOverKernel (KernelType* k, bool onAudioThread)
        {
            if (k == nullptr)
                return;

            k->owner = this;

            // An initialisation never runs on the audio thread: a kernel handed over there
            // always goes to its own thread.
            const int delay = onAudioThread ? juce::jmax (1, startDelaySamples.load()) : startDelaySamples.load();

            if (k->start (delay, preRollSamples.load()))
            {
                if (startQueue.getFreeSpace() <= 1)
                    drainStartQueue();

                if (! startQueue.push (k))
                    retire (k);
            }
            else
            {
                pushToAudioQueue (k);
            }
        }

        void pushToAudioQueue (KernelType* k)
        {
            if (audioQueue.getFreeSpace() <= 1)
            {
                const juce::ScopedLock sl (*callbackLock);

                while (audioQueue.getNumReady() > 0)
                    retire (audioQueue.pop());
            }

            if (! audioQueue.push (k))
                retire (k);
        }

        void promotePendingKernel()
        {
            if (currentKernel != nullptr)
            {
                fadeSamplesLeft = transitionSamples.load();
                retire (previousKernel);
                previousKernel = currentKernel;
            }
            else
            {
                fadeSamplesLeft = 0;
            }

            currentKernel = pendingKernel;
            setPendingKernel (nullptr, false);
        }

        int renderSubBlock (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input)
        {
            if (fadeSamplesLeft <= 0)
            {
                runOrSilence (currentKernel, output, input);
                return output.getNumSamples();
            }

            const int fade = fadeSamplesLeft;
            const int n = juce::jmin (output.getNumSamples(), fade);
            const int numChannels = output.getNumChannels();

            juce::AudioBuffer<float> a (output.getArrayOfWritePointers(), numChannels, 0, n);
            auto& p = scratch.makeCopyOf (a);

            if (input != nullptr)
            {
                juce::AudioBuffer<float> b (writablePointers (*input), input->getNumChannels(), 0, n);
                runOrSilence (previousKernel, p, &b);
                runOrSilence (currentKernel, a, &b);
            }
            else
            {
                runOrSilence (previousKernel, p, nullptr);
                runOrSilence (currentKernel, a, nullptr);
            }

            // Sample i of the fade gets (F - i) / T of the previous kernel and the rest of the
            // current one: the two gains add up to 1 at every sample.
            const float scale = 1.0f / (float) transitionSamples.load();

            for (int c = 0; c < numChannels; ++c)
            {
                auto* dest = a.getWritePointer (c);
                const auto* prev = p.getReadPointer (c);

                for (int i = 0; i < n; ++i)
                {
                    const float previousGain = (float) (fade - i) * scale;
                    dest[i] = dest[i] * (1.0f - previousGain) + prev[i] * previousGain;
                }
            }

            fadeSamplesLeft = fade - n;
            return n;
        }

        void runOrSilence (KernelType* k, juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input)
        {
            if (k != nullptr)
                k->runKernelSequence (output, input, maxInitWaitSleeps);
            else
                output.clear();
        }

        KernelType* createFromCallback()
        {
            try
            {
                return callback->createKernel();
            }
            catch (const std::bad_alloc&)
            {
            }
            catch (const MemoryException&)
            {
            }

            return nullptr;
        }

        void retire (KernelType* k)    { retirement.retire (k); }

        void setPendingKernel (KernelType* k, bool deleteOld)
        {
            if (deleteOld)
                delete pendingKernel;

            pendingKernel = k;
            pendingKernelPresent.store (k != nullptr, std::memory_order_release);
        }

        // Views of the input refer to its memory without marking it as written.
        static float* const* writablePointers (const juce::AudioBuffer<float>& buffer) noexcept
        {
            return const_cast<float* const*> (buffer.getArrayOfReadPointers());
        }

        static void deleteAndClear (KernelType*& k)
        {
            delete k;
            k = nullptr;
        }

        std::atomic<bool> pendingKernelPresent { false };

        JUCE_DECLARE_NON_COPYABLE (TransitionKernelProcessor)
    };
}

#include "model/KernelWithThreadInit.h"
