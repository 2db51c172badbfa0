#pragma once

#include "settings/ChannelRoutingPreset.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

/** Which audio-file channel layouts batch metering accepts, and the channel routing each one is
    metered with. Pure functions of their arguments; any thread. */
namespace FileChannelLayouts
{

/** False for a layout without channels or of more than maxChannels, one whose channels are all untyped (discrete), one
   the framework describes as "Unknown", and the 6.0 and 6.1 music layouts (L R Ls Rs Lss Rss, with or without LFE),
   whose speaker pairs the routing presets cannot tell apart. */
bool isSupported (const juce::AudioChannelSet& layout);

/** Layouts of more channels are unsupported (and their channel types never read). */
constexpr int maxChannels = 128;

/** The routing preset of a supported layout, chosen by its exact set of speaker types: "Mono" for
    a centre channel alone, Stereo, LRC, LRCS, WAV 5.0 / 5.1, WAV 6 / 6.1 with a centre surround,
    WAV 7 / 7.1 (side and rear surrounds), SDDS 7 / 7.1 (left and right centre); any other
    supported layout gets numbered speakers "#1" upwards, one per channel. None for an unsupported
    layout. */
std::optional<ChannelRoutingPreset> choosePreset (const juce::AudioChannelSet& layout);

/** The one-speaker preset of a mono file: "Mono", speaker "c" ("center") straight ahead. */
ChannelRoutingPreset createMonoPreset();

} // namespace FileChannelLayouts
