#pragma once

#include "preferences/ChildProgram.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <memory>
#include <vector>

/** Opens a file or a web address with the desktop's own opener (xdg-open), and says so when that
    opener cannot open it.

    The opener is started directly with the target as its one argument, never through a shell, so
    no character of a path can change the command (ChildProgram). It decides how the target opens:
    with the program associated with its type, or else with what it falls back to (mailcap, a web
    browser). Each opener is watched until it ends; meanwhile nothing waits for it and no box
    shows.

    A failure to open is reported in an information box that says why and where the target is, so
    that the user can open it by hand: xdg-open not found, or xdg-open ending with a failure before
    it handed the target over. Once the opener has started a program with the target (a viewer; a
    generic desktop's xdg-open waits for it to close), the target was opened: however that program
    ends later, even by a signal, it is no failure to open.

    For a local file of a kind the caller names (the manual: PDF files), an opener that finds no
    program at all (xdg-open's status 3) is reported as "no program to open PDF files is
    installed". Where nothing that xdg-open falls back to is installed, the file can open only with
    a program associated with its kind, and xdg-utils' own answer for the kind (`xdg-mime query
    default application/pdf`) decides instead: when it names no program the box says so without
    starting the opener, whose fallbacks take seconds. xdg-mime itself runs dozens of programs, so
    the answer is asked ahead of the click (prepare(), when the Help page shows): a click then
    reports at once, and asks again to confirm; should the new answer name a program (one was just
    installed), the box closes and the opener starts. A click waits for an answer only until the
    question has run for answerBoundMs: beyond, the opener starts and decides, as without xdg-mime
    (an xdg-mime that hangs delays the manual by that bound, not by its own time).

    A click on a target while it is being opened (until the opener has handed it over) joins that
    opening: many clicks give one opening, or one report.

    The ends of the programs started here are heard through their end descriptors in the message
    loop, without polling; only while an opener has not handed the target over yet are its
    children looked at, every handlerPollMs. A program still running when the opener goes (at the
    framework's shutdown: in a plug-in, when the host removes its last instance) is reaped once it
    ends (ChildProgram).

    Message thread only. */
class DocumentOpener : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    /** The desktop's opener, looked up on the PATH. */
    static constexpr const char* handlerProgram = "xdg-open";
    /** xdg-utils' program that answers which program opens a type ("query default <type>"). */
    static constexpr const char* associationProgram = "xdg-mime";
    /** Title of the box that reports a failure. */
    static constexpr const char* failureTitle = "Could not open";
    /** How long after its question to xdg-mime started an opening waits for the answer. xdg-mime
        answers in 1.1-1.3 s on a busy machine; the user hears within about two seconds. */
    static constexpr int answerBoundMs = 2000;
    /** How often an opener that has not handed its target over yet is looked at for the program
        it starts. */
    static constexpr int handlerPollMs = 200;

    /** A kind of file that the desktop opens with a program installed for it. */
    struct FileKind
    {
        const char* mimeType; // "application/pdf"
        const char* name;     // in the report: "no program to open PDF files is installed"
    };
    static constexpr FileKind pdfFiles{"application/pdf", "PDF files"};

    /** Opens the target (a local file or a web address); `description` names it in a failure
        report ("The user manual"). With a kind, a local file is reported as soon as xdg-utils
        answers that no program for its kind is installed while nothing xdg-open falls back to is
        either. A report belongs to the owner, if it is still there (the link clicked): it opens
        centred on it and at its scale (OvnAlertWindow). True when the opening is under way; false
        when a failure was reported at once and nothing more follows. */
    static bool open (const juce::String& target, const juce::String& description, const FileKind* kind = nullptr,
                      juce::Component* owner = nullptr);

    /** Asks xdg-utils now which program opens files of this kind, unless a fallback of xdg-open is
        installed (then no answer is needed) or the question runs already: a later open() of such a
        file then finds the answer. */
    static void prepare (const FileKind& kind);

    /** True when a program that xdg-open falls back to for a file whose type no program is
        associated with is on the PATH: a web browser that $BROWSER names, or one that xdg-open tries
        by name (Debian's x-www-browser and www-browser among them). Its other fallbacks, mailcap's
        run-mailcap and File::MimeInfo's mimeopen, open a PDF file only with a PDF program, which
        the packages of such programs also associate with the type in their desktop entries: they
        are not counted. */
    static bool hasFallbackProgram();

    /** True while an opening started here has not ended, or a question to xdg-mime still runs. */
    static bool isWatchingHandlers();

    /** True once an opener started here for this target, still running, has started a program with
        the target: the target was handed over, and the opener's end is no failure to open. */
    static bool hasHandedOver (const juce::String& target);

    /** The text of the failure report for a target and the reason; the box also carries it as its
        description. */
    static juce::String failureMessage (const juce::String& target, const juce::String& description,
                                        const juce::String& reason);

    ~DocumentOpener() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (DocumentOpener)

private:
    DocumentOpener() = default;

    /** xdg-utils' answer for a kind of file: whether a program is associated with it. */
    enum class Association
    {
        unknown, // not asked yet, or xdg-mime could not answer
        some,
        none
    };

    using Clock = std::chrono::steady_clock;

    /** A program started here, whose end descriptor the message loop watches: its end brings the
        opener's next step at once. */
    class WatchedProgram
    {
    public:
        WatchedProgram (std::unique_ptr<ChildProgram>, DocumentOpener&);
        ~WatchedProgram();

        /** ChildProgram::poll; once the program has ended its descriptor is no longer watched. */
        bool poll();
        /** True while its end will be heard without a poll. */
        bool isHeard() const noexcept { return heard; }
        const ChildProgram& operator*() const noexcept { return *program; }
        const ChildProgram* operator->() const noexcept { return program.get(); }

    private:
        void stopWatching();

        std::unique_ptr<ChildProgram> program;
        bool heard = false;

        JUCE_DECLARE_NON_COPYABLE (WatchedProgram)
    };

    /** The question to xdg-mime for a kind, and its last answer, which holds for the environment it
        was asked in (PATH, the XDG folders, the desktop: what xdg-mime reads). */
    struct Question
    {
        const FileKind* kind;
        std::unique_ptr<WatchedProgram> program; // while it runs
        Association answer = Association::unknown;
        juce::String environment;
        Clock::time_point deadline{}; // the running question's: openings wait for it until then

        bool hasRunOutOfTime() const { return program != nullptr && Clock::now() >= deadline; }
    };

    /** One target being opened. */
    struct Opening
    {
        enum class Stage
        {
            waitingForTheAnswer, // the answer decides whether the opener starts
            confirmingTheReport, // reported from the last answer; a new one may still open it
            opening              // the opener runs
        };

        juce::String target, description;
        const FileKind* kind;
        Stage stage = Stage::opening;
        juce::Component::SafePointer<juce::Component> report;
        juce::Component::SafePointer<juce::Component> owner; // what a report belongs to
        std::unique_ptr<WatchedProgram> handler;
        bool hasHandedOver = false;
    };

    bool start (const juce::String& target, const juce::String& description, const FileKind* kind,
                juce::Component* owner);
    /** The question for the kind, started when none runs. */
    Question& ask (const FileKind& kind);
    Question* findQuestion (const FileKind& kind);
    /** Starts the opener for the opening; false (and a report) when it could not be started. */
    bool startHandler (Opening&);
    /** Follows the opening one step; true once it is over. */
    bool follow (Opening&);
    /** Reaps what has ended and follows every opening; then sets the timer for what is left. */
    void update();
    void timerCallback() override;
    /** The timer runs every handlerPollMs while an opener has not handed its target over (or a
        program's end cannot be heard), else until the first deadline an opening waits for, else
        not at all. */
    void scheduleTimer();
    static juce::Component* reportFailure (const Opening&, const juce::String& reason);
    static juce::String noProgramReason (const FileKind&);

    std::vector<Question> questions;
    std::vector<std::unique_ptr<Opening>> openings;
    /** Questions asked in an environment that has changed since, left to run until they are reaped. */
    std::vector<std::unique_ptr<WatchedProgram>> abandonedQuestions;
};

/** A hyperlink whose click opens its target through DocumentOpener instead of the framework's
    default, which starts a shell and leaves it unreaped. */
class DocumentLink : public juce::HyperlinkButton
{
public:
    /** `description` names the target in a failure report, which for a local target of the kind
        given names a missing program for its kind (DocumentOpener::open). */
    explicit DocumentLink (const juce::String& description, const DocumentOpener::FileKind* kind = nullptr);

    /** The target as handed to the handler: a local file's full path, or the web address. */
    juce::String getTarget() const;

protected:
    void clicked() override;

private:
    juce::String description;
    const DocumentOpener::FileKind* kind;
};
