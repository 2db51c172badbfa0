/* Preloaded into the program by the tests of the desktop's scale (LD_PRELOAD). The framework asks
   the desktop's settings tools for the display's scale by their fixed paths, /usr/bin/gsettings
   and /usr/bin/dconf, which it starts with execvp in the child it forks. With QV_DESKTOP_TOOLS
   naming a folder, such a start runs the folder's program of the same name instead: a stand-in
   that answers as the test wants, and when. Every other start runs as asked. Between fork and exec
   only async-signal-safe calls are made: no allocation, no formatted output. */
#define _GNU_SOURCE
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

int execvp (const char* file, char* const argv[])
{
    static const char* const tools[] = {"/usr/bin/gsettings", "/usr/bin/dconf"};
    const char* folder = getenv ("QV_DESKTOP_TOOLS");
    if (folder != NULL && file != NULL)
    {
        for (size_t i = 0; i < sizeof tools / sizeof tools[0]; ++i)
        {
            if (strcmp (file, tools[i]) != 0)
                continue;
            const char* name = strrchr (file, '/');
            const size_t folderLength = strlen (folder), nameLength = strlen (name);
            char path[PATH_MAX];
            if (folderLength + nameLength >= sizeof path)
                break;
            memcpy (path, folder, folderLength);
            memcpy (path + folderLength, name, nameLength + 1);
            return execv (path, argv);
        }
    }
    return execvpe (file, argv, environ);
}
