#include "dsp/MemoryManager.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace QCONVOLUTION4
{
    MemoryManager::~MemoryManager()
    {
        for (auto* b = first; b != nullptr;)
        {
            auto* next = b->next;
            std::free (b->systemAddress);
            delete b;
            b = next;
        }
    }

    void* MemoryManager::allocate (int byteCount, const std::string& name)
    {
        if (byteCount < 0)
            throw std::bad_alloc();

        const auto count = static_cast<std::size_t> (byteCount);
        const auto pad = (count % 16) == 0 ? 0 : 16 - (count % 16);
        const auto size = count + pad + 16;

        std::unique_ptr<void, decltype (&std::free)> raw (std::malloc (size), &std::free);
        if (raw == nullptr)
            throw std::bad_alloc();

        std::memset (raw.get(), 0, size);
        const auto address = reinterpret_cast<std::uintptr_t> (raw.get());
        auto* aligned = reinterpret_cast<void*> ((address + 15) & ~static_cast<std::uintptr_t> (15));

        auto owned = std::make_unique<Block>();
        owned->name = name;

        // From here nothing throws: the list owns the block and the block the memory.
        auto* block = owned.release();
        block->systemAddress = raw.release();
        block->alignedAddress = aligned;
        block->allocatedBytes = size;
        block->usableBytes = count + pad;
        block->previous = last;

        if (last != nullptr)
            last->next = block;
        else
            first = block;

        last = block;
        ++numBlocks;
        return aligned;
    }

    bool MemoryManager::release (void* pointer)
    {
        for (auto* b = first; b != nullptr; b = b->next)
        {
            if (b->alignedAddress != pointer)
                continue;

            if (b->previous != nullptr) b->previous->next = b->next; else first = b->next;
            if (b->next != nullptr)     b->next->previous = b->previous; else last = b->previous;

            std::free (b->systemAddress);
            delete b;
            --numBlocks;
            return true;
        }

        return false;
    }

    long long MemoryManager::getUsableBytes (const void* pointer) const noexcept
    {
        for (auto* b = first; b != nullptr; b = b->next)
            if (b->alignedAddress == pointer)
                return static_cast<long long> (b->usableBytes);

        return -1;
    }
}
