#pragma once

// A kernel type for the transition processor tests: constant output, an initialisation that can
// be held on a latch (and that gives up when asked to exit), and counters of what happened.

#include "model/BackgroundDeleteQueue100.h"
#include "model/CreationQueue.h"
#include "model/TransitionKernelProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <new>

namespace ZvTest
{
    struct KernelLog
    {
        std::atomic<int> created { 0 };
        std::atomic<int> destroyed { 0 };
        std::atomic<int> destroyedOnDeleteThread { 0 };
        std::atomic<int> initialised { 0 };
        std::atomic<int> initialisedOnThread { 0 };
        std::atomic<int> resets { 0 };
        std::atomic<bool> latchOpen { true };
        std::atomic<bool> throwOnInit { false };
        std::atomic<bool> holdDestructors { false };
        std::atomic<int> destructorsHeld { 0 };
        std::array<std::atomic<int>, 256> convolvesBySerial {};

        int liveKernels() const    { return created.load() - destroyed.load(); }
    };

    class TestKernel : public ZvLib::TransitionKernelProcessor<TestKernel>::KernelWithThreadInit
    {
    public:
        TestKernel() = default;

        TestKernel (KernelLog& logToUse, int identityToUse, float valueToUse)
        {
            attach (logToUse, identityToUse, valueToUse);
        }

        ~TestKernel() override
        {
            stopInitThread();

            if (log != nullptr)
            {
                if (log->holdDestructors.load())
                {
                    ++log->destructorsHeld;
                    while (log->holdDestructors.load())
                        juce::Thread::sleep (1);
                    --log->destructorsHeld;
                }

                if (auto* t = juce::Thread::getCurrentThread())
                    if (t->getThreadName() == "BackgroundDeleteQueue")
                        ++log->destroyedOnDeleteThread;

                ++log->destroyed;
            }
        }

        void attach (KernelLog& logToUse, int identityToUse, float valueToUse)
        {
            log = &logToUse;
            identity = identityToUse;
            value = valueToUse;
            serial = log->created++;
        }

        void threadInit() override
        {
            while (! log->latchOpen.load())
            {
                if (threadShouldExit())
                    return;

                juce::Thread::sleep (1);
            }

            if (log->throwOnInit.load())
                throw std::bad_alloc();

            if (juce::Thread::getCurrentThread() == this)
                ++log->initialisedOnThread;

            ready = true;
            ++log->initialised;
        }

        void convolve (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>*) override
        {
            if (serial >= 0 && serial < (int) log->convolvesBySerial.size())
                ++log->convolvesBySerial[(size_t) serial];

            if (! ready)
            {
                output.clear();
                return;
            }

            for (int c = 0; c < output.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (output.getWritePointer (c), value, output.getNumSamples());
        }

        void onReset() override              { ++log->resets; }

        bool isSameAs (const TestKernel& other) const override    { return identity == other.identity; }

        KernelLog* log = nullptr;
        int identity = 0;
        float value = 0.0f;
        int serial = -1;
        bool ready = false;
    };

    using TestProcessor = ZvLib::TransitionKernelProcessor<TestKernel>;
    using TestDeleteQueue = ZvLib::BackgroundDeleteQueue100<TestKernel, juce::CriticalSection>;

    /** A share of the process-wide deletion queue of test kernels for the length of a scope. */
    struct SharedDeleteQueue
    {
        SharedDeleteQueue() : queue (TestDeleteQueue::acquire()) {}
        ~SharedDeleteQueue() { TestDeleteQueue::release(); }

        TestDeleteQueue* const queue;
    };

    /** Builds kernels with the current identity; the value played is the identity. */
    class TestKernelFactory : public ZvLib::TransitionKernelProcessorCallback<TestKernel>
    {
    public:
        explicit TestKernelFactory (KernelLog& l) : log (l) {}

        TestKernel* createKernel() override
        {
            ++calls;

            if (returnNothing.load())
                return nullptr;

            const int id = identity.load();

            if (stock != nullptr)
            {
                if (auto* k = stock->pop())
                {
                    k->attach (log, id, (float) id);
                    return k;
                }
            }

            return new TestKernel (log, id, (float) id);
        }

        KernelLog& log;
        ZvLib::CreationQueue<TestKernel, juce::CriticalSection>* stock = nullptr;
        std::atomic<int> identity { 1 };
        std::atomic<int> calls { 0 };
        /** Answer null, as a factory out of memory does. */
        std::atomic<bool> returnNothing { false };
    };

    /** Records what is logged, to prove that no thread was ever killed. */
    class CapturingLogger : public juce::Logger
    {
    public:
        CapturingLogger()            { previous = juce::Logger::getCurrentLogger(); juce::Logger::setCurrentLogger (this); }
        ~CapturingLogger() override  { juce::Logger::setCurrentLogger (previous); }

        void logMessage (const juce::String& message) override
        {
            const juce::ScopedLock sl (lock);
            messages.add (message);
        }

        bool contains (const juce::String& text) const
        {
            const juce::ScopedLock sl (lock);
            for (auto& m : messages)
                if (m.contains (text))
                    return true;
            return false;
        }

    private:
        juce::Logger* previous = nullptr;
        juce::CriticalSection lock;
        juce::StringArray messages;
    };

    /** Polls a condition for up to the given time (no message loop needed). */
    template <typename Condition>
    bool waitUntil (Condition condition, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (1);
        }
        return true;
    }
}
