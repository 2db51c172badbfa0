#pragma once

#include "app/crash/MinidumpReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tenvar
{
/** The crashed thread's call stack, read from a minidump after the crash: the companion lists it
    in the report's text, each frame as an address in its module's file, ready for addr2line with
    the module's debug file.

    The stack is unwound as a debugger does, with the unwinding tables (.eh_frame, which installed
    binaries keep) of the modules the dump lists, read from their files on disk (elfutils' libdw),
    starting from the crashed thread's registers and reading only the stack memory the dump holds.
    No debug information is looked for (nothing is fetched over a network). Runs in the companion,
    never in the crashed process: an unwind that goes wrong there costs the frame list, not the
    dump. */
class CrashStack
{
public:
    struct Frame
    {
        /** The instruction's address in the crashed process: the faulting one for the first frame
            (and a frame a signal interrupted), for the callers an address inside their call
            instruction (the return address minus one), which names the line of the call. */
        uint64_t address = 0;
        /** The same address as the module's file gives it (the load bias taken off): what addr2line
            reads with the module or its debug file. Equal to address outside any module. */
        uint64_t moduleAddress = 0;
        std::string modulePath; // empty: no module holds the address
        std::string buildId;    // the module's GNU build ID in lower-case hex; empty when it has none
    };

    /** The frames of the dump's crashed thread, innermost first, at most maxFrames. Empty when the
        dump holds no crashed thread with a register context of this processor family. */
    static std::vector<Frame> unwind (const MinidumpReader& dump, size_t maxFrames = defaultMaxFrames);

    /** The report's lines for the crash, each "key=value": "crashSignal" (the signal's name and
        number), "crashAddress" (the faulting address, for the signals that have one), "crashThread",
        then "frame0", "frame1", ... as "<module address> <build ID or -> <module path>". */
    static std::string describe (const MinidumpReader& dump, const std::vector<Frame>& frames);

    static constexpr size_t defaultMaxFrames = 64;
};
} // namespace tenvar
