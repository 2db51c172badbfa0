#include "settings/ChannelRouting.h"
#include "settings/MeterSettings.h"

#include <gtest/gtest.h>

TEST (ChannelRouting, CommitCopiesTheCurrentConfigurationIntoTheCustomOne)
{
    MeterSettings settings;
    settings.chan1 = 4;
    settings.chan2 = 5;
    settings.phaseChan1 = 6;
    settings.phaseChan2 = 7;
    settings.channelWeights = {0, 2, 1};
    settings.loudnessRangeLimit = 20.5;
    settings.momentaryLoudnessLimit = 3.5f;
    settings.shortTermLoudnessLimit = -2.0f;
    settings.channelDisplays.clear();
    for (int i = 0; i < 3; ++i)
        settings.channelDisplays.add (
            new ChannelDisplaySettings{i + 2, 0x11u + std::uint32_t (i), 0x22u, 0x33u, 0x44u, "ch" + juce::String (i)});

    commitChannelRouting (settings);

    const auto& custom = settings.customConfiguration;
    EXPECT_EQ (custom.chan1, 4);
    EXPECT_EQ (custom.chan2, 5);
    EXPECT_EQ (custom.phaseChan1, 6);
    EXPECT_EQ (custom.phaseChan2, 7);
    EXPECT_EQ (custom.channelWeights, (std::vector<std::int8_t>{0, 2, 1}));
    EXPECT_EQ (custom.loudnessRangeLimit, 20.5);
    EXPECT_EQ (custom.momentaryLoudnessLimit, 3.5f);
    EXPECT_EQ (custom.shortTermLoudnessLimit, -2.0f);
    ASSERT_EQ (custom.channelDisplays.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto& entry = *custom.channelDisplays[i];
        EXPECT_NE (&entry, settings.channelDisplays[i]) << "entries are copied, not shared";
        EXPECT_EQ (entry.channelNum, i + 2);
        EXPECT_EQ (entry.barCol, 0x11u + std::uint32_t (i));
        EXPECT_EQ (entry.midCol, 0x22u);
        EXPECT_EQ (entry.peakCol, 0x33u);
        EXPECT_EQ (entry.needleCol, 0x44u);
        EXPECT_EQ (entry.label, "ch" + juce::String (i));
    }

    // Later edits of the current routing leave the committed copy alone.
    settings.channelDisplays[0]->label = "changed";
    settings.channelDisplays.clear();
    EXPECT_EQ (custom.channelDisplays[0]->label, "ch0");
}

TEST (ChannelRouting, ApplyingTheCustomConfigurationRestoresWhatWasCommitted)
{
    MeterSettings settings;
    settings.chan1 = 2;
    settings.chan2 = 3;
    settings.phaseChan1 = 0;
    settings.phaseChan2 = 1;
    settings.channelWeights = {1, 1, 2, 0};
    settings.loudnessRangeLimit = 12.0;
    settings.momentaryLoudnessLimit = 1.5f;
    settings.shortTermLoudnessLimit = -1.0f;
    settings.channelDisplays.clear();
    for (int i = 0; i < 4; ++i)
        settings.channelDisplays.add (new ChannelDisplaySettings{3 - i, 0xFF000000u + std::uint32_t (i), 0x22u, 0x33u,
                                                                 0x44u, "in" + juce::String (i)});
    commitChannelRouting (settings);

    // A preset replaces the current routing...
    settings.chan1 = 0;
    settings.chan2 = 1;
    settings.phaseChan1 = 5;
    settings.phaseChan2 = 6;
    settings.channelWeights = {0};
    settings.loudnessRangeLimit = 20.0;
    settings.momentaryLoudnessLimit = 0.0f;
    settings.shortTermLoudnessLimit = 0.0f;
    settings.channelDisplays.clear();
    settings.channelDisplays.add (new ChannelDisplaySettings{0, 0u, 0u, 0u, 0u, "L"});

    // ...and choosing the custom routing again brings it back, as copies.
    applyCustomChannelConfiguration (settings);
    EXPECT_EQ (settings.chan1, 2);
    EXPECT_EQ (settings.chan2, 3);
    EXPECT_EQ (settings.phaseChan1, 0);
    EXPECT_EQ (settings.phaseChan2, 1);
    EXPECT_EQ (settings.channelWeights, (std::vector<std::int8_t>{1, 1, 2, 0}));
    EXPECT_EQ (settings.loudnessRangeLimit, 12.0);
    EXPECT_EQ (settings.momentaryLoudnessLimit, 1.5f);
    EXPECT_EQ (settings.shortTermLoudnessLimit, -1.0f);
    ASSERT_EQ (settings.channelDisplays.size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_NE (settings.channelDisplays[i], settings.customConfiguration.channelDisplays[i]);
        EXPECT_EQ (settings.channelDisplays[i]->channelNum, 3 - i);
        EXPECT_EQ (settings.channelDisplays[i]->barCol, 0xFF000000u + std::uint32_t (i));
        EXPECT_EQ (settings.channelDisplays[i]->label, "in" + juce::String (i));
    }

    // Editing the routing in use leaves the stored custom routing alone.
    settings.channelDisplays[0]->label = "edited";
    EXPECT_EQ (settings.customConfiguration.channelDisplays[0]->label, "in0");
}
