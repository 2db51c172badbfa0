#include "app/SingleInstanceLock.h"

#include "settings/PrivateFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

SingleInstanceLock::SingleInstanceLock (const juce::File& lockFile)
{
    if (lockFile == juce::File())
        return;

    const auto refuse = [this, &lockFile] (const char* why)
    {
        // Fails closed: with a lock that cannot be trusted, a second instance could run beside us.
        std::cerr << "Quorvalen: " << lockFile.getFullPathName() << " " << why << "; not starting." << std::endl;
        onlyInstance = false;
    };

    const auto folder = lockFile.getParentDirectory();
    if (PrivateFiles::isLink (folder))
    {
        refuse ("lies in a folder that is a symbolic link");
        return;
    }
    if (! PrivateFiles::createFolder (folder))
        return;

    // O_NOFOLLOW: a symbolic link planted in place of the file is not followed; O_NONBLOCK: a FIFO
    // is not waited for.
    descriptor =
        ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (descriptor < 0)
    {
        if (errno == ELOOP || PrivateFiles::isLink (lockFile))
            refuse ("is a symbolic link");
        return;
    }

    struct stat info
    {
    };
    if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        refuse ("is not a regular file");
        return;
    }

    int result;
    do
        result = ::flock (descriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);

    onlyInstance = result == 0 || errno != EWOULDBLOCK;
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (descriptor >= 0)
        ::close (descriptor);
}
