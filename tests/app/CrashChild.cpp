// A program for the crash tests: installs the crash handler, then crashes as told.
//     crash_test_child [--remove-folder] <how> <crash folder> <companion> [key value ...]
// how: segv, bus, fpe, ill (raise the signal), null (store through a null pointer), call-null
// (call through a null function pointer), abort, overflow (endless recursion), none (no crash). --remove-folder deletes
// the crash folder after the handler was installed. Exit codes: 0 after "none", 3 when the handler could not be
// installed.
#include "app/crash/CrashHandler.h"
#include "app/crash/CrashText.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
__attribute__ ((noinline)) int recurse (volatile char* caller, int depth)
{
    volatile char frame[512];
    frame[0] = (char)depth;
    frame[511] = caller != nullptr ? caller[0] : 0;
    if (depth < 0)
        return 0;
    return recurse (frame, depth + 1) + frame[1];
}

int crash (const std::string& how)
{
    if (how == "segv")
        return raise (SIGSEGV);
    if (how == "bus")
        return raise (SIGBUS);
    if (how == "fpe")
        return raise (SIGFPE);
    if (how == "ill")
        return raise (SIGILL);
    if (how == "abort")
        std::abort();
    if (how == "null")
    {
        volatile int* volatile pointer = nullptr;
        *pointer = 1; // the null store
    }
    if (how == "call-null")
    {
        void (*volatile function)() = nullptr;
        function(); // the null call
    }
    if (how == "overflow")
        return recurse (nullptr, 0);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    int next = 1;
    const bool removeFolder = next < argc && std::strcmp (argv[next], "--remove-folder") == 0;
    if (removeFolder)
        ++next;
    if (argc - next < 3)
        return 2;
    const std::string how = argv[next], crashFolder = argv[next + 1], companion = argv[next + 2];

    tenvar::CrashAnnotations annotations;
    for (int i = next + 3; i + 1 < argc; i += 2)
        annotations.set (argv[i], argv[i + 1]);

    tenvar::CrashHandler::preparePendingFolder (crashFolder);
    tenvar::CrashHandler handler (annotations, {crashFolder, companion, tenvar::CrashText::getMillisecondCounter()});
    if (! handler.isInstalled())
        return 3;
    if (removeFolder)
    {
        std::error_code error;
        std::filesystem::remove_all (crashFolder, error);
    }

    // A pattern on this thread's stack, for the test to find in the dump's stack memory.
    volatile char marker[] = "qv-stack-marker:4711";
    const int result = crash (how);
    return result + marker[0] - 'q';
}
