#pragma once

namespace ZvLib
{
    /** Where a TransitionKernelProcessor gets its kernels from. */
    template <typename KernelType>
    class TransitionKernelProcessorCallback
    {
    public:
        virtual ~TransitionKernelProcessorCallback() = default;

        /** A new kernel with its identity, rate and channel counts filled in, owned by the
            caller; or null when none can be made. */
        virtual KernelType* createKernel() = 0;
    };
}
