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
