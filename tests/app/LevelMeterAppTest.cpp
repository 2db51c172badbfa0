// The application object in this process on an in-process device type, as a user meets it: the
// device's inputs reach the meters and the audio page, a device that stops is announced and opened
// again when it is back, a stored device that is missing at start is waited for, and the crash
// annotations describe the device from the start. The main view and the preferences dialog are
// written as screenshots (main-view-device-stopped, prefs-audio-eight-inputs,
// prefs-audio-device-stopped).
#include "app/LevelMeterApp.h"
#include "AppTestSupport.h"
#include "FakeAudioDevice.h"
#include "RunningApp.h"
#include "app/crash/CrashReporter.h"
#include "display/MeterNotice.h"
#include "display/OvnBarMeter.h"
#include "display/OvnComponent.h"
#include "display/OvnNeedleMeter.h"
#include "preferences/AudioPage.h"
#include "preferences/ChannelMaskArea.h"
#include "preferences/MenuRobot.h"
#include "settings/OvnAppProperties.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

namespace
{
constexpr const char* fakeDeviceStopped =
    "The audio device \"Fake Interface\" (Fake) has stopped.\nIt is opened again as soon as it is back.";

/** Answers the audio page's note about input devices (shown once a run) as a user does. */
class NoteAnswerer : private juce::Timer
{
public:
    NoteAnswerer() { startTimer (10); }
    ~NoteAnswerer() override { stopTimer(); }

private:
    void timerCallback() override
    {
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
            if (alert->getName() == "Note about audio devices")
                alert->exitModalState (1);
    }
};

/** The open preferences dialog, on the page of that tab name. The note that the audio page opens
    once a run, from a message the page posts, is answered before this returns. */
juce::DialogWindow* openPreferencesAt (OvnComponent& view, const juce::String& tabName)
{
    view.getSettings().lastActivePrefsPanelTab = tabName;
    const NoteAnswerer answerer;
    view.openPreferences();
    pumpUntil ([&] { return view.getPrefsWindow() != nullptr; });
    deliverPendingMessages();
    return view.getPrefsWindow();
}

void shoot (juce::Component& component, const juce::String& name)
{
    for (const int scale : {1, 2})
    {
        const auto image =
            component.createComponentSnapshot (component.getLocalBounds(), true, static_cast<float> (scale));
        EXPECT_EQ (image.getWidth(), component.getWidth() * scale);
        writeScreenshot (image, name + "-" + juce::String (scale) + "x.png");
    }
}

TEST (LevelMeterApp, TheMainViewAndTheAudioPageOfferTheEightInputsOfTheDevice)
{
    RunningApp run;
    auto& view = run.view();
    ASSERT_TRUE (run.deviceRuns());

    // Once the device is open the view names its inputs as the device does (it read them once
    // before, when the window took it, and the processor had only its stereo bus then).
    EXPECT_TRUE (pumpUntil ([&] { return view.getInputChannelNames() == eightInputNames(); }))
        << view.getInputChannelNames().joinIntoString (", ");

    auto* dialog = openPreferencesAt (view, "Audio");
    ASSERT_NE (dialog, nullptr);
    auto* page = findChild<AudioPage> (*dialog);
    ASSERT_NE (page, nullptr);

    // "7.1 - WAV" routes its eight channels to the device's eight inputs in turn.
    auto* presets = findChild<juce::ComboBox> (*page, "resetCombo");
    ASSERT_NE (presets, nullptr);
    presets->setSelectedId (7, juce::sendNotificationSync);
    ASSERT_GE (run.settings().channelDisplays.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (run.settings().channelDisplays[i]->channelNum, i) << i;
    pumpUntil ([] { return false; }, 100);
    shoot (*dialog, "prefs-audio-eight-inputs");

    // The first strip's menu offers "<none>" and the eight inputs: the last is the eighth input.
    auto* grid = findChild<AudioPage::ChannelMaskArea> (*page);
    ASSERT_NE (grid, nullptr);
    ASSERT_EQ (grid->getNumStrips(), 8);
    dialog->toFront (true);
    MenuRobot robot (MenuRobot::choose (8));
    grid->getStrip (0)->getInputButton().triggerClick();
    EXPECT_TRUE (
        pumpUntil ([&] { return robot.isDone() && juce::Component::getCurrentlyModalComponent() == nullptr; }));
    EXPECT_EQ (run.settings().channelDisplays[0]->channelNum, 7);

    view.closePrefsWindow();
}

TEST (LevelMeterApp, ADeviceThatStopsIsAnnouncedAndOpenedAgainWhenItIsBack)
{
    RunningApp run ({"In 1", "In 2"});
    auto& view = run.view();
    ASSERT_TRUE (run.deviceRuns());
    ASSERT_TRUE (pumpUntil ([&] { return view.getInputChannelNames() == juce::StringArray ({"In 1", "In 2"}); }));
    EXPECT_EQ (run.noticeText(), "");

    // The interface goes away while the program runs.
    run.type->setPresent (false);
    run.type->getLastDevice()->vanish();

    ASSERT_TRUE (pumpUntil ([&] { return run.noticeText().isNotEmpty(); })) << "no notice in the main view";
    EXPECT_EQ (run.noticeText(), fakeDeviceStopped);
    EXPECT_TRUE (run.devices().isWaitingForDevice());
    shoot (view, "main-view-device-stopped");

    auto* dialog = openPreferencesAt (view, "Audio");
    ASSERT_NE (dialog, nullptr);
    auto* page = findChild<AudioPage> (*dialog);
    ASSERT_NE (page, nullptr);
    EXPECT_TRUE (page->getDeviceNoticeLabel().isVisible());
    EXPECT_EQ (page->getDeviceNoticeLabel().getText(), fakeDeviceStopped);
    pumpUntil ([] { return false; }, 100);
    shoot (*dialog, "prefs-audio-device-stopped");

    // While it is away, looking for it finds nothing and changes nothing.
    EXPECT_FALSE (run.devices().tryToReopenDevice());
    EXPECT_EQ (run.noticeText(), fakeDeviceStopped);

    // Back: within a few looks it is open again with its set-up, the notices are gone and the
    // meters read its input again.
    run.type->setPresent (true);
    EXPECT_TRUE (pumpUntil (
        [&] { return run.deviceRuns() && run.noticeText().isEmpty() && ! page->getDeviceNoticeLabel().isVisible(); },
        10 * OvnDeviceManager::reopenIntervalMs));
    EXPECT_FALSE (run.devices().isWaitingForDevice());
    EXPECT_EQ (run.devices().getCurrentAudioDevice()->getName(), FakeAudioDeviceType::defaultDevice);
    auto* reopened = run.type->getLastDevice();
    EXPECT_TRUE (pumpUntil ([&] { return reopened->getNumBlocks() > 10; }));
    const auto& group = run.app->getProcessor()->getMeasurerGroup();
    EXPECT_TRUE (pumpUntil ([&] { return group.getMeasurer (0)->getLevel() > 0.0f; }));

    view.closePrefsWindow();
}

// A JACK server that quits stops the device on the server's thread: its callback is told (and the
// device manager's change message sent) before the device reads as closed, and no message follows
// the closing. The watch must start from that message alone.
TEST (LevelMeterApp, ADeviceStoppedOnItsServersThreadIsWaitedForThoughItStillReadsAsOpen)
{
    RunningApp run ({"In 1", "In 2"});
    ASSERT_TRUE (run.deviceRuns());
    auto* device = run.type->getLastDevice();

    run.type->setPresent (false);
    device->stopOnServerThread();
    ASSERT_TRUE (device->isOpen());
    EXPECT_TRUE (pumpUntil ([&] { return run.noticeText() == fakeDeviceStopped; }))
        << "no notice for a device that stopped while it still read as open";
    EXPECT_TRUE (run.devices().isWaitingForDevice());
    device->finishClosing();

    run.type->setPresent (true);
    EXPECT_TRUE (pumpUntil ([&] { return run.deviceRuns() && run.noticeText().isEmpty(); },
                            10 * OvnDeviceManager::reopenIntervalMs));
}

TEST (LevelMeterApp, AStoredDeviceMissingAtStartIsWaitedForAndKeptForTheNextStart)
{
    constexpr const char* second = R"(<DEVICESETUP deviceType="Fake" audioOutputDeviceName="Second Interface" )"
                                   R"(audioInputDeviceName="Second Interface"/>)";
    {
        RunningApp run (eightInputNames(), second, false);
        ASSERT_EQ (run.devices().getCurrentAudioDevice(), nullptr);
        EXPECT_TRUE (pumpUntil ([&] { return run.noticeText().isNotEmpty(); }));
        EXPECT_EQ (run.noticeText(), "The audio device \"Second Interface\" (Fake) is not available.\n"
                                     "It is opened as soon as it is there.");

        // Quitting while it is still missing keeps it for the next start.
        run.shutDown();
        const auto stored = OvnAppProperties::getInstance()->getXmlValue (OvnDeviceManager::deviceSetupKey);
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (stored->getStringAttribute ("audioInputDeviceName"), "Second Interface");
    }

    RunningApp run (eightInputNames(), second, false);
    run.type->setPresent (true);
    EXPECT_TRUE (pumpUntil ([&] { return run.deviceRuns() && run.noticeText().isEmpty(); },
                            10 * OvnDeviceManager::reopenIntervalMs));
    ASSERT_NE (run.devices().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (run.devices().getCurrentAudioDevice()->getName(), FakeAudioDeviceType::secondDevice);
}

// With no device at all the seven device annotations are there, with empty values, from the end of
// the start-up on (no change of the device manager needs to arrive first).
TEST (LevelMeterApp, WithoutADeviceTheDeviceAnnotationsArePresentAndEmpty)
{
    RunningApp run (eightInputNames(), nullptr, false);
    ASSERT_EQ (run.devices().getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (run.noticeText(), "") << "nothing was stored, so nothing is missing";

    const auto& all = tenvar::CrashReporter::getAnnotations().getAll();
    for (const auto* key : {"audioDeviceType", "audioDeviceName", "audioDeviceBitDepth", "audioDeviceBufferSize",
                            "audioDeviceSampleRate", "audioDeviceNumInputChannels", "audioDeviceNumOutputChannels"})
    {
        SCOPED_TRACE (key);
        const auto entry =
            std::find_if (all.begin(), all.end(), [key] (const auto& e) { return e.first == std::string (key); });
        ASSERT_NE (entry, all.end());
        EXPECT_EQ (entry->second, "");
    }
}
// A window manager that maximises or tiles the window gives it a size of its own. The meters keep
// the shape the settings give them, as large as fits, centred on the window's black background,
// and the settings remember the size the meters are shown at, not the window's. Written as
// main-window-imposed-size-<row>-1x.png and -2x.png.
TEST (LevelMeterApp, AWindowSizeTheDesktopImposesKeepsTheMetersAtTheirShape)
{
    struct Row
    {
        const char* name;
        MeterType type;
        int displayType;
        bool vertical;
        juce::Point<int> imposed;
    };
    const Row rows[] = {
        {"vertical-loudness", MeterType::Loudness_EBU, 80, true, {900, 500}},
        {"stereo-dbfs-bar", MeterType::dBFS, 70, false, {400, 700}},
        {"bbc-twin-needles", MeterType::TypeIIa_BBC, 10, false, {700, 700}},
    };

    RunningApp run ({"In 1", "In 2"});
    auto& window = *run.app->getWindow();
    auto& view = run.view();
    // The device's opening rebuilds the meters at the size the settings give them: it comes first.
    ASSERT_TRUE (run.deviceRuns());
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& settings = run.settings();
        settings.setMeterTypeByName (settings.getMeterTypeName (row.type));
        auto& record = settings.getCurrentMeterTypeSettings();
        record.displayType = row.displayType;
        record.isVertical = row.vertical;
        view.updateSettings();

        // The window as the settings size it: the meters fill it.
        const auto natural = window.getBounds();
        ASSERT_EQ (view.getBounds(), window.getLocalBounds());
        const double aspect = natural.getWidth() / static_cast<double> (natural.getHeight());

        window.setSize (row.imposed.x, row.imposed.y);
        ASSERT_EQ (window.getBounds().getWidth(), row.imposed.x);
        const double imposedAspect = row.imposed.x / static_cast<double> (row.imposed.y);
        const auto expected = imposedAspect > aspect
                                  ? juce::Rectangle<double> (0.0, 0.0, row.imposed.y * aspect, row.imposed.y)
                                  : juce::Rectangle<double> (0.0, 0.0, row.imposed.x, row.imposed.x / aspect);
        const auto centred = expected.withCentre (window.getLocalBounds().toDouble().getCentre());
        const auto meters = view.getBounds();
        EXPECT_NEAR (meters.getX(), centred.getX(), 1.0) << meters.toString();
        EXPECT_NEAR (meters.getY(), centred.getY(), 1.0) << meters.toString();
        EXPECT_NEAR (meters.getWidth(), centred.getWidth(), 1.5) << meters.toString();
        EXPECT_NEAR (meters.getHeight(), centred.getHeight(), 1.5) << meters.toString();

        // The meter view fills the meters' area, and the remembered size is the shown one.
        auto* meterView = view.getBarMeter() != nullptr ? static_cast<juce::Component*> (view.getBarMeter())
                                                        : static_cast<juce::Component*> (view.getNeedleMeter());
        ASSERT_NE (meterView, nullptr);
        EXPECT_EQ (meterView->getBounds(), view.getLocalBounds());
        if (view.getBarMeter() != nullptr)
            EXPECT_EQ (settings.lastBarLength, juce::jmax (meters.getWidth(), meters.getHeight()));
        else
            EXPECT_EQ (settings.lastNeedleMeterHeight, meters.getHeight());

        shoot (window, juce::String ("main-window-imposed-size-") + row.name);

        // Back at a size of the meters' shape, they fill the window again.
        window.setSize (natural.getWidth(), natural.getHeight());
        EXPECT_EQ (view.getBounds(), window.getLocalBounds());
    }
}
} // namespace
