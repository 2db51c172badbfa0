#pragma once

#include <juce_core/juce_core.h>

/** Makes sure that one instance of the program runs per settings folder: an exclusive, advisory
    lock (flock) on a lock file of mode 0600 there. The lock ends with the process, also when it
    crashes. Another instance that uses other settings (another user, another $XDG_CONFIG_HOME)
    runs independently. Message thread. */
class SingleInstanceLock
{
public:
    /** Tries to take the lock on `lockFile`, creating its folder (mode 0700) and the file as
        needed. With an empty file nothing is locked and the instance counts as the only one. */
    explicit SingleInstanceLock (const juce::File& lockFile);
    ~SingleInstanceLock();

    SingleInstanceLock (const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator= (const SingleInstanceLock&) = delete;

    /** False when another process holds the lock, and when the lock file or its folder is a
        symbolic link or the file is no regular file (said on standard error): such a lock could be
        taken by two instances. When the lock file cannot be made at all (a read-only folder) the
        program still starts: true. */
    bool isOnlyInstance() const noexcept { return onlyInstance; }

private:
    int descriptor = -1;
    bool onlyInstance = true;
};
