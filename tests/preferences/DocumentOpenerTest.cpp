// The document opener on desktops of the test's own (PrivateDesktop) where the system's real
// xdg-utils open the file: it opens the manual wherever xdg-open alone opens it, with the same
// program, and reports a missing program for PDF files where xdg-open alone finds none, at once when
// nothing xdg-open falls back to is installed; a program that xdg-open started with the manual and
// that ends later, even by a signal, is no failure to open. xdg-utils take seconds on a loaded
// machine: every row waits for the opening to end, then looks at the reports it left.

#include "preferences/DocumentOpener.h"
#include "PrivateDesktop.h"
#include "preferences/ChildProgram.h"
#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace documentopenertest
{
namespace
{
using testsupport::PrivateDesktop;

/** The bound of a wait for xdg-open or a program it starts (seconds each on a loaded machine). */
constexpr int openingTimeoutMs = 240000;

/** The names of the installed programs that noted this argument, separated by commas. */
juce::String programsThatReceived (const PrivateDesktop& desktop, const juce::StringArray& programs,
                                   const juce::String& argument)
{
    juce::StringArray found;
    for (const auto& program : programs)
        if (desktop.received (program) == argument)
            found.add (program);
    return found.joinIntoString (", ");
}

/** A manual whose name a shell would act on (quotes, a command substitution, spaces): xdg-open's
    own script must pass it on unchanged too. */
juce::File writeManual (const testsupport::TempFolder& folder)
{
    const auto manual = folder.file ("it's \"$(echo substituted)\" manual.pdf");
    manual.replaceWithText ("%PDF-1.4\n");
    return manual;
}

/** Waits until every opening has ended, then takes the failure reports they showed (boxes stay
    until dismissed): their texts, and it dismisses them. */
juce::StringArray takeReportsAfterTheOpenings()
{
    EXPECT_TRUE (pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, openingTimeoutMs));
    EXPECT_TRUE (deliverPendingMessages());
    juce::StringArray reports;
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = modal.getNumModalComponents(); --i >= 0;)
    {
        auto* box = modal.getModalComponent (i);
        reports.add (box->getName() + ": " + box->getDescription());
        box->exitModalState (0);
    }
    EXPECT_TRUE (deliverPendingMessages()); // the dismissed boxes go
    return reports;
}

/** A row's name as the name of its test. */
template <typename Row> std::string nameOf (const ::testing::TestParamInfo<Row>& row)
{
    return row.param.name;
}

/** Runs its action when it goes out of scope. */
struct AtScopeEnd
{
    std::function<void()> action;
    ~AtScopeEnd() { action(); }
};

const juce::StringArray installedPrograms{"viewer", "okular", "reader", "x-www-browser", "my-browser"};

/** One desktop of the held-out check. */
struct Desktop
{
    const char* name; // the test's name
    std::function<void (const PrivateDesktop&)> install;
    const char* browser;  // $BROWSER; none: unset
    const char* receiver; // the program that receives the manual; none: nothing opens it
};

void PrintTo (const Desktop& row, std::ostream* out)
{
    *out << row.name;
}

const Desktop desktops[] = {
    {"AViewerInTheUsersApplicationsFolder",
     [] (const PrivateDesktop& d)
     { d.addViewer (d.dataHome, "viewer.desktop", "viewer", "MimeType=application/pdf;\n"); },
     nullptr, "viewer"},
    {"AViewerInASubfolderOfTheSystems",
     [] (const PrivateDesktop& d)
     { d.addViewer (d.dataDir, "kde4/okular.desktop", "okular", "MimeType=application/x-dvi;application/pdf;\n"); },
     nullptr, "okular"},
    {"TheUsersDefaultAnEntryWithoutAMimeTypeKey",
     [] (const PrivateDesktop& d)
     {
         d.addViewer (d.dataDir, "reader.desktop", "reader", "");
         PrivateDesktop::write (d.configHome, "mimeapps.list",
                                "[Default Applications]\napplication/pdf=reader.desktop;\n");
     },
     nullptr, "reader"},
    {"AHiddenViewerEntryAndABrowser",
     [] (const PrivateDesktop& d)
     {
         d.addViewer (d.dataHome, "viewer.desktop", "viewer", "MimeType=application/pdf;\nHidden=true\n");
         d.addProgram ("x-www-browser");
     },
     nullptr, "viewer"},
    {"AViewerOfAnotherTypeAndABrowser",
     [] (const PrivateDesktop& d)
     {
         d.addViewer (d.dataDir, "viewer.desktop", "viewer", "MimeType=application/pdf-x;image/png;\n");
         d.addProgram ("x-www-browser");
     },
     nullptr, "x-www-browser"},
    {"ABrowserOnly", [] (const PrivateDesktop& d) { d.addProgram ("x-www-browser"); }, nullptr, "x-www-browser"},
    {"ABrowserThatBrowserNames", [] (const PrivateDesktop& d) { d.addProgram ("my-browser"); }, "my-browser",
     "my-browser"},
    {"ADefaultWhoseEntryIsGoneAndABrowser",
     [] (const PrivateDesktop& d)
     {
         PrivateDesktop::write (d.configHome, "mimeapps.list",
                                "[Default Applications]\napplication/pdf=missing.desktop;\n");
         d.addProgram ("x-www-browser");
     },
     nullptr, "x-www-browser"},
    {"ADefaultWhoseEntryIsGoneNothingElse",
     [] (const PrivateDesktop& d)
     {
         PrivateDesktop::write (d.configHome, "mimeapps.list",
                                "[Default Applications]\napplication/pdf=missing.desktop;\n");
     },
     nullptr, nullptr},
    {"NothingAtAll", [] (const PrivateDesktop&) {}, nullptr, nullptr},
};
} // namespace

// The held-out check of the desktop's own opener: on each desktop, xdg-open alone opens the manual
// first; then the opener opens it. The same program receives the manual's path, unchanged; where
// xdg-open alone finds nothing to open it with (its status 3), the opener reports that no program
// to open PDF files is installed, and as nothing xdg-open falls back to is installed either, it
// does so without starting xdg-open, whose fallbacks take seconds.
class DocumentOpenerOnADesktop : public ::testing::TestWithParam<Desktop>
{
};

TEST_P (DocumentOpenerOnADesktop, OpensTheManualWhereverTheDesktopsOwnOpenerOpensIt)
{
    SKIP_WITHOUT_DISPLAY();
    const auto& row = GetParam();
    ASSERT_TRUE (pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, openingTimeoutMs));
    const testsupport::TempFolder folder ("qv-opener");
    const auto manual = writeManual (folder);
    const PrivateDesktop desktop (folder.file ("desktop"));
    ASSERT_TRUE (desktop.missingTools().isEmpty()) << desktop.missingTools().joinIntoString (", ");
    row.install (desktop);
    const testsupport::ScopedEnvironment browser (
        testsupport::ScopedEnvironment::variables ({{"BROWSER", row.browser != nullptr ? row.browser : ""}}));

    // xdg-open alone.
    int error = 0;
    const auto alone = ChildProgram::start (DocumentOpener::handlerProgram, {manual.getFullPathName()},
                                            ChildProgram::Output::inherited, error);
    ASSERT_NE (alone, nullptr) << error;
    ASSERT_TRUE (pumpUntil ([&] { return ! alone->poll(); }, openingTimeoutMs));
    const auto receiversAlone = programsThatReceived (desktop, installedPrograms, manual.getFullPathName());
    EXPECT_EQ (receiversAlone, row.receiver != nullptr ? row.receiver : "");
    EXPECT_EQ (alone->getExitStatus(), row.receiver != nullptr ? 0 : 3);

    // The opener, asked ahead as the Help page asks when it shows: a click then goes by that answer
    // however long xdg-mime takes on a loaded machine.
    desktop.forgetNotes();
    DocumentOpener::prepare (DocumentOpener::pdfFiles);
    ASSERT_TRUE (pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, openingTimeoutMs));
    DocumentOpener::open (manual.getFullPathName(), "The user manual", &DocumentOpener::pdfFiles);
    const auto reports = takeReportsAfterTheOpenings();
    EXPECT_EQ (programsThatReceived (desktop, installedPrograms, manual.getFullPathName()), receiversAlone);
    if (alone->getExitStatus() == 0)
    {
        EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n");
        EXPECT_EQ (desktop.xdgOpenStarts().joinIntoString ("\n"), manual.getFullPathName());
    }
    else
    {
        EXPECT_EQ (reports.joinIntoString ("\n"),
                   juce::String (DocumentOpener::failureTitle) + ": " +
                       DocumentOpener::failureMessage (manual.getFullPathName(), "The user manual",
                                                       "no program to open PDF files is installed"));
        EXPECT_TRUE (desktop.xdgOpenStarts().isEmpty())
            << "xdg-open was started: " << desktop.xdgOpenStarts().joinIntoString (", ");
    }
}

INSTANTIATE_TEST_SUITE_P (Desktops, DocumentOpenerOnADesktop, ::testing::ValuesIn (desktops), nameOf<Desktop>);

namespace
{
/** A program that shows the manual and is ended by a signal. */
struct Ending
{
    const char* name;
    const char* program; // the program that shows the manual
    bool isAssociated;   // a viewer associated with PDF files, else a browser
    int signalNumber;
};

void PrintTo (const Ending& row, std::ostream* out)
{
    *out << row.name;
}

const Ending endings[] = {
    {"TheAssociatedViewerEndedBySigterm", "viewer", true, SIGTERM},
    {"TheAssociatedViewerEndedBySigkill", "viewer", true, SIGKILL},
    {"TheAssociatedViewerEndedBySighupAsTheSessionEnds", "viewer", true, SIGHUP},
    {"ABrowserEndedBySigterm", "x-www-browser", false, SIGTERM},
};
} // namespace

// A viewer stays open while it shows the manual; a generic desktop's xdg-open waits for it and,
// when it ends by a signal (the user's `kill`, the session's end), ends with a failure (status 4;
// after a browser, xdg-open tries the next browsers and ends with 3). The manual had been open: no
// box, and nothing stays behind.
class DocumentOpenerWhenTheViewerEnds : public ::testing::TestWithParam<Ending>
{
};

TEST_P (DocumentOpenerWhenTheViewerEnds, AProgramThatHadTheManualOpenAndEndsBySignalIsNoFailure)
{
    SKIP_WITHOUT_DISPLAY();
    const auto& row = GetParam();
    ASSERT_TRUE (pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, openingTimeoutMs));
    const testsupport::TempFolder folder ("qv-opener");
    const auto manual = writeManual (folder);
    const PrivateDesktop desktop (folder.file ("desktop"));
    ASSERT_TRUE (desktop.missingTools().isEmpty()) << desktop.missingTools().joinIntoString (", ");
    if (row.isAssociated)
        desktop.addViewer (desktop.dataHome, "viewer.desktop", row.program, "MimeType=application/pdf;\n", true);
    else
        desktop.addProgram (row.program, true);

    // A viewer left running by a failure is ended with the row (only while it still shows this manual).
    const AtScopeEnd endTheViewer{
        [&]
        {
            const auto viewer = desktop.processIdOf (row.program);
            std::ifstream file ("/proc/" + std::to_string (viewer) + "/cmdline");
            const std::string arguments ((std::istreambuf_iterator<char> (file)), {});
            if (viewer > 0 && arguments.find (manual.getFileName().toStdString()) != std::string::npos)
                ::kill (viewer, SIGKILL);
        }};

    ASSERT_TRUE (DocumentOpener::open (manual.getFullPathName(), "The user manual", &DocumentOpener::pdfFiles));
    // The viewer shows the manual (it has noted that it runs), and the opener has seen it take the
    // manual over.
    ASSERT_TRUE (pumpUntil (
        [&]
        { return desktop.processIdOf (row.program) > 0 && DocumentOpener::hasHandedOver (manual.getFullPathName()); },
        openingTimeoutMs));
    EXPECT_EQ (desktop.received (row.program), manual.getFullPathName());
    ASSERT_EQ (::kill (desktop.processIdOf (row.program), row.signalNumber), 0);

    const auto reports = takeReportsAfterTheOpenings();
    EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n");
    EXPECT_EQ (desktop.xdgOpenStarts().size(), 1);
}

INSTANTIATE_TEST_SUITE_P (Endings, DocumentOpenerWhenTheViewerEnds, ::testing::ValuesIn (endings), nameOf<Ending>);

// A question to xdg-mime that cannot be answered (xdg-mime failing, or not installed) leaves the
// decision to xdg-open, as does a web address, which is never asked about.
TEST (DocumentOpener, WithoutAnAnswerFromXdgMimeXdgOpenDecides)
{
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        const char* name;
        const char* associationScript; // the xdg-mime on the PATH; none: no xdg-mime
        const char* target;            // none: the manual
    };
    const Row rows[] = {
        {"xdg-mime fails", "exit 1", nullptr},
        {"xdg-mime is ended by a signal", "kill -TERM $$", nullptr},
        {"no xdg-mime", nullptr, nullptr},
        {"a web address", "exit 0", "https://www.tenvar.com/quorvalen"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const testsupport::TempFolder folder ("qv-opener");
        const auto manual = writeManual (folder);
        const auto bin = folder.file ("bin");
        ASSERT_TRUE (bin.createDirectory());
        const auto received = folder.file ("received");
        const std::pair<juce::String, juce::String> programs[] = {
            {"xdg-open", "printf '%s' \"$1\" > '" + received.getFullPathName() + "'\nexit 0"},
            {"xdg-mime", row.associationScript != nullptr ? row.associationScript : ""},
        };
        for (const auto& [name, script] : programs)
        {
            if (script.isEmpty())
                continue;
            const auto program = bin.getChildFile (name);
            ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n" + script + "\n", false, false, "\n"));
            ASSERT_TRUE (program.setExecutePermission (true));
        }
        const testsupport::ScopedEnvironment path (
            testsupport::ScopedEnvironment::variables ({{"PATH", bin.getFullPathName()}, {"BROWSER", {}}}));

        const juce::String target = row.target != nullptr ? juce::String (row.target) : manual.getFullPathName();
        ASSERT_TRUE (DocumentOpener::open (target, "The user manual", &DocumentOpener::pdfFiles));
        const auto reports = takeReportsAfterTheOpenings();
        EXPECT_EQ (received.loadFileAsString(), target);
        EXPECT_TRUE (reports.isEmpty()) << reports.joinIntoString ("\n");
    }
}

namespace
{
/** True while a process of this id is a child of the test: running, or ended and not reaped (a
    defunct child). */
bool isAChildOfTheTest (int pid)
{
    // "pid (name) state parent ...": the name may hold spaces and brackets.
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
    return fields.size() >= 2 && fields[1].getIntValue() == ::getpid();
}

juce::String stateOf (int pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return stat.fromLastOccurrenceOf (")", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
}
} // namespace

// An opener still running when the document opener goes (in a plug-in: the host removed the last
// instance and the framework deleted the opener with it) is reaped once it ends: it never stays a
// defunct child of the host.
TEST (DocumentOpener, AnOpenerThatOutlivesTheDocumentOpenerIsReapedWhenItEnds)
{
    ASSERT_TRUE (pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, openingTimeoutMs));
    const testsupport::TempFolder folder ("qv-opener");
    const auto bin = folder.file ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto noted = folder.file ("pid");
    const auto release = folder.file ("release");
    ASSERT_EQ (::mkfifo (release.getFullPathName().toRawUTF8(), 0600), 0);
    // xdg-open notes its process id and stays until the test releases it, as a generic desktop's
    // xdg-open stays while the viewer it started is open.
    const auto handler = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (handler.replaceWithText ("#!/bin/sh\necho $$ > '" + noted.getFullPathName() + "'\nread line < '" +
                                              release.getFullPathName() + "'\nexit 0\n",
                                          false, false, "\n"));
    ASSERT_TRUE (handler.setExecutePermission (true));

    int pid = 0;
    {
        const testsupport::ScopedEnvironment path (
            testsupport::ScopedEnvironment::variables ({{"PATH", bin.getFullPathName()}, {"BROWSER", {}}}));
        ASSERT_TRUE (DocumentOpener::open (folder.file ("manual.pdf").getFullPathName(), "The user manual"));
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                pid = noted.loadFileAsString().trim().getIntValue();
                return pid > 0;
            },
            openingTimeoutMs));
    }
    ASSERT_TRUE (isAChildOfTheTest (pid));
    ASSERT_NE (stateOf (pid), "Z") << "xdg-open ended before the opener went";

    DocumentOpener::deleteInstance();

    // xdg-open ends now: its read finds the end of the file once the test has opened and closed it.
    int writer = -1;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            if (writer < 0)
                writer = ::open (release.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return writer >= 0;
        },
        openingTimeoutMs));
    ::close (writer);
    EXPECT_TRUE (pumpUntil ([&] { return ! isAChildOfTheTest (pid); }, openingTimeoutMs))
        << "xdg-open (" << pid << ") is still a child of the test, in state " << stateOf (pid);
}

// xdg-open (and the viewer it starts) runs in a process group of its own, so that the signals meant
// for the program's group (a terminal's interrupt and hangup, a shell's signals to the job) do not
// reach it, but in the program's session: the kernel schedules a session's processes as one group
// (autogroups), and a session of its own made every process xdg-utils start wait for cores that
// another session's busy group held, seconds each. The stub notes what the system says of it.
TEST (DocumentOpener, TheOpenerRunsInAProcessGroupOfItsOwnInTheProgramsSession)
{
    ASSERT_TRUE (pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, openingTimeoutMs));
    const testsupport::TempFolder folder ("qv-opener");
    const auto bin = folder.file ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto noted = folder.file ("stat");
    const auto notedGroup = folder.file ("autogroup");
    const auto handler = bin.getChildFile ("xdg-open");
    const auto note = [] (const char* procFile, const juce::File& into)
    {
        return "read -r line < /proc/$$/" + juce::String (procFile) + "\nprintf '%s\\n' \"$line\" > '" +
               into.getFullPathName() + "'\n";
    };
    ASSERT_TRUE (handler.replaceWithText (
        "#!/bin/sh\n" + note ("autogroup", notedGroup) + note ("stat", noted) + "exit 0\n", false, false, "\n"));
    ASSERT_TRUE (handler.setExecutePermission (true));

    {
        const testsupport::ScopedEnvironment path (
            testsupport::ScopedEnvironment::variables ({{"PATH", bin.getFullPathName()}, {"BROWSER", {}}}));
        ASSERT_TRUE (DocumentOpener::open (folder.file ("manual.pdf").getFullPathName(), "The user manual"));
    }
    ASSERT_TRUE (pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, openingTimeoutMs));

    // "pid (name) state parent group session ...": the name may hold spaces and brackets.
    const auto stat = noted.loadFileAsString();
    const auto pid = stat.upToFirstOccurrenceOf (" ", false, false).getIntValue();
    const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
    ASSERT_GE (fields.size(), 4) << stat;
    EXPECT_EQ (fields[2].getIntValue(), pid) << "its process group: " << stat;
    EXPECT_NE (fields[2].getIntValue(), static_cast<int> (::getpgrp()));
    EXPECT_EQ (fields[3].getIntValue(), static_cast<int> (::getsid (0))) << "its session: " << stat;
    // The scheduler's group, where the kernel has autogroups.
    const auto ownGroup = juce::File ("/proc/self/autogroup").loadFileAsString().trim();
    if (ownGroup.isNotEmpty())
    {
        EXPECT_EQ (notedGroup.loadFileAsString().trim(), ownGroup);
    }
}

// What xdg-open falls back to when no program is associated with a file's type: the browsers that
// $BROWSER names (a command with "%s", or a full path) and those it tries by name. xdg-open never
// falls back to itself.
TEST (DocumentOpener, FindsTheProgramsXdgOpenFallsBackTo)
{
    const testsupport::TempFolder folder ("qv-opener");
    const auto bin = folder.file ("bin");
    ASSERT_TRUE (bin.createDirectory());
    for (const auto* name : {"xdg-open", "my-browser", "w3m", "not-executable"})
    {
        const auto program = bin.getChildFile (name);
        ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\nexit 0\n"));
        ASSERT_TRUE (program.setExecutePermission (juce::String (name) != "not-executable"));
    }
    struct Row
    {
        const char* name;
        const char* programs; // put on the PATH, separated by spaces
        juce::String browser; // $BROWSER
        bool hasFallback;
    };
    const Row rows[] = {
        {"nothing", "", "", false},
        {"a browser xdg-open tries by name", "w3m", "", true},
        {"the browser $BROWSER names", "my-browser", "my-browser", true},
        {"$BROWSER with %s and arguments", "my-browser", "my-browser --new-window %s", true},
        {"$BROWSER by full path", "", bin.getChildFile ("my-browser").getFullPathName(), true},
        {"$BROWSER naming programs not installed", "", "absent-browser:also-absent %s", false},
        {"$BROWSER naming xdg-open", "xdg-open", "xdg-open", false},
        {"a file that is not executable", "not-executable", "not-executable", false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto path = folder.file ("path");
        path.deleteRecursively();
        ASSERT_TRUE (path.createDirectory());
        for (const auto& name : juce::StringArray::fromTokens (row.programs, " ", {}))
            ASSERT_TRUE (bin.getChildFile (name).createSymbolicLink (path.getChildFile (name), true));
        const testsupport::ScopedEnvironment environment (
            testsupport::ScopedEnvironment::variables ({{"PATH", path.getFullPathName()}, {"BROWSER", row.browser}}));
        EXPECT_EQ (DocumentOpener::hasFallbackProgram(), row.hasFallback);
    }
}
} // namespace documentopenertest
