#pragma once

#include "settings/SettingsField.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/** One meter channel: the input channel it reads, its colours and its label.

    The same record holds the colours of the loudness bars, where `channelNum` is the entry's index. */
struct ChannelDisplaySettings
{
    static constexpr std::uint32_t defaultBarColour = 0xFF55FF55;
    static constexpr std::uint32_t defaultMidColour = 0xFFFFFF00;
    static constexpr std::uint32_t defaultPeakColour = 0xFFFF0000;
    static constexpr std::uint32_t defaultNeedleColour = 0xFFFFFFFF;

    SettingsField<std::int32_t> channelNum = -1; ///< input channel counted from 0; -1 = none
    SettingsField<std::uint32_t> barCol = defaultBarColour;
    SettingsField<std::uint32_t> midCol = defaultMidColour;
    SettingsField<std::uint32_t> peakCol = defaultPeakColour;
    SettingsField<std::uint32_t> needleCol = defaultNeedleColour;
    SettingsField<juce::String> label; ///< empty = none
};

/** Channel weight codes of the loudness sum (ITU-R BS.1770 channel weights): one signed byte per
    speaker of the routing, in channel order. */
namespace ChannelWeight
{
constexpr std::int8_t normal = 0;    ///< weight 1.0
constexpr std::int8_t boosted = 1;   ///< surround channel, weight 1.41 (+1.5 dB)
constexpr std::int8_t discarded = 2; ///< LFE channel, left out of the sum
} // namespace ChannelWeight

/** A channel routing with its weights and loudness limits: the user's custom routing. The current
    routing consists of the same-named fields of MeterSettings. */
struct ChannelConfiguration
{
    SettingsField<std::int32_t> chan1 = 0;
    SettingsField<std::int32_t> chan2 = 1;
    SettingsField<std::int32_t> phaseChan1 = 0;
    SettingsField<std::int32_t> phaseChan2 = 1;
    SettingsField<std::vector<std::int8_t>> channelWeights;
    SettingsField<double> loudnessRangeLimit = 15.0;    ///< LU
    SettingsField<float> momentaryLoudnessLimit = 8.0f; ///< LU
    SettingsField<float> shortTermLoudnessLimit = 0.0f; ///< LU
    SettingsList<ChannelDisplaySettings> channelDisplays;
};
