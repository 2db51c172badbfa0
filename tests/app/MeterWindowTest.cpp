#include "app/MeterWindow.h"
#include "RunningApp.h"
#include "display/BarMeterComponent.h"
#include "display/BigTextOverlay.h"
#include "display/GoniometerComponent.h"
#include "display/LoudnessScales.h"
#include "display/LoudnessValueDisplays.h"
#include "display/MeterWindowSize.h"
#include "display/MouseRobot.h"
#include "display/NeedleMeterComponent.h"
#include "display/OvnBarMeter.h"
#include "display/OvnComponent.h"
#include "display/OvnDisplayViewFactory.h"
#include "display/OvnNeedleMeter.h"
#include "display/PreferencesOpener.h"
#include "engine/OvnPlugin.h"
#include "settings/TemporaryHome.h"
#include "support/MessageLoop.h"
#include "support/ScopedDisplays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// The main window on an X server of the test program's own without a window manager
// (WindowManagerTestMain): a window takes at once the bounds the program gives it, and the screen
// is 2560 x 1080 whatever the display the tests were started from (as wide as the two displays of
// the test that gives the framework two).

namespace
{
using MeterWindowTest = TemporaryHome;

struct PlacedWindow
{
    PlacedWindow() { window.setSize (300, 200); }

    OvnDisplayViewFactory factory;
    OvnPlugin plugin{&factory, OvnPlugin::Hosting::standalone};
    MeterWindow window{plugin.getSettings(), dynamic_cast<OvnComponent*> (plugin.getMainView())};
};

TEST_F (MeterWindowTest, TakesTheStoredPositionOnTheDisplayOrIsCentred)
{
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    ASSERT_GT (screen.getWidth(), 600) << "needs an X display (run under xvfb-run)";

    struct Row
    {
        const char* stored;
        bool usesStoredPosition;
    };
    const Row rows[] = {
        {"100 80 420 300", true}, {"100, 80, 420, 300", false}, {"", false},
        {"garbage", false},       {"100 80 -420 300", false},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.stored);
        PlacedWindow placed;
        placed.window.setTopLeftPosition (7, 9);
        placed.window.restorePosition (row.stored);

        EXPECT_EQ (placed.window.getWidth(), 300) << "the stored size is only used for the test";
        EXPECT_EQ (placed.window.getHeight(), 200);
        if (row.usesStoredPosition)
        {
            EXPECT_EQ (placed.window.getPosition(), juce::Point<int> (100, 80));
        }
        else
        {
            EXPECT_LE (placed.window.getBounds().getCentre().getDistanceFrom (screen.getCentre()), 1);
        }
    }
}

// A desktop that ignores the size hints (no window manager, or another program's request straight
// to the server) can leave the window below its least size: it grows back to the least size in
// the meters' shape.
TEST_F (MeterWindowTest, ASizeBelowTheLeastGrowsBackToTheLeastInTheMetersShape)
{
    ASSERT_GT (juce::Desktop::getInstance().getDisplays().getTotalBounds (true).getWidth(), 600)
        << "needs an X display (run under xvfb-run)";

    PlacedWindow placed;
    juce::ComponentBoundsConstrainer limits;
    limits.setFixedAspectRatio (530.0 / 98.0); // a lying loudness bar
    limits.setSizeLimits (433, 80, 1200, 900);
    placed.window.setConstrainer (&limits);
    placed.window.setBounds (100, 100, 530, 98);
    placed.window.setVisible (true);

    for (const auto& given : {juce::Point<int> (80, 14), juce::Point<int> (1, 1), juce::Point<int> (433, 79)})
    {
        SCOPED_TRACE (given.toString());
        placed.window.setSize (given.x, given.y);
        EXPECT_TRUE (pumpUntil ([&] { return placed.window.getHeight() >= 80 && placed.window.getWidth() >= 433; }))
            << placed.window.getBounds().toString();
        EXPECT_EQ (placed.window.getHeight(), 80);
        EXPECT_NEAR (placed.window.getWidth(), 433, 1);
        placed.window.setSize (530, 98);
    }

    // A size it takes stays as it is.
    placed.window.setSize (700, 129);
    ASSERT_TRUE (deliverPendingMessages (3));
    EXPECT_EQ (placed.window.getBounds().getWidth(), 700);
    EXPECT_EQ (placed.window.getBounds().getHeight(), 129);
    placed.window.setConstrainer (nullptr);
}

// A desktop that ignores the size hints, or applies the aspect ratio after the maximum size, can
// give an upright view a size past the screen's foot (300 x 1358 for a request of 300 x 300): it
// shrinks back to the room below and right of it, in the meters' shape.
TEST_F (MeterWindowTest, ASizePastTheScreensEdgeShrinksToTheRoomThereInTheMetersShape)
{
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (false);
    ASSERT_GT (screen.getHeight(), 600) << "needs an X display (run under xvfb-run)";

    PlacedWindow placed;
    auto& settings = placed.plugin.getSettings();
    settings.preferredWidth = 117.0f; // upright stereo bars
    settings.preferredHeight = 530.0f;
    juce::ComponentBoundsConstrainer limits;
    placed.window.setConstrainer (&limits);
    placed.window.setBounds (100, 100, 117, 530);
    limitSizeToDisplay (settings, placed.window, limits);
    placed.window.setVisible (true);

    // Past the foot, and past the right edge whatever the screen's width.
    for (const auto& given :
         {juce::Point<int> (300, screen.getHeight() + 300), juce::Point<int> (screen.getWidth(), 300)})
    {
        SCOPED_TRACE (given.toString());
        placed.window.setSize (given.x, given.y);
        EXPECT_TRUE (pumpUntil ([&] { return screen.contains (placed.window.getBounds()); }))
            << placed.window.getBounds().toString();
        const auto bounds = placed.window.getBounds();
        EXPECT_EQ (bounds.getPosition(), juce::Point<int> (100, 100));
        EXPECT_NEAR (bounds.getWidth(), bounds.getHeight() * 117.0 / 530.0, 1.0) << bounds.toString();
        EXPECT_GE (juce::jmin (bounds.getWidth(), bounds.getHeight()), 80) << bounds.toString();
        placed.window.setSize (117, 530);
    }
    placed.window.setConstrainer (nullptr);
}

// The stored position is the window's place with the size the settings keep: the size the user gave
// it last, while it shows the meters as the settings hold them, otherwise the size the settings
// give (the twin needles' 510 x 150); never the size the window has (which the program or the
// room on a display may have given it), nor a size the user gave another arrangement.
TEST_F (MeterWindowTest, StoresTheSettingsWithItsBoundsWhenItGoes)
{
    struct Row
    {
        const char* what;
        juce::Point<int> userSize; // a size the user gave; none for 0 x 0
        bool asTheWindowsOwn;      // given as the window's (the settings remember it), or left from elsewhere
        const char* windowPos;
    };
    const Row rows[] = {
        {"a size the user gave", {700, 205}, true, "120 90 700 205"},
        {"no size the user gave", {}, false, "120 90 510 150"},
        {"the size the user gave lying stereo bars", {530, 117}, false, "120 90 510 150"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::String storedElementText;
        {
            PlacedWindow placed;
            auto& settings = placed.plugin.getSettings();
            settings.alwaysOnTop = true;
            auto& constrainer = placed.plugin.getConstrainer();
            placed.window.setConstrainer (&constrainer);
            computePreferredSize (settings, placed.window, constrainer, placed.plugin.getMeasurerGroup());
            if (row.asTheWindowsOwn)
                rememberHostSize (settings, row.userSize, placed.plugin.getMeasurerGroup().getNumMeasurers());
            else
            {
                settings.userWidth = row.userSize.x;
                settings.userHeight = row.userSize.y;
            }
            placed.window.setBounds (120, 90, 300, 200);

            // What the destructor will store, less the position.
            auto expected = settings.createXml();
            storedElementText = expected->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        } // the window goes before the processor and its constrainer

        ASSERT_TRUE (currentFile().existsAsFile());
        EXPECT_EQ (modeOf (currentFile()), 0600u);
        // Written by renaming a finished file: nothing else is left in the folder.
        EXPECT_EQ (currentFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

        OvnAppProperties::deleteInstance();
        CheckedPropertiesFile reread (currentFile(), OvnAppProperties::getStorageOptions());
        ASSERT_EQ (reread.getLoadResult(), CheckedPropertiesFile::LoadResult::loaded);
        auto stored = reread.getXmlValueChecked ("unlock");
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (stored->getStringAttribute ("windowPos"), row.windowPos);
        stored->removeAttribute ("windowPos");
        EXPECT_EQ (stored->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()), storedElementText);
    }
}
// A busy window manager answers the program's requests in turn: its report of a place the program
// gave may come after the program has given the next place. Such a late report is not the user's
// place; a place the program never gave is, and once the user has placed the window, only the
// program's places since count as its own.
TEST_F (MeterWindowTest, AWindowManagersLateReportOfAnEarlierPlaceOfTheProgramsIsNotTheUsers)
{
    PlacedWindow placed;
    auto& settings = placed.plugin.getSettings();
    applyBounds (settings, placed.window, {100, 100, 300, 200});
    applyBounds (settings, placed.window, {100, 600, 300, 200});
    ASSERT_FALSE (settings.hasUserPlace);

    placed.window.setTopLeftPosition (100, 100); // the late report of the first request
    EXPECT_FALSE (settings.hasUserPlace) << "taken for the user's: " << settings.userX << ", " << settings.userY;

    placed.window.setTopLeftPosition (400, 300); // the user's move
    EXPECT_TRUE (settings.hasUserPlace);
    EXPECT_EQ (juce::Point<int> (settings.userX, settings.userY), juce::Point<int> (400, 300));

    placed.window.setTopLeftPosition (100, 100); // the user's move to a place the program once gave
    EXPECT_EQ (juce::Point<int> (settings.userX, settings.userY), juce::Point<int> (100, 100));
}

TEST_F (MeterWindowTest, ADoubleClickOpensThePreferencesOfItsMainView)
{
    PlacedWindow placed;
    OvnComponent* opened = nullptr;
    int openings = 0;
    PreferencesOpener::install (
        [&] (OvnComponent& view)
        {
            opened = &view;
            ++openings;
        });

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent doubleClick (source, {10.0f, 10.0f},
                                        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f,
                                        0.0f, 0.0f, &placed.window, &placed.window, now, {10.0f, 10.0f}, now, 2, false);
    placed.window.mouseDoubleClick (doubleClick);
    PreferencesOpener::install ({});

    EXPECT_EQ (openings, 1);
    EXPECT_EQ (opened, dynamic_cast<OvnComponent*> (placed.plugin.getMainView()));
}

/** The window as the application shows it: the main view as its content, the meters built for
    the settings the caller prepares, on the desktop. */
struct ShownWindow
{
    explicit ShownWindow (const std::function<void (MeterSettings&)>& configure)
    {
        configure (plugin.getSettings());
        view.setHostComponent (&window);
        window.setContentNonOwned (&view, false);
        view.updateSettings();
        window.setTopLeftPosition (40, 40);
        window.setVisible (true);
    }

    ~ShownWindow()
    {
        view.closePrefsWindow();
        view.setHostComponent (nullptr);
        window.clearContentComponent();
    }

    OvnDisplayViewFactory factory;
    OvnPlugin plugin{&factory, OvnPlugin::Hosting::standalone};
    OvnComponent& view{*dynamic_cast<OvnComponent*> (plugin.getMainView())};
    MeterWindow window{plugin.getSettings(), &view};
};

void useType (MeterSettings& settings, MeterType type, int displayType, int viewFlags = 0)
{
    settings.currentType = type;
    auto& record = settings.getCurrentMeterTypeSettings();
    record.displayType = displayType;
    record.isVertical = false;
    record.additionalViewFlags = viewFlags;
}

LevelMeasurerScale_Loudness_Base* loudnessScale (OvnComponent& view)
{
    auto* first = view.getGroup().getMeasurer (0);
    return first != nullptr ? dynamic_cast<LevelMeasurerScale_Loudness_Base*> (&first->getScale()) : nullptr;
}

// A double click on any surface of the meters opens the preferences once: the window's own double
// click covers the needle faces and the frames, which take no clicks; the main view covers the
// meters' parts that take clicks for themselves (bars, lamps, read-outs, big-text cells, the
// goniometer).
TEST_F (MeterWindowTest, ADoubleClickOnEverySurfaceOfTheMetersOpensThePreferences)
{
    using Target = std::function<juce::Component*(OvnComponent&)>;
    struct Row
    {
        const char* surface;
        std::function<void (MeterSettings&)> configure;
        Target target;
    };
    const Row rows[] = {
        {"a bar", [] (MeterSettings& s) { useType (s, MeterType::dBFS, 70); },
         [] (OvnComponent& v) -> juce::Component* { return v.getBarMeter()->getBar (0); }},
        {"a bar's over lamp", [] (MeterSettings& s) { useType (s, MeterType::dBFS, 70); },
         [] (OvnComponent& v) -> juce::Component* { return v.getBarMeter()->getOverloadLight (1); }},
        {"the loudness read-out's name", [] (MeterSettings& s) { useType (s, MeterType::Loudness_EBU, 80); },
         [] (OvnComponent& v) -> juce::Component*
         { return &loudnessScale (v)->getProgrammeDisplay()->getNameLabel(); }},
        {"the loudness read-out's value", [] (MeterSettings& s) { useType (s, MeterType::Loudness_EBU, 80); },
         [] (OvnComponent& v) -> juce::Component*
         { return &loudnessScale (v)->getMomentaryShortTermDisplay()->getValueLabel(); }},
        {"a big-text cell", [] (MeterSettings& s) { useType (s, MeterType::Loudness_EBU, 80, 8); },
         [] (OvnComponent& v) -> juce::Component* { return loudnessScale (v)->getBigText()->getCell (1); }},
        {"a needle face", [] (MeterSettings& s) { useType (s, MeterType::TypeIIa_BBC, 10); },
         [] (OvnComponent& v) -> juce::Component* { return v.getNeedleMeter()->getNeedleHolder (0); }},
        {"a needle's over lamp", [] (MeterSettings& s) { useType (s, MeterType::TypeIIa_BBC, 10); },
         [] (OvnComponent& v) -> juce::Component* { return v.getNeedleMeter()->getOverloadLight (0); }},
        {"the goniometer",
         [] (MeterSettings& s)
         {
             useType (s, MeterType::dBFS, 70);
             s.getCurrentMeterTypeSettings().isGoniometerEnabled = true;
         },
         [] (OvnComponent& v) -> juce::Component* { return v.getGoniometerView(); }},
    };

    int openings = 0;
    PreferencesOpener::install ([&openings] (OvnComponent&) { ++openings; });
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.surface);
        ShownWindow shown (row.configure);
        auto* target = row.target (shown.view);
        ASSERT_NE (target, nullptr);
        ASSERT_TRUE (target->isShowing());

        // The point must land on the surface (or a part of it) as the mouse finds it.
        const auto centre = target->getLocalBounds().getCentre();
        auto* hit = shown.window.getComponentAt (shown.window.getLocalPoint (target, centre));
        ASSERT_NE (hit, nullptr);
        ASSERT_TRUE (hit == target || target->isParentOf (hit) || hit->isParentOf (target)) << hit->getName();

        openings = 0;
        displaytest::clickInto (*target, centre, displaytest::robotLeftButton, 2);
        EXPECT_EQ (openings, 1);

        // A single click, well after the double click, opens nothing.
        const auto pastDoubleClick = juce::MouseEvent::getDoubleClickTimeout() + 200;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (pastDoubleClick);
        openings = 0;
        displaytest::clickInto (*target, centre, displaytest::robotLeftButton, 1);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (pastDoubleClick);
        EXPECT_EQ (openings, 0);
    }
    PreferencesOpener::install ({});
}

// Two displays of different heights side by side: 1280 x 1080, and 1280 x 600 right of it. The
// program's window has its room on the display it is on, not in the rectangle round both, where
// the lower display's foot would leave the window's lower part on no display: upright stereo bars
// chosen at 1700,300 (530 high, 300 left below), a size asked for past that display's edges, and a
// window stored there all lie whole on the lower display, in the meters' shape, the remembered bar
// length untouched.
TEST_F (MeterWindowTest, OnTwoDisplaysOfDifferentHeightsTheWindowStaysWholeOnTheOneItIsOn)
{
    const juce::Rectangle<int> tall (0, 0, 1280, 1080), lower (1280, 0, 1280, 600);
    const ScopedDisplays displays{tall, lower};
    RunningApp run (juce::StringArray{"In 1", "In 2"});
    ASSERT_TRUE (pumpUntil ([&] { return run.deviceRuns(); }));
    auto& window = *run.app->getWindow();
    auto& settings = run.settings();
    const auto choose = [&] (bool upright)
    {
        settings.setMeterTypeByName (settings.getMeterTypeName (MeterType::dBFS));
        auto& record = settings.getCurrentMeterTypeSettings();
        record.displayType = DisplayType::stereoBargraph;
        record.isVertical = upright;
        run.view().updateSettings();
    };
    const auto expectWholeOnLowerInShape = [&] (const char* what)
    {
        EXPECT_TRUE (pumpUntil ([&] { return lower.contains (window.getBounds()); }))
            << what << ": " << window.getBounds().toString();
        const auto bounds = window.getBounds();
        EXPECT_NEAR (bounds.getWidth(), bounds.getHeight() * 117.0 / 530.0, 1.0) << what << ": " << bounds.toString();
        EXPECT_EQ (settings.lastBarLength, 530) << what;
    };

    choose (false);
    window.setTopLeftPosition (1700, 300);
    ASSERT_TRUE (deliverPendingMessages (3));
    ASSERT_TRUE (lower.contains (window.getBounds())) << "lying bars fit there: " << window.getBounds().toString();
    choose (true);
    expectWholeOnLowerInShape ("upright bars chosen at 1700,300");
    const auto greatest = greatestSizeOf (run.app->getProcessor()->getConstrainer());
    EXPECT_LE (window.getY() + greatest.y, lower.getBottom()) << "the maximum's foot on the lower display";

    window.setSize (1000, 1000);
    expectWholeOnLowerInShape ("asked for 1000 x 1000");

    window.restorePosition ("1700 300 117 530");
    expectWholeOnLowerInShape ("restored at 1700,300");
}
} // namespace
