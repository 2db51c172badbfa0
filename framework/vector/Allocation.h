#pragma once

#include <cstddef>

namespace tenvar
{

/** Replaceable allocation hooks behind every float array and work buffer of the library.
    They are set statically and only read afterwards, so any thread may allocate through them. */
using AllocHook = void* (*)(std::size_t bytes, std::size_t alignment);
using ReallocHook = void* (*)(void* block, std::size_t bytes);
using FreeHook = void (*) (void* block);

/** malloc of the byte count; the alignment is ignored (malloc's natural alignment suffices). */
void* defaultAllocHook (std::size_t bytes, std::size_t alignment);
void* defaultReallocHook (void* block, std::size_t bytes);
void defaultFreeHook (void* block);

extern AllocHook allocHook;
extern ReallocHook reallocHook;
extern FreeHook freeHook;

/** Any thread. Calls the allocation hook; a null result throws std::bad_alloc. Not cleared. */
void* allocateAligned (std::size_t bytes, std::size_t alignment);

/** Any thread. Calls the reallocation hook; a null result throws std::bad_alloc. */
void* reallocate (void* block, std::size_t bytes);

/** Any thread. Hands the block (null included) to the release hook. */
void deallocate (void* block);

} // namespace tenvar
