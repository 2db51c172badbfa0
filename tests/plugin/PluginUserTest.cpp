// What the user of the built plug-ins does in a host, on the X server: resizes the editor with its
// corner handle, and keeps a peak log.
//
// The editor's handle resizes it within the plug-in's constrainer (the proportions of the settings'
// meter arrangement, no side under 80 pixels), and the host's window follows the plug-in's size.
//
// The peak log: the host (JUCE's own hosting classes) plays ten seconds whose play head starts at
// 01:00:00:00 at 25 frames a second, with an over at 5 s, and then stops. The user, on the X server, double-clicks the
// editor to open the settings on the peak-log page, starts logging, reads "Logging active" while the host plays, stops
// logging and copies the log to the clipboard. The plug-in keeps the log in memory and shows it only
// on that page, and its classes are hidden in its own library: the test sees what a user sees, the
// page's pixels and the text pasted from the clipboard. It runs on an X server of its own, since it
// moves the server's pointer.

#include "DesktopRobot.h"
#include "FatalXErrors.h"
#include "OpenboxSession.h"
#include "PluginHostSupport.h"
#include "PrivateXServer.h"
#include "RunningProgram.h"
#include "SpeechFixture.h"
#include "VanishingFocusWindows.h"
#include "support/AllocationGuard.h"
#include "support/BareXServer.h"
#include "support/LeftoverChildren.h"
#include "support/MessageLoop.h"
#include "support/RaceRounds.h"
#include "support/Screenshots.h"
#include "support/ThreadWait.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace
{
using namespace pluginhost;

constexpr const char* prefsWindowTitle = "Quorvalen Preferences";
constexpr const char* peakLogPage = "Peak Log";
constexpr int prefsPanelSize = 600; // the settings panel: 600 x 600
constexpr int pageTop = 70 + 3;     // the page lies below the row of page buttons
// The bound of a wait for a window or its pixels: each wait ends as soon as its condition holds, and
// under AddressSanitizer on two busy cores the plug-in's first paint has taken more than ten seconds.
constexpr int windowTimeoutMs = 30000;

// Places on the peak-log page, relative to the page.
const juce::Rectangle<int> loggingStatusArea (5, 25, 170, 20);
const juce::Point<int> startButton (245, 15), stopButton (245, 35), copyButton (510, 15);

/** The columns of a text's pixels: those that differ from the picture's top left corner, which
    lies outside any text. {first, last + 1}, or {0, 0} for a blank picture. */
juce::Range<int> inkColumns (const juce::Image& picture)
{
    const auto background = picture.getPixelAt (0, 0);
    int first = -1, last = -1;
    for (int x = 0; x < picture.getWidth(); ++x)
        for (int y = 0; y < picture.getHeight(); ++y)
            if (picture.getPixelAt (x, y) != background)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

/** True when the picture shows more than one colour: something painted it. */
bool isPainted (const juce::Image& picture)
{
    return ! inkColumns (picture).isEmpty();
}

/** True when at least a tenth of the picture differs from black, the colour of an X window that
    nothing has drawn yet: a plug-in's view in a window of its own may show a stray pixel or two
    before its first paint, which isPainted takes for a painted picture. */
bool isMostlyPainted (const juce::Image& picture)
{
    const juce::Colour unpainted (0xff000000);
    int painted = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            painted += picture.getPixelAt (x, y) != unpainted ? 1 : 0;
    return picture.isValid() && painted * 10 >= picture.getWidth() * picture.getHeight();
}

/** Waits until what `look` sees shows something painted and stays the same over three rounds of
    the message loop in a row (every repaint that was due has been made): the picture then, or
    an invalid image when it kept changing until the time was up. A reference picture is taken
    only when the view shows its state in full. */
template <typename Look> auto waitUntilSteady (Look look, int timeoutMs = 10000) -> decltype (look())
{
    auto last = look();
    int sameRounds = 0;
    const bool steady = pumpUntil (
        [&]
        {
            if (! deliverPendingMessages())
                return false;
            auto now = look();
            sameRounds = now == last ? sameRounds + 1 : 0;
            last = std::move (now);
            return sameRounds >= 3;
        },
        timeoutMs);
    return steady ? last : decltype (look()){};
}

/** A picture of the screen that compares by its pixels. */
struct Picture
{
    juce::Image image;
    bool operator== (const Picture& other) const
    {
        return image.isValid() && other.image.isValid() && samePixels (image, other.image);
    }
};

/** The screen's pixels in the area once they are painted and hold still; invalid when they did
    not within the time. */
juce::Image steadyPicture (const DesktopRobot& robot, juce::Rectangle<int> screenArea)
{
    return waitUntilSteady (
               [&]
               {
                   auto picture = robot.grab (screenArea);
                   return isPainted (picture) ? Picture{picture} : Picture{};
               })
        .image;
}

/** Where the host left the plug-in's window at 1 x 1 inside the editor (JUCE's LV2 host now and then
    does: DesktopRobot::sizeWindowsLeftAtOnePixel), gives it the editor's size as other hosts give
    it, and says so in the test's output; whether it did. */
bool sizeWindowsLeftAtOnePixel (const DesktopRobot& robot, juce::AudioProcessorEditor& editor)
{
    auto* peer = editor.getPeer();
    if (peer == nullptr)
        return false;
    const auto topLevel = reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    const int sized = robot.sizeWindowsLeftAtOnePixel (topLevel, editor.getScreenBounds());
    if (sized > 0)
        std::cerr << "the host left " << sized << " window(s) of the editor at 1 x 1; sized to "
                  << editor.getScreenBounds().toString() << "\n";
    return sized > 0;
}

/** Waits until the editor has its size and the plug-in's window shows on the screen, which on a
    loaded machine comes a while after the host's side of the editor is there. */
bool waitForEditorOnScreenOf (const DesktopRobot& robot, juce::AudioProcessorEditor& editor)
{
    const bool shown = pumpUntil ([&] { return editor.getWidth() > 20 && editor.getHeight() > 20; }, windowTimeoutMs) &&
                       pumpUntil ([&] { return isPainted (robot.grab (editor.getScreenBounds())); }, windowTimeoutMs);
    if (shown && sizeWindowsLeftAtOnePixel (robot, editor))
        return pumpUntil ([&] { return isPainted (robot.grab (editor.getScreenBounds())); }, windowTimeoutMs);
    return shown;
}

/** The last lines of a log file, for a failure's message. */
juce::String lastLinesOf (const juce::File& log, int count = 120)
{
    juce::StringArray lines;
    lines.addLines (log.loadFileAsString());
    lines.removeRange (0, lines.size() - count);
    return lines.joinIntoString ("\n");
}

/** Double-clicks the meters until the settings window shows (a double click that comes before the
    plug-in's window takes input is lost, as a user's would be: the user tries again), and gives the
    window's bounds. Not again while the window is there but not yet shown: a busy window manager has
    yet to take it in. Before each double click, a plug-in's window that the host left at 1 x 1 is
    given the editor's size. Bounded by what opening takes on a busy machine of two cores. */
std::optional<juce::Rectangle<int>> openSettingsWindow (const DesktopRobot& robot, juce::AudioProcessorEditor& editor)
{
    constexpr juce::uint32 openingTimeoutMs = 60000, clickAgainAfterMs = 5000;
    const auto end = juce::Time::getMillisecondCounter() + openingTimeoutMs;
    std::optional<juce::Rectangle<int>> prefsWindow;
    while (! prefsWindow.has_value() && juce::Time::getMillisecondCounter() < end)
    {
        sizeWindowsLeftAtOnePixel (robot, editor);
        robot.doubleClick (editor.getScreenBounds().getCentre());
        const auto clicked = juce::Time::getMillisecondCounter();
        pumpUntil (
            [&]
            {
                prefsWindow = robot.findWindow (prefsWindowTitle);
                return prefsWindow.has_value() || (juce::Time::getMillisecondCounter() - clicked > clickAgainAfterMs &&
                                                   ! robot.hasWindow (prefsWindowTitle));
            },
            static_cast<int> (end - juce::jmin (end, juce::Time::getMillisecondCounter())));
    }
    return prefsWindow;
}

class PluginUser : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (robot.isReady()) << "needs an X server with the XTEST extension";
        format = GetParam().create();
        format->findAllTypesForFile (types, GetParam().identifier);
        ASSERT_EQ (types.size(), 1) << "no plug-in in " << GetParam().identifier;
    }

    /** The page's bounds on the screen, from the settings window's: the panel fills the window
        below its title bar, between equal borders. */
    static juce::Rectangle<int> pageOnScreen (juce::Rectangle<int> prefsWindow)
    {
        const int border = (prefsWindow.getWidth() - prefsPanelSize) / 2;
        const auto panel =
            juce::Rectangle<int> (prefsWindow.getX() + border, prefsWindow.getBottom() - border - prefsPanelSize,
                                  prefsPanelSize, prefsPanelSize);
        return panel.withTrimmedTop (pageTop);
    }

    bool waitForEditorOnScreen (juce::AudioProcessorEditor& editor) const
    {
        return waitForEditorOnScreenOf (robot, editor);
    }

    std::optional<juce::Rectangle<int>> openSettingsPage (juce::AudioProcessorEditor& editor) const
    {
        return openSettingsWindow (robot, editor);
    }

    /** The window's picture for the manual's screenshots: once it holds still, else as it is. */
    juce::Image windowPicture (juce::Rectangle<int> window) const
    {
        const auto steady = steadyPicture (robot, window);
        return steady.isValid() ? steady : robot.grab (window);
    }

    /** Clicks the page's copy button and pastes the log; empty when no log came. */
    juce::String copyLog (juce::Rectangle<int> page) const
    {
        // A click that a busy plug-in window loses is lost as a user's would be: the user clicks again.
        juce::String log;
        for (int attempt = 0; attempt < 3 && ! log.contains ("result summary:"); ++attempt)
        {
            robot.click (page.getPosition() + copyButton);
            pumpUntil (
                [&]
                {
                    log = robot.readClipboard ([] { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); },
                                               1000);
                    return log.contains ("result summary:");
                },
                windowTimeoutMs);
        }
        return log.contains ("result summary:") ? log : juce::String();
    }

    /** The pasted log's rows: the lines below its second rule line (none when it has no such line). */
    static juce::StringArray logRows (const juce::String& log)
    {
        juce::StringArray lines;
        lines.addLines (log);
        const auto rule = juce::String::repeatedString ("-", 66);
        const int secondRule = lines.indexOf (rule, false, lines.indexOf (rule) + 1);
        if (secondRule <= 0)
            return {};
        lines.removeRange (0, secondRule + 1);
        return lines;
    }

    /** The session the host restores, given to the instance: the settings were last left on the
        peak-log page. Through a VST3 the host's frame rate chooses the log's time code; an LV2 host
        has no frame rate to give, and there the user has chosen "25 fps" on the page before. */
    static bool restoreSessionOnPeakLogPage (juce::AudioPluginInstance& instance,
                                             void (*editMore) (juce::XmlElement& settings) = nullptr)
    {
        const auto state = hostStateWithSettings (stateOf (instance),
                                                  [editMore] (juce::XmlElement& settings)
                                                  {
                                                      settings.setAttribute ("lastActivePrefsPanelTab", peakLogPage);
                                                      if (! GetParam().passesFrameRate)
                                                          settings.setAttribute ("peakLoggingTimecodeTypeId", 11);
                                                      if (editMore != nullptr)
                                                          editMore (settings);
                                                  });
        if (state.isEmpty())
            return false;
        instance.setStateInformation (state.getData(), (int)state.getSize());
        return true;
    }

    DesktopRobot robot;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
};

/** The host's window with the plug-in's editor in it; the window goes, and the message queue is
    drained, before the editor is deleted (see the host test of the editor). */
class HostWindow
{
public:
    explicit HostWindow (juce::AudioPluginInstance& instance) : editor (instance.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        window.setOpaque (true);
        window.addAndMakeVisible (*editor);
        window.setBounds (0, 0, 800, 600);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~HostWindow()
    {
        if (editor == nullptr)
            return;
        window.removeChildComponent (editor.get());
        window.removeFromDesktop();
        pumpUntil ([] { return false; }, 200);
        bool queueDrained = false;
        juce::MessageManager::callAsync ([&queueDrained] { queueDrained = true; });
        EXPECT_TRUE (pumpUntil ([&queueDrained] { return queueDrained; }));
        editor.reset();
    }

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    juce::AudioProcessorEditor* getEditor() const { return editor.get(); }

    /** Hides the window with the editor in it, as Ardour does when the user closes a VST3's
        window (the editor stays), or shows it again. */
    void setWindowVisible (bool visible) { window.setVisible (visible); }

    /** The X window of the host's window around the editor. */
    unsigned long nativeWindow() const { return reinterpret_cast<unsigned long> (window.getWindowHandle()); }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Component window;
};

TEST_P (PluginUser, EditorCornerHandleResizesWithinTheConstrainer)
{
    juce::String error;
    auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    HostWindow host (*instance);
    auto* editor = host.getEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (waitForEditorOnScreen (*editor));

    // The editor's bounds once the host's window and the plug-in's have settled.
    const auto first = waitUntilSteady ([&] { return editor->getScreenBounds(); });
    ASSERT_FALSE (first.isEmpty()) << "the editor's bounds kept changing";
    const double proportions = (double)first.getWidth() / first.getHeight();
    const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); };

    // Drags the corner handle (the 18 x 18 square's middle) from where the editor has it now
    // towards `to` until the editor shows the change: a drag that starts before the plug-in's
    // window takes input is lost, as a user's would be, and the user tries again.
    const auto dragHandleUntil = [&] (auto to, auto changed)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            const auto bounds = editor->getScreenBounds();
            robot.drag (bounds.getBottomRight() - juce::Point<int> (9, 9), to (bounds), pump);
            if (pumpUntil (changed, windowTimeoutMs / 2))
                return true;
        }
        return false;
    };

    // Dragged 200 pixels to the right: the editor grows, its proportions kept.
    EXPECT_TRUE (dragHandleUntil ([] (juce::Rectangle<int> b)
                                  { return b.getBottomRight() + juce::Point<int> (191, -9); },
                                  [&] { return editor->getWidth() > first.getWidth() + 100; }))
        << editor->getWidth();
    const auto grown = waitUntilSteady ([&] { return editor->getScreenBounds(); });
    ASSERT_FALSE (grown.isEmpty()) << "the editor's bounds kept changing";
    EXPECT_NEAR ((double)grown.getWidth() / grown.getHeight(), proportions, 0.05) << grown.toString();

    // Dragged far towards the top left: it stops at its smallest size, its shorter side 80 pixels.
    EXPECT_TRUE (dragHandleUntil ([] (juce::Rectangle<int> b) { return b.getPosition(); },
                                  [&] { return juce::jmin (editor->getWidth(), editor->getHeight()) == 80; }))
        << editor->getBounds().toString();
    EXPECT_NEAR ((double)editor->getWidth() / editor->getHeight(), proportions, 0.05) << editor->getBounds().toString();
}

TEST_P (PluginUser, HoldsTheOverAtTheHostsTimeCodeAndShowsLoggingActiveWhilePlaying)
{
    juce::String error;
    auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;

    ASSERT_TRUE (restoreSessionOnPeakLogPage (*instance));

    TestPlayHead head;
    const juce::int64 start = (juce::int64) (3600.0 * sampleRate); // 01:00:00:00
    head.moveTo (start, false);
    instance->setPlayHead (&head);
    instance->prepareToPlay (sampleRate, blockSize);

    // The host's window with the plug-in's editor in it.
    HostWindow host (*instance);
    auto* editor = host.getEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (waitForEditorOnScreen (*editor));
    ASSERT_TRUE (deliverPendingMessages (3));

    // A double click on the meters opens the settings, on the page they were left on.
    const auto prefsWindow = openSettingsPage (*editor);
    ASSERT_TRUE (prefsWindow.has_value()) << "no window \"" << prefsWindowTitle << "\"";
    const auto page = pageOnScreen (*prefsWindow);
    const auto statusArea = loggingStatusArea + page.getPosition();
    const auto status = [&] { return robot.grab (statusArea); };

    // "Logging disabled" until the user starts logging.
    const auto disabled = steadyPicture (robot, statusArea);
    ASSERT_TRUE (disabled.isValid()) << "the page shows no steady logging status";
    writeScreenshot (windowPicture (*prefsWindow), juce::String ("plugin-peak-log-before-") + GetParam().name + ".png");

    robot.click (page.getPosition() + startButton);
    ASSERT_TRUE (pumpUntil ([&] { return ! samePixels (status(), disabled); }, windowTimeoutMs))
        << "the status did not change when logging started";
    const auto active = steadyPicture (robot, statusArea);
    ASSERT_TRUE (active.isValid()) << "the logging status kept changing";

    // "Logging active" and "Logging disabled": the same first word, and a shorter text after it.
    const auto activeInk = inkColumns (active), disabledInk = inkColumns (disabled);
    EXPECT_EQ (activeInk.getStart(), disabledInk.getStart());
    EXPECT_LT (activeInk.getEnd(), disabledInk.getEnd());
    const int firstWordWidth = juce::Font (15.0f).getStringWidth ("Logging");
    EXPECT_TRUE (
        samePixels (active.getClippedImage ({0, 0, activeInk.getStart() + firstWordWidth, active.getHeight()}),
                    disabled.getClippedImage ({0, 0, disabledInk.getStart() + firstWordWidth, disabled.getHeight()})));

    // Ten seconds of play from 01:00:00:00 with the over at 5 s, then the transport stops. Each
    // second, while it plays, the page still reads "Logging active".
    const int total = (int)(10.0 * sampleRate);
    const int secondInBlocks = (int)sampleRate / blockSize;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int block = 0;
    for (int done = 0; done < total + 4 * blockSize; done += blockSize, ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, toneWithBurstAt5s (done + i, c));
        head.moveTo (start + juce::jmin (done, total), done < total);
        instance->processBlock (buffer, midi);

        if (block % secondInBlocks == secondInBlocks / 2 && done < total)
        {
            SCOPED_TRACE ("at " + std::to_string (done / sampleRate) + " s");
            EXPECT_TRUE (pumpUntil ([&] { return samePixels (status(), active); }, windowTimeoutMs));
        }
    }
    writeScreenshot (windowPicture (*prefsWindow),
                     juce::String ("plugin-peak-log-logging-") + GetParam().name + ".png");

    // Stopping the log brings "Logging disabled" back.
    robot.click (page.getPosition() + stopButton);
    EXPECT_TRUE (pumpUntil ([&] { return samePixels (status(), disabled); }, windowTimeoutMs));
    writeScreenshot (windowPicture (*prefsWindow),
                     juce::String ("plugin-peak-log-stopped-") + GetParam().name + ".png");

    // The log as the user pastes it.
    const auto log = copyLog (page);
    ASSERT_TRUE (log.isNotEmpty()) << "nothing pasted";

    // The rows below the second rule line: the over, with the host's time at 25 frames a second,
    // and the maximum row.
    const auto lines = logRows (log);
    ASSERT_EQ (lines.size(), 2) << log;
    EXPECT_TRUE (lines[0].startsWith ("01:00:05:00\t")) << lines[0];
    EXPECT_TRUE (lines[0].endsWith (" over")) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("\t(max logged level)")) << lines[1];

    instance->releaseResources();
}

/** A 997 Hz tone whose level rises by 0.025 dB from each block of the host to the next, from
    -40 dBFS to -15 dBFS in 10 s: every block brings each channel a new maximum, and no over. */
float toneRisingEveryBlock (int sampleIndex, int channel)
{
    const double gain = juce::Decibels::decibelsToGain (-40.0 + 0.025 * (sampleIndex / blockSize));
    return (float)(gain *
                   std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * sampleIndex / sampleRate + channel * 0.5));
}

/** A -20 dBFS 1 kHz tone at full scale for one block of the host in every five, from 20 ms on.
    Every 50 ms holds 50 periods of the tone, so every burst is the same. */
float toneWithAnOverEvery50ms (int sampleIndex, int channel)
{
    const double gain = (sampleIndex / blockSize) % 5 == 2 ? 1.0 : 0.1;
    return (float)(gain * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * sampleIndex / sampleRate +
                                    channel * 0.5));
}

/** Every meter type falls back 24 dB in 1 ms: a reading leaves the over within a block of the
    host after the burst, so that every burst is an over of its own. */
void fallBackAtOnce (juce::XmlElement& settings)
{
    for (auto* type : settings.getChildWithTagNameIterator ("METERTYPE"))
        type->setAttribute ("fallbackTime", 1);
}

/** The rows of the log of the overs every 50 ms: the last 1,001 overs (the log keeps no more),
    those from 10.02 s to 59.97 s in steps of 50 ms and the one in the first block after the
    transport stopped at 60 s, at 25 frames a second (frames counted down), and the maximum row. */
juce::StringArray rowsOfOversEvery50ms()
{
    const juce::String overRow ("\tPPM 8.50 (L, R)\t+9.98 dB over");
    juce::StringArray rows;
    for (int hundredths = 1002; hundredths < 6000; hundredths += 5)
        rows.add (juce::String::formatted ("01:%02d:%02d:%02d", hundredths / 6000, hundredths / 100 % 60,
                                           hundredths % 100 / 4) +
                  overRow);
    rows.add ("01:01:00:00" + overRow);
    rows.add ("01:00:00:00\tL (PPM 8.50)\tR (PPM 8.36)\t(max logged level)");
    return rows;
}

/** A played stretch of the peak-log test, and what the user pastes of its log afterwards: the
    summary and the rows, as the peak log has always written them. */
struct LoggedPlay
{
    const char* name;
    int seconds;
    float (*signal) (int sampleIndex, int channel);
    void (*editSettings) (juce::XmlElement& settings);
    const char* expectedSummary;
    juce::StringArray (*expectedRows)();
};

const LoggedPlay loggedPlays[] = {
    {"level rising every block", 10, toneRisingEveryBlock, nullptr, "0 OVERS, max: L (PPM 4.77)\tR (PPM 4.77)",
     [] { return juce::StringArray ("01:00:10:00\tL (PPM 4.77)\tR (PPM 4.77)\t(max logged level)"); }},
    {"over every 50 ms", 60, toneWithAnOverEvery50ms, fallBackAtOnce, ">1000 OVERS, max: L (PPM 8.50)\tR (PPM 8.36)",
     rowsOfOversEvery50ms},
};

// The user opens the meter to read what it has measured: closing the editor and opening it again
// shows the same, the programme's integrated loudness and a peak held until reset. The host plays
// on meanwhile; the picture of the meters, once it holds still, is the same before and after.
TEST_P (PluginUser, ClosingAndOpeningTheEditorKeepsWhatTheMetersHold)
{
    struct Meter
    {
        const char* name;
        const char* scale;
        int displayType;     // 0: the type's own
        bool heldUntilReset; // peak hold -1 s
    };
    const Meter meters[] = {
        {"loudness", "EBU R 128 (2020): Loudness", 0, false},
        {"peak-hold", "IEC 268-18 : Digital Audio (dBFS)", 70, true},
    };

    for (const auto& meter : meters)
    {
        SCOPED_TRACE (meter.name);
        juce::String error;
        auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;
        const auto state =
            hostStateWithSettings (stateOf (*instance),
                                   [&meter] (juce::XmlElement& settings)
                                   {
                                       settings.setAttribute ("scale", meter.scale);
                                       for (auto* record : settings.getChildWithTagNameIterator ("METERTYPE"))
                                       {
                                           if (record->getStringAttribute ("name") != meter.scale)
                                               continue;
                                           if (meter.displayType != 0)
                                               record->setAttribute ("displayType", meter.displayType);
                                           if (meter.heldUntilReset)
                                               record->setAttribute ("peakHoldTime", -1.0);
                                       }
                                   });
        ASSERT_FALSE (state.isEmpty());
        instance->setStateInformation (state.getData(), (int)state.getSize());

        TestPlayHead head;
        instance->setPlayHead (&head);
        instance->prepareToPlay (sampleRate, blockSize);

        // The host plays on while the user looks: every look at the screen comes after a few more
        // blocks, so the meters never go without audio.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::int64 played = 0;
        const auto play = [&] (double seconds, float amplitude)
        {
            for (const auto end = played + (juce::int64) (seconds * sampleRate); played < end; played += blockSize)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (c, i,
                                          amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 *
                                                                       (double)(played + i) / sampleRate));
                head.moveTo (played, true);
                instance->processBlock (buffer, midi);
            }
        };

        // Starved of processor time, JUCE's LV2 host now and then leaves a plug-in's new editor window
        // unpainted (black) for good. A user would close it and open it again, which is what this
        // test shows to keep the measurement: a window that stays black is opened once more.
        std::optional<HostWindow> host;
        const auto openEditor = [&]
        {
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                host.reset();
                host.emplace (*instance);
                auto* editor = host->getEditor();
                if (editor != nullptr && waitForEditorOnScreen (*editor) &&
                    pumpUntil ([&] { return isMostlyPainted (robot.grab (editor->getScreenBounds())); },
                               windowTimeoutMs))
                    return true;
            }
            return false;
        };
        ASSERT_TRUE (openEditor()) << "the editor's window stayed unpainted";
        const auto area = host->getEditor()->getScreenBounds();

        // Six seconds of a -20 dBFS tone with a -6 dBFS second in it, then silence: the current
        // values and the bars fall away, the integrated loudness and the held peak stay.
        play (2.0, 0.1f);
        play (1.0, 0.5f);
        play (3.0, 0.1f);
        play (4.0, 0.0f);

        // From here on the host plays silence on an audio thread of its own, in real time, as a host
        // does while its GUI opens and closes the editor: no gap in the blocks that the meters could
        // take for a stopped transport, however long the editor takes to build.
        std::atomic<bool> stopPlaying{false};
        std::thread audioThread (
            [&]
            {
                const auto blockTime = std::chrono::microseconds ((juce::int64) (1.0e6 * blockSize / sampleRate));
                while (! stopPlaying.load())
                {
                    head.moveTo (played, true);
                    buffer.clear();
                    instance->processBlock (buffer, midi);
                    played += blockSize;
                    std::this_thread::sleep_for (blockTime);
                }
            });
        const auto stopAudio = [&]
        {
            stopPlaying = true;
            if (audioThread.joinable())
                audioThread.join();
        };

        // The held values and lamps age by the clock: a few seconds of silence in real time, so that
        // what stays on the screen is what the measurement holds, not what is about to expire.
        pumpUntil ([] { return false; }, 3000);
        const auto look = [&]
        {
            auto picture = robot.grab (area);
            return isMostlyPainted (picture) ? Picture{picture} : Picture{};
        };
        const auto before = waitUntilSteady (look).image;
        if (! before.isValid())
            stopAudio();
        ASSERT_TRUE (before.isValid()) << "the meters did not hold still";
        writeScreenshot (before,
                         juce::String ("plugin-reopened-") + meter.name + "-before-" + GetParam().name + ".png");

        // Closed while the host plays on, and opened again at the same place.
        host.reset();
        pumpUntil ([] { return false; }, 300);
        const bool reopened = openEditor() && host->getEditor()->getScreenBounds() == area;

        Picture after;
        const bool same = reopened && pumpUntil ([&] { return (after = look()) == Picture{before}; }, windowTimeoutMs);
        stopAudio();
        ASSERT_TRUE (reopened) << "the editor did not open again at the same place";
        EXPECT_TRUE (same) << "the reopened editor shows other readings";
        if (after.image.isValid())
            writeScreenshot (after.image,
                             juce::String ("plugin-reopened-") + meter.name + "-after-" + GetParam().name + ".png");

        host.reset();
        instance->releaseResources();
        instance->setPlayHead (nullptr);
    }
}

TEST_P (PluginUser, KeepsThePeakLogWithoutAllocatingInTheHostsProcessCalls)
{
    for (const auto& play : loggedPlays)
    {
        SCOPED_TRACE (play.name);
        juce::String error;
        auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;
        ASSERT_TRUE (restoreSessionOnPeakLogPage (*instance, play.editSettings));

        TestPlayHead head;
        const juce::int64 start = (juce::int64) (3600.0 * sampleRate); // 01:00:00:00
        head.moveTo (start, false);
        instance->setPlayHead (&head);
        instance->prepareToPlay (sampleRate, blockSize);

        HostWindow host (*instance);
        auto* editor = host.getEditor();
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (waitForEditorOnScreen (*editor));
        ASSERT_TRUE (deliverPendingMessages (3));

        const auto prefsWindow = openSettingsPage (*editor);
        ASSERT_TRUE (prefsWindow.has_value()) << "no window \"" << prefsWindowTitle << "\"";
        const auto page = pageOnScreen (*prefsWindow);
        const auto status = [&] { return robot.grab (loggingStatusArea + page.getPosition()); };
        const auto disabled = steadyPicture (robot, loggingStatusArea + page.getPosition());
        ASSERT_TRUE (disabled.isValid()) << "the page shows no steady logging status";

        robot.click (page.getPosition() + startButton);
        ASSERT_TRUE (pumpUntil ([&] { return ! samePixels (status(), disabled); }, windowTimeoutMs))
            << "logging did not start";

        // The host plays from 01:00:00:00 and stops; its message thread runs every 50 ms. Every
        // process call is counted but the first, in which the host's side sizes its channel lists.
        const int total = play.seconds * (int)sampleRate;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::size_t allocations = 0;
        int block = 0;
        for (int done = 0; done < total + 4 * blockSize; done += blockSize, ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, play.signal (done + i, c));
            head.moveTo (start + juce::jmin (done, total), done < total);

            if (block == 0)
            {
                instance->processBlock (buffer, midi);
            }
            else
            {
                testsupport::AllocationGuard guard;
                instance->processBlock (buffer, midi);
                allocations += guard.count();
            }

            if (block % 5 == 4)
            {
                ASSERT_TRUE (deliverPendingMessages());
            }
        }
        EXPECT_EQ (allocations, 0u) << "in " << block << " blocks";

        robot.click (page.getPosition() + stopButton);
        EXPECT_TRUE (pumpUntil ([&] { return samePixels (status(), disabled); }, windowTimeoutMs));

        const auto log = copyLog (page);
        ASSERT_TRUE (log.isNotEmpty()) << "nothing pasted";
        juce::StringArray lines;
        lines.addLines (log);
        EXPECT_EQ (lines[lines.indexOf ("result summary:") + 1].trim(), play.expectedSummary);
        const auto rows = logRows (log);
        const auto expectedRows = play.expectedRows();
        EXPECT_EQ (rows.size(), expectedRows.size());
        for (int i = 0; i < juce::jmin (rows.size(), expectedRows.size()); ++i)
            EXPECT_EQ (rows[i], expectedRows[i]) << "row " << i;
        instance->releaseResources();
    }
}

/** A meter type the user has chosen in the host's session, and what the host plays through it. */
struct MeterTypeRun
{
    const char* name;     // the test's name
    const char* typeName; // the settings' name of the type
    bool speechGating;
    int seconds;
    float (*signal) (int sampleIndex, int channel);
    // Where the host's transport stops for 200 ms and starts again: a new loudness measurement.
    std::vector<int> restartsAtSeconds;
};

/** The recorded speech fixture at the host's rate; empty when it cannot be read. */
const std::vector<float>& speechFixture()
{
    static const auto speech = speechFixtureAt (sampleRate, 0.5f);
    return speech;
}

/** The speech fixture on both channels, over and over. */
float speechOverAndOver (int sampleIndex, int)
{
    const auto& speech = speechFixture();
    return speech.empty() ? 0.0f : speech[(std::size_t)sampleIndex % speech.size()];
}

const MeterTypeRun meterTypeRuns[] = {
    {"dBFS", "IEC 268-18 : Digital Audio (dBFS)", false, 3, toneWithAnOverEvery50ms, {1}},
    {"Nordic", "IEC 268-10 Type I: Nordic N9", false, 3, toneWithAnOverEvery50ms, {1}},
    {"DIN", "IEC 268-10 Type I: DIN 45406", false, 3, toneWithAnOverEvery50ms, {1}},
    {"BBC", "IEC 268-10 Type IIa: BBC Scale", false, 3, toneWithAnOverEvery50ms, {1}},
    {"EBU_PPM", "IEC 268-10 Type IIb: EBU Scale", false, 3, toneWithAnOverEvery50ms, {1}},
    {"TruePeak", "ITU-R BS.1770-2: \"True-Peak\" Level", false, 3, toneWithAnOverEvery50ms, {1}},
    {"EBU_R128", "EBU R 128 (2020): Loudness", false, 5, toneWithAnOverEvery50ms, {1, 3}},
    {"EBU_R128_Simple", "EBU R 128 (2020): Loudness (SimpleView)", false, 5, toneWithAnOverEvery50ms, {1, 3}},
    {"A85_2009", "ATSC A/85:2009 - Loudness", false, 5, toneWithAnOverEvery50ms, {1, 3}},
    {"A85_2013", "ATSC A/85:2013 - Loudness", false, 5, toneWithAnOverEvery50ms, {1, 3}},
    {"BS1770_3", "ITU-R BS.1770-3 - Loudness", false, 5, toneWithAnOverEvery50ms, {1, 3}},
    {"ARIB", "ARIB TR-B32 (2013) - Loudness", false, 5, toneWithAnOverEvery50ms, {1, 3}},
    {"OP59", "FreeTV OP-59 (2013) - Loudness", false, 5, toneWithAnOverEvery50ms, {1, 3}},
    {"EBU_R128_SpeechGated", "EBU R 128 (2020): Loudness", true, 60, speechOverAndOver, {20, 40}},
};

void PrintTo (const MeterTypeRun& run, std::ostream* out)
{
    *out << run.name;
}

/** The LV2 editor's window states the size it asks for as its natural (base) size in its X size
    hints, with no minimum and no maximum, after every change of the meter type, to a smaller view
    and to a larger one. Hosts that embed it through suil (Ardour, jalv) read those hints:
    a maximum would keep the view from a larger host window, and a minimum becomes the least size of
    Ardour's window for good when it first shows, so that no later request (a corner drag, a larger
    meter type) could grow the window. The hints are read from the plug-in's own window, whatever
    the size of the host's windows around it. */
TEST (PluginUserLv2, EditorWindowStatesTheSizeOfEachMeterTypeInItsSizeHints)
{
    const DesktopRobot robot;
    ASSERT_TRUE (robot.isReady()) << "needs an X server";
    const auto& formats = allFormats();
    const auto lv2 =
        std::find_if (formats.begin(), formats.end(), [] (const Format& f) { return juce::String (f.name) == "LV2"; });
    ASSERT_NE (lv2, formats.end());
    auto format = lv2->create();
    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, lv2->identifier);
    ASSERT_EQ (types.size(), 1);
    juce::String error;
    auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;

    HostWindow host (*instance);
    auto* editor = host.getEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return editor->getWidth() > 20 && editor->getHeight() > 20; }, windowTimeoutMs))
        << "the editor did not take its size";

    const auto hintsAtEditor = [&] { return robot.innermostSizeHintsAt (editor->getScreenBounds().getCentre()); };
    const auto statesItsSizeAndAllowsAnother = [] (const DesktopRobot::SizeHints& hints)
    { return hints.base == hints.windowSize && ! hints.minimum.has_value() && ! hints.maximum.has_value(); };
    const auto describe = [] (const std::optional<DesktopRobot::SizeHints>& hints)
    {
        if (! hints.has_value())
            return juce::String ("no window");
        const auto text = [] (const std::optional<juce::Point<int>>& p)
        { return p.has_value() ? p->toString() : juce::String ("none"); };
        return "window " + hints->windowSize.toString() + ", minimum " + text (hints->minimum) + ", maximum " +
               text (hints->maximum) + ", base " + text (hints->base);
    };

    // The default type (BBC needles), then the loudness bars (lower than the needles), then the
    // dBFS bars (higher than the loudness bars).
    std::optional<DesktopRobot::SizeHints> hints;
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            hints = hintsAtEditor();
            return hints.has_value() && hints->windowSize.x > 20 && statesItsSizeAndAllowsAnother (*hints);
        },
        windowTimeoutMs))
        << describe (hints);
    auto previous = hints.value_or (DesktopRobot::SizeHints{}).windowSize;
    for (const char* typeName : {"EBU R 128 (2020): Loudness", "IEC 268-18 : Digital Audio (dBFS)"})
    {
        SCOPED_TRACE (typeName);
        const auto state = hostStateWithSettings (stateOf (*instance), [typeName] (juce::XmlElement& settings)
                                                  { settings.setAttribute ("scale", typeName); });
        ASSERT_FALSE (state.isEmpty());
        instance->setStateInformation (state.getData(), (int)state.getSize());
        EXPECT_TRUE (pumpUntil (
            [&]
            {
                hints = hintsAtEditor();
                return hints.has_value() && hints->windowSize.y != previous.y && statesItsSizeAndAllowsAnother (*hints);
            },
            windowTimeoutMs))
            << describe (hints) << ", before " << previous.toString();
        previous = hints.value_or (DesktopRobot::SizeHints{}).windowSize;
    }
}

class PluginUserMeterType : public ::testing::TestWithParam<std::tuple<Format, MeterTypeRun>>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (robot.isReady()) << "needs an X server with the XTEST extension";
        format = std::get<0> (GetParam()).create();
        format->findAllTypesForFile (types, std::get<0> (GetParam()).identifier);
        ASSERT_EQ (types.size(), 1) << "no plug-in in " << std::get<0> (GetParam()).identifier;
    }

    DesktopRobot robot;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
};

/** The host's process calls for each meter type, with the plug-in's editor open on the screen as
    the user has it: the host's audio thread plays while its message thread runs the editor, which
    reads the meters between and during the blocks (the dialogue values too, taking the
    speech-gated meter while the audio thread plays: when a restart meets such a read is up to the
    threads here; the processor's own test makes a restart meet a reader's hold). */
TEST_P (PluginUserMeterType, NoProcessCallOfTheHostAllocates)
{
    const auto& run = std::get<1> (GetParam());
    if (run.signal == speechOverAndOver)
    {
        ASSERT_FALSE (speechFixture().empty()) << "speech fixture missing";
    }
    juce::String error;
    auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;

    const auto state =
        hostStateWithSettings (stateOf (*instance),
                               [&run = run] (juce::XmlElement& settings)
                               {
                                   settings.setAttribute ("scale", run.typeName);
                                   for (auto* type : settings.getChildWithTagNameIterator ("METERTYPE"))
                                       if (type->getStringAttribute ("name") == run.typeName)
                                           type->setAttribute ("enableSpeechGatedLoudness", run.speechGating ? 1 : 0);
                               });
    ASSERT_FALSE (state.isEmpty());
    instance->setStateInformation (state.getData(), (int)state.getSize());
    ASSERT_TRUE (deliverPendingMessages (2));
    juce::String typeInUse;
    bool speechGatingInUse = false;
    hostStateWithSettings (stateOf (*instance),
                           [&] (juce::XmlElement& settings)
                           {
                               typeInUse = settings.getStringAttribute ("scale");
                               for (auto* type : settings.getChildWithTagNameIterator ("METERTYPE"))
                                   if (type->getStringAttribute ("name") == typeInUse)
                                       speechGatingInUse = type->getBoolAttribute ("enableSpeechGatedLoudness");
                           });
    ASSERT_EQ (typeInUse, run.typeName);
    ASSERT_EQ (speechGatingInUse, run.speechGating);

    TestPlayHead head;
    head.moveTo (0, false);
    instance->setPlayHead (&head);
    instance->prepareToPlay (sampleRate, blockSize);

    HostWindow host (*instance);
    auto* editor = host.getEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return editor->getWidth() > 20 && editor->getHeight() > 20; }, windowTimeoutMs) &&
                 pumpUntil ([&] { return isPainted (robot.grab (editor->getScreenBounds())); }, windowTimeoutMs))
        << "the editor did not show";

    // The host's audio thread plays from the start, with the transport stopped for 200 ms at each
    // restart. Every process call is counted but the first, in which the host's side sizes its
    // channel lists. After every fifth block it lets the message loop go round once before it goes
    // on, so that the editor keeps reading the meters while the host plays.
    const int total = run.seconds * (int)sampleRate;
    const auto isPlayingAt = [&run = run] (int sample)
    {
        for (const int second : run.restartsAtSeconds)
            if (sample >= second * (int)sampleRate && sample < second * (int)sampleRate + (int)sampleRate / 5)
                return false;
        return true;
    };
    std::atomic<int> loopRounds{0};
    std::atomic<bool> reachedTheEnd{false}, messageLoopGone{false};
    std::size_t allocations = 0;
    int blocks = 0;
    // Past the end of the run the host plays one more second while its message thread is blocked
    // (it waits for the audio thread to end): the process calls neither wait for it nor allocate.
    const int blockedFrom = total, end = total + (int)sampleRate;
    std::thread audioThread (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            for (int done = 0; done < end; done += blockSize, ++blocks)
            {
                if (done >= blockedFrom)
                    reachedTheEnd = true;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (c, i, run.signal (done + i, c));
                head.moveTo (done, isPlayingAt (done));
                if (blocks == 0)
                {
                    instance->processBlock (buffer, midi);
                }
                else
                {
                    const testsupport::AllocationGuard guard;
                    instance->processBlock (buffer, midi);
                    allocations += guard.count();
                }
                if (blocks % 5 == 4 && done < blockedFrom)
                {
                    const int seen = loopRounds.load();
                    testsupport::waitUntil ([&] { return loopRounds.load() != seen || messageLoopGone.load(); },
                                            std::chrono::milliseconds (windowTimeoutMs));
                }
            }
        });
    const bool reached = pumpUntil (
        [&]
        {
            ++loopRounds;
            return reachedTheEnd.load();
        },
        run.seconds * 20000);
    messageLoopGone = true;
    audioThread.join();
    ASSERT_TRUE (reached) << "the host's audio thread did not reach the end of the run";

    EXPECT_EQ (allocations, 0u) << "in " << blocks << " blocks";
    instance->releaseResources();
}

/** How the user closes the plug-in's windows. */
enum class CloseOrder
{
    editorWithThePreferencesOpen,
    preferencesThenAtOnceTheEditor,
};

// A window manager may take a window away (a desktop switch, a minimise) between the plug-in's check
// that the window can take the input focus and its request for it; the server then refuses the
// request. The refusal never reaches the host, whose handler would end it (GTK's does): the settings
// window is taken away and brought back over and over while it is told to take the focus, as a
// window manager tells it, again and again.
TEST_P (PluginUser, AFocusRequestThatTheServerRefusesEndsNoHost)
{
    juce::String error;
    auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    const FatalXErrors hostsXErrorHandler;
    HostWindow host (*instance);
    auto* editor = host.getEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (waitForEditorOnScreen (*editor));
    ASSERT_TRUE (openSettingsPage (*editor).has_value()) << "no window \"" << prefsWindowTitle << "\"";
    const auto prefsWindow = robot.findWindowId (prefsWindowTitle);
    ASSERT_TRUE (prefsWindow.has_value());

    constexpr int focusMessages = 300;
    const int timesTakenAway = robot.blinkWhile (*prefsWindow,
                                                 [&]
                                                 {
                                                     for (int i = 0; i < focusMessages; ++i)
                                                     {
                                                         robot.tellToTakeTheFocus (*prefsWindow);
                                                         pumpUntil ([] { return false; }, 5);
                                                     }
                                                 });
    EXPECT_GT (timesTakenAway, focusMessages / 10);
    EXPECT_TRUE (pumpUntil ([&] { return robot.findWindow (prefsWindowTitle).has_value(); }, windowTimeoutMs))
        << "the settings window did not stay";
}

/** The question the settings window's password lock asks when the user switches it on. */
constexpr const char* newPasswordTitle = "Please Enter New Password!";

/** Where the password lock's switch is in the settings window at a host's scale: in the title bar,
    at its left (130 x 20 pixels from 7, 4 of the window's own at a scale of 1). */
juce::Point<int> lockSwitchOf (juce::Rectangle<int> prefsWindow, float scale)
{
    return prefsWindow.getPosition() + (juce::Point<float> (37.0f, 14.0f) * scale).roundToInt();
}

/** Clicks the lock's switch, answers the question it asks with Escape, and gives the question
    window's bounds once they held still and it was painted (none when no question came), and its
    picture then. The question runs a modal loop of the plug-in's framework, which holds the test's
    message thread for as long as it is open: it is looked at and answered from a thread of the
    test's own, with an X connection of its own. A click that a busy window loses is made again, as
    a user would. */
std::optional<juce::Rectangle<int>> askedQuestion (const DesktopRobot& robot, juce::Point<int> lockSwitch,
                                                   juce::Image* picture = nullptr)
{
    std::atomic<bool> shown{false}, finished{false};
    std::optional<juce::Rectangle<int>> seen;
    std::thread answering (
        [&]
        {
            const DesktopRobot own;
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)windowTimeoutMs * 2;
            std::optional<juce::Rectangle<int>> last;
            while (juce::Time::getMillisecondCounter() < end && ! seen.has_value())
            {
                const auto now = own.findWindow (newPasswordTitle);
                shown = shown || now.has_value();
                if (now.has_value() && last == now)
                {
                    const auto pixels = own.grab (*now);
                    if (isMostlyPainted (pixels))
                    {
                        seen = now;
                        if (picture != nullptr)
                            *picture = pixels;
                    }
                }
                last = now;
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }
            while (juce::Time::getMillisecondCounter() < end && own.hasWindow (newPasswordTitle))
            {
                own.pressKey ("Escape");
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
            }
            finished = true;
        });
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)windowTimeoutMs * 2;
    while (! shown && ! finished && juce::Time::getMillisecondCounter() < end)
    {
        robot.click (lockSwitch);
        pumpUntil ([&] { return shown || finished; }, 5000);
    }
    pumpUntil ([&] { return finished.load(); }, windowTimeoutMs * 2);
    answering.join();
    return seen;
}

// The host's scale reaches only the plug-in's editor (the LV2 scale option, the VST3 content scale),
// and the plug-in's framework draws its own windows at scale 1: the settings and the questions they
// ask take the editor's scale all the same, when they open and when the host changes its scale while
// they are open. At a scale of 2 the test's 1024 lines are lower than the settings: they take the
// screen's height, wider by a scroll bar; at 1.5 they are whole.
TEST_P (PluginUser, ThePreferencesAndTheirQuestionsTakeTheHostsScale)
{
    juce::String error;
    auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    HostWindow host (*instance);
    auto* editor = host.getEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (waitForEditorOnScreen (*editor));
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    const auto editorAt1 = waitUntilSteady ([&] { return editor->getBounds(); });
    ASSERT_FALSE (editorAt1.isEmpty()) << "the editor's bounds kept changing";

    // The settings' size at a scale: whole where the screen holds them, else the screen's height.
    const juce::Rectangle<int> whole (prefsPanelSize + 2, prefsPanelSize + 28);
    const auto hasSizeAt = [&] (juce::Rectangle<int> bounds, float scale)
    {
        const auto scaled = (whole.toFloat() * scale).toNearestInt();
        if (scaled.getHeight() <= screen.getHeight())
            return bounds.withZeroOrigin() == scaled;
        constexpr int widestScrollBar = 20;
        return bounds.getHeight() == screen.getHeight() && bounds.getWidth() >= scaled.getWidth() &&
               bounds.getWidth() <= scaled.getWidth() + juce::roundToInt (widestScrollBar * scale);
    };
    struct Question
    {
        float scale;
        juce::Rectangle<int> bounds;
    };
    std::vector<Question> questions;
    const auto askAt = [&] (juce::Rectangle<int> prefsWindow, float scale)
    {
        juce::Image picture;
        const auto question = askedQuestion (robot, lockSwitchOf (prefsWindow, scale), &picture);
        if (scale == 2.0f && picture.isValid())
            writeScreenshot (picture, "plugin-" + juce::String (GetParam().name).toLowerCase() +
                                          "-host-test-question-host-scale-2x.png");
        ASSERT_TRUE (question.has_value()) << "no question \"" << newPasswordTitle << "\"";
        EXPECT_TRUE (screen.contains (*question)) << question->toString();
        questions.push_back ({scale, *question});
    };

    // Opened with the host's scale at 2.
    editor->setScaleFactor (2.0f);
    EXPECT_TRUE (pumpUntil ([&] { return editor->getWidth() == 2 * editorAt1.getWidth(); }, windowTimeoutMs))
        << "the editor did not take the host's scale: " << editor->getBounds().toString();
    ASSERT_TRUE (openSettingsPage (*editor).has_value()) << "no window \"" << prefsWindowTitle << "\"";
    auto prefs = waitUntilSteady ([&] { return robot.findWindow (prefsWindowTitle); });
    ASSERT_TRUE (prefs.has_value()) << "the settings window did not hold still";
    EXPECT_TRUE (hasSizeAt (*prefs, 2.0f)) << prefs->toString();
    EXPECT_TRUE (screen.contains (*prefs)) << prefs->toString();
    writeScreenshot (steadyPicture (robot, *prefs),
                     "plugin-" + juce::String (GetParam().name).toLowerCase() + "-host-test-prefs-host-scale-2x.png");
    askAt (*prefs, 2.0f);

    // The host changes its scale while they are open: they follow.
    for (const float scale : {1.5f, 1.0f, 2.0f})
    {
        SCOPED_TRACE ("host scale " + std::to_string (scale));
        editor->setScaleFactor (scale);
        EXPECT_TRUE (pumpUntil (
            [&]
            {
                prefs = robot.findWindow (prefsWindowTitle);
                return prefs.has_value() && hasSizeAt (*prefs, scale);
            },
            windowTimeoutMs))
            << (prefs.has_value() ? prefs->toString() : juce::String ("no window"));
        prefs = waitUntilSteady ([&] { return robot.findWindow (prefsWindowTitle); });
        ASSERT_TRUE (prefs.has_value()) << "the settings window did not hold still";
        EXPECT_TRUE (screen.contains (*prefs)) << prefs->toString();
        askAt (*prefs, scale);
    }

    // Each question as large as the one at scale 1, times the scale.
    const auto atOne =
        std::find_if (questions.begin(), questions.end(), [] (const Question& q) { return q.scale == 1.0f; });
    ASSERT_NE (atOne, questions.end());
    for (const auto& question : questions)
    {
        SCOPED_TRACE ("question at host scale " + std::to_string (question.scale));
        EXPECT_NEAR (question.bounds.getWidth(), (double)atOne->bounds.getWidth() * (double)question.scale, 1.0);
        EXPECT_NEAR (question.bounds.getHeight(), (double)atOne->bounds.getHeight() * (double)question.scale, 1.0);
    }
}

/** The plug-in's editor and its preferences window as the user closes them in a desktop, where
    closing a window passes the focus to windows that are gone a moment later (a window manager's
    frames, the host's windows). The host's X error handler ends the host as GTK's does. */
class PluginUserClosing : public PluginUser
{
protected:
    static constexpr int rounds = raceRounds (50);

    /** Where the settings window's close button is, from the window's top right corner. */
    static juce::Point<int> closeButtonOf (juce::Rectangle<int> prefsWindow)
    {
        return prefsWindow.getTopRight() + juce::Point<int> (-15, 14);
    }

    bool prefsWindowShows() const { return robot.findWindow (prefsWindowTitle).has_value(); }

    /** Opens the editor and the settings and closes them in that order, round after round, while
        other programs' windows take the focus and go. The plug-in makes no X request that fails
        (the host's handler would end the test's process), and its settings window is gone as soon
        as the editor is. */
    void closeInRounds (CloseOrder order)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;

        const FatalXErrors hostsXErrorHandler;
        const VanishingFocusWindows vanishingWindows;
        for (int round = 1; round <= rounds; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            {
                HostWindow host (*instance);
                auto* editor = host.getEditor();
                ASSERT_NE (editor, nullptr);
                ASSERT_TRUE (waitForEditorOnScreen (*editor));
                const auto prefsWindow = openSettingsPage (*editor);
                ASSERT_TRUE (prefsWindow.has_value()) << "no window \"" << prefsWindowTitle << "\"";

                if (order == CloseOrder::preferencesThenAtOnceTheEditor)
                {
                    robot.click (closeButtonOf (*prefsWindow));
                    ASSERT_TRUE (pumpUntil ([&] { return ! prefsWindowShows(); }, windowTimeoutMs))
                        << "the settings did not close";
                }
            } // the host closes the editor

            EXPECT_FALSE (prefsWindowShows()) << "the settings window outlived the editor";
        }
        EXPECT_GT (vanishingWindows.getCount(), rounds);
    }
};

TEST_P (PluginUserClosing, ClosingTheEditorWithThePreferencesOpenEndsNoHost)
{
    closeInRounds (CloseOrder::editorWithThePreferencesOpen);
}

TEST_P (PluginUserClosing, ClosingThePreferencesThenAtOnceTheEditorEndsNoHost)
{
    closeInRounds (CloseOrder::preferencesThenAtOnceTheEditor);
}

// Ardour hides a VST3's window when the user closes it and keeps the editor: the settings window
// goes with the editor's window all the same, and the editor opens it again once it shows again.
TEST_P (PluginUserClosing, ThePreferencesCloseWhenTheHostHidesTheEditorsWindow)
{
    juce::String error;
    auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    const FatalXErrors hostsXErrorHandler;

    HostWindow host (*instance);
    auto* editor = host.getEditor();
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (waitForEditorOnScreen (*editor));
    ASSERT_TRUE (openSettingsPage (*editor).has_value()) << "no window \"" << prefsWindowTitle << "\"";

    host.setWindowVisible (false);
    EXPECT_TRUE (pumpUntil ([&] { return ! prefsWindowShows(); }, windowTimeoutMs))
        << "the settings window stayed after the host hid the editor";

    host.setWindowVisible (true);
    ASSERT_TRUE (waitForEditorOnScreen (*editor));
    EXPECT_TRUE (openSettingsPage (*editor).has_value()) << "the settings did not open again";
}

/** The plug-in in the test host under a window manager (openbox, on the test's server for the
    time of the test), as a user meets it on a desktop. */
class PluginUserOpening : public PluginUser
{
protected:
    void SetUp() override
    {
        PluginUser::SetUp();
        ASSERT_FALSE (HasFatalFailure());
        juce::StringPairArray environment;
        environment.set ("HOME", juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName());
        const auto log = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("openbox.log");
        // --debug: the log tells what openbox did with each window, for a failure's message.
        windowManager = std::make_unique<RunningProgram> (juce::StringArray{"openbox", "--sm-disable", "--debug"},
                                                          environment, log);
        ASSERT_TRUE (windowManager->hasStarted());
        ASSERT_TRUE (server.isOpen());
        ASSERT_TRUE (waitForCondition ([&] { return server.hasWindowManager(); }, windowTimeoutMs))
            << "openbox did not start: " << log.loadFileAsString();
    }

    void TearDown() override { windowManager.reset(); }

    /** The settings window's bounds once they hold still: the same twice in a row, the window
        manager having answered in between. */
    std::optional<juce::Rectangle<int>> settledPrefsWindow() const
    {
        std::optional<juce::Rectangle<int>> last;
        pumpUntil (
            [&]
            {
                server.waitForWindowManager (windowTimeoutMs);
                const auto now = robot.findWindow (prefsWindowTitle);
                const bool same = now.has_value() && last.has_value() && *now == *last;
                last = now;
                return same;
            },
            windowTimeoutMs);
        return last;
    }

    const XServerView server;
    std::unique_ptr<RunningProgram> windowManager;
};

// A double click on the meters the moment the editor shows opens the settings centred on the
// screen at their full size, round after round. (A window manager busy with the editor's window
// let the plug-in's framework read a state of the settings window from before its requests were
// carried out and send it back: the window at 0, 0, once 128 x 128, and from then on at 0, 0 for
// that instance, which kept the place for the next opening.)
TEST_P (PluginUserOpening, SettingsOpenedAtOnceAfterTheEditorAreCentredAtTheirFullSize)
{
    juce::String error;
    auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    const auto screen = server.getScreenBounds();
    // The panel's 600 x 600 with the window's border of 1 and its title bar of 26 pixels.
    const juce::Rectangle<int> centred =
        juce::Rectangle<int> (prefsPanelSize + 2, prefsPanelSize + 28).withCentre (screen.getCentre());

    constexpr int rounds = raceRounds (40);
    int centredRounds = 0;
    for (int round = 1; round <= rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        HostWindow host (*instance);
        auto* editor = host.getEditor();
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (waitForEditorOnScreen (*editor));
        ASSERT_TRUE (openSettingsPage (*editor).has_value())
            << "no window \"" << prefsWindowTitle << "\" after a double click at "
            << editor->getScreenBounds().getCentre().toString() << " among\n"
            << robot.describeWindows (editor->getScreenBounds().getCentre()) << "the end of openbox's log:\n"
            << lastLinesOf (
                   juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("openbox.log"));
        const auto prefsWindow = settledPrefsWindow();
        ASSERT_TRUE (prefsWindow.has_value());
        EXPECT_EQ (*prefsWindow, centred);
        centredRounds += *prefsWindow == centred ? 1 : 0;
    } // the host closes the editor, and the settings with it
    EXPECT_EQ (centredRounds, rounds);
    EXPECT_FALSE (robot.findWindow (prefsWindowTitle).has_value()) << "the settings window outlived the editor";
}

/** What the user does with the editor's window while its preferences are open, on a desktop with
    a window manager (openbox) and two desktops; then the host closes the editor as the user asks. */
enum class DesktopAction
{
    showTheOtherDesktopAndComeBack,
    minimiseTheHostsWindow,
    hostHidesTheEditorsWindow,
    closeTheEditorWithThePreferencesOpen,
    closeThePreferencesThenAtOnceTheEditor,
};

struct DesktopRound
{
    const char* name;
    DesktopAction action;
};

const DesktopRound desktopRounds[] = {
    {"ShowTheOtherDesktopAndComeBack", DesktopAction::showTheOtherDesktopAndComeBack},
    {"MinimiseTheHostsWindow", DesktopAction::minimiseTheHostsWindow},
    {"HostHidesTheEditorsWindow", DesktopAction::hostHidesTheEditorsWindow},
    {"CloseTheEditorWithThePreferencesOpen", DesktopAction::closeTheEditorWithThePreferencesOpen},
    {"CloseThePreferencesThenAtOnceTheEditor", DesktopAction::closeThePreferencesThenAtOnceTheEditor},
};

void PrintTo (const DesktopRound& round, std::ostream* out)
{
    *out << round.name;
}

/** The plug-in in a host on a desktop: openbox with two desktops on the test's X server, started
    for the test. The host's X error handler ends the host as GTK's does, and other programs'
    windows take the focus and go, throughout. */
class PluginUserOnDesktops : public ::testing::TestWithParam<std::tuple<Format, DesktopRound>>
{
protected:
    static constexpr int rounds = 5;

    void SetUp() override
    {
        ASSERT_TRUE (robot.isReady()) << "needs an X server with the XTEST extension";
        ASSERT_TRUE (server.isOpen());
        format = std::get<0> (GetParam()).create();
        format->findAllTypesForFile (types, std::get<0> (GetParam()).identifier);
        ASSERT_EQ (types.size(), 1) << "no plug-in in " << std::get<0> (GetParam()).identifier;
        ASSERT_TRUE (folder.createDirectory());
        openbox = std::make_unique<OpenboxSession> (std::getenv ("DISPLAY"), folder, 2);
        ASSERT_TRUE (openbox->isReady()) << "openbox did not start: " << openbox->getLog();
    }

    void TearDown() override
    {
        openbox.reset();
        folder.deleteRecursively();
    }

    bool prefsWindowExists() const { return robot.hasWindow (prefsWindowTitle); }

    /** Waits until the window manager has put the host's window away (unmapped and iconic), then
        lets the message loop run for as long as five of the preferences' checks of their main view
        (200 ms each): the plug-in's framework is its own copy, whose timers the test cannot see. */
    void keepTheHostsWindowAway (const HostWindow& host) const
    {
        ASSERT_TRUE (pumpUntil (
            [&] { return server.getWmState (host.nativeWindow()) == 3 && ! server.isViewable (host.nativeWindow()); },
            windowTimeoutMs))
            << "openbox did not put the host's window away";
        constexpr int checksToWaitFor = 5, checkIntervalMs = 200;
        pumpUntil ([] { return false; }, checksToWaitFor * checkIntervalMs);
    }

    DesktopRobot robot;
    XServerView server;
    const juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile ("qv-plugin-desktops-" + juce::String (::getpid()), "", false);
    std::unique_ptr<OpenboxSession> openbox;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
};

// A desktop switch and back leaves the preferences where they were; a minimise of the host's
// window, the host hiding the editor's window and the editor's closing close them; and the
// plug-in makes no X request that fails in any of these orders.
TEST_P (PluginUserOnDesktops, ThePreferencesStayThroughADesktopSwitchAndCloseWithTheEditorsWindow)
{
    const auto action = std::get<1> (GetParam()).action;
    juce::String error;
    auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;

    // Other programs' windows that take the focus and vanish at once belong to the closing tests on a
    // bare server (PluginUserClosing): under a window manager each is framed, focused and listed on
    // the root window, and their churn kept openbox and this test's own host so busy that a round
    // stalled in the host's teardown.
    const FatalXErrors hostsXErrorHandler;
    for (int round = 1; round <= rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        {
            HostWindow host (*instance);
            auto* editor = host.getEditor();
            ASSERT_NE (editor, nullptr);
            ASSERT_TRUE (waitForEditorOnScreenOf (robot, *editor));
            const auto prefsWindow = openSettingsWindow (robot, *editor);
            ASSERT_TRUE (prefsWindow.has_value())
                << "no window \"" << prefsWindowTitle << "\" after a double click at "
                << editor->getScreenBounds().getCentre().toString() << " among\n"
                << robot.describeWindows (editor->getScreenBounds().getCentre()) << openbox->describe();

            switch (action)
            {
            case DesktopAction::showTheOtherDesktopAndComeBack:
            {
                ASSERT_TRUE (server.showDesktop (1, windowTimeoutMs)) << "openbox did not show desktop 2";
                keepTheHostsWindowAway (host);
                ASSERT_TRUE (server.showDesktop (0, windowTimeoutMs)) << "openbox did not show desktop 1";
                std::optional<juce::Rectangle<int>> shownAgain;
                EXPECT_TRUE (pumpUntil ([&] { return (shownAgain = robot.findWindow (prefsWindowTitle)).has_value(); },
                                        windowTimeoutMs))
                    << "the settings window did not come back with the desktop"
                    << "\n"
                    << robot.describeWindows() << openbox->describe();
                EXPECT_EQ (shownAgain.value_or (juce::Rectangle<int>()), *prefsWindow) << "it moved";
                break;
            }
            case DesktopAction::minimiseTheHostsWindow:
                server.minimise (host.nativeWindow());
                EXPECT_TRUE (pumpUntil ([&] { return ! prefsWindowExists(); }, windowTimeoutMs))
                    << "the settings window stayed after the host's window was minimised"
                    << "\n"
                    << robot.describeWindows() << openbox->describe();
                break;
            case DesktopAction::hostHidesTheEditorsWindow:
                host.setWindowVisible (false);
                EXPECT_TRUE (pumpUntil ([&] { return ! prefsWindowExists(); }, windowTimeoutMs))
                    << "the settings window stayed after the host hid the editor"
                    << "\n"
                    << robot.describeWindows() << openbox->describe();
                break;
            case DesktopAction::closeThePreferencesThenAtOnceTheEditor:
                robot.click (prefsWindow->getTopRight() + juce::Point<int> (-15, 14));
                ASSERT_TRUE (pumpUntil ([&] { return ! prefsWindowExists(); }, windowTimeoutMs))
                    << "the settings did not close";
                break;
            case DesktopAction::closeTheEditorWithThePreferencesOpen:
                break;
            }
        } // the host closes the editor

        EXPECT_FALSE (prefsWindowExists()) << "the settings window outlived the editor";
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles, PluginUserOnDesktops,
                          ::testing::Combine (::testing::ValuesIn (allFormats()), ::testing::ValuesIn (desktopRounds)),
                          [] (const ::testing::TestParamInfo<std::tuple<Format, DesktopRound>>& param) {
                              return std::string (std::get<0> (param.param).name) + "_" +
                                     std::get<1> (param.param).name;
                          });

INSTANTIATE_TEST_SUITE_P (Bundles, PluginUserMeterType,
                          ::testing::Combine (::testing::ValuesIn (allFormats()), ::testing::ValuesIn (meterTypeRuns)),
                          [] (const ::testing::TestParamInfo<std::tuple<Format, MeterTypeRun>>& param) {
                              return std::string (std::get<0> (param.param).name) + "_" +
                                     std::get<1> (param.param).name;
                          });

std::string formatNameOf (const ::testing::TestParamInfo<Format>& param)
{
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P (Bundles, PluginUser, ::testing::ValuesIn (allFormats()), formatNameOf);
INSTANTIATE_TEST_SUITE_P (Bundles, PluginUserClosing, ::testing::ValuesIn (allFormats()), formatNameOf);
INSTANTIATE_TEST_SUITE_P (Bundles, PluginUserOpening, ::testing::ValuesIn (allFormats()), formatNameOf);
} // namespace

/** The test's own X server and an empty home and settings folder, before the framework starts. */
int main (int argc, char** argv)
{
    const LeftoverChildren leftoverChildren; // ended last: helpers the plug-ins' framework forked and left
    testing::InitGoogleTest (&argc, argv);
    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("qv-plugin-peak-log-" + juce::String (::getpid()), "", false);
    if (! home.createDirectory())
        return 1;
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    int result = 1;
    {
        juce::String failure;
        const auto server = PrivateXServer::startRetrying (home, failure);
        if (server == nullptr)
        {
            std::cerr << "no X server: " << failure << std::endl;
        }
        else
        {
            ::setenv ("DISPLAY", server->getDisplayName().toRawUTF8(), 1);
            const BareXServer xServer;
            const juce::ScopedJuceInitialiser_GUI juceInitialiser;
            auto* handlerWatch = new XErrorHandlerWatch();
            ::testing::UnitTest::GetInstance()->listeners().Append (handlerWatch);
            result = RUN_ALL_TESTS();
            if (! handlerWatch->casesThatLeftOne().empty())
            {
                std::cerr << handlerWatch->casesThatLeftOne().size()
                          << " case(s) left another X error handler in place (see above): the run failed" << std::endl;
                result = 1;
            }
        }
    }
    home.deleteRecursively();
    return result;
}
