#include "app/crash/MinidumpWriter.h"
#include "CrashTestSupport.h"
#include "app/crash/MinidumpReader.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace minidumpwritertest
{

namespace
{
using namespace tenvar;

/** The published sizes and register offsets of the format's context of this processor. */
struct ContextLayout
{
    uint16_t architecture;
    uint32_t size, flagsOffset, cpuFlag, stackPointerOffset, instructionPointerOffset;
};
#if defined(__x86_64__)
constexpr ContextLayout layout{9, 1232, 48, 0x00100000, 152, 248}; // AMD64: rsp, rip
#elif defined(__aarch64__)
constexpr ContextLayout layout{12, 912, 0, 0x00400000, 8 + 31 * 8, 8 + 32 * 8}; // ARM64: sp, pc
#endif

std::string readLink (const char* path)
{
    char target[4096]{};
    const auto length = readlink (path, target, sizeof (target) - 1);
    return length > 0 ? std::string (target, (size_t)length) : std::string();
}

MinidumpReader writeAndRead (const CrashContext& crash, const std::string& path)
{
    MinidumpWriter writer;
    const int fd = open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE (fd, 0);
    EXPECT_TRUE (writer.write (fd, crash));
    close (fd);
    const auto text = CrashTestSupport::readFile (path);
    return MinidumpReader ({text.begin(), text.end()});
}

TEST (MinidumpWriterTest, DumpOfACapturedContextParsesAndHoldsThreadStackAndModules)
{
    CrashTestSupport::TemporaryFolder folder;
    volatile char marker[] = "writer-test-stack-marker";
    ucontext_t context{};
    ASSERT_EQ (getcontext (&context), 0);

    CrashContext crash;
    crash.signalNumber = SIGSEGV;
    crash.signalCode = SEGV_MAPERR;
    crash.faultAddress = 0x1234;
    crash.threadId = (pid_t)syscall (SYS_gettid);
    crash.context = &context;
    const auto dump = writeAndRead (crash, folder.path + "/test.dmp");
    ASSERT_EQ (dump.getProblem(), "");

    EXPECT_EQ (dump.systemInfo.processorArchitecture, layout.architecture);
    EXPECT_EQ (dump.systemInfo.platformId, 0x8201u); // Linux
    EXPECT_GE (dump.systemInfo.numberOfProcessors, 1);
    EXPECT_EQ (dump.systemInfo.versionText.rfind ("Linux ", 0), 0u) << dump.systemInfo.versionText;

    EXPECT_EQ (dump.exception.code, (uint32_t)SIGSEGV);
    EXPECT_EQ (dump.exception.flags, (uint32_t)SEGV_MAPERR);
    EXPECT_EQ (dump.exception.address, 0x1234u);
    EXPECT_EQ (dump.exception.threadId, (uint32_t)crash.threadId);
    ASSERT_EQ (dump.exception.contextSize, layout.size);
    EXPECT_EQ (dump.read<uint32_t> (dump.exception.contextRva + layout.flagsOffset) & 0xfff00000u, layout.cpuFlag);

    // The context holds the captured registers; the thread's stack memory covers its stack pointer
    // and holds what this function put on its stack.
    const auto stackPointer = dump.read<uint64_t> (dump.exception.contextRva + layout.stackPointerOffset);
    const auto instructionPointer = dump.read<uint64_t> (dump.exception.contextRva + layout.instructionPointerOffset);
#if defined(__x86_64__)
    EXPECT_EQ (stackPointer, (uint64_t)context.uc_mcontext.gregs[REG_RSP]);
    EXPECT_EQ (instructionPointer, (uint64_t)context.uc_mcontext.gregs[REG_RIP]);
#endif
    ASSERT_EQ (dump.threads.size(), 1u);
    const auto& thread = dump.threads[0];
    EXPECT_EQ (thread.threadId, (uint32_t)crash.threadId);
    EXPECT_EQ (thread.contextRva, dump.exception.contextRva);
    EXPECT_LE (thread.stackStart, stackPointer);
    EXPECT_GT (thread.stackStart + thread.stackSize, stackPointer);
    const auto* stack = reinterpret_cast<const char*> (dump.at (thread.stackRva, thread.stackSize));
    ASSERT_NE (stack, nullptr);
    if (! CrashTestSupport::isAddressSanitized) // its locals may live on a stack of its own making
    {
        EXPECT_NE (std::string (stack, thread.stackSize).find ("writer-test-stack-marker"), std::string::npos);
    }
    EXPECT_EQ (marker[0], 'w');

    // The module list names this program, and the captured instruction lies in one of the modules.
    const auto self = readLink ("/proc/self/exe");
    bool hasSelf = false, holdsInstruction = false;
    for (const auto& module : dump.modules)
    {
        hasSelf = hasSelf || module.name == self;
        holdsInstruction =
            holdsInstruction || (module.base <= instructionPointer && instructionPointer < module.base + module.size);
    }
    EXPECT_TRUE (hasSelf) << self;
    EXPECT_TRUE (holdsInstruction);
}

// A damaged dump whose count or length, times its entry's size, wraps round 2^32 to something
// that fits: the reader reports it instead of walking billions of entries past the file's end.
TEST (MinidumpReaderTest, CountsAndLengthsThatWrapRoundAreReported)
{
    CrashTestSupport::TemporaryFolder folder;
    ucontext_t context{};
    ASSERT_EQ (getcontext (&context), 0);
    CrashContext crash;
    crash.signalNumber = SIGSEGV;
    crash.threadId = (pid_t)syscall (SYS_gettid);
    crash.context = &context;
    const auto good = writeAndRead (crash, folder.path + "/good.dmp");
    ASSERT_EQ (good.getProblem(), "");
    const auto text = CrashTestSupport::readFile (folder.path + "/good.dmp");
    const std::vector<uint8_t> bytes (text.begin(), text.end());

    const auto streamOf = [&good] (uint32_t type)
    {
        for (const auto& stream : good.streams)
            if (stream.type == type)
                return stream.rva;
        ADD_FAILURE() << "no stream " << type;
        return 0u;
    };
    struct Case
    {
        const char* what;
        uint32_t offset, value;
        const char* problem;
    };
    const Case cases[] = {
        {"stream count (x 12)", 8, 0x15555556u, "stream directory outside the file"},
        {"thread count (x 48)", streamOf (3), 0x05555556u, "thread list larger than its stream"},
        {"module count (x 108)", streamOf (4), 0x025ed098u, "module list larger than its stream"},
        {"version text's length (+ 2)", good.read<uint32_t> (streamOf (7) + 24), 0xfffffffeu,
         "string outside the file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto damaged = bytes;
        ASSERT_LE (c.offset + 4u, damaged.size());
        std::memcpy (damaged.data() + c.offset, &c.value, 4);
        const MinidumpReader dump (std::move (damaged));
        EXPECT_EQ (dump.getProblem(), c.problem);
    }
}

TEST (MinidumpWriterTest, FailedWritesAreReported)
{
    CrashTestSupport::TemporaryFolder folder;
    const auto path = folder.path + "/read-only.dmp";
    close (open (path.c_str(), O_WRONLY | O_CREAT, 0600));
    const int fd = open (path.c_str(), O_RDONLY);
    ucontext_t context{};
    getcontext (&context);
    CrashContext crash;
    crash.context = &context;
    MinidumpWriter writer;
    EXPECT_FALSE (writer.write (fd, crash));
    close (fd);
}
} // namespace
} // namespace minidumpwritertest
