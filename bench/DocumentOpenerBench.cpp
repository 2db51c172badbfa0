// How long a click on the Help page's manual link takes to show its result, on desktops of the
// bench's own where the system's real xdg-utils open the file (the tests' PrivateDesktop): with
// nothing installed to open PDF files, until the report's box shows, on a page shown before the
// click (its question to xdg-mime answered, as when the user reads the page first) and clicked the
// moment it shows; with a web browser only (a stand-in that notes its argument), until the browser
// has the manual's path; with a viewer associated with PDF files, until the viewer has it. Each case runs the given
// number of times (default 10); the median and the largest time are printed, or how many runs ended otherwise (no box,
// no path, another path) within 60 s.
//
//     xvfb-run -a taskset -c 0 build-bench/bench/document_opener_bench [runs]
#include "preferences/DocumentOpener.h"
#include "preferences/PrivateDesktop.h"
#include "support/BareXServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr int giveUpAfterMs = 60000;

/** Runs the message loop until the condition holds or the time is up; the condition's value. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    return condition();
}

juce::Component* shownReport()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* box = modal.getModalComponent (i); box != nullptr && box->getName() == DocumentOpener::failureTitle)
            return box;
    return nullptr;
}

struct Case
{
    const char* name;
    std::function<void (const testsupport::PrivateDesktop&)> install;
    const char* receiver; // the program that gets the manual's path; none: the report is awaited
    bool isPrepared;      // the Help page showed before the click and its question was answered
};

void run (const Case& benchCase, int runs)
{
    std::vector<double> millis;
    int otherwise = 0;
    juce::String lastOutcome;
    for (int i = 0; i < runs; ++i)
    {
        const auto folder = juce::File::createTempFile ("qv-opener-bench");
        folder.createDirectory();
        const auto manual = folder.getChildFile ("Quorvalen User Manual.pdf");
        manual.replaceWithText ("%PDF-1.4\n");
        {
            const testsupport::PrivateDesktop desktop (folder.getChildFile ("desktop"));
            if (! desktop.missingTools().isEmpty())
            {
                std::printf ("%s: the machine lacks %s\n", benchCase.name,
                             desktop.missingTools().joinIntoString (", ").toRawUTF8());
                folder.deleteRecursively();
                return;
            }
            benchCase.install (desktop);
            if (benchCase.isPrepared)
            {
                DocumentOpener::prepare (DocumentOpener::pdfFiles);
                pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, giveUpAfterMs);
            }

            const auto started = juce::Time::getMillisecondCounterHiRes();
            DocumentOpener::open (manual.getFullPathName(), "The user manual", &DocumentOpener::pdfFiles);
            const auto isDone = [&]
            {
                return benchCase.receiver != nullptr ? desktop.received (benchCase.receiver).isNotEmpty()
                                                     : shownReport() != nullptr;
            };
            const bool done = pumpUntil (isDone, giveUpAfterMs);
            const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
            const bool isRight = done && (benchCase.receiver == nullptr ||
                                          desktop.received (benchCase.receiver) == manual.getFullPathName());
            if (isRight)
                millis.push_back (elapsed);
            else
            {
                ++otherwise;
                lastOutcome = done ? "the path arrived changed" : "nothing within 60 s";
            }

            // Whatever else comes (a report after a browser), then the opener's end.
            pumpUntil ([] { return ! DocumentOpener::isWatchingHandlers(); }, giveUpAfterMs);
            if (benchCase.receiver != nullptr && shownReport() != nullptr)
            {
                ++otherwise;
                lastOutcome = "a report as well";
            }
            while (auto* box = shownReport())
                box->exitModalState (0);
            pumpUntil ([] { return false; }, 20); // the dismissed boxes go
        }
        folder.deleteRecursively();
    }

    std::sort (millis.begin(), millis.end());
    if (millis.empty())
        std::printf ("%-50s no run as expected (%d: %s)\n", benchCase.name, otherwise, lastOutcome.toRawUTF8());
    else
        std::printf ("%-50s median %7.1f ms, largest %7.1f ms over %zu runs%s\n", benchCase.name,
                     millis[millis.size() / 2], millis.back(), millis.size(),
                     otherwise > 0 ? (", " + juce::String (otherwise) + " otherwise: " + lastOutcome).toRawUTF8() : "");
}
} // namespace

int main (int argc, char** argv)
{
    const int runs = argc > 1 ? juce::jmax (1, juce::String (argv[1]).getIntValue()) : 10;
    const BareXServer xServer; // the boxes' window-manager atoms on a bare Xvfb
    juce::ScopedJuceInitialiser_GUI juce;
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fprintf (stderr, "document_opener_bench needs an X display: run it under xvfb-run\n");
        return 1;
    }

    const Case cases[] = {
        {"nothing to open PDFs, page shown before: report", [] (const testsupport::PrivateDesktop&) {}, nullptr, true},
        {"nothing to open PDFs, click at once: report", [] (const testsupport::PrivateDesktop&) {}, nullptr, false},
        {"a browser only: the browser has the path",
         [] (const testsupport::PrivateDesktop& d) { d.addProgram ("x-www-browser"); }, "x-www-browser", true},
        {"a PDF viewer: the viewer has the path",
         [] (const testsupport::PrivateDesktop& d)
         { d.addViewer (d.dataHome, "viewer.desktop", "viewer", "MimeType=application/pdf;\n"); },
         "viewer", true},
    };
    for (const auto& benchCase : cases)
        run (benchCase, runs);
    return 0;
}
