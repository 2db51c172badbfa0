#include "preferences/DocumentOpener.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** xdg-open's status when it found no way to open the target ("a required tool could not be
    found"), after its fallbacks. */
constexpr int noMethodStatus = 3;

/** The web browsers xdg-open (xdg-utils 1.1) tries by name, in its order, for a file whose type no
    program is associated with, when $BROWSER names none: a browser opens a PDF file too. */
constexpr const char* browsersTriedByName[] = {
    "x-www-browser",    "firefox",       "iceweasel",   "seamonkey", "mozilla", "epiphany", "konqueror", "chromium",
    "chromium-browser", "google-chrome", "www-browser", "links2",    "elinks",  "links",    "lynx",      "w3m"};

/** True when a shell finds a program to run by this name: a path to an executable file, or a name
    that an executable file in a folder of the PATH has. */
bool isInstalled (const juce::String& program)
{
    const auto isExecutable = [] (const juce::String& path)
    {
        struct stat status
        {
        };
        return ::stat (path.toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode) &&
               ::access (path.toRawUTF8(), X_OK) == 0;
    };
    if (program.containsChar ('/'))
        return isExecutable (program);
    for (const auto& folder :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (isExecutable ((folder.isEmpty() ? juce::String (".") : folder) + "/" + program))
            return true;
    return false;
}

/** The process's environment, as one text: an answer of xdg-mime holds while it stays the same. */
juce::String currentEnvironment()
{
    juce::String text;
    for (auto** variable = environ; variable != nullptr && *variable != nullptr; ++variable)
        text << *variable << '\n';
    return text;
}

/** True when these are the arguments of one of xdg-utils' own programs (xdg-mime and the like),
    which xdg-open runs on its way to the target: a script, run as "<shell> /usr/bin/xdg-mime ...". */
bool isXdgUtilsProgram (const juce::StringArray& arguments)
{
    for (int i = 0; i < juce::jmin (2, arguments.size()); ++i)
        if (arguments[i].fromLastOccurrenceOf ("/", false, false).startsWith ("xdg-"))
            return true;
    return false;
}
} // namespace

JUCE_IMPLEMENT_SINGLETON (DocumentOpener)

DocumentOpener::~DocumentOpener()
{
    // Programs still running (an opener with a viewer left open, a question to xdg-mime that
    // hangs) run on, and are reaped once they end (ChildProgram).
    stopTimer();
    clearSingletonInstance();
}

//==============================================================================
DocumentOpener::WatchedProgram::WatchedProgram (std::unique_ptr<ChildProgram> started, DocumentOpener& opener)
    : program (std::move (started))
{
    const int descriptor = program->getEndDescriptor();
    if (descriptor < 0)
        return;
    juce::LinuxEventLoop::registerFdCallback (descriptor, [&opener] (int) { opener.update(); });
    heard = true;
}

DocumentOpener::WatchedProgram::~WatchedProgram()
{
    stopWatching();
}

bool DocumentOpener::WatchedProgram::poll()
{
    if (program->poll())
        return true;
    // The descriptor stays readable once the program has ended.
    stopWatching();
    return false;
}

void DocumentOpener::WatchedProgram::stopWatching()
{
    if (heard)
        juce::LinuxEventLoop::unregisterFdCallback (program->getEndDescriptor());
    heard = false;
}

bool DocumentOpener::open (const juce::String& target, const juce::String& description, const FileKind* kind,
                           juce::Component* owner)
{
    JUCE_ASSERT_MESSAGE_THREAD
    return getInstance()->start (target, description, kind, owner);
}

bool DocumentOpener::hasFallbackProgram()
{
    // $BROWSER lists commands separated by colons; xdg-open runs each by its first word (a
    // "%s" in it stands for the target) and skips itself.
    for (const auto& command :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("BROWSER", {}), ":", {}))
    {
        const auto program = command.trim().upToFirstOccurrenceOf (" ", false, false);
        if (program.isNotEmpty() && program != handlerProgram && isInstalled (program))
            return true;
    }
    for (const auto* browser : browsersTriedByName)
        if (isInstalled (browser))
            return true;
    return false;
}

void DocumentOpener::prepare (const FileKind& kind)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! hasFallbackProgram())
        getInstance()->ask (kind);
}

bool DocumentOpener::isWatchingHandlers()
{
    auto* opener = getInstanceWithoutCreating();
    return opener != nullptr && (! opener->openings.empty() || ! opener->abandonedQuestions.empty() ||
                                 std::any_of (opener->questions.begin(), opener->questions.end(),
                                              [] (const Question& question) { return question.program != nullptr; }));
}

bool DocumentOpener::hasHandedOver (const juce::String& target)
{
    if (auto* opener = getInstanceWithoutCreating())
        for (const auto& opening : opener->openings)
            if (opening->target == target && opening->hasHandedOver)
                return true;
    return false;
}

juce::String DocumentOpener::failureMessage (const juce::String& target, const juce::String& description,
                                             const juce::String& reason)
{
    return description + " could not be opened: " + reason + ".\n\nIt is here:\n" + target;
}

juce::String DocumentOpener::noProgramReason (const FileKind& kind)
{
    return "no program to open " + juce::String (kind.name) + " is installed";
}

DocumentOpener::Question* DocumentOpener::findQuestion (const FileKind& kind)
{
    for (auto& question : questions)
        if (question.kind == &kind)
            return &question;
    return nullptr;
}

DocumentOpener::Question& DocumentOpener::ask (const FileKind& kind)
{
    auto* question = findQuestion (kind);
    if (question == nullptr)
        question = &questions.emplace_back (Question{&kind, nullptr, Association::unknown, {}});
    const auto environment = currentEnvironment();
    if (question->environment != environment)
    {
        // Asked in another environment: its answer, or the one to come, is not this one's.
        if (question->program != nullptr)
            abandonedQuestions.push_back (std::move (question->program));
        question->answer = Association::unknown;
        question->environment = environment;
    }
    if (question->program == nullptr)
    {
        int error = 0;
        auto program = ChildProgram::start (associationProgram, {"query", "default", kind.mimeType},
                                            ChildProgram::Output::captured, error);
        // Without xdg-mime there is no answer: xdg-open decides.
        if (program == nullptr)
            question->answer = Association::unknown;
        else
            question->program = std::make_unique<WatchedProgram> (std::move (program), *this);
        question->deadline = Clock::now() + std::chrono::milliseconds (answerBoundMs);
    }
    scheduleTimer();
    return *question;
}

bool DocumentOpener::start (const juce::String& target, const juce::String& description, const FileKind* kind,
                            juce::Component* owner)
{
    // A click while the target is being opened joins that opening: one opening, one report.
    for (const auto& under : openings)
    {
        if (under->target != target || under->hasHandedOver)
            continue;
        if (auto* report = under->report.getComponent())
            report->toFront (true);
        return true;
    }

    auto opening = std::make_unique<Opening>();
    opening->target = target;
    opening->description = description;
    opening->owner = owner;
    opening->kind = juce::File::isAbsolutePath (target) ? kind : nullptr;

    // Without any fallback, xdg-open can open the file only with a program associated with its
    // kind, and xdg-utils' answer for the kind decides. An answer asked before the click is used
    // at once and asked again, to confirm it.
    if (opening->kind != nullptr && ! hasFallbackProgram())
    {
        const auto* asked = findQuestion (*opening->kind);
        const auto earlier = asked != nullptr && asked->program == nullptr && asked->environment == currentEnvironment()
                                 ? asked->answer
                                 : Association::unknown;
        const auto& question = ask (*opening->kind);
        if (earlier == Association::none)
        {
            opening->report = reportFailure (*opening, noProgramReason (*opening->kind));
            opening->stage = Opening::Stage::confirmingTheReport;
        }
        else if (earlier == Association::some || question.program == nullptr || question.hasRunOutOfTime())
        {
            // Answered, not answerable, or not answered in time: xdg-open decides.
            opening->stage = Opening::Stage::opening;
        }
        else
        {
            opening->stage = Opening::Stage::waitingForTheAnswer;
        }
    }

    if (opening->stage == Opening::Stage::opening && ! startHandler (*opening))
        return false;

    openings.push_back (std::move (opening));
    scheduleTimer();
    return true;
}

bool DocumentOpener::startHandler (Opening& opening)
{
    opening.stage = Opening::Stage::opening;
    int error = 0;
    if (auto handler = ChildProgram::start (handlerProgram, {opening.target}, ChildProgram::Output::inherited, error))
    {
        opening.handler = std::make_unique<WatchedProgram> (std::move (handler), *this);
        return true;
    }

    reportFailure (opening, error == ENOENT ? juce::String (handlerProgram) + " was not found"
                                            : juce::String (handlerProgram) + " could not be started (" +
                                                  juce::String (std::strerror (error)) + ")");
    return false;
}

bool DocumentOpener::follow (Opening& opening)
{
    if (opening.stage != Opening::Stage::opening)
    {
        const auto* question = findQuestion (*opening.kind);
        if (question != nullptr && question->program != nullptr)
        {
            // The report shown stands while the confirmation runs, however long it takes. An
            // opening without one waits until the bound, then xdg-open decides, as without
            // xdg-mime.
            if (opening.stage == Opening::Stage::confirmingTheReport || ! question->hasRunOutOfTime())
                return false;
            return ! startHandler (opening);
        }

        const auto answer = question != nullptr ? question->answer : Association::unknown;
        if (opening.stage == Opening::Stage::confirmingTheReport)
        {
            // A program was installed since the earlier answer: the report was wrong, the file opens.
            if (answer != Association::some)
                return true;
            if (auto* report = opening.report.getComponent())
                report->exitModalState (0);
            return ! startHandler (opening);
        }

        if (answer == Association::none)
        {
            reportFailure (opening, noProgramReason (*opening.kind));
            return true;
        }
        // A program is associated, or xdg-mime could not answer: xdg-open decides.
        return ! startHandler (opening);
    }

    if (opening.handler->poll())
    {
        // Whether the opener has started a program with the target yet: a viewer (a browser, the
        // associated program, the desktop's own launcher), not one of xdg-utils' own lookups.
        if (! opening.hasHandedOver)
            for (const auto& arguments : (*opening.handler)->getChildrenArguments())
                if (arguments.contains (opening.target) && ! isXdgUtilsProgram (arguments))
                    opening.hasHandedOver = true;
        return false;
    }
    const auto& handler = **opening.handler;

    // A viewer the opener started and that has ended now, however, had the target open.
    if (opening.hasHandedOver || (handler.hasExited() && handler.getExitStatus() == 0))
        return true;
    if (opening.kind != nullptr && handler.getExitStatus() == noMethodStatus)
        reportFailure (opening, noProgramReason (*opening.kind));
    else if (handler.hasExited())
        reportFailure (opening,
                       juce::String (handlerProgram) + " ended with status " + juce::String (handler.getExitStatus()));
    else
        reportFailure (opening, juce::String (handlerProgram) + " was ended by signal " +
                                    juce::String (handler.getEndingSignal()));
    return true;
}

void DocumentOpener::timerCallback()
{
    update();
}

void DocumentOpener::update()
{
    // The answers first: the openings waiting for them go on in the same step.
    for (auto& question : questions)
    {
        if (question.program == nullptr || question.program->poll())
            continue;
        // The desktop entry of the program associated with the kind, or nothing. Only a clean "none"
        // counts as one: any other text (an error of a tool xdg-mime runs, on a machine out of
        // processes) leaves the decision to xdg-open.
        const auto& program = **question.program;
        question.answer = ! program.hasExited() || program.getExitStatus() != 0 ? Association::unknown
                          : program.getOutput().trim().isEmpty()                ? Association::none
                                                                                : Association::some;
        question.program.reset();
    }

    abandonedQuestions.erase (std::remove_if (abandonedQuestions.begin(), abandonedQuestions.end(),
                                              [] (const auto& program) { return ! program->poll(); }),
                              abandonedQuestions.end());

    // A report's box does not wait: the openings are followed to their ends one after another.
    for (size_t i = 0; i < openings.size();)
    {
        if (follow (*openings[i]))
            openings.erase (openings.begin() + static_cast<std::ptrdiff_t> (i));
        else
            ++i;
    }
    scheduleTimer();
}

void DocumentOpener::scheduleTimer()
{
    const auto unheard = [] (const std::unique_ptr<WatchedProgram>& program)
    { return program != nullptr && ! program->isHeard(); };

    bool mustLook = std::any_of (abandonedQuestions.begin(), abandonedQuestions.end(), unheard) ||
                    std::any_of (questions.begin(), questions.end(),
                                 [&] (const Question& question) { return unheard (question.program); });
    std::optional<Clock::time_point> firstDeadline;
    for (const auto& opening : openings)
    {
        if (opening->stage == Opening::Stage::opening)
        {
            mustLook = mustLook || ! opening->hasHandedOver || unheard (opening->handler);
        }
        else if (opening->stage == Opening::Stage::waitingForTheAnswer)
        {
            const auto* question = findQuestion (*opening->kind);
            if (question != nullptr && question->program != nullptr &&
                (! firstDeadline.has_value() || question->deadline < *firstDeadline))
                firstDeadline = question->deadline;
        }
    }

    int interval = mustLook ? handlerPollMs : 0;
    if (firstDeadline.has_value())
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (*firstDeadline - Clock::now()).count();
        const int untilDeadline = static_cast<int> (juce::jlimit<decltype (left)> (1, answerBoundMs, left));
        interval = interval > 0 ? juce::jmin (interval, untilDeadline) : untilDeadline;
    }
    if (interval == 0)
        stopTimer();
    else if (getTimerInterval() != interval)
        startTimer (interval);
}

juce::Component* DocumentOpener::reportFailure (const Opening& opening, const juce::String& reason)
{
    // Shown without waiting; the box deletes itself when dismissed. Its message is also its
    // accessible description.
    const auto message = failureMessage (opening.target, opening.description, reason);
    auto* box = juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
        failureTitle, message, "OK", {}, {}, juce::MessageBoxIconType::WarningIcon, 1, opening.owner.getComponent());
    box->setDescription (message);
    box->enterModalState (true, nullptr, true);
    return box;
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
        DocumentOpener::open (getTarget(), description, kind, getTopLevelComponent());
}
