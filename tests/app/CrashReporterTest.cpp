/*
 * Tests the crash reporter through its static calls. It checks the device annotations derived from
 * an audio device, the pruning and link checks that initializeImpl and preparePendingFolder apply
 * to the crash folder, the hand-off of initialisation to the message thread, and the default
 * paths. The reporter's annotations and installed handler are shared by the whole process, so each
 * test that installs a handler ends with shutdown. Temporary folders and fake pending reports are
 * created on disk to give every case a known starting state.
 */
#include "app/crash/CrashReporter.h"
#include "CrashTestSupport.h"
#include "app/crash/CrashHandler.h"
#include "support/MessageLoop.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace crashreportertest
{

namespace
{
using namespace tenvar;

/** A device that only reports its current set-up. */
class FakeDevice : public juce::AudioIODevice
{
public:
    // The device name holds quotes and parentheses, and its type is "ALSA".
    FakeDevice() : juce::AudioIODevice ("Interface \"Main\" (Rear)", "ALSA") {}

    juce::StringArray getOutputChannelNames() override { return {"1", "2"}; }
    juce::StringArray getInputChannelNames() override { return {"1", "2", "3"}; }
    juce::Array<double> getAvailableSampleRates() override { return {48000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {256}; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    // The current rate, 44100, differs from the only available rate, 48000. The input mask 0x5 has
    // two bits set, while there are three input names. The expected values, 44100 and two inputs,
    // show the reporter reads the current set-up and the active masks.
    double getCurrentSampleRate() override { return 44100.0; }
    int getCurrentBitDepth() override { return 24; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger (0x3); }
    juce::BigInteger getActiveInputChannels() const override { return juce::BigInteger (0x5); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
};

// The device keys in the order the annotation list must hold them.
const char* const deviceKeys[] = {"audioDeviceType",
                                  "audioDeviceName",
                                  "audioDeviceBitDepth",
                                  "audioDeviceBufferSize",
                                  "audioDeviceSampleRate",
                                  "audioDeviceNumInputChannels",
                                  "audioDeviceNumOutputChannels"};

/** The device annotations in the list's order, with their values. */
std::vector<std::pair<std::string, std::string>> deviceAnnotations()
{
    std::vector<std::pair<std::string, std::string>> found;
    // rfind at position 0 is a prefix test, so only keys beginning with "audioDevice" are
    // collected.
    for (const auto& entry : CrashReporter::getAnnotations().getAll())
        if (entry.first.rfind ("audioDevice", 0) == 0)
            found.push_back (entry);
    return found;
}

TEST (CrashReporterTest, DeviceAnnotationsAreSetInOrderAndEmptyWithoutADevice)
{
    CrashReporter::getAnnotations().set ("os", "Linux");
    // Without a device, all seven keys are still present, each with an empty value.
    CrashReporter::setAudioDevice (nullptr);
    auto found = deviceAnnotations();
    ASSERT_EQ (found.size(), std::size (deviceKeys));
    for (size_t i = 0; i < found.size(); ++i)
    {
        EXPECT_EQ (found[i].first, deviceKeys[i]);
        EXPECT_EQ (found[i].second, "");
    }

    FakeDevice device;
    CrashReporter::setAudioDevice (&device);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"audioDeviceType", "ALSA"},           {"audioDeviceName", "Interface \"Main\" (Rear)"},
        {"audioDeviceBitDepth", "24"},         {"audioDeviceBufferSize", "256"},
        {"audioDeviceSampleRate", "44100"},    {"audioDeviceNumInputChannels", "2"},
        {"audioDeviceNumOutputChannels", "2"},
    };
    EXPECT_EQ (deviceAnnotations(), expected);
    // "os", set before the device keys, stays at the front of the list, so setting the device
    // annotations does not move earlier entries.
    EXPECT_EQ (CrashReporter::getAnnotations().getAll().front().first, "os");
}

TEST (CrashReporterTest, InitialisingKeepsTheNewestTenReportsAndReplacesTheHandler)
{
    CrashTestSupport::TemporaryFolder root;
    const juce::File crashFolder (root.path + "/Crash Reports");
    const auto pending = crashFolder.getChildFile ("Pending");
    ASSERT_TRUE (pending.getChildFile ("other folder").createDirectory());

    // Twelve reports, report 0 the oldest; each dump with its annotations.
    const auto now = juce::Time::getCurrentTime();
    // Report i is modified 12 - i hours ago: report 0 is the oldest and report 11 the newest.
    for (int i = 0; i < 12; ++i)
    {
        for (const char* extension : {".dmp", ".txt"})
        {
            const auto file = pending.getChildFile ("report" + juce::String (i) + extension);
            ASSERT_TRUE (file.replaceWithText ("report"));
            ASSERT_TRUE (file.setLastModificationTime (now - juce::RelativeTime::hours (12 - i)));
        }
    }

    // Keeping the newest ten deletes reports 0 and 1, both their .dmp and their .txt. The folder
    // inside Pending is kept.
    CrashReporter::initializeImpl (crashFolder);
    EXPECT_TRUE (CrashReporter::isInstalled());
    EXPECT_TRUE (pending.isDirectory());
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (pending.getChildFile ("report" + juce::String (i) + ".dmp").existsAsFile(), i >= 2);
        EXPECT_EQ (pending.getChildFile ("report" + juce::String (i) + ".txt").existsAsFile(), i >= 2);
    }
    EXPECT_TRUE (pending.getChildFile ("other folder").isDirectory());

    // The new dump carries the current time, so it is the newest. With eleven reports,
    // initialising again deletes report2, the oldest left, and ten .dmp files remain.
    ASSERT_TRUE (pending.getChildFile ("second.dmp").replaceWithText ("second"));
    CrashReporter::initializeImpl (crashFolder);
    EXPECT_TRUE (CrashReporter::isInstalled());
    EXPECT_TRUE (pending.getChildFile ("second.dmp").existsAsFile());
    EXPECT_FALSE (pending.getChildFile ("report2.dmp").exists());
    EXPECT_EQ (pending.getNumberOfChildFiles (juce::File::findFiles, "*.dmp"), 10);

    CrashReporter::shutdown();
    EXPECT_FALSE (CrashReporter::isInstalled());
}

TEST (CrashReporterTest, ALinkAtTheCrashFolderIsRefusedAndNothingIsDeletedThroughIt)
{
    CrashTestSupport::TemporaryFolder root;
    const juce::File target (root.path + "/target");
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE (target.getChildFile ("Pending/r" + juce::String (i) + ".dmp").create());
    // Two kinds of link: the crash folder is itself a link, or a folder above it is.
    const juce::File folders[] = {juce::File (root.path + "/a/Crash Reports"),
                                  juce::File (root.path + "/b/Quorvalen3")};
    for (const auto& link : folders)
    {
        ASSERT_TRUE (link.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.createSymbolicLink (link, true));
    }

    for (const auto& crashFolder : {folders[0], folders[1].getChildFile ("Crash Reports")})
    {
        SCOPED_TRACE (crashFolder.getFullPathName());
        testing::internal::CaptureStderr();
        // Both paths must be refused with a message on stderr. The target's twelve dumps must be
        // untouched, so no pruning ran through the link.
        EXPECT_FALSE (CrashHandler::preparePendingFolder (crashFolder.getFullPathName().toStdString()));
        const auto said = testing::internal::GetCapturedStderr();
        EXPECT_NE (said.find ("is a symbolic link"), std::string::npos) << said;
        EXPECT_EQ (target.getChildFile ("Pending").getNumberOfChildFiles (juce::File::findFiles), 12);
    }
}

TEST (CrashReporterTest, PendingAsALinkIsReplacedWithoutTouchingItsTarget)
{
    CrashTestSupport::TemporaryFolder root;
    const juce::File crashFolder (root.path + "/Crash Reports");
    const juce::File target (root.path + "/target");
    ASSERT_TRUE (target.getChildFile ("precious.txt").create());
    ASSERT_TRUE (crashFolder.createDirectory());
    // Pending itself is a link to a folder that holds a file.
    std::filesystem::create_directory_symlink (target.getFullPathName().toStdString(),
                                               crashFolder.getChildFile ("Pending").getFullPathName().toStdString());

    // After initialising, Pending is a real folder and the target's file still exists, so the link
    // was removed without its contents being deleted.
    CrashReporter::initializeImpl (crashFolder);
    EXPECT_TRUE (target.getChildFile ("precious.txt").existsAsFile());
    EXPECT_TRUE (crashFolder.getChildFile ("Pending").isDirectory());
    EXPECT_FALSE (crashFolder.getChildFile ("Pending").isSymbolicLink());
    CrashReporter::shutdown();
}

TEST (CrashReporterTest, InitialisingFromAnotherThreadHappensOnTheMessageThread)
{
    CrashTestSupport::TemporaryFolder root;
    const juce::File crashFolder (root.path + "/Crash Reports");
    // When called from another thread, initializeImpl returns without installing. The handler is
    // installed only when pumpUntil runs the message loop on this thread.
    std::thread ([&crashFolder] { CrashReporter::initializeImpl (crashFolder); }).join();
    EXPECT_FALSE (CrashReporter::isInstalled());

    EXPECT_TRUE (pumpUntil ([] { return CrashReporter::isInstalled(); }));
    EXPECT_TRUE (crashFolder.getChildFile ("Pending").isDirectory());
    CrashReporter::shutdown();
}

TEST (CrashReporterTest, DefaultPathsFollowTheXdgConfigurationHomeAndTheExecutable)
{
    const auto* saved = std::getenv ("XDG_CONFIG_HOME");
    // The value is copied because the setenv calls below may invalidate the pointer getenv
    // returned.
    const std::string previous = saved != nullptr ? saved : "";

    setenv ("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ (CrashReporter::getDefaultCrashFolder().getFullPathName(),
               "/somewhere/config/tenvar/Quorvalen3/Crash Reports");
    setenv ("XDG_CONFIG_HOME", "relative/config", 1); // not absolute: ignored, as the XDG rules say
    EXPECT_EQ (CrashReporter::getDefaultCrashFolder(), juce::File ("~/.config/tenvar/Quorvalen3/Crash Reports"));

    // Restores the variable, or removes it if it was unset, so later tests see the environment as
    // it was.
    if (saved != nullptr)
        setenv ("XDG_CONFIG_HOME", previous.c_str(), 1);
    else
        unsetenv ("XDG_CONFIG_HOME");

    // The default companion is a file named CrashReporter in the executable's own folder.
    EXPECT_EQ (CrashReporter::getDefaultCompanion().getFileName(), "CrashReporter");
    EXPECT_EQ (CrashReporter::getDefaultCompanion().getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
}
} // namespace
} // namespace crashreportertest
