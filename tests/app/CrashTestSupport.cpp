#include "CrashTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CrashTestSupport
{
TemporaryFolder::TemporaryFolder()
{
    auto pattern = (std::filesystem::temp_directory_path() / "qv crash XXXXXX").string();
    if (mkdtemp (pattern.data()) == nullptr)
        throw std::runtime_error ("mkdtemp failed");
    path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code error;
    std::filesystem::remove_all (path, error);
}

void becomeSubreaper()
{
    prctl (PR_SET_CHILD_SUBREAPER, 1);
}

pid_t start (const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
             const std::string& workingFolder)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable)
        envp.push_back (*variable);
    for (const auto& variable : environment)
        envp.push_back (const_cast<char*> (variable.c_str()));
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (! workingFolder.empty())
        posix_spawn_file_actions_addchdir_np (&actions, workingFolder.c_str());
    pid_t process = 0;
    const int result = posix_spawn (&process, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    if (result != 0)
        throw std::runtime_error ("posix_spawn failed for " + arguments[0]);
    return process;
}

ExitStatus waitFor (pid_t process)
{
    int status = 0;
    while (waitpid (process, &status, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error ("waitpid failed");
    ExitStatus exit;
    exit.wasSignalled = WIFSIGNALED (status);
    exit.signalNumber = exit.wasSignalled ? WTERMSIG (status) : 0;
    exit.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return exit;
}

std::string outputOf (const std::vector<std::string>& arguments)
{
    int pipeEnds[2];
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error ("pipe failed");
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t process = 0;
    const int result = posix_spawn (&process, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (pipeEnds[1]);
    if (result != 0)
    {
        close (pipeEnds[0]);
        throw std::runtime_error ("posix_spawn failed for " + arguments[0]);
    }

    std::string output;
    char buffer[4096];
    for (;;)
    {
        const auto count = read (pipeEnds[0], buffer, sizeof (buffer));
        if (count > 0)
            output.append (buffer, (size_t)count);
        else if (count == 0 || errno != EINTR)
            break;
    }
    close (pipeEnds[0]);
    waitFor (process);
    return output;
}

int waitForAllChildren()
{
    int count = 0;
    for (;;)
    {
        int status = 0;
        if (waitpid (-1, &status, 0) > 0)
            ++count;
        else if (errno != EINTR)
            return count;
    }
}

std::vector<std::string> listFolder (const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator (folder, error))
        names.push_back (entry.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return {std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()};
}
} // namespace CrashTestSupport
