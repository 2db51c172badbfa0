#include "settings/PrivateFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles
{
namespace
{
constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

bool writeAll (int fd, const char* data, std::size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto written = ::write (fd, data, numBytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        numBytes -= static_cast<std::size_t> (written);
    }
    return true;
}

/** Flushes the folder's entries, so that a rename survives a crash of the machine. */
void syncFolder (const juce::File& folder)
{
    const int fd = ::open (pathOf (folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

bool createFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return false;

    if (! folder.isDirectory())
    {
        const auto parent = folder.getParentDirectory();
        if (parent != folder && ! parent.isDirectory() && ! createFolder (parent))
            return false;

        if (::mkdir (pathOf (folder).c_str(), folderMode) != 0 && errno != EEXIST)
            return false;
    }

    ::chmod (pathOf (folder).c_str(), folderMode);
    return folder.isDirectory();
}

bool replaceFile (const juce::File& file, const void* data, std::size_t numBytes)
{
    if (file == juce::File() || file.isDirectory() || ! createFolder (file.getParentDirectory()))
        return false;

    // mkstemp creates the file with mode 0600, in the target's folder so that rename stays atomic.
    auto pattern = pathOf (file.getParentDirectory().getChildFile ("." + file.getFileName() + ".XXXXXX"));
    const int fd = ::mkstemp (pattern.data());
    if (fd < 0)
        return false;

    const bool written =
        writeAll (fd, static_cast<const char*> (data), numBytes) && ::fchmod (fd, fileMode) == 0 && ::fsync (fd) == 0;
    const bool closed = ::close (fd) == 0;

    if (! written || ! closed || ::rename (pattern.c_str(), pathOf (file).c_str()) != 0)
    {
        ::unlink (pattern.c_str());
        return false;
    }

    syncFolder (file.getParentDirectory());
    return true;
}

void restrictAccess (const juce::File& file)
{
    if (! file.existsAsFile())
        return;

    ::chmod (pathOf (file).c_str(), fileMode);
    ::chmod (pathOf (file.getParentDirectory()).c_str(), folderMode);
}

bool moveFile (const juce::File& source, const juce::File& target)
{
    if (! source.existsAsFile() || target == juce::File() || ! createFolder (target.getParentDirectory()))
        return false;

    if (::rename (pathOf (source).c_str(), pathOf (target).c_str()) == 0)
    {
        ::chmod (pathOf (target).c_str(), fileMode);
        syncFolder (target.getParentDirectory());
        return true;
    }

    if (errno != EXDEV)
        return false;

    juce::MemoryBlock data;
    return source.loadFileAsData (data) && replaceFile (target, data.getData(), data.getSize()) && source.deleteFile();
}

} // namespace PrivateFiles
