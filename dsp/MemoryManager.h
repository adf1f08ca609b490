#pragma once

#include <cstddef>
#include <string>

namespace QCONVOLUTION4
{
    /** Owns the engine's sample and spectrum memory: zero-filled, 16-byte aligned blocks kept in
        a list and freed together when the manager goes.
    */
    class MemoryManager
    {
    public:
        MemoryManager() = default;
        virtual ~MemoryManager();

        /** A zero-filled block of at least byteCount bytes (rounded up to a multiple of 16),
            aligned to 16 bytes. Throws std::bad_alloc when the system has no memory left. */
        void* allocate (int byteCount, const std::string& name);

        /** Frees the block handed out at this address; false (and nothing done) if unknown. */
        bool release (void* pointer);

        int getNumBlocks() const noexcept { return numBlocks; }

        /** Usable bytes of the block at this address, or -1 when unknown. */
        long long getUsableBytes (const void* pointer) const noexcept;

        MemoryManager (const MemoryManager&) = delete;
        MemoryManager& operator= (const MemoryManager&) = delete;

    private:
        struct Block
        {
            std::string name;
            void* systemAddress = nullptr;
            void* alignedAddress = nullptr;
            std::size_t allocatedBytes = 0;
            std::size_t usableBytes = 0;
            Block* previous = nullptr;
            Block* next = nullptr;
        };

        Block* first = nullptr;
        Block* last = nullptr;
        int numBlocks = 0;
    };
}
