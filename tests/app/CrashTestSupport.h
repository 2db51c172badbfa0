#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

/** Helpers of the crash tests: temporary folders, child processes, files. */
namespace CrashTestSupport
{
/** True in a build with AddressSanitizer, whose own signal handling and checks of memory reads
    do not mix with a crash handler in a child process. */
constexpr bool isAddressSanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

/** A new folder under the system's temporary folder, with a blank in its name; removed with its
    content by the destructor. */
struct TemporaryFolder
{
    TemporaryFolder();
    ~TemporaryFolder();
    std::string path;
};

struct ExitStatus
{
    bool wasSignalled = false;
    int signalNumber = 0;
    int exitCode = -1;
};

/** Makes this process adopt orphaned descendants, so that a companion started by a crashed child
    can be waited for. */
void becomeSubreaper();

/** Starts a program with the arguments (argv[0] is the program) and additions to the environment
    ("NAME=value"), in the working folder when one is given. */
pid_t start (const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
             const std::string& workingFolder = {});

ExitStatus waitFor (pid_t process);

/** Runs a program with the arguments (argv[0] is the program) to its end; its standard output. */
std::string outputOf (const std::vector<std::string>& arguments);

/** Waits until every remaining child (adopted ones included) has ended; returns how many there were. */
int waitForAllChildren();

std::vector<std::string> listFolder (const std::string& folder);
std::string readFile (const std::string& path);
} // namespace CrashTestSupport
