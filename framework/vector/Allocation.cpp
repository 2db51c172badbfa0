#include "framework/vector/Allocation.h"

#include <cstdlib>
#include <new>

namespace tenvar
{

void* defaultAllocHook (std::size_t bytes, std::size_t /*alignment*/)
{
    return std::malloc (bytes);
}

void* defaultReallocHook (void* block, std::size_t bytes)
{
    return std::realloc (block, bytes);
}

void defaultFreeHook (void* block)
{
    std::free (block);
}

AllocHook allocHook = defaultAllocHook;
ReallocHook reallocHook = defaultReallocHook;
FreeHook freeHook = defaultFreeHook;

void* allocateAligned (std::size_t bytes, std::size_t alignment)
{
    void* block = allocHook (bytes, alignment);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void* reallocate (void* block, std::size_t bytes)
{
    void* moved = reallocHook (block, bytes);
    if (moved == nullptr)
        throw std::bad_alloc();
    return moved;
}

void deallocate (void* block)
{
    freeHook (block);
}

} // namespace tenvar
