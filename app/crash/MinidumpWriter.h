#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <ucontext.h>

namespace tenvar
{
/** What the signal handler of a crashed thread hands to the dump writer. The context points into
    the crashed thread's signal frame, which stays valid while that thread waits in its handler. */
struct CrashContext
{
    int signalNumber = 0;
    int signalCode = 0;        // si_code
    uint64_t faultAddress = 0; // si_addr
    pid_t threadId = 0;
    const ucontext_t* context = nullptr;
};

/** Writes a minimal minidump in the standard format ("MDMP") of one crashed thread: the header, the
    stream directory, a thread list with the crashed thread (its stack memory and register context;
    on the main thread the stack memory ends where the program started, below its arguments and its
    environment's strings), the exception stream (the signal as the exception code, si_code as the flags, si_addr as the
    address, the same context), the system information, and the module list read from
    /proc/self/maps (every file mapped with execute permission, from its mapping at offset 0 to the
    end of its last consecutive mapping). The register context is the format's AMD64 context on
    x86_64 and its ARM64 context on aarch64; other processors get a dump without one.

    The constructor gathers what does not change (system information) and allocates all scratch
    space; write() then uses only system calls, so that it can run on a thread while another thread
    has crashed holding any lock. */
class MinidumpWriter
{
public:
    MinidumpWriter();
    ~MinidumpWriter();

    MinidumpWriter (const MinidumpWriter&) = delete;
    MinidumpWriter& operator= (const MinidumpWriter&) = delete;

    /** The crash path (one thread at a time). Writes the dump into fd, an empty file open for
        writing at offset 0. No allocation, no lock. Returns false when a write failed. */
    bool write (int fd, const CrashContext& crash) noexcept;

    /** The most stack memory kept, counted up from the stack pointer. */
    static constexpr size_t maxStackBytes = 1024 * 1024;

private:
    struct Scratch;
    std::unique_ptr<Scratch> scratch;
};
} // namespace tenvar
