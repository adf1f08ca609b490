#pragma once

#include "dsp/MemoryManager.h"

#include <cstddef>
#include <type_traits>
#include <vector>

namespace QCONVOLUTION4
{
    /** Y (=|+=) X * H on packed half spectra, four bins per group: Y.re = X.re H.re - X.im H.im,
        Y.im = X.re H.im + X.im H.re. The aligned path needs 16-byte aligned operands; both paths
        give the same values. With AVX2 and FMA in use (wideVectorsInUse) each product is fused
        into the sum: re = (Y.re + X.re H.re) - X.im H.im, im = (Y.im + X.re H.im) + X.im H.re. */
    void spectralMultiplyAccumulate (int useAlignedKernels, bool replace, int groups,
                                     const float* X, const float* H, float* Y) noexcept;

    /** One product of a sum of spectral products. */
    struct SpectrumTerm
    {
        const float* x;
        const float* h;
    };

    /** Y (=|+=) the sum of the products of count terms over the same groups, accumulated in the
        order given, equal bit for bit to count calls of spectralMultiplyAccumulate (the first
        with replace, the others adding), but reading and writing Y once. */
    void spectralMultiplyAccumulateTerms (int useAlignedKernels, bool replace, int groups,
                                          const SpectrumTerm* terms, int count, float* Y) noexcept;

    /** One input spectrum's products with two impulse spectra, for two sums. */
    struct SpectrumTermPair
    {
        const float* x;
        const float* h0;
        const float* h1;
    };

    /** Two sums that share their input spectra: Y0 (=|+=) the sum of x h0 and Y1 (=|+=) the sum
        of x h1, each equal bit for bit to spectralMultiplyAccumulateTerms of its own terms, but
        reading every x once. */
    void spectralMultiplyAccumulatePairs (int useAlignedKernels, bool replace0, bool replace1, int groups,
                                          const SpectrumTermPair* terms, int count, float* Y0, float* Y1) noexcept;

    /** Collects the terms of one sum (SpectrumTerm) or of two sums that share their inputs
        (SpectrumTermPair) and hands them on in batches, so that any number of terms needs no
        allocation. */
    template <typename Term>
    class SpectrumSumOf
    {
    public:
        SpectrumSumOf (int useAlignedKernels, bool replace0, bool replace1, int groups, float* Y0, float* Y1) noexcept
            : aligned (useAlignedKernels), replace { replace0, replace1 }, groupCount (groups), target { Y0, Y1 } {}
        ~SpectrumSumOf() { flush(); }

        template <typename... Spectra>
        void add (Spectra... spectra) noexcept
        {
            if (used == capacity)
                flush();
            terms[used++] = Term { spectra... };
        }

        void flush() noexcept
        {
            if (used == 0)
                return;
            if constexpr (std::is_same_v<Term, SpectrumTerm>)
                spectralMultiplyAccumulateTerms (aligned, replace[0], groupCount, terms, used, target[0]);
            else
                spectralMultiplyAccumulatePairs (aligned, replace[0], replace[1], groupCount, terms, used, target[0], target[1]);
            replace[0] = replace[1] = false;
            used = 0;
        }

        SpectrumSumOf (const SpectrumSumOf&) = delete;
        SpectrumSumOf& operator= (const SpectrumSumOf&) = delete;

    private:
        static constexpr int capacity = 64;
        Term terms[capacity];
        int used = 0;
        int aligned;
        bool replace[2];
        int groupCount;
        float* target[2];
    };

    /** One sum into Y. */
    struct SpectrumSum : SpectrumSumOf<SpectrumTerm>
    {
        SpectrumSum (int useAlignedKernels, bool replaceY, int groups, float* Y) noexcept
            : SpectrumSumOf (useAlignedKernels, replaceY, false, groups, Y, nullptr) {}
    };

    /** Two sums into Y0 and Y1 that share their input spectra. */
    using SpectrumSumPair = SpectrumSumOf<SpectrumTermPair>;

    /** A table of rows x columns spectrum blocks from a segment's memory manager. */
    class SpectrumBlocks
    {
    public:
        explicit SpectrumBlocks (MemoryManager& memoryToUse) : memory (memoryToUse) {}
        ~SpectrumBlocks() { resize (0, 0, 0); }

        /** Frees all blocks and allocates rows x columns zero-filled blocks of floatsPerBlock,
            unless the three values are unchanged. */
        void resize (int rows, int columns, int floatsPerBlock);

        float* get (int row, int column) const noexcept
        {
            if (row < 0 || row >= rows || column < 0 || column >= columns)
                return nullptr;
            return blocks[static_cast<size_t> (row * columns + column)];
        }

        void set (int row, int column, float* block) noexcept;
        void clearAll() noexcept;
        void clear (int row, int column) noexcept;

        int getRows() const noexcept         { return rows; }
        int getColumns() const noexcept      { return columns; }
        int getLiveBlocks() const noexcept   { return liveBlocks; }
        int getFloatsPerBlock() const noexcept { return floats; }

        SpectrumBlocks (const SpectrumBlocks&) = delete;
        SpectrumBlocks& operator= (const SpectrumBlocks&) = delete;

    private:
        MemoryManager& memory;
        int rows = 0, columns = 0, floats = 0, liveBlocks = 0;
        std::vector<float*> blocks;
    };
}
