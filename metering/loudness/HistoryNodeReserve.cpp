/*
 * Hands fixed-size slots to one owner thread from chunks that other threads allocate ahead and
 * push onto a lock-free stack. take serves given-back slots first, then cuts the current chunk
 * slot by slot, then starts the next chunk from the owner-private list taken, which one exchange
 * refills with the whole stack. numFree counts slots that are free, uncut or waiting on both
 * sides: topUp raises it before it publishes a chunk, take lowers it by one per slot, and giveBack
 * raises it by the count returned. Chunks are freed only by the destructor, which walks the three
 * lists that can hold them.
 */
#include "metering/loudness/HistoryNodeReserve.h"

#include <new>

namespace tenvar
{

namespace
{
/** Where the slots of a chunk begin: after its header, at the slots' alignment. */
constexpr std::size_t chunkHeaderSize (std::size_t headerBytes)
{
    // Rounds the header size up to a multiple of slotAlignment: with an alignment of 8, a 24-byte
    // header stays 24 and a 20-byte header would become 24.
    return (headerBytes + HistoryNodeReserve::slotAlignment - 1) / HistoryNodeReserve::slotAlignment *
           HistoryNodeReserve::slotAlignment;
}
} // namespace

HistoryNodeReserve::~HistoryNodeReserve()
{
    // A chunk is in exactly one list: ownedChunks once cutting has started (linked through
    // nextOwned), otherwise taken or waiting (linked through nextWaiting), so each chunk is freed
    // once.
    freeChain (ownedChunks, &Chunk::nextOwned);
    freeChain (taken, &Chunk::nextWaiting);
    freeChain (waiting.exchange (nullptr, std::memory_order_acquire), &Chunk::nextWaiting);
}

HistoryNodeReserve::Chunk* HistoryNodeReserve::allocateChunk (std::size_t numSlots)
{
    void* memory = ::operator new (chunkHeaderSize (sizeof (Chunk)) + numSlots * slotSize);
    return new (memory) Chunk{nullptr, nullptr, numSlots};
}

HistoryNodeReserve::Slot* HistoryNodeReserve::slotOf (Chunk* chunk, std::size_t i) noexcept
{
    auto* const bytes = reinterpret_cast<unsigned char*> (chunk) + chunkHeaderSize (sizeof (Chunk)) + i * slotSize;
    return reinterpret_cast<Slot*> (bytes);
}

void HistoryNodeReserve::freeChain (Chunk* chunk, Chunk* Chunk::*link) noexcept
{
    while (chunk != nullptr)
    {
        Chunk* const next = chunk->*link;
        chunk->~Chunk();
        ::operator delete (static_cast<void*> (chunk));
        chunk = next;
    }
}

void HistoryNodeReserve::startCutting (Chunk* chunk) noexcept
{
    chunk->nextOwned = ownedChunks;
    ownedChunks = chunk;
    cutting = chunk;
    numCut = 0;
}

HistoryNodeReserve::Slot* HistoryNodeReserve::take() noexcept
{
    Slot* slot = nullptr;
    if (freeSlots != nullptr)
    {
        slot = freeSlots;
        freeSlots = slot->next;
    }
    else
    {
        // The current chunk is used up or none has started yet. taken is refilled from the stack
        // only when it is empty, so one exchange hands over every waiting chunk.
        if (cutting == nullptr || numCut == cutting->numSlots)
        {
            if (taken == nullptr)
                taken = waiting.exchange (nullptr, std::memory_order_acquire);
            if (taken == nullptr)
                return nullptr;
            Chunk* const next = taken;
            taken = next->nextWaiting;
            startCutting (next);
        }
        slot = slotOf (cutting, numCut++);
    }
    numFree.fetch_sub (1, std::memory_order_relaxed);
    return slot;
}

HistoryNodeReserve::Slot* HistoryNodeReserve::takeOrAllocate()
{
    if (Slot* slot = take())
        return slot;

    Chunk* const chunk = allocateChunk (slotsPerOwnerChunk);
    bytesAllocated.fetch_add (chunkHeaderSize (sizeof (Chunk)) + slotsPerOwnerChunk * slotSize,
                              std::memory_order_relaxed);
    ownerChunks.fetch_add (1, std::memory_order_relaxed);
    // The new chunk adds slotsPerOwnerChunk free slots, minus the one handed out right here; take
    // returned null without decrementing for it.
    numFree.fetch_add (static_cast<std::int64_t> (slotsPerOwnerChunk) - 1, std::memory_order_relaxed);
    startCutting (chunk);
    return slotOf (cutting, numCut++);
}

void HistoryNodeReserve::giveBack (Slot* first, Slot* last, std::size_t count) noexcept
{
    if (first == nullptr || count == 0)
        return;
    last->next = freeSlots;
    freeSlots = first;
    numFree.fetch_add (static_cast<std::int64_t> (count), std::memory_order_relaxed);
}

void HistoryNodeReserve::topUp (std::size_t wantedFreeSlots)
{
    while (getNumFreeSlots() < wantedFreeSlots)
    {
        Chunk* const chunk = allocateChunk (slotsPerChunk);
        bytesAllocated.fetch_add (chunkHeaderSize (sizeof (Chunk)) + slotsPerChunk * slotSize,
                                  std::memory_order_relaxed);
        // Counted before the owner can see the chunk, so the count never runs below zero.
        numFree.fetch_add (static_cast<std::int64_t> (slotsPerChunk), std::memory_order_relaxed);
        // Push onto the stack: on failure compare_exchange_weak reloads head, the link is
        // rewritten and the push is retried. The release store pairs with the owner's acquire
        // exchange, so the owner sees the chunk's header.
        Chunk* head = waiting.load (std::memory_order_relaxed);
        do
            chunk->nextWaiting = head;
        while (! waiting.compare_exchange_weak (head, chunk, std::memory_order_release, std::memory_order_relaxed));
    }
}

std::size_t HistoryNodeReserve::getNumFreeSlots() const noexcept
{
    // Clamped at zero so that a negative count never wraps to a huge unsigned value.
    const std::int64_t n = numFree.load (std::memory_order_relaxed);
    return n > 0 ? static_cast<std::size_t> (n) : 0;
}

} // namespace tenvar
