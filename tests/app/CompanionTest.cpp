#include "CrashTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace companiontest
{

namespace
{
using namespace CrashTestSupport;

TEST (CompanionTest, WritesTheAnnotationsBesideTheNewDumpAsText)
{
    TemporaryFolder root;
    const auto crashFolder = root.path + "/Crash Reports";
    std::filesystem::create_directories (crashFolder + "/Pending");
    std::ofstream (crashFolder + "/Pending/old.dmp") << "MDMP";
    std::ofstream (crashFolder + "/Pending/old.txt") << "reported";
    std::ofstream (crashFolder + "/Pending/new.dmp") << "MDMP";

    testing::internal::CaptureStderr(); // the companion inherits the descriptor
    const auto status = waitFor (start ({QV_COMPANION, "--dir=" + crashFolder, "--annotation=os=Linux 6.1",
                                         "--annotation=audioDeviceName=A \"b\" (c) = d",
                                         "--annotation=note=two\nlines \\ here", "--annotation=empty="}));
    const auto said = testing::internal::GetCapturedStderr();
    EXPECT_EQ (status.exitCode, 0);
    // It says where the report stays.
    EXPECT_NE (said.find (crashFolder + "/Pending/new.dmp"), std::string::npos) << said;
    EXPECT_NE (said.find (crashFolder + "/Pending/new.txt"), std::string::npos) << said;
    EXPECT_EQ (readFile (crashFolder + "/Pending/new.txt"),
               "os=Linux 6.1\naudioDeviceName=A \"b\" (c) = d\nnote=two\\nlines \\\\ here\nempty=\n");
    EXPECT_EQ (readFile (crashFolder + "/Pending/old.txt"), "reported");
    EXPECT_EQ (listFolder (crashFolder + "/Pending"),
               (std::vector<std::string>{"new.dmp", "new.txt", "old.dmp", "old.txt"}));
}

TEST (CompanionTest, EndsWithAnErrorWithoutAFolderOrANewDump)
{
    TemporaryFolder root;
    EXPECT_EQ (waitFor (start ({QV_COMPANION, "--annotation=os=Linux"})).exitCode, 2);
    EXPECT_EQ (waitFor (start ({QV_COMPANION, "--dir=" + root.path})).exitCode, 1);
    EXPECT_TRUE (listFolder (root.path).empty());
}

TEST (CompanionTest, CrashWithTheRealCompanionLeavesDumpAndAnnotationsSideBySide)
{
    if (isAddressSanitized)
        GTEST_SKIP() << "AddressSanitizer handles the crash signals of its processes itself";
    TemporaryFolder root;
    const auto crashFolder = root.path + "/Crash Reports";
    becomeSubreaper();
    const auto status = waitFor (start ({QV_CRASH_CHILD, "null", crashFolder, QV_COMPANION, "prod", "Quorvalen",
                                         "audioDeviceName", "USB (2) \"Mic\""}));
    waitForAllChildren();
    EXPECT_EQ (status.signalNumber, SIGSEGV);

    const auto names = listFolder (crashFolder + "/Pending");
    ASSERT_EQ (names.size(), 2u);
    const auto id = std::filesystem::path (names[0]).stem().string();
    EXPECT_EQ (names[0], id + ".dmp");
    EXPECT_EQ (names[1], id + ".txt");
    const auto text = readFile (crashFolder + "/Pending/" + id + ".txt");
    EXPECT_EQ (text.rfind ("prod=Quorvalen\naudioDeviceName=USB (2) \"Mic\"\nprocessUptime=", 0), 0u) << text;
    EXPECT_NE (text.find ("\ncrashTime="), std::string::npos) << text;
}
/** The report's value of a key (the first line that starts with it), or nothing. */
std::string valueOf (const std::string& report, const std::string& key)
{
    std::istringstream lines (report);
    for (std::string line; std::getline (lines, line);)
        if (line.rfind (key + "=", 0) == 0)
            return line.substr (key.size() + 1);
    return {};
}

struct ReportedFrame
{
    std::string address, buildId, module;
};

/** The report's frames, "frame<n>=<address> <build ID> <module path>", in order. */
std::vector<ReportedFrame> framesOf (const std::string& report)
{
    std::vector<ReportedFrame> frames;
    for (std::string value; ! (value = valueOf (report, "frame" + std::to_string (frames.size()))).empty();)
    {
        ReportedFrame frame;
        const auto first = value.find (' '), second = value.find (' ', first + 1);
        if (second == std::string::npos)
            break;
        frames.push_back (
            {value.substr (0, first), value.substr (first + 1, second - first - 1), value.substr (second + 1)});
    }
    return frames;
}

/** The number of the crash child's source line that holds the text; 0 when none does. */
int childSourceLine (const std::string& text)
{
    std::istringstream lines (readFile (QV_CRASH_CHILD_SOURCE));
    int number = 0;
    for (std::string line; std::getline (lines, line);)
    {
        ++number;
        if (line.find (text) != std::string::npos)
            return number;
    }
    return 0;
}

// The report's text lists the crashed thread's stack: each frame as an address in its module's
// file with the module's build ID and path, which addr2line turns into function, file and line
// with the module's own file (the test's child keeps its debug information) - the installed
// program's debug file in the build tree answers the same way. Rows: a fault in the program's
// code, a call through a null pointer (the first frame lies in no module; the caller is found
// from the return address), and a signal the program raised in the C library (abort).
TEST (CompanionTest, TheReportListsTheCrashedThreadsStackForAddr2line)
{
    if (isAddressSanitized)
        GTEST_SKIP() << "AddressSanitizer handles the crash signals of its processes itself";
    const struct
    {
        const char* how;
        const char* signal;
        const char* crashLine; // the source line the first frame in the child names
        bool startsInTheChild; // the first frame lies in the child's code
    } rows[] = {
        {"null", "SIGSEGV (11)", "// the null store", true},
        {"call-null", "SIGSEGV (11)", "// the null call", false},
        {"abort", "SIGABRT (6), sent by kill(), raise() or abort()", "std::abort();", false},
    };
    const auto child = std::filesystem::canonical (QV_CRASH_CHILD).string();
    becomeSubreaper();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.how);
        TemporaryFolder root;
        const auto crashFolder = root.path + "/Crash Reports";
        waitFor (start ({QV_CRASH_CHILD, row.how, crashFolder, QV_COMPANION, "prod", "Quorvalen"}));
        waitForAllChildren();

        const auto names = listFolder (crashFolder + "/Pending");
        ASSERT_EQ (names.size(), 2u);
        const auto report = readFile (crashFolder + "/Pending/" + names[1]);
        EXPECT_EQ (valueOf (report, "crashSignal"), row.signal) << report;
        if (std::string (row.how) == "null")
        {
            EXPECT_EQ (valueOf (report, "crashAddress"), "0x0") << report;
        }

        const auto frames = framesOf (report);
        ASSERT_GE (frames.size(), 2u) << report;
        if (std::string (row.how) == "call-null")
        {
            EXPECT_EQ (frames[0].address, "0x0");
            EXPECT_EQ (frames[0].module, "-");
        }
        EXPECT_EQ (frames[0].module == child, row.startsInTheChild) << report;

        // The child's frames, read with addr2line: the first names the crashing line, one of them
        // main; the build ID is the child's.
        std::vector<std::string> childAddresses;
        for (const auto& frame : frames)
            if (frame.module == child)
            {
                childAddresses.push_back (frame.address);
                EXPECT_EQ (frame.buildId.size(), 40u) << frame.buildId;
            }
        ASSERT_FALSE (childAddresses.empty()) << report;
        const auto first = outputOf ({QV_ADDR2LINE, "-f", "-C", "-e", child, childAddresses[0]});
        EXPECT_NE (first.find ("CrashChild.cpp:" + std::to_string (childSourceLine (row.crashLine))), std::string::npos)
            << first;
        std::vector<std::string> command{QV_ADDR2LINE, "-f", "-C", "-i", "-e", child};
        command.insert (command.end(), childAddresses.begin(), childAddresses.end());
        const auto all = "\n" + outputOf (command);
        EXPECT_NE (all.find ("\nmain\n"), std::string::npos) << all;
    }
}
} // namespace
} // namespace companiontest
