#include "app/crash/CrashStack.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <dwarf.h>
#include <elfutils/libdwfl.h>
#include <memory>

namespace tenvar
{
namespace
{
/** The crashed thread's registers, numbered as the processor's DWARF register numbers. */
struct Registers
{
    static constexpr size_t maxCount = 33;
    std::array<Dwarf_Word, maxCount> values{};
    unsigned count = 0; // registers 0 .. count - 1 are set
    bool hasPc = false; // the instruction address is not a DWARF register (ARM64): given apart
    Dwarf_Word pc = 0;
    int stackPointer = 0; // the DWARF number of the stack pointer
    int instructionPointer = -1;
};

/** The registers from the format's context of the dump's processor; false for another one. */
bool readRegisters (const MinidumpReader& dump, const MinidumpReader::Thread& thread, Registers& registers)
{
    const auto word = [&] (uint32_t offset) { return dump.read<uint64_t> (thread.contextRva + offset); };
    switch (dump.systemInfo.processorArchitecture)
    {
    case MinidumpReader::amd64:
    {
        // The AMD64 context holds rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8 ... r15 and rip
        // from offset 120; DWARF numbers them rax, rdx, rcx, rbx, rsi, rdi, rbp, rsp, r8 ... r15, rip.
        if (thread.contextSize < 1232)
            return false;
        const uint32_t offsets[] = {120, 136, 128, 144, 168, 176, 160, 152, 184,
                                    192, 200, 208, 216, 224, 232, 240, 248};
        for (size_t i = 0; i < std::size (offsets); ++i)
            registers.values[i] = word (offsets[i]);
        registers.count = (unsigned)std::size (offsets);
        registers.stackPointer = 7;
        registers.instructionPointer = 16;
        return true;
    }
    case MinidumpReader::arm64:
    {
        // The ARM64 context: x0 ... x30, sp, pc from offset 8; DWARF numbers x0 ... x30 and sp alike.
        if (thread.contextSize < 912)
            return false;
        for (uint32_t i = 0; i < 32; ++i)
            registers.values[i] = word (8 + 8 * i);
        registers.count = 32;
        registers.hasPc = true;
        registers.pc = word (8 + 8 * 32);
        registers.stackPointer = 31;
        return true;
    }
    default:
        return false;
    }
}

Dwarf_Word programCounter (const Registers& registers)
{
    return registers.hasPc ? registers.pc : registers.values[(size_t)registers.instructionPointer];
}

/** What the unwinder's callbacks read: the dump's stack memory and the registers to start from. */
struct Unwinding
{
    const MinidumpReader& dump;
    const MinidumpReader::Thread& thread;
    Registers start;
    bool isThreadListed = false;

    Dwfl* dwfl = nullptr;
    size_t maxFrames = 0;
    std::vector<CrashStack::Frame> frames;
};

pid_t nextThread (Dwfl*, void* argument, void** threadArgument)
{
    auto& unwinding = *static_cast<Unwinding*> (argument);
    if (unwinding.isThreadListed)
        return 0;
    unwinding.isThreadListed = true;
    *threadArgument = argument;
    return (pid_t)unwinding.thread.threadId;
}

bool readMemory (Dwfl*, Dwarf_Addr address, Dwarf_Word* result, void* argument)
{
    const auto& unwinding = *static_cast<Unwinding*> (argument);
    uint64_t word = 0;
    if (! unwinding.dump.readStackWord (unwinding.thread, address, word))
        return false;
    *result = word;
    return true;
}

bool setInitialRegisters (Dwfl_Thread* thread, void* threadArgument)
{
    const auto& registers = static_cast<Unwinding*> (threadArgument)->start;
    if (! dwfl_thread_state_registers (thread, 0, registers.count, registers.values.data()))
        return false;
    if (registers.hasPc)
        dwfl_thread_state_register_pc (thread, registers.pc);
    return true;
}

// No debug information is looked for: the unwinding tables of the modules' own files suffice, and
// the standard search could fetch files over a network (debuginfod).
int findNoDebugInformation (Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*, GElf_Word, char**)
{
    return -1;
}

std::string hexText (uint64_t value)
{
    char text[24];
    std::snprintf (text, sizeof (text), "0x%llx", (unsigned long long)value);
    return text;
}

CrashStack::Frame describeAddress (Dwfl* dwfl, uint64_t address)
{
    CrashStack::Frame frame;
    frame.address = frame.moduleAddress = address;
    auto* module = dwfl_addrmodule (dwfl, address);
    if (module == nullptr)
        return frame;
    if (const char* name = dwfl_module_info (module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        frame.modulePath = name;
    Dwarf_Addr bias = 0;
    if (dwfl_module_getelf (module, &bias) != nullptr)
        frame.moduleAddress = address - bias;
    const unsigned char* bits = nullptr;
    GElf_Addr notePlace = 0;
    const int length = dwfl_module_build_id (module, &bits, &notePlace);
    for (int i = 0; i < length; ++i)
    {
        static const char digits[] = "0123456789abcdef";
        frame.buildId += digits[bits[i] >> 4];
        frame.buildId += digits[bits[i] & 0xf];
    }
    return frame;
}

int onFrame (Dwfl_Frame* state, void* argument)
{
    auto& unwinding = *static_cast<Unwinding*> (argument);
    Dwarf_Addr pc = 0;
    bool isActivation = false;
    if (! dwfl_frame_pc (state, &pc, &isActivation))
        return DWARF_CB_ABORT;
    // A caller's return address follows its call, which may end the function (a call to a
    // function that does not return): the address before it lies in the call.
    unwinding.frames.push_back (describeAddress (unwinding.dwfl, isActivation || pc == 0 ? pc : pc - 1));
    return unwinding.frames.size() < unwinding.maxFrames ? DWARF_CB_OK : DWARF_CB_ABORT;
}

void unwindFrom (Unwinding& unwinding, const Registers& start)
{
    unwinding.start = start;
    unwinding.isThreadListed = false; // the thread is looked for by listing the threads again
    dwfl_getthread_frames (unwinding.dwfl, (pid_t)unwinding.thread.threadId, onFrame, &unwinding);
}

/** A call through a pointer to no code leaves the instruction address outside every module, where
    no unwinding table applies; the caller's return address is still where the call put it: on the
    stack's top (AMD64) or in the link register (ARM64). Those registers as they were at the call;
    false when they cannot be read. */
bool registersAtTheCall (const Unwinding& unwinding, const Registers& crashed, Registers& caller)
{
    caller = crashed;
    if (crashed.hasPc)
    {
        caller.pc = crashed.values[30]; // x30, the link register
        return true;
    }
    uint64_t returnAddress = 0;
    const auto stackPointer = crashed.values[(size_t)crashed.stackPointer];
    if (! unwinding.dump.readStackWord (unwinding.thread, stackPointer, returnAddress))
        return false;
    caller.values[(size_t)crashed.instructionPointer] = returnAddress;
    caller.values[(size_t)crashed.stackPointer] = stackPointer + 8;
    return true;
}

struct DwflDeleter
{
    void operator() (Dwfl* dwfl) const { dwfl_end (dwfl); }
};

const char* signalName (uint32_t signalNumber)
{
    switch (signalNumber)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}
} // namespace

std::vector<CrashStack::Frame> CrashStack::unwind (const MinidumpReader& dump, size_t maxFrames)
{
    const auto* thread = dump.findCrashedThread();
    Registers crashed;
    if (! dump.getProblem().empty() || thread == nullptr || maxFrames == 0 || ! readRegisters (dump, *thread, crashed))
        return {};

    static const Dwfl_Callbacks callbacks = {nullptr, findNoDebugInformation, dwfl_offline_section_address, nullptr};
    const std::unique_ptr<Dwfl, DwflDeleter> dwfl (dwfl_begin (&callbacks));
    if (dwfl == nullptr)
        return {};

    // Every module of the dump at its load address (the start of its first mapping). A file that
    // is gone or is no ELF file is left out; its addresses then lie in no module.
    dwfl_report_begin (dwfl.get());
    for (const auto& module : dump.modules)
        if (! module.name.empty() && module.name[0] == '/')
            dwfl_report_elf (dwfl.get(), module.name.c_str(), module.name.c_str(), -1, module.base, true);
    dwfl_report_end (dwfl.get(), nullptr, nullptr);

    static const Dwfl_Thread_Callbacks threadCallbacks = {nextThread,          nullptr, readMemory,
                                                          setInitialRegisters, nullptr, nullptr};
    Unwinding unwinding{dump, *thread, crashed, false, dwfl.get(), maxFrames, {}};
    if (! dwfl_attach_state (dwfl.get(), nullptr, (pid_t)thread->threadId, &threadCallbacks, &unwinding))
        return {describeAddress (dwfl.get(), programCounter (crashed))};

    unwindFrom (unwinding, crashed);
    const auto crashedPc = programCounter (crashed);
    Registers caller;
    if (unwinding.frames.size() <= 1 && maxFrames > 1 && dwfl_addrmodule (dwfl.get(), crashedPc) == nullptr &&
        registersAtTheCall (unwinding, crashed, caller))
    {
        unwinding.frames.clear();
        unwinding.maxFrames = maxFrames - 1;
        unwindFrom (unwinding, caller);
        // The caller's frame starts at its return address, as an instruction about to run: its
        // call lies just before.
        const auto returnAddress = programCounter (caller);
        if (! unwinding.frames.empty() && returnAddress != 0 && unwinding.frames.front().address == returnAddress)
            unwinding.frames.front() = describeAddress (dwfl.get(), returnAddress - 1);
        unwinding.frames.insert (unwinding.frames.begin(), describeAddress (dwfl.get(), crashedPc));
    }
    if (unwinding.frames.empty())
        unwinding.frames.push_back (describeAddress (dwfl.get(), programCounter (crashed)));
    return unwinding.frames;
}

std::string CrashStack::describe (const MinidumpReader& dump, const std::vector<Frame>& frames)
{
    std::string text = "crashSignal=" + std::string (signalName (dump.exception.code)) + " (" +
                       std::to_string (dump.exception.code) + ")";
    // si_code: positive for a fault of the thread itself, zero or negative for a signal sent by
    // kill(), raise() or abort(), which has no faulting address.
    const bool wasSent = (int32_t)dump.exception.flags <= 0;
    text += wasSent ? ", sent by kill(), raise() or abort()\n"
                    : "\ncrashAddress=" + hexText (dump.exception.address) + "\n";
    text += "crashThread=" + std::to_string (dump.exception.threadId) + "\n";
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const auto& frame = frames[i];
        text += "frame" + std::to_string (i) + "=" + hexText (frame.moduleAddress) + " " +
                (frame.buildId.empty() ? "-" : frame.buildId) + " " +
                (frame.modulePath.empty() ? "-" : frame.modulePath) + "\n";
    }
    return text;
}
} // namespace tenvar
