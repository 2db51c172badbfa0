/*
 * Finds this process's children by scanning the numbered entries of /proc and reading each one's
 * parent, then kills each with SIGKILL and waits for it, so that none is left as a zombie; the
 * destructor runs the same sweep.
 */
#include "support/LeftoverChildren.h"

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
/** The parent of a process, from /proc/<pid>/stat (its fourth field, after the parenthesised
    name, which may itself hold spaces and parentheses); -1 when it cannot be read. */
pid_t parentOf (const char* pid)
{
    std::ifstream stat (std::string ("/proc/") + pid + "/stat");
    std::string line;
    if (! std::getline (stat, line))
        return -1;
    // The last ')' ends the name even when the name holds one: "12 (a) b) S 7" leaves " S 7", read
    // as state 'S' and parent 7.
    const auto nameEnd = line.rfind (')');
    if (nameEnd == std::string::npos)
        return -1;
    std::istringstream rest (line.substr (nameEnd + 1));
    char state = 0;
    long parent = -1;
    rest >> state >> parent;
    return rest ? static_cast<pid_t> (parent) : -1;
}

std::vector<pid_t> childrenOfThisProcess()
{
    std::vector<pid_t> children;
    DIR* proc = opendir ("/proc");
    if (proc == nullptr)
        return children;
    const pid_t self = getpid();
    while (const dirent* entry = readdir (proc))
    {
        // Only entries that start with a digit are processes; "self" and the others are skipped.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        if (parentOf (entry->d_name) == self)
            children.push_back (static_cast<pid_t> (std::atol (entry->d_name)));
    }
    closedir (proc);
    return children;
}
} // namespace

LeftoverChildren::~LeftoverChildren()
{
    endAll();
}

int LeftoverChildren::endAll()
{
    // A child that has ended but was never waited for is still listed with this process as its
    // parent, so it is counted and reaped too.
    const auto children = childrenOfThisProcess();
    for (const auto child : children)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
    }
    return static_cast<int> (children.size());
}
