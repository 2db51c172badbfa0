#include "settings/PrivateFiles.h"

#include "settings/FileReplacer.h"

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

bool isLinkPath (const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat (path.c_str(), &info) == 0 && S_ISLNK (info.st_mode);
}

/** Sets the mode of what `path` names itself: a symbolic link is not followed (and left alone), a
    FIFO not waited for. */
void setModeOfOwn (const std::string& path, mode_t mode, bool isFolder)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0));
    if (fd < 0)
        return;

    struct stat info
    {
    };
    if (::fstat (fd, &info) == 0 && (isFolder ? S_ISDIR (info.st_mode) : S_ISREG (info.st_mode)))
        ::fchmod (fd, mode);
    ::close (fd);
}
} // namespace

bool isLink (const juce::File& file)
{
    return file != juce::File() && isLinkPath (pathOf (file));
}

bool createFolder (const juce::File& folder)
{
    if (folder == juce::File() || isLink (folder))
        return false;

    if (! folder.isDirectory())
    {
        const auto parent = folder.getParentDirectory();
        if (parent != folder && ! parent.isDirectory() && ! createFolder (parent))
            return false;

        if (::mkdir (pathOf (folder).c_str(), folderMode) != 0 && errno != EEXIST)
            return false;
    }

    setModeOfOwn (pathOf (folder), folderMode, true);
    return ! isLink (folder) && folder.isDirectory();
}

bool replaceFile (const juce::File& file, const void* data, std::size_t numBytes)
{
    // A link in the file's place is refused, not replaced: someone else put it there.
    if (file == juce::File() || isLink (file) || file.isDirectory() || ! createFolder (file.getParentDirectory()))
        return false;

    // The temporary's name is one removeStaleTemporaries recognises.
    FileReplacer::Options options;
    options.temporaryPrefix = "." + file.getFileName() + ".";
    options.temporarySuffix = {};
    options.creationMode = fileMode;
    options.exactMode = fileMode;
    options.syncFolder = true;
    return FileReplacer::replace (file, options, data, numBytes).wasReplaced();
}

void restrictAccess (const juce::File& file)
{
    if (file == juce::File() || isLink (file) || isLink (file.getParentDirectory()) || ! file.existsAsFile())
        return;

    setModeOfOwn (pathOf (file), fileMode, false);
    setModeOfOwn (pathOf (file.getParentDirectory()), folderMode, true);
}

int removeStaleTemporaries (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    if (file == juce::File() || isLink (folder))
        return 0;

    // replaceFile's temporaries: "." + the file's name + "." + six letters and digits.
    const auto prefix = "." + file.getFileName() + ".";
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, prefix + "??????", juce::File::findFiles))
    {
        const auto name = entry.getFile().getFileName();
        const auto suffix = name.substring (prefix.length());
        if (! name.startsWith (prefix) || suffix.length() != 6 ||
            ! suffix.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"))
            continue;

        struct stat info
        {
        };
        const auto path = pathOf (entry.getFile());
        if (::lstat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::getuid() &&
            ::unlink (path.c_str()) == 0)
            ++removed;
    }
    return removed;
}

bool moveFile (const juce::File& source, const juce::File& target)
{
    if (isLink (source) || isLink (target) || ! source.existsAsFile() || target == juce::File() ||
        ! createFolder (target.getParentDirectory()))
        return false;

    if (::rename (pathOf (source).c_str(), pathOf (target).c_str()) == 0)
    {
        setModeOfOwn (pathOf (target), fileMode, false);
        FileReplacer::syncFolder (target.getParentDirectory());
        return true;
    }

    if (errno != EXDEV)
        return false;

    juce::MemoryBlock data;
    return source.loadFileAsData (data) && replaceFile (target, data.getData(), data.getSize()) && source.deleteFile();
}

} // namespace PrivateFiles
