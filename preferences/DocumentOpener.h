#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <sys/types.h>
#include <vector>

/** Opens a file or a web address with the desktop's handler for it (xdg-open), and says so when
    that fails.

    The handler is started directly with the target as its one argument, never through a shell, so
    no character of a path can change the command. It inherits the standard streams and no other
    descriptor of the program: it, and the viewer it starts, may outlive the program. Each handler
    process is watched until it ends and is then reaped: none stays behind as a defunct child of
    the program. When the handler cannot be started (no xdg-open) or ends with a failure, an
    information box says that the target could not be opened and where it is, so the user can
    open it by hand. A local file of a kind the caller names (the manual: PDF files) is first
    looked up in the desktop's associations: when no program for its kind is installed, the box
    says so at once, and no handler is started (xdg-open would try its fallbacks for seconds and
    then end with a bare status).

    Some handlers end at once, others only when the viewer they started closes; either way the
    program goes on while they run. Message thread only. */
class DocumentOpener : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    /** The program used to open documents, looked up on the PATH. */
    static constexpr const char* handlerProgram = "xdg-open";
    /** Title of the box that reports a failure. */
    static constexpr const char* failureTitle = "Could not open";

    /** A kind of file that the desktop opens with a program installed for it. */
    struct FileKind
    {
        const char* mimeType; // "application/pdf"
        const char* name;     // in the report: "no program to open PDF files is installed"
    };
    static constexpr FileKind pdfFiles{"application/pdf", "PDF files"};

    /** Starts the handler for the target (a local file or a web address); `description` names it
        in a failure report ("The user manual"). With a kind, a local file is opened only when a
        program for its kind is installed (findProgramEntry). True when the handler was started. */
    static bool open (const juce::String& target, const juce::String& description, const FileKind* kind = nullptr);

    /** The desktop entry (.desktop file) of a program installed to open files of this MIME type,
        as the desktop's own lookup (the XDG MIME applications rules) finds it: an entry in an
        "applications" folder of $XDG_DATA_HOME or $XDG_DATA_DIRS that lists the type under
        MimeType and is not hidden, or an existing entry that a mimeapps.list (in $XDG_CONFIG_HOME,
        $XDG_CONFIG_DIRS or those applications folders) names as the type's default or added
        association. None when there is no such program. Reads files only; starts no process. */
    static juce::File findProgramEntry (const juce::String& mimeType);

    /** True while a handler started here has not yet ended and been reaped. */
    static bool isWatchingHandlers();

    /** The text of the failure report for a target and the reason; the box also carries it as its
        description. */
    static juce::String failureMessage (const juce::String& target, const juce::String& description,
                                        const juce::String& reason);

    ~DocumentOpener() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (DocumentOpener)

private:
    DocumentOpener() = default;

    struct Handler
    {
        pid_t pid;
        juce::String target, description;
    };

    bool start (const juce::String& target, const juce::String& description, const FileKind* kind);
    void timerCallback() override;
    static void reportFailure (const juce::String& target, const juce::String& description, const juce::String& reason);

    std::vector<Handler> handlers;
};

/** A hyperlink whose click opens its target through DocumentOpener instead of the framework's
    default, which starts a shell and leaves it unreaped. */
class DocumentLink : public juce::HyperlinkButton
{
public:
    /** `description` names the target in a failure report; a local target of the kind given is
        opened only when a program for its kind is installed. */
    explicit DocumentLink (const juce::String& description, const DocumentOpener::FileKind* kind = nullptr);

    /** The target as handed to the handler: a local file's full path, or the web address. */
    juce::String getTarget() const;

protected:
    void clicked() override;

private:
    juce::String description;
    const DocumentOpener::FileKind* kind;
};
