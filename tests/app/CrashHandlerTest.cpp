/*
 * Checks the crash handler by starting the crash child as a separate process for each way of
 * crashing and then reading what it left behind. The minidump in the Pending folder is parsed with
 * MinidumpReader, and the fake companion's argument record is split at its zero bytes. The fixture
 * builds a temporary configuration tree with a blank in the crash folder's path and passes
 * annotations full of shell characters, which must arrive unchanged, one argument each. runChild
 * waits for the child and then, with waitForAllChildren, for any companion it started, and keeps
 * that count in companionsStarted. The in-process cases read the handler thread's state from /proc
 * and check that the signal actions are taken and given back.
 */
#include "app/crash/CrashHandler.h"
#include "CrashTestSupport.h"
#include "ProductVersion.h"
#include "app/crash/CrashText.h"
#include "app/crash/MinidumpReader.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/syscall.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace crashhandlertest
{

namespace
{
using namespace tenvar;
using namespace CrashTestSupport;

/** Whether text has the shape: '9' stands for a decimal digit, 'x' for a lower-case hex digit, '?'
    for a sign, any other character for itself. */
bool hasShape (const std::string& text, const std::string& shape)
{
    // A length mismatch rejects at once, so each shape character lines up with exactly one text
    // character: "4a" fits "9x" but fails "99" on the 'a'.
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        // Upper-case hex fails 'x'. Every character other than '9', 'x' and '?' must match itself,
        // which is how the dashes, the 'T' and the '4' of the other shapes are checked.
        const bool fits = shape[i] == '9'   ? (c >= '0' && c <= '9')
                          : shape[i] == 'x' ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
                          : shape[i] == '?' ? (c == '+' || c == '-')
                                            : c == shape[i];
        if (! fits)
            return false;
    }
    return true;
}

bool isUptimeArgument (const std::string& argument)
{
    const std::string prefix = "--annotation=processUptime=", suffix = " sec";
    // The argument must be the prefix, a non-empty number and " sec". The <= test rejects the
    // prefix followed directly by " sec", which has no digits at all.
    if (argument.size() <= prefix.size() + suffix.size() || argument.rfind (prefix, 0) != 0 ||
        argument.compare (argument.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const auto number = argument.substr (prefix.size(), argument.size() - prefix.size() - suffix.size());
    // A shape made only of '9's, as long as the number, requires every character to be a decimal
    // digit. So "37" passes and "3.7" fails on the dot.
    return hasShape (number, std::string (number.size(), '9'));
}

bool isCrashTimeArgument (const std::string& argument)
{
    const std::string prefix = "--annotation=crashTime=", time = "9999-99-99T99:99:99.999";
    // The time must fit the fixed-width shape digit for digit, down to milliseconds. It is
    // followed by either "Z" or an offset such as "+01:00".
    if (argument.rfind (prefix, 0) != 0 || argument.size() < prefix.size() + time.size())
        return false;
    // Whatever follows the fixed-width time is the offset. An empty remainder fails both
    // alternatives, so a time with no zone is rejected.
    const auto offset = argument.substr (prefix.size() + time.size());
    return hasShape (argument.substr (prefix.size(), time.size()), time) &&
           (offset == "Z" || hasShape (offset, "?99:99"));
}

/** Splits the fake companion's record (arguments ended by zero bytes). */
std::vector<std::string> splitRecord (const std::string& record)
{
    std::vector<std::string> arguments;
    size_t start = 0;
    // Each zero byte ends one argument, and bytes after the last zero byte are dropped. Two zero
    // bytes in a row give an empty string, so the count of arguments is kept exactly.
    for (size_t end; (end = record.find ('\0', start)) != std::string::npos; start = end + 1)
        arguments.push_back (record.substr (start, end - start));
    return arguments;
}

/** A crash in a child process: the configuration folder has a blank in its path, the annotations
    hold characters a shell would act on. */
class CrashHandlerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (isAddressSanitized)
            GTEST_SKIP() << "AddressSanitizer handles the crash signals of its processes itself; the "
                            "crash handler's child-process checks run in the ordinary build";
        // The working folder starts empty, so the later checks that it is still empty show that
        // neither the child nor the companion wrote into their current directory.
        becomeSubreaper();
        std::filesystem::create_directories (workingFolder);
    }

    /** Runs the child to its end and waits for any companion it started. */
    ExitStatus runChild (const std::vector<std::string>& options, const std::string& how, const std::string& companion)
    {
        // The order matches what the crash child's main parses: options first, then how, the crash
        // folder and the companion, then each annotation as a key argument and a value argument.
        std::vector<std::string> arguments{QV_CRASH_CHILD};
        arguments.insert (arguments.end(), options.begin(), options.end());
        arguments.insert (arguments.end(), {how, crashFolder, companion});
        for (const auto& [key, value] : annotations)
            arguments.insert (arguments.end(), {key, value});
        // The record path reaches the fake companion only through the environment. The working
        // folder becomes the child's current directory.
        const auto child = start (arguments, {"QV_FAKE_COMPANION_RECORD=" + recordPath}, workingFolder);
        const auto status = waitFor (child);
        // Waiting here means any companion has finished writing its record before a test reads it.
        // A test that calls start directly leaves companionsStarted at 0.
        companionsStarted = waitForAllChildren();
        return status;
    }

    std::vector<std::string> dumpsInPending() const
    {
        std::vector<std::string> dumps;
        // Only names ending in .dmp count, so other files in Pending do not change the checks.
        for (const auto& name : listFolder (crashFolder + "/Pending"))
            if (std::filesystem::path (name).extension() == ".dmp")
                dumps.push_back (name);
        return dumps;
    }

    // The record lives in its own temporary folder, so it does not show up when root or the crash
    // folder is listed.
    TemporaryFolder root, recordFolder;
    const std::string configurationFolder = root.path + "/tenvar/Quorvalen3";
    const std::string crashFolder = configurationFolder + "/Crash Reports";
    const std::string workingFolder = root.path + "/working folder";
    const std::string recordPath = recordFolder.path + "/arguments";
    // audioDeviceName holds quotes, parentheses, $, ;, backticks, a backslash and *, and
    // audioDeviceSampleRate is empty. Both must reach the companion byte for byte, as arguments of
    // their own.
    const std::vector<std::pair<std::string, std::string>> annotations{
        {"os", "Linux 6.1.0"},
        {"prodVersion", ProductVersion::text},
        {"audioDeviceName", "Mic \"Studio\" (USB) 'x' $HOME; `id` \\ *"},
        {"audioDeviceSampleRate", ""},
    };
    int companionsStarted = 0;
};

// Each way of crashing, paired with the signal the child must end by. The null store and the
// endless recursion both end by SIGSEGV.
const struct CrashRow
{
    const char* how;
    int signalNumber;
} crashRows[] = {
    {"segv", SIGSEGV}, {"null", SIGSEGV}, {"abort", SIGABRT},    {"bus", SIGBUS},
    {"fpe", SIGFPE},   {"ill", SIGILL},   {"overflow", SIGSEGV},
};

TEST_F (CrashHandlerTest, CrashLeavesAParsableDumpStartsTheCompanionAndEndsByItsSignal)
{
    for (const auto& row : crashRows)
    {
        SCOPED_TRACE (row.how);
        // Removing the previous row's record stops a row whose companion never ran from passing on
        // an old record.
        std::filesystem::remove (recordPath);

        const auto status = runChild ({}, row.how, QV_FAKE_COMPANION);
        EXPECT_TRUE (status.wasSignalled);
        EXPECT_EQ (status.signalNumber, row.signalNumber);

        const auto dumps = dumpsInPending();
        ASSERT_EQ (dumps.size(), 1u);
        // The dump's name is a version-4 UUID in lower-case hex, followed by .dmp.
        EXPECT_TRUE (hasShape (dumps[0], "xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx.dmp")) << dumps[0];
        const auto file = readFile (crashFolder + "/Pending/" + dumps[0]);
        ASSERT_EQ (file.substr (0, 4), "MDMP");
        // The reader is given the file's bytes. An empty problem text means the whole dump parsed.
        const MinidumpReader dump ({file.begin(), file.end()});
        ASSERT_EQ (dump.getProblem(), "");
        EXPECT_EQ (dump.systemInfo.platformId, 0x8201u);
        // The exception code carries the signal number. The dump holds a single thread, and it is
        // the one that crashed.
        EXPECT_EQ (dump.exception.code, (uint32_t)row.signalNumber);
        EXPECT_GT (dump.exception.contextSize, 0u);
        ASSERT_EQ (dump.threads.size(), 1u);
        EXPECT_EQ (dump.threads[0].threadId, dump.exception.threadId);
        EXPECT_GT (dump.threads[0].stackSize, 0u);
        EXPECT_FALSE (dump.modules.empty());
        // A store through a null pointer reports fault address 0, and SEGV_MAPERR as the signal's
        // code, the code used for an address with no mapping.
        if (std::string (row.how) == "null")
        {
            EXPECT_EQ (dump.exception.address, 0u);
            EXPECT_EQ (dump.exception.flags, (uint32_t)SEGV_MAPERR);
        }
        // The overflow row is left out of this check. For the other rows, the marker array in the
        // child's main must appear in the dumped stack bytes.
        if (std::string (row.how) != "overflow")
        {
            const std::string stack (
                reinterpret_cast<const char*> (dump.at (dump.threads[0].stackRva, dump.threads[0].stackSize)),
                dump.threads[0].stackSize);
            EXPECT_NE (stack.find ("qv-stack-marker:4711"), std::string::npos);
        }

        // The companion received the crash folder and the annotations as they are, one argument each.
        EXPECT_EQ (companionsStarted, 1);
        const auto received = splitRecord (readFile (recordPath));
        // The expected layout is --dir, then one argument per annotation in the fixture's order,
        // then the processUptime and crashTime arguments the handler adds. That makes three more
        // arguments than there are annotations.
        ASSERT_EQ (received.size(), annotations.size() + 3);
        EXPECT_EQ (received[0], "--dir=" + crashFolder);
        for (size_t i = 0; i < annotations.size(); ++i)
            EXPECT_EQ (received[i + 1], "--annotation=" + annotations[i].first + "=" + annotations[i].second);
        EXPECT_TRUE (isUptimeArgument (received[annotations.size() + 1])) << received[annotations.size() + 1];
        EXPECT_TRUE (isCrashTimeArgument (received[annotations.size() + 2])) << received[annotations.size() + 2];

        // Nothing written anywhere else.
        EXPECT_EQ (listFolder (crashFolder), std::vector<std::string>{"Pending"});
        EXPECT_TRUE (listFolder (workingFolder).empty());
        // Pending is removed so that the next row's dumpsInPending finds exactly one dump, its
        // own.
        std::filesystem::remove_all (crashFolder + "/Pending");
    }
}

TEST_F (CrashHandlerTest, TheDumpOfTheMainThreadLeavesOutTheEnvironment)
{
    // The environment's strings lie at the top of the main thread's stack, above the program's
    // frames; a report the user sends must not carry them (a token, a password). The stack the
    // program used is still there.
    const std::string secret = "qv-environment-secret-0815";
    std::vector<std::string> arguments{QV_CRASH_CHILD, "null", crashFolder, QV_FAKE_COMPANION};
    const auto status = waitFor (
        start (arguments, {"QV_FAKE_COMPANION_RECORD=" + recordPath, "QV_TEST_TOKEN=" + secret}, workingFolder));
    // The companion is waited for here as well, although this case does not count it.
    waitForAllChildren();
    EXPECT_EQ (status.signalNumber, SIGSEGV);

    const auto dumps = dumpsInPending();
    ASSERT_EQ (dumps.size(), 1u);
    const auto file = readFile (crashFolder + "/Pending/" + dumps[0]);
    const MinidumpReader dump ({file.begin(), file.end()});
    ASSERT_EQ (dump.getProblem(), "");
    // The whole file is searched, not just the stack, for both the value and the variable's name.
    EXPECT_EQ (file.find (secret), std::string::npos);
    EXPECT_EQ (file.find ("QV_TEST_TOKEN"), std::string::npos);
    ASSERT_EQ (dump.threads.size(), 1u);
    const std::string stack (
        reinterpret_cast<const char*> (dump.at (dump.threads[0].stackRva, dump.threads[0].stackSize)),
        dump.threads[0].stackSize);
    EXPECT_NE (stack.find ("qv-stack-marker:4711"), std::string::npos);
}

TEST_F (CrashHandlerTest, CrashWithoutAWritableFolderEndsByItsSignalAndWritesNothing)
{
    // A folder beneath a regular file cannot be created, not even by root; a removed folder is
    // not created again by the crash path.
    const std::string blockingFile = root.path + "/tenvar";
    // The regular file takes the place of the first folder of the configuration path below root,
    // so nothing beneath it can be created.
    std::ofstream (blockingFile) << "not a folder";
    const struct
    {
        const char* name;
        std::vector<std::string> options;
    } rows[] = {{"beneath a file", {}}, {"removed after start", {"--remove-folder"}}};

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The rows depend on their order. The first needs the blocking file, so
        // preparePendingFolder fails before the child runs. The second deletes the file, so the
        // child can create the folder; --remove-folder then deletes it again after the handler is
        // installed.
        if (row.options.empty())
            ASSERT_FALSE (CrashHandler::preparePendingFolder (crashFolder));
        else
            std::filesystem::remove (blockingFile);

        const auto status = runChild (row.options, "null", QV_FAKE_COMPANION);
        EXPECT_TRUE (status.wasSignalled);
        EXPECT_EQ (status.signalNumber, SIGSEGV);
        // No companion, no record and nothing in the working folder: a crash path with no folder
        // does nothing but end by the signal.
        EXPECT_EQ (companionsStarted, 0);
        EXPECT_FALSE (std::filesystem::exists (recordPath));
        EXPECT_TRUE (listFolder (workingFolder).empty());
        if (row.options.empty())
        {
            // root still holds only the blocking file, untouched, and the working folder. The
            // record folder is a separate temporary folder.
            EXPECT_EQ (listFolder (root.path), (std::vector<std::string>{"tenvar", "working folder"}));
            EXPECT_EQ (readFile (blockingFile), "not a folder");
        }
        else
        {
            // The configuration folder is left empty, which shows the crash path did not create
            // Crash Reports again.
            EXPECT_EQ (listFolder (configurationFolder), std::vector<std::string>{});
        }
    }
}

TEST_F (CrashHandlerTest, WithoutACompanionTheDumpIsStillWritten)
{
    // An empty companion path: the dump must be written even though nothing is started.
    const auto status = runChild ({}, "abort", "");
    EXPECT_EQ (status.signalNumber, SIGABRT);
    EXPECT_EQ (dumpsInPending().size(), 1u);
    EXPECT_EQ (companionsStarted, 0);
}

TEST_F (CrashHandlerTest, ProgramThatDoesNotCrashEndsNormallyAndLeavesNoDump)
{
    const auto status = runChild ({}, "none", QV_FAKE_COMPANION);
    EXPECT_FALSE (status.wasSignalled);
    EXPECT_EQ (status.exitCode, 0);
    EXPECT_TRUE (dumpsInPending().empty());
    EXPECT_EQ (companionsStarted, 0);
}

/** Fields of /proc/self/task/<id>/... of a thread. */
struct ThreadState
{
    // The defaults '?' and -1 remain wherever a /proc field could not be read.
    char state = '?';
    long systemCall = -1, firstArgument = -1;
    long contextSwitches = -1;
};

ThreadState readThreadState (pid_t threadId)
{
    const auto folder = "/proc/self/task/" + std::to_string (threadId);
    ThreadState thread;
    const auto stat = readFile (folder + "/stat");
    // The state is the character after the last ") ". The command name inside the parentheses may
    // itself hold spaces or parentheses, so the search runs from the end.
    if (const auto end = stat.rfind (") "); end != std::string::npos && end + 2 < stat.size())
        thread.state = stat[end + 2];
    std::istringstream systemCall (readFile (folder + "/syscall"));
    std::string argument;
    // The syscall file gives the system call number, then its first argument in hex.
    if (systemCall >> thread.systemCall >> argument)
        thread.firstArgument = std::stol (argument, nullptr, 16);
    std::istringstream status (readFile (folder + "/status"));
    long voluntary = -1, involuntary = -1;
    for (std::string line; std::getline (status, line);)
    {
        // Each sscanf stores only when the line starts with its own literal text, so running both
        // on every line picks up each count from its own line. A count whose line is missing stays
        // -1 and skews the sum.
        std::sscanf (line.c_str(), "voluntary_ctxt_switches: %ld", &voluntary);
        std::sscanf (line.c_str(), "nonvoluntary_ctxt_switches: %ld", &involuntary);
    }
    thread.contextSwitches = voluntary + involuntary;
    return thread;
}

TEST (CrashHandlerIdleTest, HandlerThreadSleepsInReadUntilACrash)
{
    TemporaryFolder folder;
    CrashAnnotations annotations;
    CrashHandler handler (annotations, {folder.path + "/Crash Reports", "", CrashText::getMillisecondCounter()});
    ASSERT_TRUE (handler.isInstalled());
    const auto threadId = handler.getHandlerThreadId();
    ASSERT_GT (threadId, 0);

    // The thread gets to its read() soon after the start; wait for that, bounded.
    ThreadState before;
    // Polls up to 500 times at 2 ms intervals, about one second, until the thread is sleeping
    // ('S') inside read.
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        before = readThreadState (threadId);
        if (before.state == 'S' && before.systemCall == SYS_read)
            break;
        usleep (2000);
    }
    EXPECT_EQ (before.state, 'S');
    EXPECT_EQ (before.systemCall, SYS_read);
    // read's first argument is the handler's wake descriptor, so the thread is waiting on that
    // descriptor and not on some other read.
    EXPECT_EQ (before.firstArgument, handler.getWakeDescriptor());

    // Changing the annotations prepares their copy on this thread and never wakes the handler's.
    for (int i = 0; i < 200; ++i)
        annotations.set ("audioDeviceName", "device " + std::to_string (i));
    const auto after = readThreadState (threadId);
    EXPECT_EQ (after.state, 'S');
    EXPECT_EQ (after.systemCall, SYS_read);
    // An unchanged context-switch count shows the handler thread never ran while the 200 changes
    // were made.
    EXPECT_EQ (after.contextSwitches, before.contextSwitches);
}

TEST (CrashHandlerIdleTest, OnlyOneHandlerIsActiveAndItsRemovalRestoresTheSignalActions)
{
    TemporaryFolder folder;
    CrashAnnotations annotations;
    struct sigaction before
    {
    };
    // The SIGSEGV action from before any handler is kept, for comparison after the handler is
    // removed.
    sigaction (SIGSEGV, nullptr, &before);
    {
        CrashHandler first (annotations, {folder.path, "", 0});
        ASSERT_TRUE (first.isInstalled());
        struct sigaction installed
        {
        };
        sigaction (SIGSEGV, nullptr, &installed);
        EXPECT_NE ((void*)installed.sa_sigaction, (void*)before.sa_sigaction);
        // SA_ONSTACK makes the handler run on an alternate signal stack, which a crash by stack
        // overflow needs.
        EXPECT_NE (installed.sa_flags & SA_ONSTACK, 0);

        CrashHandler second (annotations, {folder.path, "", 0});
        // While first is alive a second handler is refused, so first's actions stay in place.
        EXPECT_FALSE (second.isInstalled());
    }
    struct sigaction after
    {
    };
    sigaction (SIGSEGV, nullptr, &after);
    EXPECT_EQ ((void*)after.sa_sigaction, (void*)before.sa_sigaction);
    const int handlerFlags = SA_SIGINFO | SA_ONSTACK; // the C library adds flags of its own
    // Only the two flags a handler sets are compared, because the C library adds flags of its own.
    EXPECT_EQ (after.sa_flags & handlerFlags, before.sa_flags & handlerFlags);

    // Once first has been destroyed, a new handler can install again.
    CrashHandler again (annotations, {folder.path, "", 0});
    EXPECT_TRUE (again.isInstalled());
}
} // namespace
} // namespace crashhandlertest
