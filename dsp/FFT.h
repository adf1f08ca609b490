#pragma once

#include "dsp/MemoryManager.h"

#include <memory>

namespace QCONVOLUTION4
{
    /** Number of steps of a resumable transform of n floats and the number of leaf iterations
        that the eight slice steps share. */
    struct StepCount
    {
        int steps = 0;
        int leafIterations = 0;
    };

    /** True when n (floats) is a power of two of at least 16: the lengths the packed entry
        points accept (they touch floats up to N + 7). */
    bool isValidTransformLength (int n) noexcept;

    /** Transform stages and spectral products use AVX2 and FMA when the processor has them;
        false switches back to the SSE code (results then differ by rounding). Returns whether
        AVX2 is available. Not to be called while transforms or products run. */
    bool setWideVectorsEnabled (bool enabled) noexcept;

    /** Whether the AVX2 and FMA code is in use (see setWideVectorsEnabled). */
    bool wideVectorsInUse() noexcept;

    /** Ints of work area and floats of twiddle table a transform of n floats needs (n each). */
    inline int workAreaInts (int n) noexcept  { return n; }
    inline int twiddleFloats (int n) noexcept { return n; }

    /** Builds the twiddle and bit-reversal tables for transforms of 4 * nw floats. */
    void buildTables (int nw, int* workArea, float* twiddles);

    /** sign -1: forward complex transform, then packing into the packed half spectrum.
        sign >= 0: unpacking to the full spectrum, then the unscaled inverse transform.
        Other negative signs: forward complex transform without packing.
        Returns false and touches nothing for a length it refuses. */
    bool transform (int n, int sign, float* buffer, int* workArea, float* twiddles);

    /** Forward transforms of two real signals (real parts of a and b) at once: afterwards a and
        b hold their packed half spectra. */
    bool forwardPairTransform (int n, float* a, float* b, int* workArea, float* twiddles);

    /** Inverse transforms of two packed half spectra at once: afterwards the real parts of a and
        b hold N times the two signals (b's imaginary parts are scratch: b is read as packed and
        only its real parts are written). */
    bool inversePairTransform (int n, float* a, float* b, int* workArea, float* twiddles);

    /** Steps of the resumable transforms of n floats; { 0, 0 } for lengths above 524288 floats,
        which the step map cannot divide (see isSteppableLength). */
    StepCount stepCount (int n) noexcept;

    /** True when the resumable drivers accept n: a valid packed length of at most 524288 floats
        (five levels of division down to the leaves). */
    bool isSteppableLength (int n) noexcept;

    /** One step of a resumable pair transform; steps 0 … steps-1 in order equal one call of
        forwardPairTransform (sign -1) or inversePairTransform (sign >= 0). Returns false and
        touches nothing for a length the drivers refuse or a step outside 0 … numSteps-1. */
    bool transformPairStep (int step, int numSteps, int leafIterations, int n, int sign,
                            float* a, float* b, int* workArea, float* twiddles);

    /** One step of a resumable single transform; steps in order equal one call of transform.
        Refuses as transformPairStep does. */
    bool transformStep (int step, int numSteps, int leafIterations, int n, int sign,
                        float* buffer, int* workArea, float* twiddles);

    /** Single-precision complex FFT with its own tables, working in place on n floats
        (n / 2 complex points) and keeping spectra of real signals in the packed layout. */
    class FFT
    {
    public:
        /** Throws std::invalid_argument for a length that is not a power of two of at least 16
            floats, std::bad_alloc when memory runs out. The option (the segments' fftOption) has
            no effect: there is one transform. */
        FFT (int option, int n);
        ~FFT();

        void forward (float* buffer);
        void forwardPair (float* a, float* b);
        void inverse (float* buffer);
        void inversePair (float* a, float* b);

        int getSize() const noexcept        { return n; }
        int* getWorkArea() noexcept         { return workArea; }
        float* getTwiddles() noexcept       { return twiddles; }

        FFT (const FFT&) = delete;
        FFT& operator= (const FFT&) = delete;

    private:
        std::unique_ptr<MemoryManager> memory;
        int n = 0;
        int* workArea = nullptr;
        float* twiddles = nullptr;
    };
}
