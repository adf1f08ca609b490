#pragma once

#include "dsp/MemoryManager.h"

#include <vector>

namespace QCONVOLUTION4
{
    /** Y (=|+=) X * H on packed half spectra, four bins per group: Y.re = X.re H.re - X.im H.im,
        Y.im = X.re H.im + X.im H.re. The aligned path needs 16-byte aligned operands; both paths
        give the same values. */
    void spectralMultiplyAccumulate (int useAlignedKernels, bool replace, int groups,
                                     const float* X, const float* H, float* Y) noexcept;

    /** A table of rows x columns spectrum blocks from a segment's memory manager. */
    class SpectrumBlocks
    {
    public:
        explicit SpectrumBlocks (MemoryManager& memoryToUse) : memory (memoryToUse) {}
        ~SpectrumBlocks() { resize (0, 0, 0); }

        /** Frees all blocks and allocates rows x columns zero-filled blocks of floatsPerBlock,
            unless the three values are unchanged. */
        void resize (int rows, int columns, int floatsPerBlock);

        float* get (int row, int column) const noexcept;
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
