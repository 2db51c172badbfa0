#include "app/OvnDeviceManager.h"
#include "AppTestSupport.h"
#include "FakeAudioDevice.h"
#include "engine/OvnPlugin.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
/** An OvnDeviceManager whose only device type is the fake one. */
struct FakeDevices
{
    FakeDevices (juce::StringArray inputNames = eightInputNames(), juce::StringArray outputNames = twoOutputNames())
    {
        auto fakeType = std::make_unique<FakeAudioDeviceType> (std::move (inputNames), std::move (outputNames));
        type = fakeType.get();
        manager.addAudioDeviceType (std::move (fakeType));
    }

    OvnDeviceManager manager;
    FakeAudioDeviceType* type = nullptr;
};

juce::AudioChannelSet mainLayout (const juce::AudioProcessor& processor, bool isInput)
{
    const auto* bus = processor.getBus (isInput, 0);
    return bus != nullptr ? bus->getCurrentLayout() : juce::AudioChannelSet();
}

/** Records the names the processor gives at each change of its layout. */
struct LayoutListener : OvnPlugin::Listener
{
    explicit LayoutListener (OvnPlugin& p) : plugin (p) { plugin.addListener (this); }
    ~LayoutListener() override { plugin.removeListener (this); }
    void pluginChannelLayoutChanged() override { namesAtLastChange = plugin.getInputChannelNames(); }

    OvnPlugin& plugin;
    juce::StringArray namesAtLastChange;
};

TEST (OvnDeviceManager, EightInputsAndTwoOutputsShapeTheBusesAndNameTheChannels)
{
    OvnPlugin plugin (nullptr, OvnPlugin::Hosting::standalone);
    LayoutListener listener (plugin);
    FakeDevices devices;

    devices.manager.openStoredOrDefaultDevice (nullptr);
    ASSERT_NE (devices.manager.getCurrentAudioDevice(), nullptr);
    devices.manager.getPlayer().setProcessor (&plugin);

    ASSERT_TRUE (pumpUntil ([&] { return mainLayout (plugin, true) == juce::AudioChannelSet::discreteChannels (8); }));
    EXPECT_EQ (mainLayout (plugin, false), juce::AudioChannelSet::discreteChannels (2));

    // The names stay a list: the one that holds a comma is one name.
    EXPECT_EQ (plugin.getInputChannelNames(), eightInputNames());
    EXPECT_EQ (plugin.getDeviceOutputChannelNames(), twoOutputNames());

    // The view that follows the layout change already reads the device's names, not the fallback.
    EXPECT_EQ (listener.namesAtLastChange, eightInputNames());

    // The live input reaches the meters: the mid measurer of inputs 1 and 2 shows their tone.
    ASSERT_TRUE (pumpUntil ([&] { return plugin.getMeasurerGroup().getMeasurer (0)->getPeakLevel() > 0.0f; }));
}

struct ChannelRow
{
    const char* name;
    juce::StringArray deviceInputs;
    juce::BigInteger chosenInputs; // zero: the device's default, all channels
    juce::StringArray expectedNames;
    int expectedBusChannels;
};

TEST (OvnDeviceManager, TheBusAndTheNamesFollowTheActiveInputs)
{
    juce::BigInteger thirdAndFourth;
    thirdAndFourth.setRange (2, 2, true);

    const ChannelRow rows[] = {
        {"all eight", eightInputNames(), {}, eightInputNames(), 8},
        {"the third and the fourth chosen", eightInputNames(), thirdAndFourth, {"Line 3", "Line 4, left"}, 2},
        {"one input", {"Mono In"}, {}, {"Mono In"}, 1},
        // No inputs: no names, and the fallback of the empty bus gives none either.
        {"no inputs", {}, {}, {}, 0},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        OvnPlugin plugin (nullptr, OvnPlugin::Hosting::standalone);
        FakeDevices devices (row.deviceInputs);
        devices.manager.openStoredOrDefaultDevice (nullptr);
        ASSERT_NE (devices.manager.getCurrentAudioDevice(), nullptr);

        if (! row.chosenInputs.isZero())
        {
            auto setup = devices.manager.getAudioDeviceSetup();
            setup.useDefaultInputChannels = false;
            setup.inputChannels = row.chosenInputs;
            EXPECT_TRUE (devices.manager.setAudioDeviceSetup (setup, true).isEmpty());
        }

        devices.manager.getPlayer().setProcessor (&plugin);
        ASSERT_TRUE (pumpUntil ([&] { return mainLayout (plugin, true).size() == row.expectedBusChannels; }));
        // Let every pending change message arrive.
        pumpUntil ([] { return false; }, 50);

        EXPECT_EQ (mainLayout (plugin, true).size(), row.expectedBusChannels);
        EXPECT_EQ (plugin.getInputChannelNames(), row.expectedNames);
    }
}

TEST (OvnDeviceManager, AChangeWithoutADeviceLeavesTheProcessorAsItWas)
{
    OvnPlugin plugin (nullptr, OvnPlugin::Hosting::standalone);
    FakeDevices devices;
    devices.manager.getPlayer().setProcessor (&plugin);
    devices.manager.changeListenerCallback (&devices.manager);
    pumpUntil ([] { return false; }, 50);

    EXPECT_EQ (mainLayout (plugin, true), juce::AudioChannelSet::stereo());
    EXPECT_EQ (plugin.getInputChannelNames(), juce::StringArray ({"Left", "Right"}));
    devices.manager.getPlayer().setProcessor (nullptr);
}

struct StoredSetupRow
{
    const char* name;
    const char* storedXml; // empty: nothing stored
    const char* expectedDevice;
    bool keepsTheStoredSetup;
};

TEST (OvnDeviceManager, AStoredSetupOpensItsDeviceOrElseTheDefault)
{
    const StoredSetupRow rows[] = {
        {"nothing stored", "", FakeAudioDeviceType::defaultDevice, false},
        {"the second interface",
         R"(<DEVICESETUP deviceType="Fake" audioOutputDeviceName="Second Interface" audioInputDeviceName="Second Interface"/>)",
         FakeAudioDeviceType::secondDevice, true},
        {"a tag in lower case",
         R"(<devicesetup deviceType="Fake" audioOutputDeviceName="Second Interface" audioInputDeviceName="Second Interface"/>)",
         FakeAudioDeviceType::secondDevice, true},
        {"a device that is gone",
         R"(<DEVICESETUP deviceType="Fake" audioOutputDeviceName="Gone Interface" audioInputDeviceName="Gone Interface"/>)",
         FakeAudioDeviceType::defaultDevice, true},
        {"a device type that is gone",
         R"(<DEVICESETUP deviceType="CoreAudio" audioOutputDeviceName="Built-in Output" audioInputDeviceName="Built-in Microphone"/>)",
         FakeAudioDeviceType::defaultDevice, true},
        // Stored while no device could be opened: names nothing, which opens nothing by itself.
        {"no device named", R"(<DEVICESETUP deviceType="Fake" audioOutputDeviceName="" audioInputDeviceName=""/>)",
         FakeAudioDeviceType::defaultDevice, true},
        {"another tag", R"(<AUDIO deviceType="Fake" audioOutputDeviceName="Second Interface"/>)",
         FakeAudioDeviceType::defaultDevice, false},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FakeDevices devices;
        const auto stored = juce::parseXML (row.storedXml);
        devices.manager.openStoredOrDefaultDevice (stored.get());

        auto* device = devices.manager.getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getName(), row.expectedDevice);
        EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 8);
        EXPECT_EQ (devices.manager.createStateXml() != nullptr, row.keepsTheStoredSetup);
    }
}

TEST (OvnDeviceManager, AStoredChannelSelectionIsIgnored)
{
    FakeDevices devices;
    const auto stored = juce::parseXML (R"(<DEVICESETUP deviceType="Fake" audioOutputDeviceName="Second Interface" )"
                                        R"(audioInputDeviceName="Second Interface" audioDeviceInChans="11" )"
                                        R"(audioDeviceOutChans="1"/>)");
    devices.manager.openStoredOrDefaultDevice (stored.get());

    auto* device = devices.manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), FakeAudioDeviceType::secondDevice);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 8);
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);

    // The caller's element is left as it was.
    EXPECT_TRUE (stored->hasAttribute ("audioDeviceInChans"));
}

/** Counts the blocks it gets, and those that arrive after the player let it go. */
class CountingProcessor : public juce::AudioProcessor
{
public:
    CountingProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("In", juce::AudioChannelSet::stereo())
                                    .withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }

    const juce::String getName() const override { return "counting"; }
    void prepareToPlay (double, int) override { isAttached = true; }
    void releaseResources() override { isAttached = false; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        ++blocks;
        if (! isAttached.load())
            ++blocksAfterRelease;
    }
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    std::atomic<bool> isAttached{false};
    std::atomic<int> blocks{0}, blocksAfterRelease{0};
};

TEST (OvnDeviceManager, NoBlockReachesTheProcessorOnceTheManagerIsGone)
{
    // Repeated, so that the device thread is caught at different points of its block.
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        CountingProcessor processor;
        {
            FakeDevices devices;
            devices.manager.openStoredOrDefaultDevice (nullptr);
            devices.manager.getPlayer().setProcessor (&processor);
            ASSERT_TRUE (pumpUntil ([&] { return processor.blocks.load() > round % 4; }));
        }
        const int blocksAtTheEnd = processor.blocks.load();

        EXPECT_FALSE (processor.isAttached.load());
        EXPECT_EQ (processor.blocksAfterRelease.load(), 0);
        pumpUntil ([] { return false; }, 2);
        EXPECT_EQ (processor.blocks.load(), blocksAtTheEnd);
    }
}
} // namespace
