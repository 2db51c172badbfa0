#include "app/crash/MinidumpWriter.h"

#include "app/crash/CrashText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

// The C library's record of the stack pointer at the program's entry: the address of the argument
// count, above which the kernel put the arguments, the environment and their strings.
extern "C" void* __libc_stack_end;

namespace tenvar
{
namespace
{
// The standard minidump format (Microsoft's minidumpapiset.h, with the Linux values Breakpad
// defines). All numbers are little-endian; structures are written field by field.
constexpr uint32_t signature = 0x504d444d; // "MDMP"
constexpr uint32_t formatVersion = 0xa793;
constexpr uint32_t threadListStream = 3, moduleListStream = 4, exceptionStream = 6, systemInfoStream = 7;
constexpr uint32_t streamCount = 4;
constexpr uint32_t headerSize = 32, directoryEntrySize = 12, threadSize = 48, exceptionStreamSize = 168,
                   systemInfoSize = 56, moduleSize = 108;
constexpr uint16_t platformLinux = 0x8201;

#if defined(__x86_64__)
constexpr uint16_t processorArchitecture = 9; // AMD64
constexpr size_t contextSize = 1232;          // the AMD64 context
constexpr uint64_t redZoneBytes = 128;        // the System V ABI lets leaf functions use this below the stack pointer
#elif defined(__aarch64__)
constexpr uint16_t processorArchitecture = 12; // ARM64
constexpr size_t contextSize = 912;            // the ARM64 context
constexpr uint64_t redZoneBytes = 0;
#else
constexpr uint16_t processorArchitecture = 0xffff; // unknown: no register context
constexpr size_t contextSize = 0;
constexpr uint64_t redZoneBytes = 0;
#endif

template <typename Value> void put (uint8_t* destination, size_t offset, Value value) noexcept
{
    std::memcpy (destination + offset, &value, sizeof (value));
}

ssize_t rawWrite (int fd, const void* data, size_t size) noexcept
{
    // The system call itself, not the library's write(): a sanitizer's interceptor would check the
    // memory of another thread's stack against its own bookkeeping.
    return (ssize_t)syscall (SYS_write, fd, data, size);
}

/** The dump file, written front to back; the header and the directory are filled in last. */
struct Output
{
    int fd = -1;
    uint32_t position = 0;
    bool ok = true;

    /** Writes as much of [data, data + size) as can be read; returns how much that was. */
    size_t appendAvailable (const void* data, size_t size) noexcept
    {
        size_t written = 0;
        while (ok && written < size)
        {
            const auto result = rawWrite (fd, static_cast<const uint8_t*> (data) + written, size - written);
            if (result < 0 && errno == EINTR)
                continue;
            if (result < 0 && errno == EFAULT)
                break; // the rest of the range cannot be read
            if (result <= 0)
            {
                ok = false;
                break;
            }
            written += (size_t)result;
        }
        if (position + (uint64_t)written > UINT32_MAX)
            ok = false;
        position += (uint32_t)written;
        return written;
    }

    uint32_t append (const void* data, size_t size) noexcept
    {
        const auto start = position;
        if (appendAvailable (data, size) != size)
            ok = false;
        return start;
    }

    void alignTo (uint32_t alignment) noexcept
    {
        static const uint8_t zeros[16]{};
        if (const auto remainder = position % alignment; remainder != 0)
            append (zeros, alignment - remainder);
    }

    void writeAt (uint32_t offset, const void* data, size_t size) noexcept
    {
        size_t written = 0;
        while (ok && written < size)
        {
            const auto result = (ssize_t)syscall (SYS_pwrite64, fd, static_cast<const uint8_t*> (data) + written,
                                                  size - written, (off_t)(offset + written));
            if (result < 0 && errno == EINTR)
                continue;
            if (result <= 0)
                ok = false;
            else
                written += (size_t)result;
        }
    }
};

/** Decodes UTF-8 (invalid bytes become U+FFFD) into UTF-16 code units handed to emit. */
template <typename Emit> void forEachUtf16Unit (const char* text, size_t length, Emit&& emit) noexcept
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (text);
    size_t i = 0;
    while (i < length)
    {
        const uint8_t lead = bytes[i];
        uint32_t codePoint = 0xfffd;
        size_t count = 1;
        const size_t expected = lead < 0x80         ? 1
                                : (lead >> 5) == 6  ? 2
                                : (lead >> 4) == 14 ? 3
                                : (lead >> 3) == 30 ? 4
                                                    : 0;
        if (expected == 1)
        {
            codePoint = lead;
        }
        else if (expected > 1 && i + expected <= length)
        {
            uint32_t value = lead & (0x7fu >> expected);
            bool valid = true;
            for (size_t k = 1; k < expected && valid; ++k)
            {
                valid = (bytes[i + k] & 0xc0) == 0x80;
                value = (value << 6) | (bytes[i + k] & 0x3fu);
            }
            static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
            if (valid && value >= smallest[expected] && value <= 0x10ffff && (value < 0xd800 || value > 0xdfff))
            {
                codePoint = value;
                count = expected;
            }
        }
        i += count;

        if (codePoint >= 0x10000)
        {
            codePoint -= 0x10000;
            emit ((uint16_t)(0xd800 + (codePoint >> 10)));
            emit ((uint16_t)(0xdc00 + (codePoint & 0x3ff)));
        }
        else
        {
            emit ((uint16_t)codePoint);
        }
    }
}

uint32_t utf16Bytes (const char* text, size_t length) noexcept
{
    uint32_t units = 0;
    forEachUtf16Unit (text, length, [&units] (uint16_t) { ++units; });
    return units * 2;
}

/** One line of /proc/self/maps. */
struct Mapping
{
    uint64_t start = 0, end = 0, offset = 0;
    bool isExecutable = false;
    const char* path = nullptr;
    size_t pathLength = 0;
};

bool parseHex (const char*& cursor, const char* end, uint64_t& value) noexcept
{
    value = 0;
    const auto* begin = cursor;
    for (; cursor < end; ++cursor)
    {
        const char c = *cursor;
        const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (digit < 0)
            break;
        value = (value << 4) | (uint64_t)digit;
    }
    return cursor != begin;
}

bool skipField (const char*& cursor, const char* end) noexcept
{
    while (cursor < end && *cursor == ' ')
        ++cursor;
    while (cursor < end && *cursor != ' ')
        ++cursor;
    while (cursor < end && *cursor == ' ')
        ++cursor;
    return cursor < end;
}

/** "start-end perms offset device inode   path" */
bool parseMapping (const char* line, size_t length, Mapping& mapping) noexcept
{
    const char* cursor = line;
    const char* end = line + length;
    if (! parseHex (cursor, end, mapping.start) || cursor == end || *cursor++ != '-')
        return false;
    if (! parseHex (cursor, end, mapping.end) || cursor == end || *cursor++ != ' ')
        return false;
    if (end - cursor < 5)
        return false;
    mapping.isExecutable = cursor[2] == 'x';
    cursor += 5;
    if (! parseHex (cursor, end, mapping.offset))
        return false;
    // device and inode, then the path (which may hold blanks) up to the end of the line
    if (! skipField (cursor, end) || ! skipField (cursor, end))
    {
        mapping.path = end;
        mapping.pathLength = 0;
        return true;
    }
    mapping.path = cursor;
    mapping.pathLength = (size_t)(end - cursor);
    return true;
}
} // namespace

struct MinidumpWriter::Scratch
{
    struct Module
    {
        uint64_t start = 0, end = 0;
        uint32_t nameOffset = 0, nameLength = 0;
    };

    static constexpr size_t maxModules = 2048;
    static constexpr size_t namePoolSize = 512 * 1024;

    Module modules[maxModules];
    size_t moduleCount = 0;
    char names[namePoolSize];
    size_t namesUsed = 0;

    char readBuffer[4096];
    char line[4096 + 512];
    uint8_t context[contextSize > 0 ? contextSize : 1];
    uint16_t utf16[256];

    // Gathered once, by the constructor.
    char systemText[4 * 65 + 4];
    size_t systemTextLength = 0;
    uint8_t systemInfo[systemInfoSize];

    /** Calls visit for every line of /proc/self/maps. */
    template <typename Visit> bool forEachMapping (Visit&& visit) noexcept
    {
        const int fd = open ("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        size_t lineLength = 0;
        bool isOverlong = false;
        auto finishLine = [&]
        {
            Mapping mapping;
            if (! isOverlong && lineLength > 0 && parseMapping (line, lineLength, mapping))
                visit (mapping);
            lineLength = 0;
            isOverlong = false;
        };
        for (;;)
        {
            const auto count = read (fd, readBuffer, sizeof (readBuffer));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            for (ssize_t i = 0; i < count; ++i)
            {
                if (readBuffer[i] == '\n')
                    finishLine();
                else if (lineLength < sizeof (line))
                    line[lineLength++] = readBuffer[i];
                else
                    isOverlong = true;
            }
        }
        finishLine();
        close (fd);
        return true;
    }

    /** Reads the module list and the bounds of the mapping that holds the stack pointer. */
    void readMappings (uint64_t stackPointer, uint64_t& stackStart, uint64_t& stackEnd) noexcept
    {
        moduleCount = 0;
        namesUsed = 0;
        stackStart = stackEnd = 0;
        uint64_t nearestAbove = UINT64_MAX;

        Module current;
        bool isGrouping = false, groupIsExecutable = false;
        auto commit = [&]
        {
            if (isGrouping && groupIsExecutable && moduleCount < maxModules)
            {
                modules[moduleCount++] = current;
                namesUsed += current.nameLength;
            }
            isGrouping = false;
        };

        forEachMapping (
            [&] (const Mapping& mapping)
            {
                if (mapping.start <= stackPointer && stackPointer < mapping.end)
                {
                    stackStart = mapping.start;
                    stackEnd = mapping.end;
                }
                else if (stackEnd == 0 && mapping.start > stackPointer && mapping.start < nearestAbove &&
                         mapping.start - stackPointer <= 65536)
                {
                    // A stack pointer just below its mapping: a stack overflow into the guard area.
                    nearestAbove = mapping.start;
                    stackStart = mapping.start;
                    stackEnd = mapping.end;
                }

                const bool isFile = mapping.pathLength > 0 && mapping.path[0] == '/';
                if (isGrouping && isFile && mapping.pathLength == current.nameLength &&
                    std::memcmp (mapping.path, names + current.nameOffset, mapping.pathLength) == 0)
                {
                    current.end = mapping.end;
                    groupIsExecutable = groupIsExecutable || mapping.isExecutable;
                    return;
                }
                commit();
                if (isFile && mapping.offset == 0 && namesUsed + mapping.pathLength <= namePoolSize)
                {
                    std::memcpy (names + namesUsed, mapping.path, mapping.pathLength);
                    current = {mapping.start, mapping.end, (uint32_t)namesUsed, (uint32_t)mapping.pathLength};
                    isGrouping = true;
                    groupIsExecutable = mapping.isExecutable;
                }
            });
        commit();
    }

    /** A string of the format: its length in bytes, UTF-16 units and a terminating zero unit. */
    uint32_t appendString (Output& output, const char* text, size_t length) noexcept
    {
        const uint32_t byteCount = utf16Bytes (text, length);
        const auto start = output.append (&byteCount, sizeof (byteCount));
        size_t pending = 0;
        forEachUtf16Unit (text, length,
                          [&] (uint16_t unit)
                          {
                              utf16[pending++] = unit;
                              if (pending == sizeof (utf16) / sizeof (utf16[0]))
                              {
                                  output.append (utf16, pending * 2);
                                  pending = 0;
                              }
                          });
        utf16[pending++] = 0;
        output.append (utf16, pending * 2);
        return start;
    }

    static uint32_t stringSize (const char* text, size_t length) noexcept { return 4 + utf16Bytes (text, length) + 2; }
};

namespace
{
#if defined(__x86_64__)
uint64_t getStackPointer (const ucontext_t& context) noexcept
{
    return (uint64_t)context.uc_mcontext.gregs[REG_RSP];
}

/** The AMD64 context: general registers, flags, segment selectors cs/fs/gs, and the FXSAVE area. */
void fillContext (const ucontext_t& context, uint8_t* destination) noexcept
{
    constexpr uint32_t amd64 = 0x00100000, control = 1, integer = 2, floatingPoint = 8;
    const auto& registers = context.uc_mcontext.gregs;
    const auto* floats = context.uc_mcontext.fpregs;
    put (destination, 48, (uint32_t)(amd64 | control | integer | (floats != nullptr ? floatingPoint : 0)));
    if (floats != nullptr)
        put (destination, 52, (uint32_t)floats->mxcsr);
    const auto segments = (uint64_t)registers[REG_CSGSFS];
    put (destination, 56, (uint16_t)(segments & 0xffff));         // cs
    put (destination, 62, (uint16_t)((segments >> 32) & 0xffff)); // fs
    put (destination, 64, (uint16_t)((segments >> 16) & 0xffff)); // gs
    put (destination, 68, (uint32_t)registers[REG_EFL]);

    // rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8 ... r15, then rip, from offset 120.
    const int order[] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI, REG_R8,
                         REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
    for (size_t i = 0; i < sizeof (order) / sizeof (order[0]); ++i)
        put (destination, 120 + 8 * i, (uint64_t)registers[order[i]]);

    static_assert (sizeof (*floats) == 512, "the FXSAVE area");
    if (floats != nullptr)
        std::memcpy (destination + 256, floats, 512);
}
#elif defined(__aarch64__)
uint64_t getStackPointer (const ucontext_t& context) noexcept
{
    return (uint64_t)context.uc_mcontext.sp;
}

/** The ARM64 context: x0 ... x28, fp, lr, sp, pc, the flags, and the NEON registers with fpcr and
    fpsr from the kernel's FPSIMD record in the signal frame. */
void fillContext (const ucontext_t& context, uint8_t* destination) noexcept
{
    constexpr uint32_t arm64 = 0x00400000, control = 1, integer = 2, floatingPoint = 4;
    constexpr uint32_t fpsimdMagic = 0x46508001;
    const auto& machine = context.uc_mcontext;
    uint32_t flags = arm64 | control | integer;

    for (size_t i = 0; i < 31; ++i)
        put (destination, 8 + 8 * i, (uint64_t)machine.regs[i]);
    put (destination, 8 + 8 * 31, (uint64_t)machine.sp);
    put (destination, 8 + 8 * 32, (uint64_t)machine.pc);
    put (destination, 4, (uint32_t)machine.pstate);

    // The records in the reserved area: { magic, size } headers, a zero magic ends them.
    const auto* records = reinterpret_cast<const uint8_t*> (machine.__reserved);
    const size_t recordsSize = sizeof (machine.__reserved);
    for (size_t offset = 0; offset + 8 <= recordsSize;)
    {
        uint32_t magic = 0, size = 0;
        std::memcpy (&magic, records + offset, 4);
        std::memcpy (&size, records + offset + 4, 4);
        if (magic == 0 || size < 8 || offset + size > recordsSize)
            break;
        if (magic == fpsimdMagic && size >= 16 + 32 * 16)
        {
            std::memcpy (destination + 272, records + offset + 16, 32 * 16); // v0 ... v31
            std::memcpy (destination + 784, records + offset + 12, 4);       // fpcr
            std::memcpy (destination + 788, records + offset + 8, 4);        // fpsr
            flags |= floatingPoint;
            break;
        }
        offset += size;
    }
    put (destination, 0, flags);
}
#else
uint64_t getStackPointer (const ucontext_t&) noexcept
{
    return 0;
}
void fillContext (const ucontext_t&, uint8_t*) noexcept {}
#endif

/** The leading numbers of a kernel release ("6.1.0-18-amd64" gives 6, 1, 0). */
void parseRelease (const char* release, uint32_t (&numbers)[3]) noexcept
{
    size_t index = 0;
    for (const char* c = release; *c != 0 && index < 3; ++c)
    {
        if (*c >= '0' && *c <= '9')
            numbers[index] = numbers[index] * 10 + (uint32_t)(*c - '0');
        else if (*c == '.')
            ++index;
        else
            break;
    }
}
} // namespace

MinidumpWriter::MinidumpWriter() : scratch (std::make_unique<Scratch>())
{
    auto& info = scratch->systemInfo;
    std::memset (info, 0, sizeof (info));
    put (info, 0, processorArchitecture);

    const auto processors = sysconf (_SC_NPROCESSORS_ONLN);
    put (info, 6, (uint8_t)(processors < 1 ? 1 : processors > 255 ? 255 : processors));

    utsname names{};
    if (uname (&names) == 0)
    {
        uint32_t release[3]{};
        parseRelease (names.release, release);
        put (info, 8, release[0]);
        put (info, 12, release[1]);
        put (info, 16, release[2]);

        auto& text = scratch->systemText;
        size_t length = 0;
        const char* const parts[] = {names.sysname, " ", names.release, " ", names.version, " ", names.machine};
        for (const char* part : parts)
            if (auto appended = CrashText::append (text, sizeof (text), length, part); appended != 0)
                length = appended;
        scratch->systemTextLength = length;
    }
    put (info, 20, (uint32_t)platformLinux);

#if defined(__x86_64__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid (0, &eax, &ebx, &ecx, &edx))
    {
        put (info, 32, (uint32_t)ebx); // vendor, as cpuid 0 gives it: ebx, edx, ecx
        put (info, 36, (uint32_t)edx);
        put (info, 40, (uint32_t)ecx);
    }
    if (__get_cpuid (1, &eax, &ebx, &ecx, &edx))
    {
        const uint32_t family = (eax >> 8) & 0xf, model = (eax >> 4) & 0xf, stepping = eax & 0xf;
        const uint32_t extendedFamily = (eax >> 20) & 0xff, extendedModel = (eax >> 16) & 0xf;
        put (info, 2, (uint16_t)(family == 0xf ? family + extendedFamily : family));
        const uint32_t fullModel = (family == 0x6 || family == 0xf) ? (extendedModel << 4) + model : model;
        put (info, 4, (uint16_t)((fullModel << 8) | stepping));
        put (info, 44, (uint32_t)eax);
        put (info, 48, (uint32_t)edx);
    }
#elif defined(__aarch64__)
    put (info, 36, (uint32_t)getauxval (AT_HWCAP)); // the ARM layout: cpuid, then the ELF hardware capabilities
#endif
}

MinidumpWriter::~MinidumpWriter() = default;

bool MinidumpWriter::write (int fd, const CrashContext& crash) noexcept
{
    auto& s = *scratch;
    Output output;
    output.fd = fd;

    uint8_t header[headerSize]{};
    uint8_t directory[streamCount * directoryEntrySize]{};
    output.append (header, sizeof (header));
    output.append (directory, sizeof (directory));

    // The register context, shared by the thread list and the exception stream.
    uint32_t contextRva = 0, contextBytes = 0;
    uint64_t stackPointer = 0;
    if (crash.context != nullptr && contextSize > 0)
    {
        std::memset (s.context, 0, sizeof (s.context));
        fillContext (*crash.context, s.context);
        stackPointer = getStackPointer (*crash.context);
        output.alignTo (16);
        contextRva = output.append (s.context, contextSize);
        contextBytes = (uint32_t)contextSize;
    }

    uint64_t mappingStart = 0, mappingEnd = 0;
    s.readMappings (stackPointer, mappingStart, mappingEnd);

    // The stack, from just below the stack pointer up to the end of its mapping.
    uint64_t stackStart = stackPointer, stackBytes = 0;
    if (mappingEnd != 0)
    {
        stackStart = stackPointer - redZoneBytes;
        if (stackStart < mappingStart || stackStart > mappingEnd)
            stackStart = mappingStart;
        stackBytes = mappingEnd - stackStart;

        // On the main thread's stack the program's frames end where the process started; above lie
        // its arguments and its environment's strings, which no stack walk reads and which may hold
        // anything (tokens, passwords): a report the user sends leaves them out.
        const auto processEntry = (uint64_t) reinterpret_cast<uintptr_t> (__libc_stack_end);
        if (processEntry > stackStart && processEntry < mappingEnd)
            stackBytes = processEntry - stackStart;
        if (stackBytes > maxStackBytes)
            stackBytes = maxStackBytes;
    }
    output.alignTo (16);
    const auto stackRva = output.position;
    stackBytes = output.appendAvailable (reinterpret_cast<const void*> (stackStart), (size_t)stackBytes);

    // The thread list: the crashed thread alone.
    output.alignTo (8);
    const auto threadListRva = output.position;
    {
        uint8_t threads[4 + threadSize]{};
        put (threads, 0, (uint32_t)1);
        put (threads, 4, (uint32_t)crash.threadId);
        put (threads, 4 + 24, stackStart);
        put (threads, 4 + 32, (uint32_t)stackBytes);
        put (threads, 4 + 36, stackRva);
        put (threads, 4 + 40, contextBytes);
        put (threads, 4 + 44, contextRva);
        output.append (threads, sizeof (threads));
    }

    output.alignTo (8);
    const auto exceptionRva = output.position;
    {
        uint8_t exception[exceptionStreamSize]{};
        put (exception, 0, (uint32_t)crash.threadId);
        put (exception, 8, (uint32_t)crash.signalNumber);
        put (exception, 12, (uint32_t)crash.signalCode);
        put (exception, 24, crash.faultAddress);
        put (exception, 160, contextBytes);
        put (exception, 164, contextRva);
        output.append (exception, sizeof (exception));
    }

    output.alignTo (8);
    const auto systemInfoRva = output.position;
    put (s.systemInfo, 24, (uint32_t)(systemInfoRva + systemInfoSize));
    output.append (s.systemInfo, systemInfoSize);
    s.appendString (output, s.systemText, s.systemTextLength);

    // The module list, then the modules' names.
    output.alignTo (8);
    const auto moduleListRva = output.position;
    const auto moduleCount = (uint32_t)s.moduleCount;
    output.append (&moduleCount, sizeof (moduleCount));
    uint32_t nameRva = moduleListRva + 4 + moduleCount * moduleSize;
    for (size_t i = 0; i < s.moduleCount; ++i)
    {
        const auto& module = s.modules[i];
        uint8_t entry[moduleSize]{};
        put (entry, 0, module.start);
        put (entry, 8, (uint32_t)(module.end - module.start));
        put (entry, 20, nameRva);
        output.append (entry, sizeof (entry));
        nameRva += Scratch::stringSize (s.names + module.nameOffset, module.nameLength);
    }
    const auto moduleListBytes = output.position - moduleListRva;
    for (size_t i = 0; i < s.moduleCount; ++i)
        s.appendString (output, s.names + s.modules[i].nameOffset, s.modules[i].nameLength);

    const struct
    {
        uint32_t type, size, rva;
    } streams[streamCount] = {
        {threadListStream, 4 + threadSize, threadListRva},
        {moduleListStream, moduleListBytes, moduleListRva},
        {exceptionStream, exceptionStreamSize, exceptionRva},
        {systemInfoStream, systemInfoSize, systemInfoRva},
    };
    for (uint32_t i = 0; i < streamCount; ++i)
    {
        put (directory, i * directoryEntrySize, streams[i].type);
        put (directory, i * directoryEntrySize + 4, streams[i].size);
        put (directory, i * directoryEntrySize + 8, streams[i].rva);
    }
    put (header, 0, signature);
    put (header, 4, formatVersion);
    put (header, 8, streamCount);
    put (header, 12, headerSize);
    put (header, 20, (uint32_t)(CrashText::getUnixMillis() / 1000));
    output.writeAt (headerSize, directory, sizeof (directory));
    output.writeAt (0, header, sizeof (header));
    return output.ok;
}
} // namespace tenvar
