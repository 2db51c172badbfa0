#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tenvar
{

/** The storage of the entries of time-indexed histories: fixed-size slots cut from chunks that
    are allocated ahead, so that the thread that writes the histories (an audio thread) takes a
    slot without allocating.

    Two sides. The owner (the thread that writes the histories that use the reserve; one at a
    time, handed from one holder to the next with acquire/release) takes and gives back slots.
    Any other thread (a tick on the message thread, a preparation) tops the reserve up: it
    allocates chunks and hands them to the owner through a lock-free stack, which the owner empties
    with one exchange when its own slots run out. A slot given back is reused; chunks are freed only
    with the reserve, so a reserve's memory is the most its histories ever held at once plus what
    was topped up ahead.

    When the owner finds the reserve empty (nobody topped it up in time, or nobody tops it up at
    all: a history used on its own), take() returns null and takeOrAllocate() allocates a chunk
    on the owner's thread; such chunks are counted. */
class HistoryNodeReserve
{
public:
    /** The head every slot starts with: a history links its entries through it, the reserve links
        its free slots through next. */
    struct Slot
    {
        Slot* prev;
        Slot* next;
    };

    /** The room of one slot: the two links, an index and a value of at most 4 bytes. */
    static constexpr std::size_t slotSize = sizeof (Slot) + 8;
    static constexpr std::size_t slotAlignment = alignof (Slot);

    /** Slots per chunk of a top-up. */
    static constexpr std::size_t slotsPerChunk = 1024;
    /** Slots per chunk the owner allocates itself when the reserve is empty. */
    static constexpr std::size_t slotsPerOwnerChunk = 256;

    HistoryNodeReserve() = default;
    /** Frees every chunk. Not while a history still holds slots of this reserve. */
    ~HistoryNodeReserve();

    HistoryNodeReserve (const HistoryNodeReserve&) = delete;
    HistoryNodeReserve& operator= (const HistoryNodeReserve&) = delete;

    /** Owner. A free slot (slotSize bytes, slotAlignment), or null when none is ready. Never
        allocates or waits. */
    Slot* take() noexcept;

    /** Owner. take(), or when the reserve is empty a slot of a chunk allocated here (counted in
        getNumOwnerChunks). Throws std::bad_alloc when that allocation fails. */
    Slot* takeOrAllocate();

    /** Owner. Gives back count slots linked first .. last through next (last->next is
        overwritten). Constant time. */
    void giveBack (Slot* first, Slot* last, std::size_t count) noexcept;

    /** Not the owner's thread while the owner may write (the owner itself is fine while nobody
        else tops up: a preparation). Allocates chunks until at least wantedFreeSlots slots are
        free or waiting for the owner. Throws std::bad_alloc; the chunks made before then stay. */
    void topUp (std::size_t wantedFreeSlots);

    /** Any thread. Slots free or waiting for the owner (a snapshot). */
    std::size_t getNumFreeSlots() const noexcept;

    /** Any thread. Bytes of every chunk allocated so far (the reserve's memory). */
    std::size_t getNumBytesAllocated() const noexcept { return bytesAllocated.load (std::memory_order_relaxed); }

    /** Any thread. Chunks the owner had to allocate because the reserve was empty. */
    std::int64_t getNumOwnerChunks() const noexcept { return ownerChunks.load (std::memory_order_relaxed); }

private:
    struct Chunk
    {
        Chunk* nextWaiting; ///< in the stack of chunks handed to the owner
        Chunk* nextOwned;   ///< in the owner's list of chunks it has started cutting
        std::size_t numSlots;
    };

    static Chunk* allocateChunk (std::size_t numSlots);
    static Slot* slotOf (Chunk* chunk, std::size_t i) noexcept;
    static void freeChain (Chunk* chunk, Chunk* Chunk::*link) noexcept;
    void startCutting (Chunk* chunk) noexcept;

    // Owner side.
    Slot* freeSlots = nullptr;    ///< given back, linked through next
    Chunk* cutting = nullptr;     ///< the chunk slots are cut from next
    std::size_t numCut = 0;       ///< slots of cutting handed out
    Chunk* taken = nullptr;       ///< chunks taken from the stack and not yet cut (nextWaiting)
    Chunk* ownedChunks = nullptr; ///< every chunk started (nextOwned), freed with the reserve

    // Shared.
    std::atomic<Chunk*> waiting{nullptr}; ///< topped-up chunks for the owner (nextWaiting)
    std::atomic<std::int64_t> numFree{0}; ///< slots free, uncut or waiting
    std::atomic<std::size_t> bytesAllocated{0};
    std::atomic<std::int64_t> ownerChunks{0};
};

} // namespace tenvar
