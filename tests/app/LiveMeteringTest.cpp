// The program's live path end to end: a JACK server on its dummy driver, a client that plays a
// tone, and the application object (in this process) metering it from its stored device set-up.
// Its main view, once every meter shows the tone, is written as app-live-jack-tone-1x.png and -2x.png
// to the screenshot folder. The same server quits and starts again under the running program, which
// opens its device again.
#include "AppTestSupport.h"
#include "RunningProgram.h"
#include "app/LevelMeterApp.h"
#include "app/crash/CrashReporter.h"
#include "display/BarComponent.h"
#include "display/NeedleMeterComponent.h"
#include "display/OvnBarMeter.h"
#include "display/OvnComponent.h"
#include "display/OvnNeedleMeter.h"
#include "settings/OvnAppProperties.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <unistd.h>

namespace
{
constexpr float toneAmplitude = 0.5f; // -6.02 dBFS on both channels
constexpr int startTimeoutMs = 10000;

float decibels (float gain)
{
    return juce::Decibels::gainToDecibels (gain, -200.0f);
}

/** What each kind of measurer reads for the same tone on both channels. */
std::optional<float> expectedPeak (const LevelMeasurer& measurer)
{
    switch (measurer.getKind())
    {
    case LevelMeasurer::evenChannel:
    case LevelMeasurer::oddChannel:
        return toneAmplitude;
    case LevelMeasurer::monoSum:
    case LevelMeasurer::mid:
        return measurer.getMonoGain() * 2.0f * toneAmplitude;
    case LevelMeasurer::side:
        return 0.0f;
    default:
        return std::nullopt;
    }
}

bool everyMeasurerReadsTheTone (const LevelMeasurerGroup& group, juce::String& readings)
{
    readings.clear();
    bool allMatch = group.getNumMeasurers() > 0;
    for (int i = 0; i < group.getNumMeasurers(); ++i)
    {
        const auto* measurer = group.getMeasurer (i);
        const auto expected = expectedPeak (*measurer);
        if (! expected)
            continue;
        const float peak = measurer->getPeakLevel();
        readings << measurer->getName() << " " << juce::String (decibels (peak), 2) << " dBFS (expected "
                 << juce::String (decibels (*expected), 2) << "); ";
        allMatch = allMatch &&
                   (*expected == 0.0f ? peak < 1.0e-4f : std::abs (decibels (peak) - decibels (*expected)) < 0.05f);
    }
    return allMatch;
}

/** Whether every bar ends at, or every needle points at, the tone's level of its measurer. */
bool everyMeterShowsTheTone (const OvnComponent& view, const LevelMeasurerGroup& group, juce::String& positions)
{
    positions.clear();
    const auto* bars = view.getBarMeter();
    const auto* needles = view.getNeedleMeter();
    bool allMatch = bars != nullptr || needles != nullptr;
    for (int i = 0; i < group.getNumMeasurers(); ++i)
    {
        const auto& measurer = *group.getMeasurer (i);
        const auto expected = expectedPeak (measurer);
        if (! expected)
            continue;

        if (bars != nullptr)
        {
            const auto* bar = bars->getBar (i);
            const bool matches =
                bar != nullptr && std::abs (bar->getLevelPixel() - bar->levelToPixel (measurer, *expected)) <= 2;
            positions << measurer.getName() << " bar " << (bar != nullptr ? bar->getLevelPixel() : -1) << "; ";
            allMatch = allMatch && matches;
        }
        if (needles != nullptr)
        {
            const auto* holder = needles->getNeedleHolder (i);
            const float position = measurer.getScale().levelToPosition (group.parameters, *expected);
            const bool matches = holder != nullptr && std::abs (holder->getLastPosition() - position) < 0.01f;
            positions << measurer.getName() << " needle " << (holder != nullptr ? holder->getLastPosition() : -1.0f)
                      << " (expected " << position << "); ";
            allMatch = allMatch && matches;
        }
    }
    return allMatch;
}

/** Whether a JACK client can reach the server now (jack_lsp ends with 0), its port list in `ports`. */
bool listPorts (const juce::StringPairArray& jackEnvironment, const juce::File& log, juce::String& ports)
{
    log.deleteFile();
    RunningProgram lsp ({"jack_lsp"}, jackEnvironment, log);
    const bool answered = lsp.waitForExit (startTimeoutMs) == 0;
    ports = log.loadFileAsString();
    return answered;
}

std::unique_ptr<RunningProgram> startDummyServer (const juce::String& serverName,
                                                  const juce::StringPairArray& jackEnvironment, const juce::File& log)
{
    return std::make_unique<RunningProgram> (
        juce::StringArray{"jackd", "--no-realtime", "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "1024"},
        jackEnvironment, log);
}

TEST (LiveMetering, TheProgramMetersAToneFromAJackServer)
{
    TemporaryFolder temp;
    const juce::String serverName = "qv-meter-" + juce::String (::getpid());
    juce::StringPairArray jackEnvironment;
    jackEnvironment.set ("JACK_DEFAULT_SERVER", serverName);
    jackEnvironment.set ("JACK_NO_AUDIO_RESERVATION", "1");

    const auto serverLog = temp.get().getChildFile ("jackd.log");
    RunningProgram server ({"jackd", "--no-realtime", "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "256"},
                           jackEnvironment, serverLog);
    if (! server.hasStarted())
        GTEST_SKIP() << "jackd could not be started here (is jackd2 installed?)";

    const juce::String toneClientName = "qvtone";
    const auto readyFile = temp.get().getChildFile ("tone.ready");
    const auto toneLog = temp.get().getChildFile ("tone.log");
    RunningProgram tone (
        {QV_JACK_TONE_CLIENT, toneClientName, juce::String (toneAmplitude), "997", readyFile.getFullPathName()},
        jackEnvironment, toneLog);
    const bool isPlaying =
        pumpUntil ([&] { return readyFile.exists() || tone.waitForExit (0) >= 0; }, startTimeoutMs) &&
        readyFile.exists();
    if (! isPlaying)
        GTEST_SKIP() << "no JACK server on the dummy driver in this environment:\n"
                     << serverLog.loadFileAsString() << toneLog.loadFileAsString();

    const ScopedEnvironmentVariable serverVariable ("JACK_DEFAULT_SERVER", serverName);
    const ScopedEnvironmentVariable configVariable ("XDG_CONFIG_HOME",
                                                    temp.get().getChildFile ("config").getFullPathName());
    OvnAppProperties::deleteInstance();

    // The device set-up a user would have chosen: the tone client's outputs as the inputs.
    const auto setup = juce::parseXML (R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" )"
                                       R"(audioInputDeviceName="qvtone"/>)");
    ASSERT_TRUE (OvnAppProperties::getInstance()->setXmlValue (OvnDeviceManager::deviceSetupKey, *setup));

    {
        LevelMeterApp app;
        ASSERT_NE (app.getProcessor(), nullptr);
        app.initialise ({});

        auto* device = app.getDeviceManager()->getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getTypeName(), "JACK");
        // JACK applies a connection at the server's next cycle, so the device may first count fewer
        // connected inputs than it asked for; the connection callback brings it up to date on the
        // message thread.
        const auto activeInputs = [&]
        {
            auto* current = app.getDeviceManager()->getCurrentAudioDevice();
            return current != nullptr ? current->getActiveInputChannels().countNumberOfSetBits() : -1;
        };
        EXPECT_TRUE (pumpUntil ([&] { return activeInputs() == 2; }, startTimeoutMs))
            << activeInputs() << " active inputs";

        // The program's JACK client carries its name.
        const auto portsLog = temp.get().getChildFile ("ports.log");
        {
            RunningProgram ports ({"jack_lsp"}, jackEnvironment, portsLog);
            EXPECT_EQ (ports.waitForExit (startTimeoutMs), 0);
        }
        const auto ports = portsLog.loadFileAsString();
        EXPECT_TRUE (ports.contains ("Quorvalen:in_1")) << ports;
        EXPECT_FALSE (ports.contains ("JUCEJack")) << ports;

        juce::String readings;
        const auto& group = app.getProcessor()->getMeasurerGroup();
        EXPECT_TRUE (pumpUntil ([&] { return everyMeasurerReadsTheTone (group, readings); }, startTimeoutMs))
            << readings;

        // What the user sees: the main view in the program's window, its meters at the tone.
        auto* view = dynamic_cast<OvnComponent*> (app.getProcessor()->getMainView());
        ASSERT_NE (view, nullptr);
        juce::String positions;
        EXPECT_TRUE (pumpUntil ([&] { return everyMeterShowsTheTone (*view, group, positions); }, startTimeoutMs))
            << positions;
        for (const int scale : {1, 2})
        {
            const auto image = view->createComponentSnapshot (view->getLocalBounds(), true, static_cast<float> (scale));
            EXPECT_EQ (image.getWidth(), view->getWidth() * scale);
            writeScreenshot (image, "app-live-jack-tone-" + juce::String (scale) + "x.png");
        }

        app.shutdown();
    }

    // The set-up in use was stored again at the end.
    const auto stored = OvnAppProperties::getInstance()->getXmlValue (OvnDeviceManager::deviceSetupKey);
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("audioInputDeviceName"), toneClientName);

    tenvar::CrashReporter::shutdown();
    OvnAppProperties::deleteInstance();
}
// The JACK server quits while the program meters its ports and starts again: the program says the
// device stopped, keeps running, and is back on the server's ports within a few looks.
TEST (LiveMetering, TheProgramReopensItsJackDeviceWhenTheServerIsBack)
{
    TemporaryFolder temp;
    const juce::String serverName = "qv-back-" + juce::String (::getpid());
    juce::StringPairArray jackEnvironment;
    jackEnvironment.set ("JACK_DEFAULT_SERVER", serverName);
    jackEnvironment.set ("JACK_NO_AUDIO_RESERVATION", "1");

    const auto serverLog = temp.get().getChildFile ("jackd.log");
    const auto portsLog = temp.get().getChildFile ("ports.log");
    juce::String ports;
    auto server = startDummyServer (serverName, jackEnvironment, serverLog);
    if (! server->hasStarted() ||
        ! pumpUntil ([&] { return listPorts (jackEnvironment, portsLog, ports); }, startTimeoutMs))
        GTEST_SKIP() << "no JACK server on the dummy driver in this environment:\n" << serverLog.loadFileAsString();

    const ScopedEnvironmentVariable serverVariable ("JACK_DEFAULT_SERVER", serverName);
    const ScopedEnvironmentVariable configVariable ("XDG_CONFIG_HOME",
                                                    temp.get().getChildFile ("config").getFullPathName());
    OvnAppProperties::deleteInstance();
    const auto setup = juce::parseXML (R"(<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" )"
                                       R"(audioInputDeviceName="system"/>)");
    ASSERT_TRUE (OvnAppProperties::getInstance()->setXmlValue (OvnDeviceManager::deviceSetupKey, *setup));

    {
        LevelMeterApp app;
        app.initialise ({});
        auto& devices = *app.getDeviceManager();
        const auto runs = [&]
        {
            auto* device = devices.getCurrentAudioDevice();
            return device != nullptr && device->isOpen() && device->isPlaying();
        };
        ASSERT_TRUE (runs());
        auto* view = dynamic_cast<OvnComponent*> (app.getProcessor()->getMainView());
        ASSERT_NE (view, nullptr);

        // The server quits while the message loop runs, as in the program: the device's stop reaches
        // the message thread while the server's thread is still closing the device.
        ASSERT_EQ (::kill (server->getPid(), SIGTERM), 0);
        EXPECT_TRUE (pumpUntil ([&] { return view->getNoticeText().contains ("has stopped"); }, startTimeoutMs))
            << "no notice in the main view; the device manager "
            << (devices.isWaitingForDevice() ? "waits" : "does not wait") << " for the device";
        server.reset();

        server = startDummyServer (serverName, jackEnvironment, serverLog);
        ASSERT_TRUE (server->hasStarted());
        EXPECT_TRUE (pumpUntil ([&] { return runs() && ! devices.isWaitingForDevice(); },
                                10 * OvnDeviceManager::reopenIntervalMs + startTimeoutMs));
        EXPECT_EQ (view->getNoticeText(), "");
        EXPECT_TRUE (listPorts (jackEnvironment, portsLog, ports));
        EXPECT_TRUE (ports.contains ("Quorvalen:in_1")) << ports;

        app.shutdown();
    }

    tenvar::CrashReporter::shutdown();
    OvnAppProperties::deleteInstance();
}
} // namespace
