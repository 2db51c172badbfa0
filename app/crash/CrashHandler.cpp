#include "app/crash/CrashHandler.h"

#include "app/crash/CrashText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace tenvar
{
namespace
{
std::atomic<bool> handlerExists{false};
std::atomic<CrashHandler*> activeHandler{nullptr};
std::atomic<bool> crashInProgress{false};

// The alternate signal stack of the installing thread. Static: it must outlive any handler, since
// the thread keeps it after the handler is gone.
constexpr size_t alternateStackSize = 64 * 1024;
alignas (16) char alternateStack[alternateStackSize];

constexpr char wakeForCrash = 'c', wakeToQuit = 'q', reportDone = 'd';

static_assert (std::atomic<CrashHandler*>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
               "the signal handler uses these atomics");

void writeByte (int fd, char byte) noexcept
{
    while (write (fd, &byte, 1) < 0 && errno == EINTR)
    {
    }
}

char readByte (int fd) noexcept
{
    for (;;)
    {
        char byte = 0;
        const auto count = read (fd, &byte, 1);
        if (count == 1)
            return byte;
        if (count == 0 || errno != EINTR)
            return 0;
    }
}

/** A random version-4 UUID in its text form, lower-case hex with dividers (36 characters). */
void writeUuid (char* destination) noexcept
{
    uint8_t bytes[16]{};
    if (syscall (SYS_getrandom, bytes, sizeof (bytes), 1 /* GRND_NONBLOCK */) != (long)sizeof (bytes))
    {
        // No entropy yet: the clocks and the process id still make a name that differs per crash.
        const auto mix = (uint64_t)CrashText::getUnixMillis() * 0x9e3779b97f4a7c15ull ^
                         ((uint64_t)CrashText::getMillisecondCounter() << 32) ^ (uint64_t)getpid();
        for (size_t i = 0; i < sizeof (bytes); ++i)
            bytes[i] = (uint8_t)(mix >> (8 * (i % 8)) ^ (i * 0x3b));
    }
    bytes[6] = (uint8_t)((bytes[6] & 0x0f) | 0x40);
    bytes[8] = (uint8_t)((bytes[8] & 0x3f) | 0x80);

    static const char hexDigits[] = "0123456789abcdef";
    size_t position = 0;
    for (size_t i = 0; i < sizeof (bytes); ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            destination[position++] = '-';
        destination[position++] = hexDigits[bytes[i] >> 4];
        destination[position++] = hexDigits[bytes[i] & 0xf];
    }
    destination[position] = 0;
}
} // namespace

CrashHandler::CrashHandler (CrashAnnotations& annotationsToUse, Options optionsToUse)
    : annotations (annotationsToUse), options (std::move (optionsToUse)),
      pendingFolder (options.crashFolder + "/Pending"), dirArgument ("--dir=" + options.crashFolder)
{
    bool expected = false;
    if (! handlerExists.compare_exchange_strong (expected, true))
        return;

    if (pipe2 (wakePipe, O_CLOEXEC) != 0 || pipe2 (donePipe, O_CLOEXEC) != 0)
    {
        handlerExists.store (false);
        return;
    }

    // The companion starts with no blocked signal and the default action for the crash signals.
    posix_spawnattr_init (&spawnAttributes);
    sigset_t noSignals, crashSignals;
    sigemptyset (&noSignals);
    sigemptyset (&crashSignals);
    for (auto signalNumber : handledSignals)
        sigaddset (&crashSignals, signalNumber);
    posix_spawnattr_setsigmask (&spawnAttributes, &noSignals);
    posix_spawnattr_setsigdefault (&spawnAttributes, &crashSignals);
    posix_spawnattr_setflags (&spawnAttributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    annotations.refresh();

    // The handler thread blocks every signal: crash signals sent to the process reach other threads.
    sigset_t allSignals, previousMask;
    sigfillset (&allSignals);
    pthread_sigmask (SIG_SETMASK, &allSignals, &previousMask);
    handlerThread = std::thread ([this] { runHandlerThread(); });
    pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
    readByte (donePipe[0]); // the thread has stored its id

    stack_t currentStack{};
    if (sigaltstack (nullptr, &currentStack) == 0 &&
        ((currentStack.ss_flags & SS_DISABLE) != 0 || currentStack.ss_size < alternateStackSize))
    {
        stack_t ownStack{};
        ownStack.ss_sp = alternateStack;
        ownStack.ss_size = alternateStackSize;
        sigaltstack (&ownStack, nullptr);
    }

    activeHandler.store (this);
    struct sigaction action
    {
    };
    action.sa_sigaction = handleSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    action.sa_mask = crashSignals; // a second crash inside the handler ends the process at once
    for (size_t i = 0; i < std::size (handledSignals); ++i)
        sigaction (handledSignals[i], &action, &previousActions[i]);
    installed = true;
}

CrashHandler::~CrashHandler()
{
    if (installed)
    {
        for (size_t i = 0; i < std::size (handledSignals); ++i)
            sigaction (handledSignals[i], &previousActions[i], nullptr);
        activeHandler.store (nullptr);
        posix_spawnattr_destroy (&spawnAttributes);
    }
    if (handlerThread.joinable())
    {
        writeByte (wakePipe[1], wakeToQuit);
        handlerThread.join();
    }
    for (auto fd : {wakePipe[0], wakePipe[1], donePipe[0], donePipe[1]})
        if (fd >= 0)
            close (fd);
    if (installed)
        handlerExists.store (false);
}

bool CrashHandler::preparePendingFolder (const std::string& crashFolder)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder (crashFolder);

    // Our folders must be folders of their own: through a link planted in their place, the pruning
    // below would delete files in whatever folder it points to.
    for (const auto& own : {folder.parent_path(), folder})
    {
        if (fs::is_symlink (fs::symlink_status (own, error)))
        {
            std::fprintf (stderr, "CrashReporter: %s is a symbolic link; no crash reports are written there.\n",
                          own.c_str());
            return false;
        }
    }

    const auto pending = folder / "Pending";
    const auto status = fs::symlink_status (pending, error);
    if (fs::is_symlink (status) || (fs::exists (status) && ! fs::is_directory (status)))
        fs::remove (pending, error); // the link or file itself, never what a link points to
    fs::create_directories (pending, error);
    if (! fs::is_directory (fs::symlink_status (pending, error)))
        return false;

    // The reports are kept for the user to read or send: only the oldest beyond the newest
    // keptReports go, each dump with its annotations.
    struct Report
    {
        fs::path dump;
        fs::file_time_type time;
    };
    std::vector<Report> reports;
    for (const auto& entry : fs::directory_iterator (pending, error))
        if (entry.path().extension() == ".dmp" && entry.is_regular_file (error) && ! entry.is_symlink (error))
            reports.push_back ({entry.path(), entry.last_write_time (error)});

    std::sort (reports.begin(), reports.end(), [] (const Report& a, const Report& b) { return a.time > b.time; });
    for (size_t i = keptReports; i < reports.size(); ++i)
    {
        auto path = reports[i].dump;
        fs::remove (path, error);
        for (const char* extension : {".txt", ".txt.part"})
        {
            const auto companionFile = fs::path (path).replace_extension (extension);
            if (fs::is_regular_file (fs::symlink_status (companionFile, error)))
                fs::remove (companionFile, error);
        }
    }
    return true;
}

void CrashHandler::handleSignal (int signalNumber, siginfo_t* info, void* context) noexcept
{
    const int savedErrno = errno;
    const auto threadId = (pid_t)syscall (SYS_gettid);
    const bool wasSent = info == nullptr || info->si_code <= 0; // by kill(), raise(), abort(): no fault
    auto* handler = activeHandler.load();

    // A crash of the handler thread itself goes straight to the default action.
    if (handler != nullptr && threadId != handler->handlerThreadId.load())
    {
        if (! crashInProgress.exchange (true))
        {
            CrashContext crash;
            crash.signalNumber = signalNumber;
            crash.signalCode = info != nullptr ? info->si_code : 0;
            crash.faultAddress = wasSent ? 0 : (uint64_t) reinterpret_cast<uintptr_t> (info->si_addr);
            crash.threadId = threadId;
            crash.context = static_cast<const ucontext_t*> (context);
            handler->reportFromSignalHandler (crash);
        }
        else
        {
            // Another thread is reporting its crash: give it the time to finish before this
            // signal ends the process.
            timespec remaining{reportTimeoutMillis / 1000, 0};
            while (nanosleep (&remaining, &remaining) != 0 && errno == EINTR)
            {
            }
        }
    }

    // Die by the original signal with its default action. A fault happens again when the
    // instruction runs again after the return; a sent signal is sent again, and stays pending
    // (blocked while this handler runs) until the return.
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    sigaction (signalNumber, &defaultAction, nullptr);
    if (wasSent || signalNumber == SIGABRT)
        syscall (SYS_tgkill, getpid(), threadId, signalNumber);
    errno = savedErrno;
}

void CrashHandler::reportFromSignalHandler (const CrashContext& crash) noexcept
{
    pendingCrash = crash;
    std::atomic_thread_fence (std::memory_order_release);
    writeByte (wakePipe[1], wakeForCrash);

    const auto start = CrashText::getMillisecondCounter();
    for (;;)
    {
        const uint32_t elapsed = CrashText::getMillisecondCounter() - start;
        if (elapsed >= (uint32_t)reportTimeoutMillis)
            return;
        pollfd done{donePipe[0], POLLIN, 0};
        const int result = poll (&done, 1, reportTimeoutMillis - (int)elapsed);
        if (result > 0)
        {
            readByte (donePipe[0]);
            return;
        }
        if (result == 0 || errno != EINTR)
            return;
    }
}

void CrashHandler::runHandlerThread() noexcept
{
    handlerThreadId.store ((pid_t)syscall (SYS_gettid));
    writeByte (donePipe[1], 'r');

    // Asleep in read() until a crash or the end of the handler.
    while (readByte (wakePipe[0]) == wakeForCrash)
    {
        std::atomic_thread_fence (std::memory_order_acquire);
        handleCrash();
        writeByte (donePipe[1], reportDone);
    }
}

bool CrashHandler::makeDumpPath() noexcept
{
    size_t length = CrashText::append (dumpPath, sizeof (dumpPath), 0, pendingFolder.c_str());
    if (length != 0)
        length = CrashText::append (dumpPath, sizeof (dumpPath), length, "/");
    char uuid[40];
    writeUuid (uuid);
    if (length != 0)
        length = CrashText::append (dumpPath, sizeof (dumpPath), length, uuid);
    if (length != 0)
        length = CrashText::append (dumpPath, sizeof (dumpPath), length, ".dmp");
    return length != 0;
}

void CrashHandler::handleCrash() noexcept
{
    auto* arguments = annotations.beginCrash();
    if (arguments != nullptr)
    {
        auto& uptime = arguments->processUptime;
        auto& crashTime = arguments->crashTime;
        CrashText::writeUptime (options.startMillis, CrashText::getMillisecondCounter(), uptime.getValue(),
                                uptime.getValueCapacity());
        CrashText::writeLocalTime (CrashText::getUnixMillis(), arguments->utcOffsetSeconds, crashTime.getValue(),
                                   crashTime.getValueCapacity());
    }

    // A new file in the folder itself (no link followed), readable by the user alone: the stack
    // may hold anything the program had in memory.
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt)
    {
        if (! makeDumpPath())
            return;
        fd = open (dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST)
            return; // no folder, or not writable: write nothing, start nothing
    }
    if (fd < 0)
        return;

    bool isWritten = writer.write (fd, pendingCrash);
    isWritten = close (fd) == 0 && isWritten;
    if (! isWritten)
    {
        unlink (dumpPath);
        return;
    }

    if (options.companionPath.empty() || arguments == nullptr)
        return;
    arguments->arguments[0] = const_cast<char*> (options.companionPath.c_str());
    arguments->arguments[1] = const_cast<char*> (dirArgument.c_str());
    pid_t companion = 0;
    posix_spawn (&companion, options.companionPath.c_str(), nullptr, &spawnAttributes, arguments->arguments.data(),
                 environ);
}
} // namespace tenvar
