#pragma once

#include "app/crash/CrashAnnotations.h"
#include "app/crash/MinidumpWriter.h"

#include <atomic>
#include <csignal>
#include <spawn.h>
#include <string>
#include <thread>

namespace tenvar
{
/** The process's crash handler: on SIGSEGV, SIGBUS, SIGFPE, SIGILL or SIGABRT it writes a minidump
    into "<crash folder>/Pending/<id>.dmp", starts the companion program with the crash folder and
    the annotations, then lets the process die by the original signal with its default action (so
    a core dump or a debugger still sees it).

    How a crash is handled: the signal handler (on an alternate stack where the installing thread
    has none, so that a stack overflow there is handled too) only records the signal and the
    crashed thread's context, wakes the handler thread through a pipe and waits for it. The handler
    thread, started at installation and asleep in read() until then (it costs nothing while nothing
    crashes), writes the dump and starts the companion with posix_spawn() and an argument array:
    "--dir=<crash folder>", then one "--annotation=key=value" per annotation with the values
    unchanged, no shell. The arguments come from the copy the annotations prepared when they last
    changed, with "processUptime" and "crashTime" written into preallocated space: the crash path
    allocates nothing and takes no lock. When the dump cannot be written (the folder is missing or
    not writable) nothing is written anywhere else and no companion is started.

    Only one handler is active at a time: destroy one before installing the next. Other threads
    that crash while a crash is being handled wait for it, then die by their own signal. Threads
    other than the installing one run the signal handler on their own stack: an overflow of their
    stack ends the process by its signal without a dump. */
class CrashHandler
{
public:
    struct Options
    {
        std::string crashFolder;   // dumps go into its sub-folder "Pending"
        std::string companionPath; // started after a dump was written; none when empty
        uint32_t startMillis = 0;  // CrashText::getMillisecondCounter() at start-up, for "processUptime"
    };

    /** Message thread. Installs the signal handlers and starts the handler thread; does not create
        any folder. Fails (isInstalled() false) when another handler is active. */
    CrashHandler (CrashAnnotations& annotations, Options options);

    /** Message thread. Puts back the signal handlers found at installation, ends the handler thread. */
    ~CrashHandler();

    CrashHandler (const CrashHandler&) = delete;
    CrashHandler& operator= (const CrashHandler&) = delete;

    bool isInstalled() const noexcept { return installed; }

    /** The kernel's id of the handler thread (for checks that it sleeps). */
    pid_t getHandlerThreadId() const noexcept { return handlerThreadId.load(); }

    /** The file descriptor the handler thread sleeps on. */
    int getWakeDescriptor() const noexcept { return wakePipe[0]; }

    /** Makes "<crash folder>/Pending" a folder (creating it and any missing parents; a symbolic
        link or file in its place is removed, never followed) and keeps the crash reports in it:
        only the dumps beyond the newest keptReports are deleted, each with its annotations file.
        Returns false, deleting nothing, when the crash folder or its parent is a symbolic link
        (said on standard error), and when the folder could not be created. */
    static bool preparePendingFolder (const std::string& crashFolder);

    /** How many crash reports (dump and annotations) a start keeps. */
    static constexpr size_t keptReports = 10;

    static constexpr int handledSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

    /** How long a crashed thread waits for the dump and the companion's start. */
    static constexpr int reportTimeoutMillis = 10000;

private:
    static void handleSignal (int signalNumber, siginfo_t* info, void* context) noexcept;
    void reportFromSignalHandler (const CrashContext& crash) noexcept;
    void runHandlerThread() noexcept;
    void handleCrash() noexcept;
    bool makeDumpPath() noexcept;

    CrashAnnotations& annotations;
    const Options options;
    std::string pendingFolder, dirArgument;
    MinidumpWriter writer;
    CrashContext pendingCrash;
    char dumpPath[4096 + 64]{};
    posix_spawnattr_t spawnAttributes{};
    int wakePipe[2]{-1, -1}, donePipe[2]{-1, -1};
    std::thread handlerThread;
    std::atomic<pid_t> handlerThreadId{0};
    struct sigaction previousActions[sizeof (handledSignals) / sizeof (handledSignals[0])]{};
    bool installed = false;
};
} // namespace tenvar
