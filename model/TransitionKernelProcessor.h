#pragma once

#include "dsp/AudioSampleBufferBackup.h"
#include "dsp/MemoryException.h"
#include "dsp/ScopedDisableDenormals.h"
#include "model/BackgroundDeleteQueue100.h"
#include "model/CircularFIFOOwned.h"
#include "model/CooperativeThreadStop.h"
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
        //==========================================================================================
        /** What the transition processor drives: convolve a block, count a transition down,
            compare with another kernel, start. */
        class Kernel
        {
        public:
            Kernel() = default;
            virtual ~Kernel() = default;

            /** Runs one block: convolve, then count the transition down. */
            virtual void process (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input)
            {
                convolve (output, input);
                transitionSamplesLeft -= juce::jmin (transitionSamplesLeft, output.getNumSamples());
            }

            /** Convolves the input block into the output block. */
            virtual void convolve (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input) = 0;

            /** Called on the current kernel after the processor was reset. */
            virtual void onReset() = 0;

            /** True when the other kernel would produce the same convolution. */
            virtual bool isSameAs (const KernelType& other) const = 0;

            /** Arms the kernel; true when it needs its own thread to initialise. */
            virtual bool start (int delaySamples, int transitionSamplesToRun)
            {
                juce::ignoreUnused (delaySamples);
                transitionSamplesLeft = transitionSamplesToRun;
                return false;
            }

            /** Begins the initialisation on the kernel's own thread. */
            virtual void startInit() {}

            /** Samples of delay and transition still to run. */
            virtual int getSamplesLeft() const    { return transitionSamplesLeft; }

            /** Drops whatever delay and transition is left. */
            virtual void finish()                 { transitionSamplesLeft = 0; }

            TransitionKernelProcessor* owner = nullptr;
            int transitionSamplesLeft = -1;

        private:
            friend class TransitionKernelProcessor;
            KernelType* nextRetired = nullptr; // link while parked on the processor's overflow list

            JUCE_DECLARE_NON_COPYABLE (Kernel)
        };

        //==========================================================================================
        /** A kernel whose initialisation runs on a thread of its own ("KernelWithThreadInit")
            while the audio thread counts a start delay down.

            A derived class must call stopInitThread() first thing in its destructor, before its
            own members go, because the thread runs the derived threadInit. threadInit should
            look at threadShouldExit() between its steps and give up when it is set.
        */
        class KernelWithThreadInit : public Kernel,
                                     public juce::Thread
        {
        public:
            KernelWithThreadInit() : juce::Thread ("KernelWithThreadInit") {}

            ~KernelWithThreadInit() override
            {
                stopInitThread();
            }

            void process (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input) override
            {
                runKernelSequence (output, input, defaultMaxInitWaitSleeps);
            }

            /** A delay of 0 initialises at once on the calling thread and returns false;
                otherwise the initialisation waits for startInit and true is returned. */
            bool start (int delaySamples, int transitionSamplesToRun) override
            {
                delaySamplesLeft = delaySamples;
                this->transitionSamplesLeft = transitionSamplesToRun;

                if (delaySamples == 0)
                {
                    runInit();
                    return false;
                }

                return true;
            }

            /** Starts the kernel's thread, which runs the initialisation. */
            void startInit() override
            {
                if (initStarted)
                    return;

                initStarted = true;
                countedOwner = this->owner;

                if (countedOwner != nullptr)
                    countedOwner->runningInitCount.fetch_add (1, std::memory_order_acq_rel);

                if (! startThread())
                {
                    recordInitFailure ("the initialisation thread could not be started");
                    initDone.store (true, std::memory_order_release);

                    if (countedOwner != nullptr)
                        countedOwner->runningInitCount.fetch_sub (1, std::memory_order_acq_rel);
                }
            }

            int getSamplesLeft() const override   { return delaySamplesLeft + this->transitionSamplesLeft; }

            void finish() override
            {
                delaySamplesLeft = 0;
                this->transitionSamplesLeft = 0;
            }

            /** Runs the initialisation on the calling thread. */
            virtual void runInit()
            {
                auto* counted = this->owner;

                if (counted != nullptr)
                    counted->runningInitCount.fetch_add (1, std::memory_order_acq_rel);

                initialise();

                if (counted != nullptr)
                    counted->runningInitCount.fetch_sub (1, std::memory_order_acq_rel);
            }

            /** The kernel-specific initialisation. */
            virtual void threadInit() = 0;

            /** The kernel's sequence on the audio thread: count the start delay (dropped once
                the initialisation is done), wait for the initialisation when the delay has run
                out, count the transition, convolve. Returns true when the kernel convolved;
                otherwise the output is cleared, so that no stale block is ever played. */
            bool runKernelSequence (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>* input,
                                    int maxWaitSleeps)
            {
                const int numSamples = output.getNumSamples();

                if (skipDelayWhenReady && delaySamplesLeft > 0 && isInitDone())
                {
                    delaySamplesLeft = 0;
                }
                else
                {
                    delaySamplesLeft -= juce::jmin (delaySamplesLeft, numSamples);

                    if (delaySamplesLeft != 0)
                    {
                        output.clear();
                        return false;
                    }
                }

                for (int sleeps = 0; ! isInitDone(); ++sleeps)
                {
                    if (sleeps >= maxWaitSleeps
                        || (this->owner != nullptr && this->owner->immediateRequestsWaiting.load (std::memory_order_acquire) > 0))
                    {
                        output.clear();
                        return false;
                    }

                    juce::Thread::sleep (1);
                }

                this->transitionSamplesLeft -= juce::jmin (this->transitionSamplesLeft, numSamples);
                this->convolve (output, input);
                return true;
            }

            /** True once the initialisation has finished, successfully or not. */
            bool isInitDone() const noexcept    { return initDone.load (std::memory_order_acquire); }

            /** Why the initialisation could not run (out of memory, no thread), or null. Read
                only after isInitDone(). */
            const char* getInitFailure() const noexcept    { return initFailure; }

            static constexpr int defaultMaxInitWaitSleeps = 50001;

            int delaySamplesLeft = -1;
            std::atomic<bool> initDone { false };
            const bool skipDelayWhenReady = true;

        protected:
            /** Asks the initialisation to stop and joins its thread, without ever killing it. */
            void stopInitThread()
            {
                stopThreadCooperatively (*this);
            }

            /** Told when the initialisation failed outside threadInit's own error handling. */
            virtual void onInitFailure (const char* reason)    { juce::ignoreUnused (reason); }

        private:
            void run() final
            {
                initialise();

                // The last touch of the owner: once the count is down, the owner may go.
                if (countedOwner != nullptr)
                    countedOwner->runningInitCount.fetch_sub (1, std::memory_order_acq_rel);
            }

            void initialise()
            {
                {
                    const ScopedDisableDenormals noDenormals;

                    try
                    {
                        if (! juce::Thread::threadShouldExit())
                            threadInit();
                    }
                    catch (const std::bad_alloc&)
                    {
                        recordInitFailure ("out of memory");
                    }
                    catch (const MemoryException&)
                    {
                        recordInitFailure ("out of memory");
                    }
                }

                initDone.store (true, std::memory_order_release);
            }

            void recordInitFailure (const char* reason) noexcept
            {
                initFailure = reason;

                try
                {
                    onInitFailure (reason);
                }
                catch (...)
                {
                }
            }

            TransitionKernelProcessor* countedOwner = nullptr;
            const char* initFailure = nullptr;
            bool initStarted = false;

            JUCE_DECLARE_NON_COPYABLE (KernelWithThreadInit)
        };

        //==========================================================================================
        using Callback = TransitionKernelProcessorCallback<KernelType>;
        using DeleteQueue = BackgroundDeleteQueue100<KernelType, juce::CriticalSection>;

        TransitionKernelProcessor (juce::CriticalSection* callbackLockToUse, int queueCapacity,
                                   Callback* callbackToUse, bool startThreadNow)
            : juce::Thread ("ThreadStarter"),
              callbackLock (callbackLockToUse),
              audioQueue (queueCapacity),
              startQueue (queueCapacity),
              deleteQueue (DeleteQueue::acquire()),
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
            drainOverflow (true);

            setPendingKernel (nullptr, true);
            deleteAndClear (previousKernel);
            deleteAndClear (currentKernel);

            deleteQueue = nullptr;
            DeleteQueue::release();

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
            const int numSamples = output.getNumSamples();

            // 1. Request countdown.
            if (callback != nullptr)
            {
                const int pending = pendingRequest.load (std::memory_order_acquire);

                if (pending >= 0)
                {
                    const int remaining = pending - numSamples;

                    if (remaining > 0)
                    {
                        pendingRequest.exchange (remaining, std::memory_order_acq_rel);
                    }
                    else
                    {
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
                }
            }

            // 2. Intake: only the newest queued kernel counts.
            if (pendingKernel == nullptr)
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

                if (newest != nullptr)
                {
                    if (currentKernel != nullptr)
                    {
                        if (newest->isSameAs (*currentKernel))
                            retire (newest);
                        else
                            setPendingKernel (newest, false);
                    }
                    else
                    {
                        setPendingKernel (newest, false);
                        newest->finish();
                    }
                }
            }

            // 3. Pre-roll: the pending kernel convolves the live input; the result is dropped.
            bool busy = false;

            if (pendingKernel != nullptr && (pendingKernel->getSamplesLeft() > 0 || fadeSamplesLeft != 0))
            {
                auto& copy = scratch.makeCopyOf (output);
                pendingKernel->runKernelSequence (copy, input, maxInitWaitSleeps);
                busy = true;
            }

            // 4. Sub-blocks, split where a cross-fade ends.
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

        /** Grows scratch to at least this size; allocates nothing when it is big enough. */
        void ensureScratchSize (int numChannels, int numSamples)
        {
            const auto& storage = scratch.getStorage();

            if (numChannels > storage.getNumChannels() || numSamples > storage.getNumSamples())
                scratch.ensureSize (juce::jmax (numChannels, storage.getNumChannels()),
                                    juce::jmax (numSamples, storage.getNumSamples()));
        }

        /** True while a kernel is waiting for its initialisation or pre-roll on the audio side. */
        bool hasPendingKernel() const noexcept    { return pendingKernelPresent.load (std::memory_order_acquire); }

        /** How often building a kernel ran out of memory (the request was then dropped). */
        int getAllocationFailureCount() const noexcept    { return allocationFailures.load (std::memory_order_relaxed); }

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

        DeleteQueue* deleteQueue = nullptr;
        Callback* callback = nullptr;

        std::atomic<int> pendingRequest { -1 };
        /** Immediate requests waiting for callbackLock. */
        std::atomic<int> immediateRequestsWaiting { 0 };
        std::atomic<int> runningInitCount { 0 };

        /** How many 1 ms sleeps the audio thread waits for an initialisation that outlasted its
            start delay before it gives the block up. */
        int maxInitWaitSleeps = KernelWithThreadInit::defaultMaxInitWaitSleeps;

    private:
        //==========================================================================================
        void run() override
        {
            while (! threadShouldExit())
            {
                drainOverflow (false);

                if (auto* k = startQueue.pop())
                {
                    k->startInit();
                    pushToAudioQueue (k);
                    continue;
                }

                wait (5);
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

            allocationFailures.fetch_add (1, std::memory_order_relaxed);
            return nullptr;
        }

        /** Hands a kernel to the deletion queue. When that is full, a kernel whose thread has
            ended is deleted here; one whose initialisation still runs is never joined here but
            parked until "ThreadStarter" (or the destructor) can pass it on. */
        void retire (KernelType* k)
        {
            if (k == nullptr)
                return;

            if (deleteQueue != nullptr && deleteQueue->push (k))
                return;

            if (k->isThreadRunning())
            {
                k->signalThreadShouldExit();
                parkForDeletion (k);
                return;
            }

            delete k;
        }

        void parkForDeletion (KernelType* k)
        {
            auto* head = overflow.load (std::memory_order_relaxed);

            do
            {
                k->nextRetired = head;
            }
            while (! overflow.compare_exchange_weak (head, k, std::memory_order_release,
                                                     std::memory_order_relaxed));
        }

        void drainOverflow (bool deleteHere)
        {
            auto* k = overflow.exchange (nullptr, std::memory_order_acquire);

            while (k != nullptr)
            {
                auto* next = k->nextRetired;
                k->nextRetired = nullptr;

                if (deleteQueue != nullptr && deleteQueue->push (k))
                    ; // the deletion thread has it now
                else if (deleteHere || ! k->isThreadRunning())
                    delete k;
                else
                    parkForDeletion (k);

                k = next;
            }
        }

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

        std::atomic<KernelType*> overflow { nullptr };
        std::atomic<bool> pendingKernelPresent { false };
        std::atomic<int> allocationFailures { 0 };

        JUCE_DECLARE_NON_COPYABLE (TransitionKernelProcessor)
    };
}
