// The help page (where it finds the manual, the system information it copies, its layout) and the
// about page (version text, the build-year parser, its layout), in a 600 x 527 parent.

#include "PageFixture.h"
#include "PrivateDesktop.h"
#include "ProductVersion.h"
#include "preferences/AboutPage.h"
#include "preferences/DocumentOpener.h"
#include "preferences/HelpPage.h"
#include "support/MainViewFixture.h"
#include "support/MessageLoop.h"
#include "support/ModalRobot.h"
#include "support/Screenshots.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace helpandaboutpagetest
{

using namespace mainviewtest;

namespace
{
juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}

juce::String machineArchitecture()
{
    utsname u{};
    return uname (&u) == 0 ? juce::String (u.machine) : juce::String();
}

/** The processes whose parent is this test, running or defunct; not the framework's own query of
    the desktop's scale (gsettings), which it leaves unreaped when the query takes over its 200 ms
    (on a busy machine), whenever it scans the displays again. */
juce::StringArray childProcesses()
{
    juce::StringArray found;
    const auto self = juce::String (::getpid());
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName();
        if (! pid.containsOnly ("0123456789"))
            continue;
        // "pid (name) state parent ...": the name may hold spaces and brackets.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        juce::StringArray fields;
        fields.addTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
        if (fields.size() >= 2 && fields[1] == self && name != "gsettings")
            found.add (pid + " " + name + " " + fields[0]);
    }
    return found;
}

/** The failure reports shown now (boxes stay until dismissed): their descriptions. */
juce::StringArray shownReports()
{
    juce::StringArray reports;
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* box = modal.getModalComponent (i); box != nullptr && box->getName() == DocumentOpener::failureTitle)
            reports.add (box->getDescription());
    return reports;
}

/** Sets PATH for the life of the object, and unsets BROWSER: the programs found are the PATH's. */
class ScopedPath : private testsupport::ScopedEnvironment
{
public:
    explicit ScopedPath (const juce::String& path) : ScopedEnvironment (variables ({{"PATH", path}, {"BROWSER", {}}}))
    {
    }
};
} // namespace

TEST (HelpPage, FindsTheManualBesideTheProgramFirstThenUnderThePrefix)
{
    juce::TemporaryFile rootName;
    const auto root = rootName.getFile();
    const auto bin = root.getChildFile ("bin");
    const auto shared = root.getChildFile ("share/tenvar/Quorvalen3");
    ASSERT_TRUE (bin.createDirectory());
    ASSERT_TRUE (shared.createDirectory());
    const auto besideProgram = bin.getChildFile (HelpPage::manualFileName);
    const auto installed = shared.getChildFile (HelpPage::manualFileName);

    struct Row
    {
        bool beside, underPrefix;
        juce::File expected;
    };
    for (const auto& row : {Row{true, true, besideProgram}, Row{false, true, installed},
                            Row{true, false, besideProgram}, Row{false, false, {}}})
    {
        besideProgram.deleteFile();
        installed.deleteFile();
        if (row.beside)
        {
            ASSERT_TRUE (besideProgram.replaceWithText ("%PDF"));
        }
        if (row.underPrefix)
        {
            ASSERT_TRUE (installed.replaceWithText ("%PDF"));
        }
        EXPECT_EQ (HelpPage::findManual (bin, root), row.expected);
    }
    root.deleteRecursively();

    // The build tree's manual is beside the program's folder.
    EXPECT_EQ (HelpPage::findManual (juce::File (QV_MANUAL_PDF).getParentDirectory(), {}), juce::File (QV_MANUAL_PDF));
}

TEST (HelpPage, InstallPrefixOfTheProgramAndOfThePluginBundles)
{
    const juce::File prefix ("/opt/qv");
    const std::pair<const char*, juce::File> cases[] = {
        {"bin", prefix},
        {"lib/lv2/Quorvalen.lv2", prefix},
        {"lib/vst3/Quorvalen.vst3/Contents/x86_64-linux", prefix},
        {"plugins/LV2/Quorvalen.lv2", prefix}, // a build folder: <build>/plugins/LV2/...
    };
    for (const auto& [codeFolder, expected] : cases)
        EXPECT_EQ (HelpPage::installPrefixFor (prefix.getChildFile (codeFolder)), expected) << codeFolder;

    // Installed for one user: the bundles in the home's own plug-in folders, the manual below
    // ~/.local (cmake --install --prefix ~/.local).
    const juce::File home ("/home/someone");
    const std::pair<const char*, juce::File> userCases[] = {
        {".lv2/Quorvalen.lv2", home.getChildFile (".local")},
        {".vst3/Quorvalen.vst3/Contents/x86_64-linux", home.getChildFile (".local")},
    };
    for (const auto& [codeFolder, expected] : userCases)
        EXPECT_EQ (HelpPage::installPrefixFor (home.getChildFile (codeFolder)), expected) << codeFolder;
}

TEST (HelpPage, APluginReadsItsBundlesRecordOfTheManualOnlyWhenItNamesTheManualSoundly)
{
    // An installed bundle names the manual its install put in place in a record of one line; the
    // plug-in opens what the record names, so it reads only a short regular file that names a file
    // called as the manual by an absolute path that leads nowhere else. Anything else is no record:
    // the page then looks below the prefix the bundle's folder suggests (~/.local, here empty).
    const testsupport::TempFolder temp ("qv-help-record");
    const auto home = temp.file ("home");
    const auto manual = temp.file ("apps/q/share/tenvar/Quorvalen3").getChildFile (HelpPage::manualFileName);
    ASSERT_TRUE (manual.create());
    const auto path = manual.getFullPathName().toStdString();

    enum class Kind
    {
        file,
        pipe,
        folder,
        linkToADevice,
        linkToARecord,
        none,
    };
    struct Row
    {
        const char* name;
        bool isVst3;
        Kind kind;
        std::string text;
        bool read;
    };
    const Row rows[] = {
        {"the manual's path and a line end", false, Kind::file, path + "\n", true},
        {"the manual's path without a line end, in the VST3 bundle", true, Kind::file, path, true},
        {"a link to a file holding the manual's path", false, Kind::linkToARecord, path + "\n", true},
        {"no record", false, Kind::none, {}, false},
        {"an empty record", false, Kind::file, "", false},
        {"a relative path", false, Kind::file, "apps/q/share/tenvar/Quorvalen3/Quorvalen User Manual.pdf\n", false},
        {"another file", true, Kind::file, "/etc/passwd\n", false},
        {"a '..' part", false, Kind::file,
         manual.getParentDirectory().getParentDirectory().getFullPathName().toStdString() +
             "/../tenvar/Quorvalen3/Quorvalen User Manual.pdf\n",
         false},
        {"an empty part", false, Kind::file, "/" + path + "\n", false},
        {"two lines", false, Kind::file, path + "\n" + path + "\n", false},
        {"a carriage return", false, Kind::file, path + "\r\n", false},
        {"a NUL", false, Kind::file, path + std::string (1, '\0') + "\n", false},
        {"not UTF-8", false, Kind::file, "/\xff\xfe/" + std::string (HelpPage::manualFileName) + "\n", false},
        {"longer than 4096 bytes", false, Kind::file, "/" + std::string (5000, 'a') + "/" + HelpPage::manualFileName,
         false},
        {"a pipe", false, Kind::pipe, {}, false},
        {"a folder", true, Kind::folder, {}, false},
        {"a link to a device that never ends", false, Kind::linkToADevice, {}, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE (home.deleteRecursively());
        const auto bundle = home.getChildFile (row.isVst3 ? ".vst3/Quorvalen.vst3" : ".lv2/Quorvalen.lv2");
        const auto code = row.isVst3 ? bundle.getChildFile ("Contents/x86_64-linux") : bundle;
        const auto record = (row.isVst3 ? bundle.getChildFile ("Contents/Resources") : bundle)
                                .getChildFile (HelpPage::manualRecordName);
        ASSERT_TRUE (code.createDirectory());
        ASSERT_TRUE (record.getParentDirectory().createDirectory());
        switch (row.kind)
        {
        case Kind::file:
            ASSERT_TRUE (record.replaceWithData (row.text.data(), row.text.size()));
            break;
        case Kind::pipe:
            ASSERT_EQ (::mkfifo (record.getFullPathName().toRawUTF8(), 0600), 0);
            break;
        case Kind::folder:
            ASSERT_TRUE (record.createDirectory());
            break;
        case Kind::linkToADevice:
            ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (record, false));
            break;
        case Kind::linkToARecord:
        {
            const auto elsewhere = temp.file ("record elsewhere");
            ASSERT_TRUE (elsewhere.replaceWithData (row.text.data(), row.text.size()));
            ASSERT_TRUE (elsewhere.createSymbolicLink (record, true));
            break;
        }
        case Kind::none:
            break;
        }

        const auto expected = row.read ? manual.getFullPathName() : juce::String();
        EXPECT_EQ (HelpPage::recordedManualFor (code).getFullPathName(), expected);
        EXPECT_EQ (HelpPage::findManualFor (code).getFullPathName(), expected);
    }
}

TEST (HelpPage, SaysSoWhenTheManualIsMissing)
{
    MainView main;
    HelpPage missing (main.view(), juce::File ("/nonexistent/Quorvalen User Manual.pdf"));
    EXPECT_FALSE (missing.getManualLink().isEnabled());
    EXPECT_TRUE (missing.getManualMissingLabel().isVisible());
    EXPECT_TRUE (missing.getManualMissingLabel().getText().startsWith ("The user manual was not found"));

    HelpPage found (main.view(), juce::File (QV_MANUAL_PDF));
    EXPECT_TRUE (found.getManualLink().isEnabled());
    EXPECT_FALSE (found.getManualMissingLabel().isVisible());
    EXPECT_EQ (found.getManualLink().getURL().getLocalFile(), juce::File (QV_MANUAL_PDF));
    EXPECT_EQ (found.getManualLink().getButtonText(), "Help documents in PDF format");
    EXPECT_EQ (found.getProductPageLink().getButtonText(), "Visit product page");

    // One address of the maker's: the product page link and the FAQ the audio note points to.
    const auto productPage = found.getProductPageLink().getURL().toString (false);
    EXPECT_EQ (productPage, "https://www.tenvar.com/quorvalen");
    EXPECT_TRUE (juce::String (HelpPage::faqUrl).startsWith (productPage + "/"));
    for (const auto& address : {productPage, juce::String (HelpPage::faqUrl)})
        EXPECT_FALSE (address.containsIgnoreCase ("example")) << address;
}

TEST (HelpPage, AManualThatCannotBeOpenedIsReportedWithItsPlaceAndNoChildStaysBehind)
{
    MainView main;
    const testsupport::TempFolder folder ("qv-help");
    // A name a shell would act on: quotes, a command substitution and spaces.
    const auto manual = folder.file ("it's \"$(echo substituted)\" manual.pdf");
    ASSERT_TRUE (manual.replaceWithText ("%PDF-1.4"));
    const auto received = folder.file ("received");

    // Stand-ins for xdg-utils on a PATH of their own: xdg-mime answers which program is associated
    // with PDF files, xdg-open notes what it was given and ends as the row says. Nothing that
    // xdg-open falls back to (a browser) is on that PATH.
    struct Row
    {
        const char* name;
        bool hasPdfProgram;     // xdg-mime names a program associated with PDF files
        const char* handlerEnd; // the end of the xdg-open on the PATH; none: no xdg-open at all
        const char* reason;     // what the report says; none: nothing is reported
    };
    const Row rows[] = {
        {"no xdg-open", true, nullptr, "xdg-open was not found"},
        {"xdg-open fails", true, "exit 4", "xdg-open ended with status 4"},
        {"xdg-open opens it", true, "exit 0", nullptr},
        // xdg-open would try its fallbacks for seconds and end with status 3: it is not started.
        {"no program for PDF files", false, "exit 3", "no program to open PDF files is installed"},
    };

    int binNumber = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto bin = folder.file ("bin-" + juce::String (++binNumber));
        ASSERT_TRUE (bin.createDirectory());
        received.deleteFile();
        const auto association = bin.getChildFile ("xdg-mime");
        ASSERT_TRUE (association.replaceWithText (juce::String ("#!/bin/sh\n") +
                                                      (row.hasPdfProgram ? "echo viewer.desktop\n" : "exit 0\n"),
                                                  false, false, "\n"));
        ASSERT_TRUE (association.setExecutePermission (true));
        if (row.handlerEnd != nullptr)
        {
            const auto handler = bin.getChildFile ("xdg-open");
            ASSERT_TRUE (handler.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + received.getFullPathName() +
                                                      "'\n" + row.handlerEnd + "\n",
                                                  false, false, "\n"));
            ASSERT_TRUE (handler.setExecutePermission (true));
        }

        {
            // Questions of earlier pages, on other PATHs, have ended; the page asks xdg-mime when it
            // shows: on the row's PATH.
            ASSERT_TRUE (pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, 240000));
            const ScopedPath path (bin.getFullPathName());
            HelpPage page (main.view(), manual);
            page.setVisible (true);
            ModalRobot robot;
            if (row.reason != nullptr)
                robot.expect (
                    "the report", [] (juce::Component& c) { return c.getName() == DocumentOpener::failureTitle; },
                    [&] (juce::Component& c)
                    {
                        EXPECT_TRUE (c.getDescription().contains (row.reason)) << c.getDescription();
                        EXPECT_TRUE (c.getDescription().endsWith ("\n" + manual.getFullPathName()))
                            << c.getDescription();
                        if (row.handlerEnd != nullptr)
                        {
                            const juce::String name =
                                row.hasPdfProgram ? "prefs-help-manual-not-opened" : "prefs-help-no-pdf-program";
                            writeScreenshot (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f),
                                             name + "-1x.png");
                            writeScreenshot (c.createComponentSnapshot (c.getLocalBounds(), true, 2.0f),
                                             name + "-2x.png");
                        }
                        c.exitModalState (0);
                    });
            page.getManualLink().triggerClick();
            ASSERT_TRUE (deliverPendingMessages()); // the click itself
            // Every child the click started has ended and been reaped.
            EXPECT_TRUE (pumpUntil ([&] { return robot.isDone() && childProcesses().isEmpty(); }, 60000))
                << childProcesses().joinIntoString (", ");
        }

        if (! row.hasPdfProgram)
        {
            EXPECT_FALSE (received.exists()) << "xdg-open was started";
        }
        else if (row.handlerEnd != nullptr)
        {
            EXPECT_EQ (received.loadFileAsString(), manual.getFullPathName())
                << "the path reaches xdg-open unchanged, read by no shell";
        }
    }
}

// An xdg-mime that hangs (it sleeps for ten minutes) delays the manual by the bound of the page's
// wait for its answer, not by its own time: beyond that bound xdg-open decides, as without xdg-mime,
// and the manual reaches it long before xdg-mime would have answered (on a busy machine of two cores
// the scheduler has let a new process wait many seconds before it first ran, so the test allows a
// minute beyond the bound). Five clicks meanwhile join the one opening: one xdg-open, and where it
// fails one report.
TEST (HelpPage, AHangingXdgMimeDelaysTheManualOnlyByTheBoundAndClicksMeanwhileJoinOneOpening)
{
    MainView main;
    struct Row
    {
        const char* name;
        const char* handlerEnd; // the end of the xdg-open on the PATH
        int reports;
    };
    const Row rows[] = {{"xdg-open opens it", "exit 0", 0}, {"xdg-open fails", "exit 4", 1}};
    const auto sleepProgram = juce::File ("/bin/sleep").existsAsFile() ? "/bin/sleep" : "/usr/bin/sleep";

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE (pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, 240000));
        const testsupport::TempFolder folder ("qv-help-hang");
        const auto manual = folder.file ("manual.pdf");
        ASSERT_TRUE (manual.replaceWithText ("%PDF-1.4\n"));
        const auto bin = folder.file ("bin");
        ASSERT_TRUE (bin.createDirectory());
        const auto received = folder.file ("received");
        const auto questions = folder.file ("xdg-mime ids");
        const std::pair<const char*, juce::String> programs[] = {
            {"xdg-mime", "echo $$ >> '" + questions.getFullPathName() + "'\nexec " + sleepProgram + " 600"},
            {"xdg-open", "printf '%s\\n' \"$1\" >> '" + received.getFullPathName() + "'\n" + row.handlerEnd},
        };
        for (const auto& [name, script] : programs)
        {
            const auto program = bin.getChildFile (name);
            ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n" + script + "\n", false, false, "\n"));
            ASSERT_TRUE (program.setExecutePermission (true));
        }

        {
            const ScopedPath path (bin.getFullPathName());
            HelpPage page (main.view(), manual);
            page.setVisible (true); // it asks xdg-mime, which hangs
            const auto firstClick = juce::Time::getMillisecondCounter();
            for (int click = 0; click < 5; ++click)
            {
                page.getManualLink().triggerClick();
                ASSERT_TRUE (deliverPendingMessages());
            }
            EXPECT_TRUE (pumpUntil ([&] { return received.existsAsFile(); }, DocumentOpener::answerBoundMs + 60000))
                << "nothing reached xdg-open in " << (juce::Time::getMillisecondCounter() - firstClick) << " ms";
            if (row.reports > 0)
            {
                EXPECT_TRUE (pumpUntil ([] { return ! shownReports().isEmpty(); }, 60000));
            }

            // The hanging xdg-mime is ended: every opening still waiting for it goes on, and ends.
            for (const auto& id : juce::StringArray::fromLines (questions.loadFileAsString().trim()))
                if (id.getIntValue() > 0)
                    ::kill (id.getIntValue(), SIGKILL);
            EXPECT_TRUE (pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, 240000));
            ASSERT_TRUE (deliverPendingMessages (2));
        }

        juce::StringArray openings;
        openings.addLines (received.loadFileAsString().trimEnd());
        EXPECT_EQ (openings.joinIntoString ("\n"), manual.getFullPathName())
            << "the five clicks did not give one opening";
        EXPECT_EQ (shownReports().size(), row.reports) << shownReports().joinIntoString ("\n");
        for (auto& modal = *juce::ModalComponentManager::getInstance(); modal.getNumModalComponents() > 0;)
            modal.getModalComponent (0)->exitModalState (0);
        ASSERT_TRUE (deliverPendingMessages());
    }
}

// The page asks xdg-utils what opens PDF files when it shows (the real xdg-utils, on a desktop of
// the test's own without a PDF program or a browser): a click on the manual then reports at once,
// before any program could answer, without starting xdg-open. A viewer installed after the page
// showed still gets the manual: the click asks again, and the new answer wins.
TEST (HelpPage, AClickReportsAtOnceWhatThePageAskedAndAFreshAnswerCorrectsIt)
{
    MainView main;
    constexpr int answerTimeoutMs = 240000; // xdg-mime runs dozens of programs: seconds when loaded
    struct Row
    {
        const char* name;
        bool installsAViewerAfterThePageShowed;
    };
    for (const auto& row : {Row{"nothing to open PDF files", false}, Row{"a viewer installed since", true}})
    {
        SCOPED_TRACE (row.name);
        const testsupport::TempFolder folder ("qv-help");
        const auto manual = folder.file ("manual.pdf");
        ASSERT_TRUE (manual.replaceWithText ("%PDF-1.4\n"));
        const testsupport::PrivateDesktop desktop (folder.file ("desktop"));
        ASSERT_TRUE (desktop.missingTools().isEmpty()) << desktop.missingTools().joinIntoString (", ");
        const auto report = DocumentOpener::failureMessage (manual.getFullPathName(), "The user manual",
                                                            "no program to open PDF files is installed");

        HelpPage page (main.view(), manual);
        page.setVisible (true); // as the panel shows it: it asks
        ASSERT_TRUE (pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, answerTimeoutMs));
        if (row.installsAViewerAfterThePageShowed)
            desktop.addViewer (desktop.dataHome, "viewer.desktop", "viewer", "MimeType=application/pdf;\n");

        page.getManualLink().triggerClick();
        ASSERT_TRUE (deliverPendingMessages()); // the click itself, and nothing more
        if (! row.installsAViewerAfterThePageShowed)
        {
            EXPECT_EQ (shownReports().joinIntoString ("\n"), report);
        }

        ASSERT_TRUE (pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, answerTimeoutMs));
        ASSERT_TRUE (deliverPendingMessages());
        if (row.installsAViewerAfterThePageShowed)
        {
            EXPECT_TRUE (shownReports().isEmpty()) << shownReports().joinIntoString ("\n");
            EXPECT_EQ (desktop.received ("viewer"), manual.getFullPathName());
            EXPECT_EQ (desktop.xdgOpenStarts().joinIntoString ("\n"), manual.getFullPathName());
        }
        else
        {
            EXPECT_EQ (shownReports().joinIntoString ("\n"), report);
            EXPECT_TRUE (desktop.xdgOpenStarts().isEmpty()) << desktop.xdgOpenStarts().joinIntoString (", ");
        }
        for (auto& modal = *juce::ModalComponentManager::getInstance(); modal.getNumModalComponents() > 0;)
            modal.getModalComponent (0)->exitModalState (0);
        ASSERT_TRUE (deliverPendingMessages());
    }
}

// The handler (and the viewer it starts) may outlive the program: it gets the standard streams and
// no other descriptor of ours, neither one the program opened without close-on-exec nor the
// framework's message-queue sockets. The stub's shell sends its output to a file for good (so it
// keeps no saved copy of it) and lists its descriptors from a child (ls is not its last command, so
// the shell does not become ls): besides 0 to 2 it holds only the script it reads.
TEST (HelpPage, TheHandlerInheritsOnlyTheStandardStreams)
{
    const testsupport::TempFolder folder ("qv-help-fds");
    const auto bin = folder.file ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto handler = bin.getChildFile ("xdg-open");
    const auto listing = folder.file ("descriptors");
    ASSERT_TRUE (handler.replaceWithText (
        "#!/bin/sh\nexec > '" + listing.getFullPathName() + "'\nls -l /proc/$$/fd\nexit 0\n", false, false, "\n"));
    ASSERT_TRUE (handler.setExecutePermission (true));

    // A descriptor of the program's own that is not close-on-exec.
    const auto heldFile = folder.file ("held open");
    ASSERT_TRUE (heldFile.replaceWithText ("x"));
    const int held = ::open (heldFile.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (held, 3);

    {
        // The stub comes first; ls is found further on.
        const ScopedPath path (bin.getFullPathName() + ":" + juce::String (std::getenv ("PATH")));
        ASSERT_TRUE (DocumentOpener::open (folder.file ("manual.pdf").getFullPathName(), "The user manual"));
    }
    EXPECT_TRUE (pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, 60000));
    ::close (held);

    // "lrwx------ 1 user group 64 Dec 14 18:00 3 -> /path": the number before the arrow, the target after.
    juce::StringArray lines;
    lines.addLines (listing.loadFileAsString());
    juce::StringArray inherited;
    bool sawStandardStreams = false;
    for (const auto& line : lines)
    {
        if (! line.contains (" -> "))
            continue;
        const auto number = line.upToFirstOccurrenceOf (" -> ", false, false).fromLastOccurrenceOf (" ", false, false);
        const auto target = line.fromFirstOccurrenceOf (" -> ", false, false);
        sawStandardStreams = sawStandardStreams || number == "2";
        if (number.getIntValue() > 2 && target != handler.getFullPathName())
            inherited.add (number + " -> " + target);
    }
    EXPECT_TRUE (sawStandardStreams) << lines.joinIntoString ("\n");
    EXPECT_TRUE (inherited.isEmpty()) << inherited.joinIntoString (", ");
}

TEST (HelpPage, StandaloneSystemInfoOnTheClipboardHoldsExactlyTheStandaloneKeys)
{
    MainView main;
    HelpPage page (main.view());
    juce::SystemClipboard::copyTextToClipboard ("something else");
    page.getCopyInfoButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return juce::SystemClipboard::getTextFromClipboard().contains ("SystemInfo"); }));

    const auto text = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<SystemInfo"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "SystemInfo");
    EXPECT_EQ (attributeNames (*xml), juce::StringArray ({"JuceVersion", "OSType", "OSBuild", "CPUModel", "NumCPUs",
                                                          "CPUSpeed", "DeviceDescription", "ProductBuild",
                                                          "ProductName", "ProductVersion", "ProductWrapper"}));
    EXPECT_EQ (xml->getStringAttribute ("JuceVersion"), juce::SystemStats::getJUCEVersion());
    EXPECT_EQ (xml->getStringAttribute ("JuceVersion"), "JUCE v7.0.5");
    EXPECT_EQ (xml->getStringAttribute ("OSType"), juce::SystemStats::getOperatingSystemName());
    EXPECT_TRUE (xml->getStringAttribute ("OSType").startsWith ("Linux"));
    EXPECT_EQ (xml->getStringAttribute ("OSBuild"), "64Bit");
    EXPECT_EQ (xml->getIntAttribute ("NumCPUs"), juce::SystemStats::getNumCpus());
    EXPECT_EQ (xml->getStringAttribute ("ProductBuild"), machineArchitecture());
    EXPECT_EQ (xml->getStringAttribute ("ProductName"), "Quorvalen");
    // The product's version text, exactly: everything else that shows or reports the version
    // reads it from the generated ProductVersion::text.
    EXPECT_EQ (juce::String (ProductVersion::text), "3.6.7+0101841");
    EXPECT_EQ (xml->getStringAttribute ("ProductVersion"), ProductVersion::text);
    EXPECT_EQ (xml->getStringAttribute ("ProductWrapper"), "Standalone");
}

TEST (HelpPage, PluginSystemInfoAddsWrapperAndHost)
{
    const auto xml = juce::parseXML (HelpPage::systemInfoXml (true, 2));
    ASSERT_NE (xml, nullptr);
    const auto names = attributeNames (*xml);
    EXPECT_EQ (names.joinIntoString (","),
               "JuceVersion,OSType,OSBuild,CPUModel,NumCPUs,CPUSpeed,DeviceDescription,ProductBuild,ProductName,"
               "ProductVersion,ProductWrapper,PluginWrapperType,HostType,HostPath");
    EXPECT_EQ (xml->getStringAttribute ("ProductWrapper"), "Plugin");
    EXPECT_EQ (xml->getStringAttribute ("PluginWrapperType"), "VST3");
    EXPECT_EQ (xml->getStringAttribute ("HostType"), "Unknown"); // the test program is no known host

    const auto withoutProcessor = juce::parseXML (HelpPage::systemInfoXml (true, -1));
    EXPECT_FALSE (withoutProcessor->hasAttribute ("PluginWrapperType"));

    const std::pair<int, const char*> names2[] = {{0, "Undefined"}, {1, "VST"},        {3, "AudioUnit"}, {4, "RTAS"},
                                                  {5, "AAX"},       {6, "Standalone"}, {7, "Unknown"},   {8, "LV2"},
                                                  {9, "Unknown"},   {-1, "Unknown"}};
    for (const auto& [type, name] : names2)
        EXPECT_EQ (HelpPage::wrapperTypeName (type), name);
}

TEST (HelpPage, LinksAndButtonStayCentredAtTheirHeights)
{
    MainView main;
    for (const auto& size : {juce::Point<int> (600, 527), juce::Point<int> (420, 300)})
    {
        HelpPage page (main.view(), juce::File (QV_MANUAL_PDF));
        page.setSize (size.x, size.y);
        const auto check = [&] (juce::Component& c, double fraction)
        {
            EXPECT_EQ (c.getHeight(), 20);
            EXPECT_NEAR (c.getBounds().getCentreX(), size.x / 2, 1);
            EXPECT_NEAR (c.getBounds().getCentreY(), fraction * size.y, 1);
        };
        check (page.getManualLink(), 0.28);
        check (page.getProductPageLink(), 0.35);
        check (page.getCopyInfoButton(), 0.45);
    }
}

TEST (AboutPage, BuildYearParser)
{
    struct Row
    {
        const char* date;
        const char* time;
        int year;
    };
    const Row rows[] = {
        {"Dec 13 2026", "16:50:12", 2026},
        {"Jan  1 2024", "00:00:00", 2024},   // the compiler pads a one-digit day with a blank
        {"jan 31 2019", "23:59:59", 2019},   // month names compared without regard to case
        {"\"Dec\" 31 2019", "23:59", 2019},  // quoted parts stay one part
        {"Dec\t31\n2019", "12:00:00", 2019}, // tabs and line breaks separate too
        {"Jan 0 2021", "12:00:00", 2020},    // day 0 is the last day of the month before
        {"Dec 32 2019", "12:00:00", 2020},   // normalised by the calendar
        {"Foo 400 2020", "12:00:00", 2021},  // an unknown month is January: 400 days into 2020
        {"Dec 400 2020", "12:00:00", 2022},
        {"Jun 15 1999", "", 1999}, // missing time parts count as 0
    };
    for (const auto& row : rows)
        EXPECT_EQ (AboutPage::parseBuildYear (row.date, row.time), row.year) << row.date << " " << row.time;

    EXPECT_EQ (AboutPage::getBuildYear(), AboutPage::parseBuildYear (__DATE__, __TIME__));
    EXPECT_TRUE (AboutPage::getCopyrightText (2026).contains ("-2026 "));
}

TEST (AboutPage, LabelsAndLayout)
{
    MainView main;
    AboutPage page (main.view());
    EXPECT_EQ (page.getVersionLabel().getName(), "VersionLabel");
    EXPECT_EQ (page.getCopyrightLabel().getName(), "CopyrightLabel");
    const auto arch = machineArchitecture();
    EXPECT_EQ (page.getVersionLabel().getText(),
               juce::String (ProductVersion::text) + (arch == "aarch64" ? " Apple Silicon" : " 64Bit"));
    EXPECT_TRUE (page.getCopyrightLabel().getText().contains (juce::String (AboutPage::getBuildYear())));

    PageParent parent;
    parent.show (page);
    EXPECT_EQ (page.getVersionLabel().getBounds(), juce::Rectangle<int> (75, 187, 450, 20));
    EXPECT_EQ (page.getCopyrightLabel().getBounds(), juce::Rectangle<int> (75, 412, 450, 50));

    page.setSize (400, 527); // narrower than the labels: they start left of the page
    EXPECT_EQ (page.getVersionLabel().getX(), -25);
    EXPECT_EQ (page.getCopyrightLabel().getX(), -25);
}
} // namespace helpandaboutpagetest
