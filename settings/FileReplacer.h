#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <sys/types.h>

/** Replaces a file's whole content in one step, so that a crash, a full disk or a failed write never
    leaves a cut-off file behind: the settings file, the peak and summary logs and the reference
    tones are all written through here.

    The new content goes into a temporary file created in the target's folder (the rename below
    stays within one file system), exclusively and without following a link: never an existing file,
    never a link that someone placed there. The temporary is flushed to the disk, closed and renamed
    over the target; with Options::syncFolder the folder is flushed too, so that the new name
    survives a crash of the machine. On every failure, and when the content writer throws, the
    temporary is removed and an existing target keeps what it held.

    Refused before anything is created: a target without a name (ENOENT), a symbolic link in the
    target's place (ELOOP: whatever it points to is not ours to replace, and the link is not ours to
    remove) and a folder (EISDIR). A missing folder is not created (ENOENT).

    Linux; any thread but the audio thread (it blocks on the disk); no state. */
namespace FileReplacer
{

struct Options
{
    /** The temporary's name: the prefix, six letters or digits, the suffix. */
    juce::String temporaryPrefix = ".";
    juce::String temporarySuffix = ".tmp";

    /** The mode the temporary is created with, less the process's umask (0666: as for any file the
        user saves). */
    mode_t creationMode = 0666;

    /** >= 0: the mode the new file takes exactly, whatever the umask. */
    int exactMode = -1;

    /** Flush the folder after the rename too. */
    bool syncFolder = false;
};

struct Outcome
{
    enum class Failure
    {
        none,         ///< the target holds the new content
        cannotCreate, ///< refused, or no temporary could be created: nothing was written
        cannotWrite   ///< the content, the flush, the close or the rename failed
    };

    Failure failure = Failure::none;
    int error = 0; ///< the errno value of the failure; 0 when the target was replaced

    bool wasReplaced() const noexcept { return failure == Failure::none; }
};

/** Writes the content into the open temporary `fileDescriptor` (which it must not close): 0, or the
    errno value of its failure. */
using ContentWriter = std::function<int (int fileDescriptor)>;

/** Replaces `target` by what `writeContent` writes. */
Outcome replace (const juce::File& target, const Options& options, const ContentWriter& writeContent);

/** Replaces `target` by `numBytes` bytes from `data`. */
Outcome replace (const juce::File& target, const Options& options, const void* data, std::size_t numBytes);

/** Writes every byte, going on after short writes and interrupted calls: 0, or the errno value of
    the failure (EIO when the system writes nothing and gives no reason). */
int writeAll (int fileDescriptor, const void* data, std::size_t numBytes);

/** Flushes the folder's entries, so that a rename into it survives a crash of the machine. */
void syncFolder (const juce::File& folder);

/** The system's text for an errno value ("No such file or directory"). Thread-safe, unlike
    strerror. */
juce::String describeError (int error);

} // namespace FileReplacer
