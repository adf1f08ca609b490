#pragma once

#include "dsp/AudioSampleBufferZv.h"
#include "model/AudioPeakFinder.h"
#include "model/KernelBuildSettings.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace ZvLib
{
    /** What a kernel's build needs from the data model that created it. The data model
        implements it; every operation is safe on a kernel's initialisation thread. */
    class KernelBuildSource
    {
    public:
        virtual ~KernelBuildSource() = default;

        /** True once the model is going: a build gives up at its next step. */
        virtual bool isClosing() const noexcept = 0;

        /** Told on the initialising thread before the build reads anything. */
        virtual void kernelBuildStarting() = 0;

        /** One snapshot of the settings, taken under the data lock. */
        virtual std::unique_ptr<const KernelBuildSettings> takeKernelBuildSettings() = 0;

        /** The impulse at the target rate (shared, never changed by the kernel), or null; with
            the analysis switched on also its automatic gain and early-reflection peaks. */
        virtual std::shared_ptr<AudioSampleBufferZv> fetchKernelImpulse (float* autoGainOut,
                                                                         std::shared_ptr<AudioPeakFinder::MagnitudePeakArray>* peaksOut,
                                                                         double targetSampleRate) = 0;

        /** The build failed with this text. */
        virtual void kernelBuildFailed (const juce::String& text) = 0;

        /** The build set the gains of the early-reflection peaks. */
        virtual void earlyReflectionGainsChanged() = 0;
    };
}
