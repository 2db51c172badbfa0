#include "CrashTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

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
} // namespace
} // namespace companiontest
