// The meters' pop-up menu: its items in the standalone program and in a host, what each item
// does, the reset of held peaks and overloads, its scale in a host's scaled editor, and a
// screenshot of the open menu (a robot takes the picture and dismisses the menu).

#include "display/MeterContextMenu.h"
#include "display/OvnPluginEditor.h"
#include "display/PreferencesOpener.h"
#include "engine/LevelMeasurerGroup.h"
#include "engine/OverloadHistory.h"
#include "support/MainViewFixture.h"
#include "support/ModalRobot.h"
#include "support/OverloadHistoryRecords.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
/** The menu as lines: "id text" for an item (with " (disabled)" or " (ticked)"), "-" for a separator. */
std::vector<std::string> linesOf (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            lines.push_back ("-");
            continue;
        }
        auto line = std::to_string (item.itemID) + " " + item.text.toStdString();
        if (! item.isEnabled)
            line += " (disabled)";
        if (item.isTicked)
            line += " (ticked)";
        lines.push_back (line);
    }
    return lines;
}

/** A measurer whose held-peak restart notes the over counts of the whole group at that moment. */
class WatchingMeasurer : public LevelMeasurer
{
public:
    WatchingMeasurer (const juce::String& nameText, std::vector<int>& overCountsSeen, const LevelMeasurerGroup& watched)
        : LevelMeasurer (nameText, evenChannel), seen (overCountsSeen), group (watched)
    {
    }

    void process (const juce::AudioBuffer<float>&, int, int, juce::uint32) override {}
    void prepare() override {}

    void restartHeldPeak() override
    {
        for (int i = 0; i < group.getNumMeasurers(); ++i)
            if (auto* m = group.getMeasurer (i))
                seen.push_back (m->overCount.get());
        LevelMeasurer::restartHeldPeak();
    }

private:
    std::vector<int>& seen;
    const LevelMeasurerGroup& group;
};

class MeterContextMenuTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        PreferencesOpener::install ({});
        MeterContextMenu::setQuitRequest ({});
    }
};
} // namespace

TEST_F (MeterContextMenuTest, OffersQuitOnlyInTheStandaloneProgram)
{
    PreferencesOpener::install ([] (OvnComponent&) {});

    struct Row
    {
        const char* name;
        OvnPlugin::Hosting hosting;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"standalone",
         OvnPlugin::Hosting::standalone,
         {"4 Show Settings Panel...", "-", "5 Reset Peaks and Overloads", "-", "1 Quit"}},
        {"hosted",
         OvnPlugin::Hosting::pluginHost,
         {"4 Show Settings Panel...", "-", "5 Reset Peaks and Overloads", "-"}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        mainviewtest::MainView main (row.hosting);
        EXPECT_EQ (linesOf (MeterContextMenu::create (main.view())), row.lines);
    }
}

TEST_F (MeterContextMenuTest, TheSettingsItemIsDisabledWhileNothingCanOpenThePreferences)
{
    mainviewtest::MainView main;
    EXPECT_EQ (linesOf (MeterContextMenu::create (main.view())).front(), "4 Show Settings Panel... (disabled)");
    MeterContextMenu::perform (main.view(), MeterContextMenu::showSettingsItem); // harmless
}

TEST_F (MeterContextMenuTest, EachItemDoesItsOwnThingAndNothingElse)
{
    struct Row
    {
        const char* name;
        OvnPlugin::Hosting hosting;
        int itemId;
        int opened, quits;
        bool reset;
    };
    const Row rows[] = {
        {"settings", OvnPlugin::Hosting::standalone, 4, 1, 0, false},
        {"reset", OvnPlugin::Hosting::standalone, 5, 0, 0, true},
        {"quit", OvnPlugin::Hosting::standalone, 1, 0, 1, false},
        {"quit id in a host", OvnPlugin::Hosting::pluginHost, 1, 0, 0, false},
        {"dismissed", OvnPlugin::Hosting::standalone, 0, 0, 0, false},
        {"unknown id", OvnPlugin::Hosting::standalone, 3, 0, 0, false},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        mainviewtest::MainView main (row.hosting);
        auto& view = main.view();

        int opened = 0, quits = 0;
        OvnComponent* openedView = nullptr;
        PreferencesOpener::install (
            [&] (OvnComponent& v)
            {
                ++opened;
                openedView = &v;
            });
        MeterContextMenu::setQuitRequest ([&quits] { ++quits; });

        auto* measurer = view.getGroup().getMeasurer (0);
        ASSERT_NE (measurer, nullptr);
        measurer->level = 0.25;
        measurer->heldPeak = 0.5;
        measurer->overCount = 3;
        measurer->overState = LevelMeasurer::overHeld;

        MeterContextMenu::perform (view, row.itemId);

        EXPECT_EQ (opened, row.opened);
        EXPECT_EQ (openedView, row.opened > 0 ? &view : nullptr);
        EXPECT_EQ (quits, row.quits);
        EXPECT_DOUBLE_EQ (measurer->heldPeak.get(), row.reset ? 0.25 : 0.5);
        EXPECT_EQ (measurer->overCount.get(), row.reset ? 0 : 3);
        EXPECT_EQ (measurer->overState.get(), row.reset ? LevelMeasurer::noOver : LevelMeasurer::overHeld);
    }
}

TEST_F (MeterContextMenuTest, ResetRestartsEveryHeldPeakBeforeClearingAnyOverAndLeavesThePeakLogAlone)
{
    LevelMeasurerGroup group;
    std::vector<int> overCountsSeen;
    juce::Array<LevelMeasurer*> measurers;
    const double levels[] = {0.1, 0.0, 0.8};
    for (int i = 0; i < 3; ++i)
        measurers.add (new WatchingMeasurer ("M" + juce::String (i), overCountsSeen, group));
    measurers.insert (1, nullptr); // an empty slot is skipped
    group.swapMeasurers (measurers);

    for (int i = 0, k = 0; i < group.getNumMeasurers(); ++i)
    {
        if (auto* m = group.getMeasurer (i))
        {
            m->level = levels[k];
            m->heldPeak = 0.9;
            m->overCount = k + 1;
            m->overState = LevelMeasurer::overNow;
            ++k;
        }
    }

    OverloadHistory peakLog;
    auto entry = std::make_unique<OverloadHistory::Entry>();
    entry->level = 1.2f;
    entry->valueText = decibelText; // "+1.58 dB"
    peakLog.addEntry (std::move (entry));

    MeterContextMenu::resetPeaksAndOverloads (group);

    // First pass: each of the three restarts saw all three over counts still standing.
    ASSERT_EQ (overCountsSeen.size(), 9u);
    for (const auto count : overCountsSeen)
        EXPECT_GT (count, 0);

    for (int i = 0, k = 0; i < group.getNumMeasurers(); ++i)
    {
        if (auto* m = group.getMeasurer (i))
        {
            SCOPED_TRACE (k);
            EXPECT_DOUBLE_EQ (m->heldPeak.get(), (double)(float)levels[k]);
            EXPECT_EQ (m->overCount.get(), 0);
            EXPECT_EQ (m->overState.get(), LevelMeasurer::noOver);
            EXPECT_DOUBLE_EQ (m->level.get(), levels[k]);
            ++k;
        }
    }

    ASSERT_EQ (peakLog.getNumEntries(), 1);
    EXPECT_EQ (peakLog.getEntry (0)->getLevelText(), "+1.58 dB");
}

TEST_F (MeterContextMenuTest, Screenshots)
{
    SKIP_WITHOUT_DISPLAY();
    PreferencesOpener::install ([] (OvnComponent&) {});
    mainviewtest::MainView main;
    main.show();

    // JUCE closes a pop-up menu by itself when its application loses the keyboard focus; on the
    // display shared with the tests running beside this one that can happen before the robot has
    // seen the menu (seen once in a full run on a loaded machine). Such a menu is opened again,
    // for at most five seconds.
    juce::Image pictures[2];
    bool pictured = false;
    for (const auto giveUp = juce::Time::getMillisecondCounter() + 5000;
         ! pictured && juce::Time::getMillisecondCounter() < giveUp;)
    {
        ModalRobot robot;
        robot.expect (
            "the open menu", [] (juce::Component& c) { return c.isShowing() && c.getWidth() > 0; },
            [&pictures] (juce::Component& c)
            {
                pictures[0] = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
                pictures[1] = c.createComponentSnapshot (c.getLocalBounds(), true, 2.0f);
                c.exitModalState (0);
            });
        showMeterContextMenu (main.view());
        pictured = robot.isDone();
        robot.forgetUnansweredSteps();
    }
    EXPECT_TRUE (pictured) << "the menu never stayed open for five seconds";
    ASSERT_TRUE (pictures[0].isValid() && pictures[1].isValid());
    EXPECT_EQ (pictures[1].getWidth(), 2 * pictures[0].getWidth());
    writeScreenshot (pictures[0], "preferences-context-menu-1x.png");
    writeScreenshot (pictures[1], "preferences-context-menu-2x.png");
}

// In a plug-in the host's scale reaches only the editor, as its transform, and the framework draws
// a menu of its own at scale 1 unless the menu takes the scale of the view it belongs to: the
// meters' menu is drawn at the editor's scale. Without a host (the program's window), at the
// desktop's scale, as before.
TEST_F (MeterContextMenuTest, InAHostsScaledEditorTheMenuTakesTheEditorsScale)
{
    SKIP_WITHOUT_DISPLAY();
    PreferencesOpener::install ([] (OvnComponent&) {});
    for (const float hostScale : {1.0f, 2.0f})
    {
        SCOPED_TRACE ("host scale " + std::to_string (hostScale));
        mainviewtest::MainView main (OvnPlugin::Hosting::pluginHost);
        // The editor in a window of the format client's own, as the clients show it.
        juce::Component clientWindow;
        OvnPluginEditor editor (*main.plugin, juce::PluginHostType::UnknownHost);
        clientWindow.addAndMakeVisible (editor);
        editor.setScaleFactor (hostScale);
        clientWindow.setSize (juce::roundToInt ((float)editor.getWidth() * hostScale),
                              juce::roundToInt ((float)editor.getHeight() * hostScale));
        clientWindow.addToDesktop (0);
        clientWindow.setVisible (true);

        // Opened again should the framework close it on a focus change (see the screenshots).
        std::optional<float> menuScale;
        for (const auto giveUp = juce::Time::getMillisecondCounter() + 5000;
             ! menuScale.has_value() && juce::Time::getMillisecondCounter() < giveUp;)
        {
            ModalRobot robot;
            robot.expect (
                "the open menu", [] (juce::Component& c) { return c.isShowing() && c.getWidth() > 0; },
                [&menuScale] (juce::Component& c)
                {
                    menuScale = c.getDesktopScaleFactor();
                    c.exitModalState (0);
                });
            showMeterContextMenu (main.view());
            robot.forgetUnansweredSteps();
        }
        ASSERT_TRUE (menuScale.has_value()) << "the menu never stayed open for five seconds";
        EXPECT_FLOAT_EQ (*menuScale, hostScale);
        clientWindow.removeChildComponent (&editor);
    }
}
