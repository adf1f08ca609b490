#pragma once

// The kernel classes the transition processor drives, nested in it: Kernel, the interface, and
// KernelWithThreadInit, a kernel that initialises on a thread of its own.

#include "dsp/MemoryException.h"
#include "dsp/ScopedDisableDenormals.h"
#include "model/CooperativeThreadStop.h"
#include "model/TransitionKernelProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <new>

namespace ZvLib
{
    /** What the transition processor drives: convolve a block, count a transition down,
        compare with another kernel, start. */
    template <typename KernelType>
    class TransitionKernelProcessor<KernelType>::Kernel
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
        friend class KernelRetirement<KernelType>;
        KernelType* nextRetired = nullptr; // link while parked by the processor's retirement

        JUCE_DECLARE_NON_COPYABLE (Kernel)
    };


    /** A kernel whose initialisation runs on a thread of its own ("KernelWithThreadInit")
        while the audio thread counts a start delay down.

        A derived class must call stopInitThread() first thing in its destructor, before its
        own members go, because the thread runs the derived threadInit. threadInit should
        look at threadShouldExit() between its steps and give up when it is set.
    */
    template <typename KernelType>
    class TransitionKernelProcessor<KernelType>::KernelWithThreadInit : public TransitionKernelProcessor<KernelType>::Kernel,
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
            runKernelSequence (output, input, TransitionKernelProcessor::defaultMaxInitWaitSleeps);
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

        int delaySamplesLeft = -1;
        std::atomic<bool> initDone { false };
        const bool skipDelayWhenReady = true;

    protected:
        /** Asks the initialisation to stop and joins its thread, without ever killing it. */
        void stopInitThread()
        {
            stopThreadCooperatively (*this);
        }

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
        }

        TransitionKernelProcessor* countedOwner = nullptr;
        const char* initFailure = nullptr;
        bool initStarted = false;

        JUCE_DECLARE_NON_COPYABLE (KernelWithThreadInit)
    };
}
