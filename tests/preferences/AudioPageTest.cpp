// The audio page: the preset list, what opening the page does (nothing to the routing), the
// preset the user chooses, the custom routing kept when the page closes, and the device selector
// on an in-process device type with the lamps of its input level, read from the screen.

#include "preferences/AudioPage.h"

#include "FakeAudioDeviceType.h"
#include "PageFixture.h"
#include "display/OvnLook.h"
#include "preferences/ChannelMaskArea.h"
#include "preferences/ChannelPresetRouting.h"

#include <cmath>
#include <typeinfo>

namespace
{
class AudioPageTest : public PageFixture
{
protected:
    static juce::String nameOf (const ChannelRoutingPreset& preset)
    {
        return ChannelRoutingPreset::getDisplayName (preset);
    }

    juce::ComboBox& presetCombo (AudioPage& page)
    {
        auto* combo = find<juce::ComboBox> (page, "resetCombo");
        EXPECT_NE (combo, nullptr);
        return *combo;
    }

    static AudioPage::ChannelMaskArea& grid (AudioPage& page)
    {
        for (auto* child : page.getChildren())
            if (auto* area = dynamic_cast<AudioPage::ChannelMaskArea*> (child))
                return *area;
        throw std::logic_error ("no grid");
    }

    static juce::AudioDeviceSelectorComponent* selector (AudioPage& page)
    {
        for (auto* child : page.getChildren())
            if (auto* found = dynamic_cast<juce::AudioDeviceSelectorComponent*> (child))
                return found;
        return nullptr;
    }

    void setInputLayout (const juce::AudioChannelSet& layout)
    {
        auto buses = plugin.getBusesLayout();
        buses.inputBuses.getReference (0) = layout;
        buses.outputBuses.getReference (0) = layout;
        ASSERT_TRUE (plugin.setBusesLayout (buses)); // the view follows the processor's layout
    }
};

/** The device selector's input meter as the user sees it: the framework builds its own beside the
    input device; whatever draws the lamps in that place is read from the screen. */
class InputMeterOnScreen
{
public:
    InputMeterOnScreen (juce::Component& pageToRead, juce::Component& deviceSelector) : page (pageToRead)
    {
        if (auto* meter = findByTypeName (deviceSelector, "SimpleDeviceManagerInputLevelMeter"))
            area = page.getLocalArea (meter->getParentComponent(), meter->getBounds());
    }

    bool isFound() const { return ! area.isEmpty(); }

    /** The lit lamps (bright ones: the look's unlit lamps are dark), counted at the lamps' middles. */
    int litLamps() const
    {
        const auto picture = page.createComponentSnapshot (area, true, 1.0f);
        const float pitch = (float)(area.getWidth() - 6) / (float)OvnLook::levelMeterLamps;
        int lit = 0;
        for (int lamp = 0; lamp < OvnLook::levelMeterLamps; ++lamp)
            if (picture.getPixelAt ((int)(3.0f + ((float)lamp + 0.5f) * pitch), area.getHeight() / 2).getBrightness() >
                0.6f)
                ++lit;
        return lit;
    }

private:
    static juce::Component* findByTypeName (juce::Component& root, const char* typeName)
    {
        for (auto* child : root.getChildren())
        {
            if (juce::String (typeid (*child).name()).contains (typeName))
                return child;
            if (auto* deeper = findByTypeName (*child, typeName))
                return deeper;
        }
        return nullptr;
    }

    juce::Component& page;
    juce::Rectangle<int> area;
};

/** Blocks of a 997 Hz tone at -18 dBFS (peak 0.126) on some inputs of the device, the others
    silent, then blocks of silence, at 48 kHz in blocks of 512 samples. */
struct InputFeed
{
    FakeAudioDevice& device;
    int numInputs;
    int position = 0;

    static constexpr int blockSize = 512;
    static constexpr double sampleRateHz = 48000.0;

    void play (const std::vector<int>& toneInputs, double seconds)
    {
        const float amplitude = juce::Decibels::decibelsToGain (-18.0f);
        juce::AudioBuffer<float> block (numInputs, blockSize);
        for (int done = 0; done < (int)std::ceil (seconds * sampleRateHz); done += blockSize)
        {
            block.clear();
            for (const int input : toneInputs)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (input, i,
                                     amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 997.0f *
                                                           (float)(position + i) / (float)sampleRateHz));
            device.deliver (block);
            position += blockSize;
        }
    }
};
} // namespace

TEST_F (AudioPageTest, OpeningShowsTheStoredPresetWithoutApplyingIt)
{
    settings().channelWeights = {1, 0}; // set on the type page
    settings().channelDisplays[1]->channelNum = 4;
    RebuildCounter rebuilds (plugin.getOverloadHistory());
    {
        AudioPage page (view);
        show (page);
        deliverPendingMessages();
        EXPECT_EQ (presetCombo (page).getSelectedId(), 1);
        EXPECT_EQ (grid (page).getNumStrips(), 2);
    }
    EXPECT_EQ (settings().channelWeights, (std::vector<std::int8_t>{1, 0}));
    EXPECT_EQ (settings().channelDisplays[1]->channelNum, 4);
    EXPECT_EQ (settings().channelRoutingPresetName, nameOf (createStereoPreset()));
    EXPECT_EQ (rebuilds.take(), 1);
}

TEST_F (AudioPageTest, AnUnknownPresetNameIsShownAsNoneAndKept)
{
    settings().channelRoutingPresetName = "Octagon 8";
    settings().channelDisplays[2]->channelNum = 2;
    AudioPage page (view);
    show (page);
    deliverPendingMessages();
    EXPECT_EQ (presetCombo (page).getSelectedId(), 0);
    EXPECT_EQ (presetCombo (page).getTextWhenNothingSelected(), AudioPage::nothingSelectedText);
    EXPECT_EQ (settings().channelRoutingPresetName, "Octagon 8");
    EXPECT_EQ (settings().channelDisplays[2]->channelNum, 2);
    EXPECT_EQ (grid (page).getNumStrips(), settings().channelDisplays.size());
}

TEST_F (AudioPageTest, OffersTheElevenPresets)
{
    AudioPage page (view);
    auto& combo = presetCombo (page);
    const auto presets = createChannelRoutingPresetArray();
    ASSERT_EQ (combo.getNumItems(), presets.size());
    for (int k = 0; k < presets.size(); ++k)
    {
        EXPECT_EQ (combo.getItemId (k), k + 1);
        EXPECT_EQ (combo.getItemText (k), getPresetItemText (presets.getReference (k)));
    }
    EXPECT_EQ (combo.getItemText (2), "5.1 - Dolby/AC3 (L, C, R, Ls, Rs, Lfe)");
}

TEST_F (AudioPageTest, ChoosingDolbyAc3OnAFivePointOneInputRoutesBySpeaker)
{
    setInputLayout (juce::AudioChannelSet::create5point1());
    AudioPage page (view);
    show (page);
    RebuildCounter rebuilds (plugin.getOverloadHistory());

    presetCombo (page).setSelectedId (3, juce::sendNotificationSync);
    const int expectedInputs[] = {0, 2, 1, 4, 5, 3};
    const char* expectedLabels[] = {"L", "C", "R", "Ls", "Rs", "Lfe"};
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (settings().channelDisplays[i]->channelNum, expectedInputs[i]);
        EXPECT_EQ (settings().channelDisplays[i]->label, expectedLabels[i]);
        EXPECT_EQ (grid (page).getStrip (i)->getLabelEditor().getText(), expectedLabels[i]);
    }
    EXPECT_EQ (settings().channelWeights, (std::vector<std::int8_t>{0, 0, 0, 1, 1, 2}));
    EXPECT_EQ (settings().chan1, 0);
    EXPECT_EQ (settings().chan2, 1);
    EXPECT_EQ (settings().channelRoutingPresetName, "Dolby/AC3 5.1");
    EXPECT_EQ (grid (page).getNumStrips(), 6);
    EXPECT_EQ (rebuilds.take(), 1);
}

TEST_F (AudioPageTest, ClosingThePageUnderCustomKeepsTheGridsRouting)
{
    applyChannelRoutingPreset (settings(), customChannelRoutingPreset, juce::AudioChannelSet::stereo());
    {
        AudioPage page (view);
        show (page);
        EXPECT_EQ (grid (page).getNumStrips(), 10);
        grid (page).getStrip (1)->getLabelEditor().setText ("Dialog", juce::sendNotificationSync);
    }
    EXPECT_EQ (settings().customConfiguration.channelDisplays[1]->label, "Dialog");

    // Under a named preset the custom routing is left alone.
    applyChannelRoutingPreset (settings(), createStereoPreset(), juce::AudioChannelSet::stereo());
    settings().channelDisplays[1]->label = "other";
    {
        AudioPage page (view);
    }
    EXPECT_EQ (settings().customConfiguration.channelDisplays[1]->label, "Dialog");
}

TEST_F (AudioPageTest, WithoutADeviceManagerThePresetListIsAtTheTop)
{
    AudioPage page (view);
    show (page);
    EXPECT_EQ (selector (page), nullptr);
    // x = 600 / 3 - 600 / 20 + 8; the grid starts 10 % of the width to the left, 20 pixels below.
    EXPECT_EQ (presetCombo (page).getBounds(), juce::Rectangle<int> (178, 15, 357, 20));
    EXPECT_EQ (grid (page).getBounds(), juce::Rectangle<int> (-60, 55, 595, 180));
}

TEST_F (AudioPageTest, ShowsTheDeviceSelectorOfTheDeviceManager)
{
    SKIP_WITHOUT_DISPLAY();
    FakeDeviceManager manager;
    ASSERT_EQ (manager.openError, "");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    plugin.setDeviceManager (&manager);

    {
        AudioPage page (view);
        show (page);
        auto* deviceSelector = selector (page);
        ASSERT_NE (deviceSelector, nullptr);
        EXPECT_TRUE (deviceSelector->isVisible());
        EXPECT_EQ (deviceSelector->getX(), -30);
        EXPECT_EQ (deviceSelector->getWidth(), 600);

        bool showsTheDevice = false;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (&c);
                box != nullptr && box->getText() == FakeAudioDeviceType::deviceName)
                showsTheDevice = true;
            for (auto* child : c.getChildren())
                visit (*child);
        };
        visit (*deviceSelector);
        EXPECT_TRUE (showsTheDevice);

        // Every input of the device stays active.
        EXPECT_EQ (manager.getCurrentAudioDevice()->getActiveInputChannels().countNumberOfSetBits(), 6);
        EXPECT_EQ (presetCombo (page).getY(), deviceSelector->getBottom() + 10);
    }
    plugin.setDeviceManager (nullptr);
}

// The lamps beside the input device: a tone lights as many of them on a six-input device, on two
// of its inputs, as on a stereo device (the level of the loudest input, not the average of all),
// and a second of silence after it leaves them dark. The device hands its blocks over on the test's
// thread; the lamps are read from the screen once their timer has shown the level.
TEST_F (AudioPageTest, TheInputLampsShowTheLoudestInputAndGoDarkWithinASecondOfSilence)
{
    SKIP_WITHOUT_DISPLAY();
    // The -18 dBFS tone lights 5 of the 10 lamps (they follow the cube root of the level, as the
    // framework's meter does): the level's 0.126 gives 5.01 lamps.
    constexpr int toneLamps = 5;
    struct Row
    {
        const char* name;
        int deviceInputs;
        std::vector<int> toneInputs;
    };
    const Row rows[] = {
        {"stereo device, tone on both inputs", 2, {0, 1}},
        {"six inputs, tone on inputs 2 and 5", 6, {1, 4}},
        {"six inputs, tone on input 6 alone", 6, {5}},
    };
    // On the desktop, as the preferences window is: the meter shows only there.
    parent.setVisible (true);
    parent.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        FakeDeviceManager manager (row.deviceInputs);
        ASSERT_EQ (manager.openError, "");
        ASSERT_NE (manager.device(), nullptr);
        plugin.setDeviceManager (&manager);
        {
            AudioPage page (view);
            show (page);
            ASSERT_TRUE (deliverPendingMessages());
            auto* deviceSelector = selector (page);
            ASSERT_NE (deviceSelector, nullptr);
            const InputMeterOnScreen meter (page, *deviceSelector);
            ASSERT_TRUE (meter.isFound()) << "the selector shows no input meter";

            InputFeed feed{*manager.device(), row.deviceInputs};
            feed.play (row.toneInputs, 0.5);
            EXPECT_TRUE (pumpUntil ([&] { return meter.litLamps() == toneLamps; }, 2000))
                << meter.litLamps() << " lamps lit by the tone, " << toneLamps << " expected";

            feed.play ({}, 1.0);
            EXPECT_TRUE (pumpUntil ([&] { return meter.litLamps() == 0; }, 2000))
                << meter.litLamps() << " lamps still lit after a second of silence";
        }
        plugin.setDeviceManager (nullptr);
    }
    parent.removeFromDesktop();
}
