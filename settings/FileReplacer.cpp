#include "settings/FileReplacer.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace FileReplacer
{
namespace
{
constexpr int maxNameAttempts = 100;

/** The temporary file from its creation on: removed when it goes out of scope unless it was
    renamed, also when the content writer throws. */
class Temporary
{
public:
    Temporary() = default;
    Temporary (const Temporary&) = delete;
    Temporary& operator= (const Temporary&) = delete;

    ~Temporary()
    {
        if (fd >= 0)
            ::close (fd);
        if (! path.empty() && ! renamed)
            ::unlink (path.c_str());
    }

    /** Creates a new file beside `target`; 0 or the errno value. */
    int create (const juce::File& target, const Options& options)
    {
        static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        const auto folder = juce::File::addTrailingSeparator (target.getParentDirectory().getFullPathName());
        juce::Random random;

        for (int attempt = 0; attempt < maxNameAttempts; ++attempt)
        {
            juce::String name (options.temporaryPrefix);
            for (int i = 0; i < 6; ++i)
                name << letters[random.nextInt (static_cast<int> (sizeof (letters) - 1))];
            name << options.temporarySuffix;

            // Built as text, not with getChildFile, which would read a name beginning with "~" as a
            // home folder.
            const auto candidate = (folder + name).toStdString();
            fd = ::open (candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.creationMode);
            if (fd >= 0)
            {
                path = candidate;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    /** Flushes and closes the file, then renames it over `target`; 0 or the errno value. */
    int moveOver (const juce::File& target)
    {
        if (::fsync (fd) != 0)
            return errno;
        const int closed = ::close (fd);
        fd = -1;
        if (closed != 0)
            return errno;
        if (::rename (path.c_str(), target.getFullPathName().toRawUTF8()) != 0)
            return errno;
        renamed = true;
        return 0;
    }

    int fd = -1;

private:
    std::string path;
    bool renamed = false;
};

/** Why `target` may not be replaced; 0 when it may. Looked at with lstat: a link is not followed. */
int refusalOf (const juce::File& target)
{
    if (target.getFullPathName().isEmpty())
        return ENOENT;

    struct stat info
    {
    };
    if (::lstat (target.getFullPathName().toRawUTF8(), &info) != 0)
        return 0; // missing (a missing folder fails at the creation, with its reason)
    if (S_ISLNK (info.st_mode))
        return ELOOP;
    if (S_ISDIR (info.st_mode))
        return EISDIR;
    return 0;
}

Outcome failed (Outcome::Failure failure, int error)
{
    return {failure, error != 0 ? error : EIO};
}
} // namespace

Outcome replace (const juce::File& target, const Options& options, const ContentWriter& writeContent)
{
    if (const int refusal = refusalOf (target); refusal != 0)
        return failed (Outcome::Failure::cannotCreate, refusal);

    Temporary temporary;
    if (const int error = temporary.create (target, options); error != 0)
        return failed (Outcome::Failure::cannotCreate, error);

    if (options.exactMode >= 0 && ::fchmod (temporary.fd, static_cast<mode_t> (options.exactMode)) != 0)
        return failed (Outcome::Failure::cannotWrite, errno);

    if (const int error = writeContent (temporary.fd); error != 0)
        return failed (Outcome::Failure::cannotWrite, error);

    if (const int error = temporary.moveOver (target); error != 0)
        return failed (Outcome::Failure::cannotWrite, error);

    if (options.syncFolder)
        syncFolder (target.getParentDirectory());
    return {};
}

Outcome replace (const juce::File& target, const Options& options, const void* data, std::size_t numBytes)
{
    return replace (target, options, [data, numBytes] (int fd) { return writeAll (fd, data, numBytes); });
}

int writeAll (int fileDescriptor, const void* data, std::size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    while (numBytes > 0)
    {
        const ssize_t numWritten = ::write (fileDescriptor, bytes, numBytes);
        if (numWritten < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (numWritten == 0)
            return EIO;
        bytes += numWritten;
        numBytes -= static_cast<std::size_t> (numWritten);
    }
    return 0;
}

void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

juce::String describeError (int error)
{
    return juce::String (std::error_code (error, std::generic_category()).message());
}

} // namespace FileReplacer
