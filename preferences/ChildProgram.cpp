#include "preferences/ChildProgram.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
/** The whole content of a file that reports no size (those of /proc); none when it cannot be opened. */
std::optional<std::string> readProcFile (const juce::String& path)
{
    const int descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::string content;
    char buffer[4096];
    for (;;)
    {
        const auto count = ::read (descriptor, buffer, sizeof (buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        content.append (buffer, static_cast<size_t> (count));
    }
    ::close (descriptor);
    return content;
}

/** The process ids of a process's children: the kernel's list of them, or, where the kernel keeps
    none, every process whose parent it is. */
juce::Array<pid_t> childrenOf (pid_t parent)
{
    juce::Array<pid_t> children;
    if (const auto list =
            readProcFile ("/proc/" + juce::String (parent) + "/task/" + juce::String (parent) + "/children"))
    {
        for (const auto& id : juce::StringArray::fromTokens (juce::String (*list), " \n", {}))
            children.add (static_cast<pid_t> (id.getIntValue()));
        return children;
    }

    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (! name.containsOnly ("0123456789"))
            continue;
        // "pid (name) state parent ...": the name may hold spaces and brackets.
        const juce::String stat (readProcFile ("/proc/" + name + "/stat").value_or (std::string()));
        const auto fields =
            juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        if (fields.size() >= 2 && fields[1].getIntValue() == parent)
            children.add (static_cast<pid_t> (name.getIntValue()));
    }
    return children;
}

/** A descriptor of the process that becomes readable when it ends (pidfd_open, Linux 5.3); -1
    where there is none. */
int openProcessDescriptor (pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int> (::syscall (SYS_pidfd_open, pid, 0));
#else
    juce::ignoreUnused (pid);
    return -1;
#endif
}

/** Keeps the code of this module (the plug-in's, or the program's) loaded until the process ends: a
    host unloads a plug-in's module after its last instance, and a thread left waiting in it would
    run on in unmapped code. */
void keepThisCodeLoaded()
{
    static std::once_flag once;
    std::call_once (once,
                    []
                    {
                        static const char insideThisModule = 0;
                        Dl_info module{};
                        if (::dladdr (&insideThisModule, &module) != 0 && module.dli_fname != nullptr)
                            static_cast<void> (::dlopen (module.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE));
                    });
}

/** Waits on a thread of its own for a child that still runs, and reaps it: by its process
    descriptor when it has one (which names this very process, whatever number the system gives
    later), else by its number. */
void reapWhenEnded (pid_t pid, int processDescriptor)
{
    keepThisCodeLoaded();
    try
    {
        std::thread (
            [pid, processDescriptor]
            {
                if (processDescriptor >= 0)
                {
                    // idtype P_PIDFD (Linux 5.4; a name in glibc from 2.36 on).
                    constexpr auto byProcessDescriptor = static_cast<idtype_t> (3);
                    siginfo_t info{};
                    int result = 0;
                    while ((result = ::waitid (byProcessDescriptor, static_cast<id_t> (processDescriptor), &info,
                                               WEXITED)) < 0 &&
                           errno == EINTR)
                    {
                    }
                    const bool unknownToTheSystem = result < 0 && errno == EINVAL;
                    ::close (processDescriptor);
                    if (! unknownToTheSystem)
                        return;
                }
                while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
                {
                }
            })
            .detach();
    }
    catch (const std::system_error&)
    {
        // No thread could be made (the process is out of them): the program stays a defunct child
        // once it ends, until this process does.
        if (processDescriptor >= 0)
            ::close (processDescriptor);
    }
}
} // namespace

std::unique_ptr<ChildProgram> ChildProgram::start (const juce::String& program, const juce::StringArray& arguments,
                                                   Output outputKind, int& error)
{
    std::vector<std::string> words{program.toStdString()};
    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);

    int pipeEnds[2] = {-1, -1};
    if (outputKind == Output::captured && ::pipe2 (pipeEnds, O_CLOEXEC) != 0)
    {
        error = errno;
        return nullptr;
    }

    // A process group of its own in this session (ChildProgram.h says why not a session of its
    // own), with the signal mask and the quit signals' handling a new program expects (the process
    // may block or catch them on the thread that starts it).
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setpgroup (&attributes, 0);
    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        sigaddset (&defaults, signalNumber);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The standard streams and nothing else: the pipe's write end becomes the standard output and
    // error, then every descriptor above the standard error is closed in the child.
    posix_spawn_file_actions_t fileActions;
    error = posix_spawn_file_actions_init (&fileActions);
    pid_t pid = -1;
    if (error == 0)
    {
        if (outputKind == Output::captured)
        {
            error = posix_spawn_file_actions_adddup2 (&fileActions, pipeEnds[1], STDOUT_FILENO);
            if (error == 0)
                error = posix_spawn_file_actions_adddup2 (&fileActions, pipeEnds[1], STDERR_FILENO);
        }
        if (error == 0)
            error = posix_spawn_file_actions_addclosefrom_np (&fileActions, STDERR_FILENO + 1);
        if (error == 0)
            error = ::posix_spawnp (&pid, argv[0], &fileActions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy (&fileActions);
    }
    posix_spawnattr_destroy (&attributes);

    if (pipeEnds[1] >= 0)
        ::close (pipeEnds[1]);
    if (error != 0)
    {
        if (pipeEnds[0] >= 0)
            ::close (pipeEnds[0]);
        return nullptr;
    }
    if (pipeEnds[0] >= 0)
        ::fcntl (pipeEnds[0], F_SETFL, ::fcntl (pipeEnds[0], F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<ChildProgram> (new ChildProgram (pid, pipeEnds[0]));
}

ChildProgram::ChildProgram (pid_t processId, int outputDescriptor)
    : pid (processId), outputPipe (outputDescriptor), endDescriptor (openProcessDescriptor (processId))
{
}

ChildProgram::~ChildProgram()
{
    if (outputPipe >= 0)
        ::close (outputPipe);
    outputPipe = -1;
    if (! ended && poll())
    {
        reapWhenEnded (pid, endDescriptor);
        return;
    }
    if (endDescriptor >= 0)
        ::close (endDescriptor);
}

void ChildProgram::readOutput()
{
    while (outputPipe >= 0)
    {
        char buffer[1024];
        const auto count = ::read (outputPipe, buffer, sizeof (buffer));
        if (count > 0)
        {
            output.append (buffer, static_cast<size_t> (count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count == 0 || errno != EAGAIN)
        {
            ::close (outputPipe);
            outputPipe = -1;
        }
        return;
    }
}

bool ChildProgram::poll()
{
    if (ended)
        return false;

    readOutput();
    int status = 0;
    const auto result = ::waitpid (pid, &status, WNOHANG);
    if (result == 0 || (result < 0 && errno == EINTR))
        return true;

    ended = true;
    // No longer a child to wait for (reaped elsewhere): taken as a failure without a status.
    waitStatus = result < 0 ? (1 << 8) : status;
    // What it wrote before it ended is in the pipe now (unless a program it started still holds
    // the pipe open and writes on, which is then left unread).
    readOutput();
    return false;
}

bool ChildProgram::hasExited() const noexcept
{
    return ended && WIFEXITED (waitStatus);
}

int ChildProgram::getExitStatus() const noexcept
{
    return hasExited() ? WEXITSTATUS (waitStatus) : -1;
}

int ChildProgram::getEndingSignal() const noexcept
{
    return ended && WIFSIGNALED (waitStatus) ? WTERMSIG (waitStatus) : 0;
}

juce::String ChildProgram::getOutput() const
{
    return juce::String::fromUTF8 (static_cast<const char*> (output.getData()), static_cast<int> (output.getSize()));
}

std::vector<juce::StringArray> ChildProgram::getChildrenArguments() const
{
    std::vector<juce::StringArray> lists;
    if (ended)
        return lists;
    for (const auto child : childrenOf (pid))
    {
        // The arguments, each ended by a zero byte; empty for a process that has ended meanwhile.
        const auto line = readProcFile ("/proc/" + juce::String (child) + "/cmdline").value_or (std::string());
        juce::StringArray arguments;
        for (size_t start = 0; start < line.size();)
        {
            const auto end = std::min (line.find ('\0', start), line.size());
            arguments.add (juce::String::fromUTF8 (line.data() + start, static_cast<int> (end - start)));
            start = end + 1;
        }
        if (! arguments.isEmpty())
            lists.push_back (arguments);
    }
    return lists;
}
