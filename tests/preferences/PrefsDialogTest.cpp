// The preferences dialog: one per main view, its tabs and page area, the page and the position it
// remembers, where it opens and how large, how it closes, the note about audio devices, and the
// way in through the password lock (from the opener and from the meters' menu). The program's own
// main starts the X server they run on (PrefsDialogTestMain.cpp).

#include "FakeAudioDeviceType.h"
#include "LaggingWindowManager.h"
#include "ScreenPicture.h"
#include "display/MeterContextMenu.h"
#include "display/MouseRobot.h"
#include "display/OvnAlertWindow.h"
#include "display/OvnPluginEditor.h"
#include "display/PreferencesOpener.h"
#include "display/ScreenPresence.h"
#include "engine/DbfsScale.h"
#include "logging/BatchTestSupport.h"
#include "preferences/AudioPage.h"
#include "preferences/CalibrationPage.h"
#include "preferences/OvnAccessObject.h"
#include "preferences/OvnPrefsDialogWindow.h"
#include "preferences/OvnPrefsPanel.h"
#include "preferences/PasswordHash.h"
#include "preferences/PeaksPage.h"
#include "settings/TemporaryHome.h"
#include "support/HostNotices.h"
#include "support/MainViewFixture.h"
#include "support/ModalRobot.h"
#include "support/Screenshots.h"

namespace
{
/** A dBFS scale whose overlays report a fixed switch state. */
class SwitchStateScale : public LevelMeasurerScale_dBFS
{
public:
    explicit SwitchStateScale (int stateFlags) : state (stateFlags) {}
    std::unique_ptr<LevelMeasurerScale> clone() const override { return std::make_unique<SwitchStateScale> (state); }
    int getViewState() const override { return state; }

private:
    int state;
};

class PrefsDialog : public TemporaryHome
{
protected:
    void SetUp() override
    {
        TemporaryHome::SetUp();
        PasswordHash::setCost (PasswordHash::lowestCost()); // the tests make many hashes
        installPreferences();
    }

    void TearDown() override
    {
        PreferencesOpener::install ({});
        PasswordHash::setCost (PasswordHash::interactiveCost());
        TemporaryHome::TearDown();
    }

    /** Clicks the dialog's close button as a user would. The title bar's buttons work only while
        the dialog is the active window, and a test running beside this one on the same X server can
        take the focus at any time: the dialog is brought to the front until its button is enabled,
        then the click is delivered at once, with no message-loop turn in between. */
    static void clickCloseButton (OvnPrefsDialogWindow& dialog)
    {
        auto* close = dialog.getCloseButton();
        ASSERT_NE (close, nullptr);
        EXPECT_TRUE (pumpUntil (
            [&]
            {
                if (! close->isEnabled())
                    dialog.toFront (true);
                return close->isEnabled();
            },
            5000)); // bounded; generous under load
        displaytest::clickInto (*close, close->getLocalBounds().getCentre(), displaytest::robotLeftButton);
    }

    static OvnPrefsDialogWindow* dialogOf (OvnComponent& view)
    {
        return dynamic_cast<OvnPrefsDialogWindow*> (view.getPrefsWindow());
    }

    static juce::DrawableButton* tab (OvnPrefsDialogWindow& dialog, const juce::String& name)
    {
        for (auto* button : dialog.getPanel().getTabButtons())
            if (button->getName() == name)
                return button;
        return nullptr;
    }

    static juce::StringArray chosenTabs (OvnPrefsDialogWindow& dialog)
    {
        juce::StringArray names;
        for (auto* button : dialog.getPanel().getTabButtons())
            if (button->getToggleState())
                names.add (button->getName());
        return names;
    }

    /** Clicks a tab as the mouse would and waits for its page to be current. */
    static void choose (OvnPrefsDialogWindow& dialog, const juce::String& name)
    {
        auto* button = tab (dialog, name);
        ASSERT_NE (button, nullptr) << name;
        button->triggerClick();
        EXPECT_TRUE (pumpUntil ([&dialog, name] { return dialog.getPanel().getCurrentPageName() == name; }));
    }

    void lockWith (const juce::String& password)
    {
        auto* properties = OvnAppProperties::getInstance();
        properties->setBoolValue ("p301", true);
        properties->setValue ("p300", *PasswordHash::create (password));
    }
};

/** A panel with plain pages, for the layout of the generic tabs. */
class PlainPagesPanel : public PreferencePanel
{
public:
    std::unique_ptr<juce::Component> createComponentForPage (const juce::String&) override
    {
        return std::make_unique<juce::Component>();
    }
};
} // namespace

TEST_F (PrefsDialog, OpensOnceAndASecondRequestBringsItToTheFront)
{
    SKIP_WITHOUT_DISPLAY();
    mainviewtest::MainView main;
    main.show();
    auto& view = main.view();

    view.openPreferences();
    auto* dialog = dialogOf (view);
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (dialog->isVisible());
    EXPECT_TRUE (dialog->isOnDesktop());
    EXPECT_TRUE (dialog->isAlwaysOnTop());
    EXPECT_EQ (dialog->getName(), "Quorvalen Preferences");
    EXPECT_EQ (dialog->getBackgroundColour(), juce::Colour (85, 85, 85));
    EXPECT_EQ (dialog->getPanel().getBounds().getWidth(), 600);
    EXPECT_EQ (dialog->getPanel().getBounds().getHeight(), 600);

    // Another always-on-top window comes in front; a second request brings the same dialog back in
    // front of it (the desktop's window order, front last).
    auto& desktop = juce::Desktop::getInstance();
    juce::Component other;
    other.setAlwaysOnTop (true);
    other.setBounds (dialog->getBounds());
    other.addToDesktop (0);
    other.setVisible (true);
    other.toFront (false);
    ASSERT_EQ (desktop.getComponent (desktop.getNumComponents() - 1), &other);

    view.openPreferences();
    EXPECT_EQ (dialogOf (view), dialog);
    EXPECT_EQ (desktop.getComponent (desktop.getNumComponents() - 1), dialog);
    int dialogs = 0;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (dynamic_cast<OvnPrefsDialogWindow*> (desktop.getComponent (i)) != nullptr)
            ++dialogs;
    EXPECT_EQ (dialogs, 1);
}

TEST_F (PrefsDialog, SevenTabsShareTheWidthAboveThePage)
{
    SKIP_WITHOUT_DISPLAY();
    const juce::StringArray names{"Type", "Display", "Calibration", "Peak Log", "Audio", "About", "Help"};
    const juce::Rectangle<int> expectedButtons[] = {{8, 0, 70, 70},   {94, 0, 70, 70},  {180, 0, 70, 70},
                                                    {266, 0, 70, 70}, {352, 0, 70, 70}, {438, 0, 70, 70},
                                                    {523, 0, 70, 70}};

    PlainPagesPanel plain;
    const juce::DrawablePath icon;
    for (const auto& name : names)
        plain.addSettingsPage (name, &icon, &icon, &icon);
    plain.setSize (600, 600);
    ASSERT_NE (plain.getCurrentPage(), nullptr);
    EXPECT_EQ (plain.getCurrentPage()->getBounds(), juce::Rectangle<int> (0, 73, 600, 524));
    EXPECT_EQ (plain.getCurrentPageName(), "Type"); // the first tab added is shown

    mainviewtest::MainView main;
    main.show();
    main.view().openPreferences();
    auto* dialog = dialogOf (main.view());
    ASSERT_NE (dialog, nullptr);

    for (int i = 0; i < names.size(); ++i)
    {
        SCOPED_TRACE (names[i]);
        ASSERT_LT (i, plain.getTabButtons().size());
        EXPECT_EQ (plain.getTabButtons()[i]->getBounds(), expectedButtons[i]);
        ASSERT_LT (i, dialog->getPanel().getTabButtons().size());
        auto* button = dialog->getPanel().getTabButtons()[i];
        EXPECT_EQ (button->getName(), names[i]);
        EXPECT_EQ (button->getBounds(), expectedButtons[i]);
        EXPECT_EQ (button->getRadioGroupId(), 1);
        EXPECT_FALSE (button->getWantsKeyboardFocus());
    }

    // The separator line under the tabs, in grey, across the whole width at y = 72.
    const auto image = dialog->getPanel().createComponentSnapshot ({0, 0, 600, 600}, true, 1.0f);
    for (const auto x : {0, 300, 599})
        EXPECT_EQ (image.getPixelAt (x, 72), juce::Colour (128, 128, 128)) << x;
}

TEST_F (PrefsDialog, TheLastPageComesBackAfterClosingAndAfterARestart)
{
    SKIP_WITHOUT_DISPLAY();
    juce::MemoryBlock state;
    {
        mainviewtest::MainView main;
        main.show();
        auto& view = main.view();

        view.openPreferences();
        ASSERT_NE (dialogOf (view), nullptr);
        EXPECT_EQ (dialogOf (view)->getPanel().getCurrentPageName(), "Type"); // first opening ever
        EXPECT_EQ (chosenTabs (*dialogOf (view)), juce::StringArray ("Type"));

        choose (*dialogOf (view), "Display");
        EXPECT_EQ (chosenTabs (*dialogOf (view)), juce::StringArray ("Display"));
        dialogOf (view)->closeButtonPressed();
        EXPECT_EQ (view.getPrefsWindow(), nullptr);
        EXPECT_EQ (view.getSettings().lastActivePrefsPanelTab, "Display");

        view.openPreferences();
        ASSERT_NE (dialogOf (view), nullptr);
        EXPECT_EQ (dialogOf (view)->getPanel().getCurrentPageName(), "Display");
        EXPECT_EQ (chosenTabs (*dialogOf (view)), juce::StringArray ("Display"));
        choose (*dialogOf (view), "Help");
        view.closePrefsWindow();
        main.plugin->getStateInformation (state);
    }

    mainviewtest::MainView restarted;
    restarted.show();
    restarted.plugin->setStateInformation (state.getData(), (int)state.getSize());
    restarted.view().openPreferences();
    ASSERT_NE (dialogOf (restarted.view()), nullptr);
    EXPECT_EQ (dialogOf (restarted.view())->getPanel().getCurrentPageName(), "Help");
    EXPECT_EQ (chosenTabs (*dialogOf (restarted.view())), juce::StringArray ("Help"));
}

TEST_F (PrefsDialog, OpeningLookingThroughThePagesAndClosingTellTheHostNothingAnEditDoes)
{
    SKIP_WITHOUT_DISPLAY();
    mainviewtest::MainView main (OvnPlugin::Hosting::pluginHost);
    main.show();
    auto& view = main.view();
    ASSERT_TRUE (deliverPendingMessages (2));

    // What a host saves, once the processor has published it (its ticks run while the message
    // loop runs).
    const auto hostSaves = [&main] (const char* attribute, const juce::String& value)
    {
        return pumpUntil (
            [&]
            {
                const auto saved = testsupport::settingsSavedByAHostThread (*main.plugin);
                return saved != nullptr && saved->getStringAttribute (attribute) == value;
            },
            2000);
    };

    testsupport::HostNotices notices (*main.plugin);

    // Opened for the first time and closed: the page shown is remembered.
    view.openPreferences();
    ASSERT_NE (dialogOf (view), nullptr);
    dialogOf (view)->closeButtonPressed();
    EXPECT_TRUE (hostSaves ("lastActivePrefsPanelTab", "Type"));

    // Opened again, every page looked at, closed.
    view.openPreferences();
    ASSERT_NE (dialogOf (view), nullptr);
    for (const auto& name : OvnPrefsPanel::getTabNames())
        choose (*dialogOf (view), name);
    dialogOf (view)->closeButtonPressed();
    EXPECT_TRUE (hostSaves ("lastActivePrefsPanelTab", "Help"));
    EXPECT_EQ (notices.count(), 0) << "the host was told of preferences the user only looked at";

    // An edit on a page is one.
    view.openPreferences();
    ASSERT_NE (dialogOf (view), nullptr);
    choose (*dialogOf (view), "Peak Log");
    auto* page = dynamic_cast<PeaksPage*> (dialogOf (view)->getPanel().getCurrentPage());
    ASSERT_NE (page, nullptr);
    page->getTimecodeCombo().setSelectedId (13, juce::sendNotificationSync);
    dialogOf (view)->closeButtonPressed();
    EXPECT_TRUE (hostSaves ("peakLoggingTimecodeTypeId", "13"));
    EXPECT_GT (notices.count(), 0) << "the host was not told of the user's edit";
}

TEST_F (PrefsDialog, WhileNothingChangesNoSettingIsWrittenSoTheTicksMakeNoState)
{
    SKIP_WITHOUT_DISPLAY();
    mainviewtest::MainView main (OvnPlugin::Hosting::pluginHost);
    main.show();
    auto& view = main.view();
    ASSERT_TRUE (deliverPendingMessages (2));

    // Counts the processor's ticks (its manager ticks the group 30 times a second).
    struct TickCount : LevelMeasurerGroupTickListener
    {
        void measurerGroupTicked() override { ++ticks; }
        int ticks = 0;
    } ticks;
    main.group().addTickListener (&ticks);

    // Lets ten ticks pass, with every timer of the view and of the page shown (the routing grid's
    // poll, the display page's follow-up among them); whether any setting was written meanwhile.
    const auto settingsWrittenOverTenTicks = [&]
    {
        const auto before = SettingsChanges::count();
        const int until = ticks.ticks + 10;
        EXPECT_TRUE (pumpUntil ([&] { return ticks.ticks >= until; }));
        return SettingsChanges::count() != before;
    };

    // Whatever opening the dialog settles first is left to settle.
    view.openPreferences();
    ASSERT_NE (dialogOf (view), nullptr);
    for (const auto& name : OvnPrefsPanel::getTabNames())
    {
        SCOPED_TRACE (name);
        choose (*dialogOf (view), name);
        settingsWrittenOverTenTicks();
        EXPECT_FALSE (settingsWrittenOverTenTicks());
    }
    dialogOf (view)->closeButtonPressed();
    settingsWrittenOverTenTicks();
    EXPECT_FALSE (settingsWrittenOverTenTicks());
    main.group().removeTickListener (&ticks);
}

TEST_F (PrefsDialog, AStoredPageNameThatIsNoTabsShowsNoPageAndKeepsTheTabChosenBefore)
{
    SKIP_WITHOUT_DISPLAY();
    mainviewtest::MainView main;
    main.show();
    main.view().getSettings().lastActivePrefsPanelTab = "Meters";
    main.view().openPreferences();
    auto* dialog = dialogOf (main.view());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getPanel().getCurrentPageName(), "Meters");
    EXPECT_EQ (dialog->getPanel().getCurrentPage(), nullptr);
    EXPECT_EQ (chosenTabs (*dialog), juce::StringArray ("Type"));
}

TEST_F (PrefsDialog, ClosingKeepsThePositionForTheNextOpening)
{
    SKIP_WITHOUT_DISPLAY();
    mainviewtest::MainView main;
    main.show();
    auto& view = main.view();
    EXPECT_FALSE (view.getLastPrefsWindowPosition().has_value());

    view.openPreferences();
    ASSERT_NE (dialogOf (view), nullptr);
    // First opening: centred on the screen.
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_LE (std::abs (dialogOf (view)->getBounds().getCentreX() - screen.getCentreX()), 1);

    const juce::Point<int> moved (140, 120);
    dialogOf (view)->setTopLeftPosition (moved);

    // The close button, the Escape key and a hidden main view all close it the same way.
    struct Row
    {
        const char* name;
        std::function<void (OvnPrefsDialogWindow&, OvnComponent&)> close;
    };
    const Row rows[] = {
        {"close button", [] (OvnPrefsDialogWindow& d, OvnComponent&) { clickCloseButton (d); }},
        {"escape key", [] (OvnPrefsDialogWindow& d, OvnComponent&)
         { static_cast<juce::Component&> (d).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }},
        // The title bar's buttons are disabled while another window is active; Escape still closes.
        {"escape key, main view active",
         [] (OvnPrefsDialogWindow& d, OvnComponent& v)
         {
             v.toFront (true);
             pumpUntil ([&d] { return ! d.getCloseButton()->isEnabled(); }, 2000);
             static_cast<juce::Component&> (d).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
         }},
        {"main view hidden", [] (OvnPrefsDialogWindow&, OvnComponent& v) { v.setVisible (false); }},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        view.setVisible (true);
        view.openPreferences();
        auto* dialog = dialogOf (view);
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getPosition(), moved);
        EXPECT_TRUE (dialog->isVisible());

        row.close (*dialog, view);
        EXPECT_TRUE (
            pumpUntil ([&view] { return view.getPrefsWindow() == nullptr; }, 5000)); // bounded; generous under load
        ASSERT_TRUE (view.getLastPrefsWindowPosition().has_value());
        EXPECT_EQ (*view.getLastPrefsWindowPosition(), moved);
    }
}

namespace
{
/** How long the test's own window manager may take to carry out a window's requests, the
    framework hearing of each step before the next, on a busy machine of two cores: reached only
    when a step never comes. */
constexpr int windowManagerTimeoutMs = 20000;

/** The usable area of the one display of the test's server. */
juce::Rectangle<int> screenArea()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
}

/** The dialog's size with the whole panel in view: the panel and the window's borders around it. */
juce::Rectangle<int> wholeDialogSize (OvnPrefsDialogWindow& dialog)
{
    return dialog.getContentComponentBorder().addedTo (
        juce::Rectangle<int> (OvnPrefsPanel::panelWidth, OvnPrefsPanel::panelHeight));
}

/** The dialog's bounds on the server, in the desktop's pixels, through the window manager's
    connection. */
juce::Rectangle<int> dialogOnServer (LaggingWindowManager& windowManager, OvnPrefsDialogWindow& dialog)
{
    auto* peer = dialog.getPeer();
    if (peer == nullptr)
        return {};
    const auto physical = windowManager.boundsOnServer (
        static_cast<unsigned long> (reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle())));
    return juce::Desktop::getInstance().getDisplays().physicalToLogical (physical);
}
} // namespace

// Where the dialog was when it closed is where it opens next, as long as it is whole on a display
// there at its full size; a place off the screen, or one from which the title bar or a side would
// leave it, gives way to the centre of the screen.
TEST_F (PrefsDialog, TheLastPlaceIsTakenOnlyWhereTheDialogOpensWholeOnADisplay)
{
    SKIP_WITHOUT_DISPLAY();
    mainviewtest::MainView main;
    main.show();
    auto& view = main.view();
    const auto area = screenArea();

    struct Row
    {
        const char* name;
        juce::Point<int> closedAt;
        bool opensThere;
    };
    const Row rows[] = {
        {"the top left corner", area.getTopLeft(), true},
        {"elsewhere, whole", area.getTopLeft() + juce::Point<int> (40, 30), true},
        {"the title bar above the screen", {area.getX() + 100, area.getY() - 40}, false},
        {"past the right edge", {area.getRight() - 300, area.getY() + 100}, false},
        {"below the bottom edge", {area.getX() + 100, area.getBottom() - 200}, false},
        {"off the screen", {area.getX() - 3000, area.getY() - 3000}, false},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        view.openPreferences();
        ASSERT_NE (dialogOf (view), nullptr);
        dialogOf (view)->setTopLeftPosition (row.closedAt);
        dialogOf (view)->closeButtonPressed();
        ASSERT_TRUE (view.getLastPrefsWindowPosition().has_value());
        EXPECT_EQ (*view.getLastPrefsWindowPosition(), row.closedAt);

        view.openPreferences();
        auto* dialog = dialogOf (view);
        ASSERT_NE (dialog, nullptr);
        const auto bounds = dialog->getBounds();
        EXPECT_TRUE (area.contains (bounds)) << bounds.toString() << " on " << area.toString();
        EXPECT_EQ (bounds.getWidth(), wholeDialogSize (*dialog).getWidth());
        EXPECT_EQ (bounds.getHeight(), wholeDialogSize (*dialog).getHeight());
        if (row.opensThere)
            EXPECT_EQ (bounds.getPosition(), row.closedAt);
        else
            EXPECT_LE (bounds.getCentre().getDistanceFrom (area.getCentre()), 1) << bounds.toString();
        view.closePrefsWindow();
    }
}

// A window manager like openbox takes a window in by reparenting it into a new frame at 0, 0,
// not yet shown, and only then places the frame where the window asked to be and shows both; the
// window is where it asked to be, and nothing more is said to it. The framework, hearing of the
// reparenting, reads the window's place at that moment: 0, 0. The dialog knows where it is all the
// same, keeps that place when it closes, and opens there again (not at 0, 0 from then on).
TEST_F (PrefsDialog, TakenInByAWindowManagerThatFramesItTheDialogKnowsAndKeepsItsPlace)
{
    SKIP_WITHOUT_DISPLAY();
    mainviewtest::MainView main;
    main.show();
    auto& view = main.view();
    ASSERT_TRUE (deliverPendingMessages (2));
    // The main view's window on the screen before the test's window manager takes the role: a
    // window manager would frame it first, and while it did, the view is off the screen and the
    // open dialog closes with it.
    ASSERT_TRUE (pumpUntil ([&view] { return isOnScreen (view); }));

    LaggingWindowManager windowManager (LaggingWindowManager::Frames::asOpenboxDoes);
    ASSERT_TRUE (windowManager.isRunning()) << "another window manager runs on the test's server";
    const auto centred = [] (OvnPrefsDialogWindow& dialog)
    { return wholeDialogSize (dialog).withCentre (screenArea().getCentre()); };

    for (int opening = 1; opening <= 2; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));
        view.openPreferences();
        auto* dialog = dialogOf (view);
        ASSERT_NE (dialog, nullptr);
        ASSERT_NE (dialog->getPeer(), nullptr);
        EXPECT_EQ (dialog->getBounds(), centred (*dialog)) << dialog->getBounds().toString();

        // Each step once the framework has heard of the state the last one left, also the steps the
        // framework asks for only while the test waits.
        ASSERT_TRUE (windowManager.carryOutUntil ([&] { return isOnScreen (*dialog); }, windowManagerTimeoutMs));

        EXPECT_EQ (dialogOnServer (windowManager, *dialog), centred (*dialog))
            << "on the server: " << dialogOnServer (windowManager, *dialog).toString();
        EXPECT_EQ (dialog->getBounds(), centred (*dialog)) << "known: " << dialog->getBounds().toString();

        const auto expected = centred (*dialog);
        dialog->closeButtonPressed();
        ASSERT_TRUE (view.getLastPrefsWindowPosition().has_value());
        EXPECT_EQ (*view.getLastPrefsWindowPosition(), expected.getPosition())
            << "kept: " << view.getLastPrefsWindowPosition()->toString();
    }
}

// A dialog closed before its window is shown (the editor closed at once after the double click,
// the window manager still busy) has had no place on the screen: none is kept for the next
// opening, whatever the framework took for its position meanwhile (before a window manager has
// placed a window, the server reports where it was made: 0, 0).
TEST_F (PrefsDialog, ADialogClosedBeforeItsWindowShowedKeepsNoPlace)
{
    SKIP_WITHOUT_DISPLAY();
    mainviewtest::MainView main;
    main.show();
    auto& view = main.view();
    ASSERT_TRUE (deliverPendingMessages (2));
    // The main view's window on the screen before the test's window manager takes the role: a
    // window manager would frame it first, and while it did, the view is off the screen and the
    // open dialog closes with it.
    ASSERT_TRUE (pumpUntil ([&view] { return isOnScreen (view); }));
    {
        LaggingWindowManager windowManager;
        ASSERT_TRUE (windowManager.isRunning()) << "another window manager runs on the test's server";
        view.openPreferences();
        auto* dialog = dialogOf (view);
        ASSERT_NE (dialog, nullptr);
        ASSERT_NE (dialog->getPeer(), nullptr);
        const auto window = static_cast<unsigned long> (
            reinterpret_cast<juce::pointer_sized_uint> (dialog->getPeer()->getNativeHandle()));
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                windowManager.carryOutAllButShowing();
                return windowManager.isShowingWaitedFor (window);
            },
            windowManagerTimeoutMs));

        dialog->setTopLeftPosition ({0, 0});
        dialog->closeButtonPressed();
        EXPECT_EQ (view.getPrefsWindow(), nullptr);
        EXPECT_FALSE (view.getLastPrefsWindowPosition().has_value())
            << "kept " << view.getLastPrefsWindowPosition()->toString();
    }

    view.openPreferences();
    ASSERT_NE (dialogOf (view), nullptr);
    EXPECT_LE (dialogOf (view)->getBounds().getCentre().getDistanceFrom (screenArea().getCentre()), 1)
        << dialogOf (view)->getBounds().toString();
}

namespace
{
/** The controls of a page that a user works: every visible component below it that has no
    children of its own. */
void collectControls (juce::Component& parent, juce::Array<juce::Component*>& controls)
{
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible() || child->getWidth() <= 0 || child->getHeight() <= 0)
            continue;
        if (child->getNumChildComponents() == 0)
            controls.add (child);
        else
            collectControls (*child, controls);
    }
}

/** The part of a control that shows when the whole panel is in view, in the panel's coordinates:
    what its parents up to the panel leave of it (a list's rows beyond the list's own view show
    nothing). */
juce::Rectangle<int> partShownInPanel (juce::Component& control, juce::Component& panel)
{
    auto part = panel.getLocalArea (&control, control.getLocalBounds());
    for (auto* parent = control.getParentComponent(); parent != nullptr && parent != &panel;
         parent = parent->getParentComponent())
        part = part.getIntersection (panel.getLocalArea (parent, parent->getLocalBounds()));
    return part.getIntersection (panel.getLocalBounds());
}
} // namespace

// At a scale of 2 a screen of 1080 lines gives the desktop 540, less than the dialog with its
// 600 x 600 panel needs. The dialog then fills the screen's height with its title bar and close
// button on the screen, and its page scrolls: on every page, every control can be brought into
// view on the screen.
TEST_F (PrefsDialog, OnADisplayLowerThanTheDialogTheTitleBarStaysOnTheScreenAndEveryControlCanBeReached)
{
    SKIP_WITHOUT_DISPLAY();
    constexpr float scale = 2.0f;
    juce::Desktop::getInstance().setGlobalScaleFactor (scale);
    {
        mainviewtest::MainView main;
        main.show();
        auto& view = main.view();
        const auto area = screenArea();
        ASSERT_LT (area.getHeight(), OvnPrefsPanel::panelHeight) << "the test's screen at a scale of 2";

        view.openPreferences();
        auto* dialog = dialogOf (view);
        ASSERT_NE (dialog, nullptr);
        const auto bounds = dialog->getScreenBounds();
        EXPECT_TRUE (area.contains (bounds)) << bounds.toString() << " on " << area.toString();
        ASSERT_NE (dialog->getCloseButton(), nullptr);
        EXPECT_TRUE (area.contains (dialog->getCloseButton()->getScreenBounds()))
            << dialog->getCloseButton()->getScreenBounds().toString();
        EXPECT_TRUE (area.contains (dialog->getTitleBarArea() + bounds.getPosition()));

        // Where a control can be seen: on the screen, in the dialog, and in the part of the panel
        // the dialog shows.
        auto& panel = dialog->getPanel();
        auto* viewport = dynamic_cast<juce::Viewport*> (dialog->getContentComponent());
        auto shownArea = area.getIntersection (bounds);
        if (viewport != nullptr)
            shownArea = shownArea.getIntersection (viewport->getScreenBounds());
        else
            shownArea = shownArea.getIntersection (dialog->getContentComponent()->getScreenBounds());
        EXPECT_NE (viewport, nullptr) << "the panel cannot be scrolled";

        juce::Image pictures[2][2];
        for (const auto& name : OvnPrefsPanel::getTabNames())
        {
            SCOPED_TRACE (name);
            {
                // The program's note about audio devices comes with the audio page the first time.
                ModalRobot robot;
                if (name == OvnPrefsPanel::audioTab)
                {
                    OvnPrefsPanel::showAudioNoteAgain();
                    robot.answerAlert (OvnPrefsPanel::audioNoteTitle, {},
                                       ModalRobot::Press::keyPress (juce::KeyPress::returnKey));
                }
                choose (*dialog, name);
                EXPECT_TRUE (pumpUntil ([&robot] { return robot.isDone(); }));
            }
            auto* page = panel.getCurrentPage();
            ASSERT_NE (page, nullptr);
            juce::Array<juce::Component*> controls;
            collectControls (*page, controls);
            EXPECT_FALSE (controls.isEmpty());
            for (auto* control : controls)
            {
                const auto part = partShownInPanel (*control, panel);
                if (part.isEmpty())
                    continue;
                // Scrolled as far as needed to bring it into view, as a user scrolls.
                if (viewport != nullptr)
                    viewport->setViewPosition (0, juce::jmax (0, part.getBottom() - viewport->getViewHeight()));
                const auto onScreen = panel.localAreaToGlobal (part);
                EXPECT_TRUE (shownArea.contains (onScreen))
                    << control->getName() << " " << onScreen.toString() << " out of " << shownArea.toString();
            }

            // Pictures of the page that has controls down to its foot.
            if (name == OvnPrefsPanel::peakLogTab)
                for (int end = 0; end < 2; ++end)
                {
                    if (viewport != nullptr)
                        viewport->setViewPosition (0, end == 0 ? 0 : panel.getHeight());
                    for (int s = 0; s < 2; ++s)
                        pictures[end][s] =
                            dialog->createComponentSnapshot (dialog->getLocalBounds(), true, s == 0 ? 1.0f : scale);
                }
        }
        view.closePrefsWindow();

        for (int end = 0; end < 2; ++end)
            for (int s = 0; s < 2; ++s)
                if (pictures[end][s].isValid())
                    writeScreenshot (pictures[end][s], juce::String ("prefs-dialog-low-display-") +
                                                           (end == 0 ? "top" : "end") +
                                                           (s == 0 ? "-1x.png" : "-2x.png"));
    }
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

namespace
{
/** The plug-in's editor as a format's client shows it: inside a window of the client's own on the
    desktop, drawn at the host's scale through the editor's transform (setScaleFactor, as the LV2
    scale option and the VST3 content scale reach it). The framework draws the process's own
    windows at scale 1, as in a plug-in: this test program is no application of its own. */
struct ScaledEditorHost
{
    explicit ScaledEditorHost (OvnPlugin& plugin) : editor (plugin, juce::PluginHostType::UnknownHost)
    {
        window.addAndMakeVisible (editor);
        window.addToDesktop (0);
        window.setTopLeftPosition (40, 40);
        setHostScale (1.0f);
        window.setVisible (true);
    }

    void setHostScale (float scale)
    {
        editor.setScaleFactor (scale);
        window.setSize (juce::roundToInt ((float)editor.getWidth() * scale),
                        juce::roundToInt ((float)editor.getHeight() * scale));
    }

    juce::Component window;
    OvnPluginEditor editor; // goes first, closing the preferences
};

/** The window's size as the server has it (physical pixels); empty while it is not shown. */
juce::Rectangle<int> sizeOnServer (juce::Component& window)
{
    return pictureOnScreen (window).pixels.getBounds();
}

/** The window's bounds on the desktop as its native window has them. */
juce::Rectangle<int> onDesktop (juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? peer->getBounds() : juce::Rectangle<int>();
}

/** The window's own size at that scale on the server. */
juce::Rectangle<int> scaledSize (const juce::Component& window, float scale)
{
    return {juce::roundToInt ((float)window.getWidth() * scale), juce::roundToInt ((float)window.getHeight() * scale)};
}
} // namespace

// In a plug-in the host's scale reaches only the editor, and the framework draws the plug-in's own
// windows at scale 1: the preferences and the questions they ask take the editor's scale, on the
// server (physical pixels), and follow it when the host changes it while they are open. At a scale
// of 2 the 1080 lines of the test's screen are lower than the dialog: it takes their height and
// scrolls, wider by the scroll bar.
TEST_F (PrefsDialog, InAHostsScaledEditorTheDialogAndItsQuestionsTakeTheEditorsScaleAndFollowIt)
{
    SKIP_WITHOUT_DISPLAY();
    mainviewtest::MainView main (OvnPlugin::Hosting::pluginHost);
    ScaledEditorHost host (*main.plugin);
    host.setHostScale (2.0f);
    auto& view = main.view();
    const auto screen = screenArea();

    view.openPreferences();
    auto* dialog = dialogOf (view);
    ASSERT_NE (dialog, nullptr);
    const auto needs = dialog->getPlacementNeeds();
    EXPECT_FLOAT_EQ (static_cast<juce::Component*> (dialog)->getDesktopScaleFactor(), 2.0f);
    ASSERT_TRUE (pumpUntil ([&] { return ! sizeOnServer (*dialog).isEmpty(); }, 10000));
    EXPECT_EQ (sizeOnServer (*dialog), scaledSize (*dialog, 2.0f)) << sizeOnServer (*dialog).toString();
    EXPECT_EQ (sizeOnServer (*dialog),
               juce::Rectangle<int> (2 * (needs.wholeSize.x + needs.scrollBarWidth), screen.getHeight()))
        << sizeOnServer (*dialog).toString();
    EXPECT_TRUE (screen.contains (onDesktop (*dialog))) << onDesktop (*dialog).toString();

    // The question that the lock's switch asks, at the editor's scale and centred on the dialog.
    {
        ModalRobot robot;
        robot.answerAlert (
            "Please Enter New Password!", {}, ModalRobot::Press::button ("CANCEL"),
            [&] (juce::AlertWindow& alert)
            {
                EXPECT_FLOAT_EQ (static_cast<juce::Component&> (alert).getDesktopScaleFactor(), 2.0f);
                EXPECT_EQ (sizeOnServer (alert), scaledSize (alert, 2.0f)) << sizeOnServer (alert).toString();
                EXPECT_LE (onDesktop (alert).getCentre().getDistanceFrom (onDesktop (*dialog).getCentre()), 2);
            });
        dialog->getLockToggle().triggerClick();
        EXPECT_TRUE (pumpUntil ([&robot] { return robot.isDone(); }));
    }

    // The host goes back to 1 with the dialog open: the dialog is whole on the screen at its size.
    host.setHostScale (1.0f);
    EXPECT_TRUE (pumpUntil (
        [&]
        {
            return sizeOnServer (*dialog) == juce::Rectangle<int> (needs.wholeSize.x, needs.wholeSize.y) &&
                   static_cast<juce::Component*> (dialog)->getDesktopScaleFactor() == 1.0f;
        },
        10000))
        << sizeOnServer (*dialog).toString();
    EXPECT_TRUE (screen.contains (onDesktop (*dialog)));

    // And to 2 while a question is open: the question follows, and so does the dialog behind it.
    {
        ModalRobot robot;
        robot.expect (
            "the question at scale 1", [] (juce::Component& c) { return c.getName() == "Please Enter New Password!"; },
            [&] (juce::Component& alert)
            {
                EXPECT_EQ (sizeOnServer (alert), scaledSize (alert, 1.0f)) << sizeOnServer (alert).toString();
                host.setHostScale (2.0f);
            });
        robot.expect (
            "the question at scale 2",
            [&] (juce::Component& c)
            { return c.getName() == "Please Enter New Password!" && sizeOnServer (c) == scaledSize (c, 2.0f); },
            [&] (juce::Component& alert)
            {
                EXPECT_TRUE (screen.contains (onDesktop (alert)));
                alert.exitModalState (0);
            });
        dialog->getLockToggle().triggerClick();
        EXPECT_TRUE (pumpUntil ([&robot] { return robot.isDone(); }));
    }
    EXPECT_TRUE (pumpUntil ([&] { return sizeOnServer (*dialog) == scaledSize (*dialog, 2.0f); }, 10000));
    EXPECT_EQ (sizeOnServer (*dialog).getHeight(), screen.getHeight());

    // Closed and opened again at 2: where it was, at the same size.
    const auto before = onDesktop (*dialog);
    view.closePrefsWindow();
    view.openPreferences();
    dialog = dialogOf (view);
    ASSERT_NE (dialog, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return ! sizeOnServer (*dialog).isEmpty(); }, 10000));
    EXPECT_EQ (onDesktop (*dialog), before) << onDesktop (*dialog).toString();
}

TEST_F (PrefsDialog, OpeningKeepsTheOverlaySwitchStatesInTheSettings)
{
    SKIP_WITHOUT_DISPLAY();
    mainviewtest::MainView main;
    main.show();
    auto& view = main.view();
    auto* first = view.getGroup().getMeasurer (0);
    ASSERT_NE (first, nullptr);
    first->setScale (std::make_unique<SwitchStateScale> (0x13));
    view.getSettings().getCurrentMeterTypeSettings().additionalViewFlags = 0;

    view.openPreferences();
    EXPECT_EQ (view.getSettings().getCurrentMeterTypeSettings().additionalViewFlags, 0x13);

    // Also when the dialog is open already.
    first->setScale (std::make_unique<SwitchStateScale> (0x02));
    view.openPreferences();
    EXPECT_EQ (view.getSettings().getCurrentMeterTypeSettings().additionalViewFlags, 0x02);
}

TEST_F (PrefsDialog, TheNoteAboutAudioDevicesShowsOnceAndOnlyInTheStandaloneProgram)
{
    SKIP_WITHOUT_DISPLAY();
    // Hosted: no note, however often the page is built.
    {
        mainviewtest::MainView hosted (OvnPlugin::Hosting::pluginHost);
        hosted.show();
        ModalRobot robot;
        hosted.view().openPreferences();
        ASSERT_NE (dialogOf (hosted.view()), nullptr);
        choose (*dialogOf (hosted.view()), "Audio");
        choose (*dialogOf (hosted.view()), "Type");
        choose (*dialogOf (hosted.view()), "Audio");
        EXPECT_TRUE (robot.seen.isEmpty());
    }

    // Standalone: once, counted from now (another test in this process may have shown it).
    OvnPrefsPanel::showAudioNoteAgain();
    mainviewtest::MainView main;
    main.show();
    auto& view = main.view();
    {
        ModalRobot robot;
        robot.answerAlert ("Note about audio devices", {}, ModalRobot::Press::keyPress (juce::KeyPress::returnKey));
        view.openPreferences();
        ASSERT_NE (dialogOf (view), nullptr);
        choose (*dialogOf (view), "Audio");
        EXPECT_TRUE (pumpUntil ([&robot] { return robot.isDone(); }));
    }
    {
        // Not again: neither on the next visit nor in the next dialog.
        ModalRobot robot;
        choose (*dialogOf (view), "Type");
        choose (*dialogOf (view), "Audio");
        view.closePrefsWindow();
        view.openPreferences(); // opens on "Audio"
        ASSERT_NE (dialogOf (view), nullptr);
        EXPECT_EQ (dialogOf (view)->getPanel().getCurrentPageName(), "Audio");
        EXPECT_TRUE (deliverPendingMessages (2));
        EXPECT_TRUE (robot.seen.isEmpty());
    }
}

namespace
{
/** True when every pixel of the image inside the rectangle has the colour. */
bool isPlainArea (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != colour)
                return false;
    return true;
}
} // namespace

TEST_F (PrefsDialog, TheAudioNoteShowsEveryLineInsideItsWindow)
{
    SKIP_WITHOUT_DISPLAY();
    // At 2x the screen is half as wide for the layout, and the framework's width limit bites harder.
    for (const auto scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        juce::Desktop::getInstance().setGlobalScaleFactor (scale);
        OvnPrefsPanel::showAudioNoteAgain();
        mainviewtest::MainView main;
        main.show();
        juce::Image picture;
        {
            ModalRobot robot;
            robot.answerAlert (
                "Note about audio devices", {}, ModalRobot::Press::keyPress (juce::KeyPress::returnKey),
                [&picture, scale] (juce::AlertWindow& alert)
                {
                    picture = alert.createComponentSnapshot (alert.getLocalBounds(), true, scale);
                    int buttonTop = alert.getHeight();
                    for (auto* child : alert.getChildren())
                        if (dynamic_cast<juce::TextButton*> (child) != nullptr)
                            buttonTop = juce::jmin (buttonTop, child->getY());
                    ASSERT_LT (buttonTop, alert.getHeight());

                    // No line runs into the right margin, and the last line ends
                    // above the button: those strips show only the background.
                    const auto background = alert.findColour (juce::AlertWindow::backgroundColourId);
                    const auto px = [scale] (int v) { return juce::roundToInt ((float)v * scale); };
                    const int w = alert.getWidth(), margin = OvnAlertWindow::edgeGap;
                    EXPECT_TRUE (isPlainArea (
                        picture, {px (w - margin + 2), px (margin), px (margin - 3), px (buttonTop - margin)},
                        background))
                        << "text in the right margin";
                    EXPECT_TRUE (isPlainArea (picture,
                                              {px (margin + OvnAlertWindow::iconColumnWidth), px (buttonTop - 4),
                                               px (w - 2 * margin - OvnAlertWindow::iconColumnWidth), px (4)},
                                              background))
                        << "text over the button";
                });
            main.view().openPreferences();
            ASSERT_NE (dialogOf (main.view()), nullptr);
            choose (*dialogOf (main.view()), "Audio");
            EXPECT_TRUE (pumpUntil ([&robot] { return robot.isDone(); }));
        }
        main.view().closePrefsWindow();
        writeScreenshot (picture, scale > 1.0f ? "prefs-audio-note-2x.png" : "prefs-audio-note-1x.png");
    }
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

namespace
{
bool looksAlike (juce::Colour p, juce::Colour q)
{
    constexpr int channelTolerance = 8;
    return std::abs (p.getRed() - q.getRed()) <= channelTolerance &&
           std::abs (p.getGreen() - q.getGreen()) <= channelTolerance &&
           std::abs (p.getBlue() - q.getBlue()) <= channelTolerance;
}

/** How a picture of the screen compares with two drawings of the same window at the pixels of
    the area where the drawings differ. */
struct WhichDrawing
{
    int differing = 0, likeFirst = 0, likeSecond = 0;
};

WhichDrawing compareWith (const juce::Image& screen, const juce::Image& first, const juce::Image& second,
                          const juce::RectangleList<int>& area)
{
    WhichDrawing result;
    if (screen.getBounds() != first.getBounds() || screen.getBounds() != second.getBounds())
        return result;
    for (const auto& r : area)
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
            {
                const auto a = first.getPixelAt (x, y), b = second.getPixelAt (x, y);
                if (looksAlike (a, b))
                    continue;
                const auto shown = screen.getPixelAt (x, y);
                ++result.differing;
                result.likeFirst += looksAlike (shown, a) ? 1 : 0;
                result.likeSecond += looksAlike (shown, b) ? 1 : 0;
            }
    return result;
}

/** The dialog with the alert over it as the user sees them: both drawn at their places on the
    screen, on black. */
juce::Image dialogWithAlert (juce::Component& dialog, const juce::Image& dialogPicture, juce::Component& alert,
                             float scale)
{
    const auto dialogBounds = dialog.getScreenBounds(), alertBounds = alert.getScreenBounds();
    const auto all = dialogBounds.getUnion (alertBounds);
    const auto px = [scale] (int v) { return juce::roundToInt ((float)v * scale); };
    juce::Image picture (juce::Image::RGB, px (all.getWidth()), px (all.getHeight()), true);
    juce::Graphics g (picture);
    g.fillAll (juce::Colours::black);
    g.drawImageAt (dialogPicture, px (dialogBounds.getX() - all.getX()), px (dialogBounds.getY() - all.getY()));
    g.drawImageAt (alert.createComponentSnapshot (alert.getLocalBounds(), true, scale),
                   px (alertBounds.getX() - all.getX()), px (alertBounds.getY() - all.getY()));
    return picture;
}
} // namespace

// The note about audio devices opens in front of the page it is about: the audio page is in the
// dialog and on the screen while the note is up, not the calibration page shown before the click.
// Also when the click comes right after a paint of the dialog that the server has not yet
// confirmed (on a busy machine often the case; the framework then puts its next paint off).
TEST_F (PrefsDialog, TheAudioNoteOpensInFrontOfTheAudioPage)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        float scale;
        bool afterAPaint;
    };
    for (const auto& testCase : {Case{1.0f, false}, Case{2.0f, false}, Case{1.0f, true}, Case{2.0f, true}})
    {
        const float scale = testCase.scale;
        const bool afterAPaint = testCase.afterAPaint;
        SCOPED_TRACE (juce::String (scale) + (afterAPaint ? "x, right after a paint" : "x"));
        juce::Desktop::getInstance().setGlobalScaleFactor (scale);
        OvnPrefsPanel::showAudioNoteAgain();
        mainviewtest::MainView main;
        main.show();
        auto& view = main.view();
        // A device, so that the page shows the device's choices as in the program.
        FakeDeviceManager devices;
        ASSERT_EQ (devices.openError, "");
        view.getPlugin().setDeviceManager (&devices);
        view.getSettings().lastActivePrefsPanelTab = OvnPrefsPanel::calibrationTab;
        view.openPreferences();
        auto* dialog = dialogOf (view);
        ASSERT_NE (dialog, nullptr);
        auto& panel = dialog->getPanel();
        ASSERT_NE (dynamic_cast<CalibrationPage*> (panel.getCurrentPage()), nullptr);
        const auto calibration = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, scale);
        const auto pageArea = (dialog->getLocalArea (&panel, panel.getCurrentPage()->getBounds()).toFloat() * scale)
                                  .getSmallestIntegerContainer();

        juce::String pageUnderNote = "no page";
        WhichDrawing drawing;
        juce::Image screenshot;
        // Enough of the page beside the note to tell the pages apart (the controls and texts that
        // differ are a few per cent of a page's pixels).
        const int neededDiffering = juce::roundToInt (1500.0f * scale * scale);
        {
            // The robot reads the screen while the note is up. Another test's window may cover the
            // dialog: then the dialog and the note are raised and the screen read again, once the
            // uncovered part has been drawn (the screen shows one page or the other).
            ModalRobot robot;
            robot.expect (
                "the note in front of a page on the screen",
                [&] (juce::Component& c)
                {
                    auto* alert = dynamic_cast<juce::AlertWindow*> (&c);
                    if (alert == nullptr || alert->getName() != OvnPrefsPanel::audioNoteTitle)
                        return false;
                    auto* page = panel.getCurrentPage();
                    pageUnderNote = dynamic_cast<AudioPage*> (page) != nullptr         ? "Audio"
                                    : dynamic_cast<CalibrationPage*> (page) != nullptr ? "Calibration"
                                                                                       : "no page";
                    if (pageUnderNote != OvnPrefsPanel::audioTab)
                        return true;

                    const auto shown = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, scale);
                    const auto onScreen = pictureOnScreen (*dialog);
                    auto area = onScreen.ownArea;
                    area.clipTo (pageArea);
                    drawing = compareWith (onScreen.pixels, shown, calibration, area);
                    if (drawing.differing < neededDiffering)
                    {
                        dialog->toFront (false);
                        alert->toFront (false);
                        return false;
                    }
                    const int settled = drawing.differing * 99 / 100;
                    if (drawing.likeFirst < settled && drawing.likeSecond < settled)
                    {
                        // Pixels another window left where it covered the dialog: drawn again.
                        dialog->repaint();
                        return false;
                    }
                    screenshot = dialogWithAlert (*dialog, shown, *alert, scale);
                    return true;
                },
                [] (juce::Component& c)
                {
                    auto& alert = static_cast<juce::AlertWindow&> (c);
                    auto* ok = ModalRobot::findButton (alert, ModalRobot::Press::keyPress (juce::KeyPress::returnKey));
                    alert.exitModalState (ok != nullptr ? ok->getCommandID() : 0);
                });
            if (afterAPaint)
            {
                // A paint of the window, on its way to the server, and the click that chooses the
                // tab handled at once, as the framework handles a click from the server.
                dialog->repaint();
                dialog->getPeer()->performAnyPendingRepaintsNow();
                auto* audio = tab (*dialog, OvnPrefsPanel::audioTab);
                ASSERT_NE (audio, nullptr);
                audio->setToggleState (true, juce::sendNotificationSync);
            }
            else
            {
                choose (*dialogOf (view), OvnPrefsPanel::audioTab);
            }
            EXPECT_TRUE (pumpUntil ([&robot] { return robot.isDone(); }));
        }
        EXPECT_EQ (pageUnderNote, juce::String (OvnPrefsPanel::audioTab)) << "the note opened in front of another page";
        EXPECT_GE (drawing.differing, neededDiffering) << "too little of the page beside the note to tell";
        EXPECT_GE (drawing.likeFirst, drawing.differing * 99 / 100) << "the screen does not show the audio page";
        EXPECT_LT (drawing.likeSecond, drawing.differing / 10) << "the screen still shows the calibration page";
        view.closePrefsWindow();
        view.getPlugin().setDeviceManager (nullptr);
        if (screenshot.isValid() && ! afterAPaint)
            writeScreenshot (screenshot,
                             scale > 1.0f ? "prefs-audio-note-over-page-2x.png" : "prefs-audio-note-over-page-1x.png");
    }
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

TEST_F (PrefsDialog, EveryWayInAsksForThePasswordWhileLocked)
{
    SKIP_WITHOUT_DISPLAY();
    lockWith ("Open Sesame");
    mainviewtest::MainView main;
    main.show();
    auto& view = main.view();

    struct Row
    {
        const char* name;
        std::function<void()> open;
    };
    const Row ways[] = {
        {"the opener", [&view] { view.openPreferences(); }},
        {"the meters' menu", [&view] { MeterContextMenu::perform (view, MeterContextMenu::showSettingsItem); }},
    };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        {
            ModalRobot robot;
            robot.answerAlert ("Enter Password!", {{"PW", "open sesame"}},
                               ModalRobot::Press::keyPress (juce::KeyPress::returnKey));
            robot.expect (
                "the wrong-password box", [] (juce::Component& c) { return c.getDescription() == "Wrong Passwort!"; },
                [] (juce::Component& c) { c.exitModalState (0); });
            way.open();
            EXPECT_TRUE (pumpUntil ([&robot] { return robot.isDone(); }));
            EXPECT_EQ (view.getPrefsWindow(), nullptr);
        }
        {
            ModalRobot robot;
            robot.answerAlert ("Enter Password!", {{"PW", "Open Sesame"}},
                               ModalRobot::Press::keyPress (juce::KeyPress::returnKey));
            way.open();
            EXPECT_TRUE (robot.isDone());
            ASSERT_NE (dialogOf (view), nullptr);
            EXPECT_TRUE (dialogOf (view)->isVisible());
            EXPECT_TRUE (dialogOf (view)->getLockToggle().getToggleState());
        }
        view.closePrefsWindow();
    }
}

TEST_F (PrefsDialog, AClosingRequestDuringABatchRunLeavesTheDialogUntilTheRunHasEnded)
{
    SKIP_WITHOUT_DISPLAY();
    batchtest::TempFolder folder ("qv-prefsdialog");
    const auto file = folder.file ("x.wav");
    ASSERT_TRUE (batchtest::writeWav (file, juce::AudioChannelSet::stereo(), 48000.0, 9600,
                                      [] (int, juce::int64 frame) { return frame % 2 == 0 ? 0.1f : -0.1f; }));

    mainviewtest::MainView main;
    main.show();
    auto& view = main.view();
    view.openPreferences();
    ASSERT_NE (dialogOf (view), nullptr);
    choose (*dialogOf (view), OvnPrefsPanel::peakLogTab);
    auto* page = dynamic_cast<PeaksPage*> (dialogOf (view)->getPanel().getCurrentPage());
    ASSERT_NE (page, nullptr);

    // The run starts from the page and holds the message thread in its loop with the page on its
    // stack; a window manager's close request and the Escape key reach the dialog all the same.
    page->batchOptions.showProgressWindow = false;
    page->batchOptions.showAlert = false;
    bool asked = false, openDuringRun = false;
    page->batchOptions.rebuildView = [&, rebuild = page->batchOptions.rebuildView]
    {
        if (! asked && dialogOf (view) != nullptr)
        {
            asked = true;
            dialogOf (view)->closeButtonPressed();
            openDuringRun = dialogOf (view) != nullptr;
        }
        if (rebuild)
            rebuild();
    };
    page->processFiles ({file.getFullPathName()});

    EXPECT_TRUE (asked);
    EXPECT_TRUE (openDuringRun);
    ASSERT_EQ (dialogOf (view)->getPanel().getCurrentPage(), page);
    EXPECT_EQ (view.getPlugin().getFileResults().size(), 1);

    // Once the run has ended the dialog closes as usual.
    dialogOf (view)->closeButtonPressed();
    EXPECT_EQ (view.getPrefsWindow(), nullptr);
}

TEST_F (PrefsDialog, Screenshots)
{
    SKIP_WITHOUT_DISPLAY();
    lockWith ("pass");
    mainviewtest::MainView main;
    main.show();
    auto& view = main.view();

    // The password question with a few characters typed.
    juce::Image prompts[2];
    {
        ModalRobot robot;
        robot.answerAlert ("Enter Password!", {{"PW", "pass"}}, ModalRobot::Press::keyPress (juce::KeyPress::returnKey),
                           [&prompts] (juce::AlertWindow& alert)
                           {
                               alert.getTextEditor ("PW")->setText ("pas", false);
                               prompts[0] = alert.createComponentSnapshot (alert.getLocalBounds(), true, 1.0f);
                               prompts[1] = alert.createComponentSnapshot (alert.getLocalBounds(), true, 2.0f);
                           });
        view.openPreferences();
        EXPECT_TRUE (robot.isDone());
    }
    writeScreenshot (prompts[0], "preferences-password-1x.png");
    writeScreenshot (prompts[1], "preferences-password-2x.png");

    auto* dialog = dialogOf (view);
    ASSERT_NE (dialog, nullptr);
    choose (*dialog, "Calibration");
    // The picture shows the real page with its controls, not an empty one.
    auto* page = dialog->getPanel().getCurrentPage();
    ASSERT_NE (page, nullptr);
    EXPECT_GE (page->getNumChildComponents(), 3);
    for (const auto scale : {1.0f, 2.0f})
    {
        const auto image = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, scale);
        EXPECT_EQ (image.getWidth(), juce::roundToInt ((float)dialog->getWidth() * scale));
        writeScreenshot (image, scale > 1.0f ? "preferences-dialog-2x.png" : "preferences-dialog-1x.png");
    }
}
