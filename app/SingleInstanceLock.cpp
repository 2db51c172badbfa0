#include "app/SingleInstanceLock.h"

#include "settings/PrivateFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstanceLock::SingleInstanceLock (const juce::File& lockFile)
{
    if (lockFile == juce::File() || ! PrivateFiles::createFolder (lockFile.getParentDirectory()))
        return;

    // O_NOFOLLOW: a symbolic link planted in place of the file is not followed.
    descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;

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
