#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Files that only their user may read (they hold the preferences password's hash), written so that
    a crash or a full disk never leaves a cut-off file behind. Linux; any thread; no state. */
namespace PrivateFiles
{

/** Whether `file` is a symbolic link itself (lstat: whatever it points to). */
bool isLink (const juce::File& file);

/** Creates `folder` and every missing folder above it with mode 0700 and gives `folder` itself mode
    0700 also when it existed. False when it is not a folder afterwards, and when `folder` is a
    symbolic link: nothing is created or changed through it. */
bool createFolder (const juce::File& folder);

/** Replaces `file` by `numBytes` bytes at once: they go to a new file of mode 0600 in the same folder
    (created as createFolder does), are flushed to the disk, and the new file is renamed over
    `file`. On any failure `file` keeps what it held and false is returned; a symbolic link in the
    place of `file` or of its folder is left as it is and false is returned. */
bool replaceFile (const juce::File& file, const void* data, std::size_t numBytes);

/** Gives an existing `file` mode 0600 and its folder mode 0700 (a file an earlier version or another
    program wrote may be readable by everyone). Does nothing when either is a symbolic link: the
    mode of whatever it points to is not ours to change. */
void restrictAccess (const juce::File& file);

/** Removes the temporaries replaceFile leaves when it is killed before its rename: regular files
    of this user named "." + the file's name + "." + six letters or digits, in the file's folder
    (not through a link). They hold a whole copy of the file. Answers how many were removed. */
int removeStaleTemporaries (const juce::File& file);

/** Moves `source` to `target` (renaming it, or copying it with replaceFile and deleting `source`
    when they lie on different file systems) and gives `target` mode 0600; the folder of `target` is
    created as createFolder does. False when nothing was moved; a symbolic link is never moved or
    replaced. */
bool moveFile (const juce::File& source, const juce::File& target);

} // namespace PrivateFiles
