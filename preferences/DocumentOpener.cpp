#include "preferences/DocumentOpener.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** How often the running handlers are checked for their end. */
constexpr int reapIntervalMs = 200;

/** The absolute folders of an XDG search-path variable, or of its default when it is unset or
    empty (relative entries are ignored, as the XDG base directory rules say). */
juce::Array<juce::File> xdgFolders (const char* variable, const juce::String& defaultValue)
{
    auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    if (value.isEmpty())
        value = defaultValue;
    juce::Array<juce::File> folders;
    for (const auto& path : juce::StringArray::fromTokens (value, ":", {}))
        if (juce::File::isAbsolutePath (path))
            folders.addIfNotAlreadyThere (juce::File (path));
    return folders;
}

juce::String homePath()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
}

/** The value of a key in a group of a file in the desktop-entry form (a .desktop file, a
    mimeapps.list); empty when it is not there. */
juce::String valueIn (const juce::StringArray& lines, const juce::String& group, const juce::String& key)
{
    bool isInGroup = false;
    for (const auto& rawLine : lines)
    {
        const auto line = rawLine.trim();
        if (line.startsWithChar ('['))
            isInGroup = line == "[" + group + "]";
        else if (isInGroup && line.upToFirstOccurrenceOf ("=", false, false).trim() == key)
            return line.fromFirstOccurrenceOf ("=", false, false).trim();
    }
    return {};
}

juce::StringArray listItems (const juce::String& list)
{
    return juce::StringArray::fromTokens (list, ";", {});
}

/** An installed desktop entry: its desktop-file id (its path below the applications folder, '/'
    written as '-') and its lines. */
struct DesktopEntry
{
    juce::String id;
    juce::File file;
    juce::StringArray lines;

    bool isHidden() const { return valueIn (lines, "Desktop Entry", "Hidden") == "true"; }
};

/** The desktop entries of the applications folders, each id once: the first folder that has it
    (the user's own data folder before the system's) stands. */
std::vector<DesktopEntry> installedEntries (const juce::Array<juce::File>& applicationFolders)
{
    std::vector<DesktopEntry> entries;
    juce::StringArray ids;
    for (const auto& folder : applicationFolders)
    {
        if (! folder.isDirectory())
            continue;
        for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*.desktop", juce::File::findFiles,
                                                               juce::File::FollowSymlinks::noCycles))
        {
            const auto id = item.getFile().getRelativePathFrom (folder).replaceCharacter ('/', '-');
            if (ids.contains (id))
                continue;
            ids.add (id);
            juce::StringArray lines;
            item.getFile().readLines (lines);
            entries.push_back ({id, item.getFile(), lines});
        }
    }
    return entries;
}
} // namespace

JUCE_IMPLEMENT_SINGLETON (DocumentOpener)

DocumentOpener::~DocumentOpener()
{
    // Handlers still running (a viewer left open) are left to the system, which reaps them once
    // the program has ended.
    stopTimer();
    clearSingletonInstance();
}

bool DocumentOpener::open (const juce::String& target, const juce::String& description, const FileKind* kind)
{
    JUCE_ASSERT_MESSAGE_THREAD
    return getInstance()->start (target, description, kind);
}

juce::File DocumentOpener::findProgramEntry (const juce::String& mimeType)
{
    auto applicationFolders = xdgFolders ("XDG_DATA_HOME", homePath() + "/.local/share");
    applicationFolders.addArray (xdgFolders ("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
    for (auto& folder : applicationFolders)
        folder = folder.getChildFile ("applications");
    const auto entries = installedEntries (applicationFolders);

    // The associations a user or the system chose: the desktop-specific lists first, then the
    // general ones, in the configuration folders and then the applications folders.
    juce::StringArray listNames;
    for (const auto& desktop :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("XDG_CURRENT_DESKTOP", {}), ":", {}))
        listNames.add (desktop.toLowerCase() + "-mimeapps.list");
    listNames.add ("mimeapps.list");
    auto listFolders = xdgFolders ("XDG_CONFIG_HOME", homePath() + "/.config");
    listFolders.addArray (xdgFolders ("XDG_CONFIG_DIRS", "/etc/xdg"));
    listFolders.addArray (applicationFolders);
    for (const auto& folder : listFolders)
        for (const auto& name : listNames)
        {
            const auto list = folder.getChildFile (name);
            if (! list.existsAsFile())
                continue;
            juce::StringArray lines;
            list.readLines (lines);
            for (const auto* group : {"Default Applications", "Added Associations"})
                for (const auto& id : listItems (valueIn (lines, group, mimeType)))
                    for (const auto& entry : entries)
                        if (entry.id == id && ! entry.isHidden())
                            return entry.file;
        }

    // Every program installed for the type says so in its entry.
    for (const auto& entry : entries)
        if (! entry.isHidden() && listItems (valueIn (entry.lines, "Desktop Entry", "MimeType")).contains (mimeType))
            return entry.file;
    return {};
}

bool DocumentOpener::isWatchingHandlers()
{
    auto* opener = getInstanceWithoutCreating();
    return opener != nullptr && ! opener->handlers.empty();
}

juce::String DocumentOpener::failureMessage (const juce::String& target, const juce::String& description,
                                             const juce::String& reason)
{
    return description + " could not be opened: " + reason + ".\n\nIt is here:\n" + target;
}

bool DocumentOpener::start (const juce::String& target, const juce::String& description, const FileKind* kind)
{
    if (kind != nullptr && juce::File::isAbsolutePath (target) && findProgramEntry (kind->mimeType) == juce::File())
    {
        reportFailure (target, description, "no program to open " + juce::String (kind->name) + " is installed");
        return false;
    }

    const std::string program (handlerProgram), argument (target.toStdString());
    char* argv[] = {const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr};

    // The handler starts in a session of its own, as a program launched from the desktop does, with
    // the signal mask and the quit signals' handling a new program expects.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, defaults;
    sigemptyset (&none);
    sigemptyset (&defaults);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        sigaddset (&defaults, signalNumber);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The handler, and the viewer it may start, can outlive the program: they get the standard
    // streams and nothing else. Every other descriptor that is not close-on-exec (the framework's
    // message-queue sockets among them) is closed in the child before the handler runs.
    posix_spawn_file_actions_t fileActions;
    int error = posix_spawn_file_actions_init (&fileActions);
    if (error == 0)
    {
        error = posix_spawn_file_actions_addclosefrom_np (&fileActions, STDERR_FILENO + 1);
        pid_t pid = -1;
        if (error == 0)
            error = ::posix_spawnp (&pid, argv[0], &fileActions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy (&fileActions);
        if (error == 0)
            handlers.push_back ({pid, target, description});
    }
    posix_spawnattr_destroy (&attributes);

    if (error != 0)
    {
        reportFailure (target, description,
                       error == ENOENT ? juce::String (handlerProgram) + " was not found"
                                       : juce::String (handlerProgram) + " could not be started (" +
                                             juce::String (std::strerror (error)) + ")");
        return false;
    }

    startTimer (reapIntervalMs);
    return true;
}

void DocumentOpener::timerCallback()
{
    for (auto it = handlers.begin(); it != handlers.end();)
    {
        int status = 0;
        const auto result = ::waitpid (it->pid, &status, WNOHANG);
        if (result == 0 || (result < 0 && errno == EINTR))
        {
            ++it;
            continue;
        }

        const auto handler = *it;
        it = handlers.erase (it);
        if (result < 0)
            continue; // no longer our child to wait for

        if (WIFEXITED (status) && WEXITSTATUS (status) != 0)
            reportFailure (handler.target, handler.description,
                           juce::String (handlerProgram) + " ended with status " + juce::String (WEXITSTATUS (status)));
        else if (WIFSIGNALED (status))
            reportFailure (handler.target, handler.description,
                           juce::String (handlerProgram) + " was ended by signal " + juce::String (WTERMSIG (status)));
    }

    if (handlers.empty())
        stopTimer();
}

void DocumentOpener::reportFailure (const juce::String& target, const juce::String& description,
                                    const juce::String& reason)
{
    // Shown without waiting; the box deletes itself when dismissed. Its message is also its
    // accessible description.
    const auto message = failureMessage (target, description, reason);
    auto* box = juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
        failureTitle, message, "OK", {}, {}, juce::MessageBoxIconType::WarningIcon, 1, nullptr);
    box->setDescription (message);
    box->enterModalState (true, nullptr, true);
}

//==============================================================================
DocumentLink::DocumentLink (const juce::String& what, const DocumentOpener::FileKind* kindOfFile)
    : description (what), kind (kindOfFile)
{
}

juce::String DocumentLink::getTarget() const
{
    const auto& address = getURL();
    return address.isLocalFile() ? address.getLocalFile().getFullPathName() : address.toString (true);
}

void DocumentLink::clicked()
{
    if (getURL().isWellFormed() || getURL().isLocalFile())
        DocumentOpener::open (getTarget(), description, kind);
}
