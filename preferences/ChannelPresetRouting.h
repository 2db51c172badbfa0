#pragma once

#include "settings/ChannelRoutingPreset.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class MeterSettings;

// How a channel-routing preset becomes the routing of the meters: which input of the processor
// each meter channel reads, its label, the stereo and phase pairs and the default loudness weights.
// Message thread (they change the settings).

/** The channel types of the processor's input that the meter channels of a preset read, in meter
    order: a meter channel reads the input that carries its speaker's position. The presets the
    audio page offers each have their order (the Dolby/AC3 order l, c, r, ls, rs, lfe reads left,
    centre, right, leftSurround, rightSurround, LFE); any other preset has none (an empty list). */
std::vector<juce::AudioChannelSet::ChannelType> getPresetInputOrder (const ChannelRoutingPreset& preset);

/** The preset's text in the preset list: the channel format text when it holds a "." ("5.1"),
    " - " and the name, or a blank and the name otherwise, then the speaker ids in brackets
    ("5.1 - Dolby/AC3 (L, C, R, Ls, Rs, Lfe)", " Stereo (L, R)"). */
juce::String getPresetItemText (const ChannelRoutingPreset& preset);

/** Makes `preset` the current channel routing over a processor input of `inputLayout`.

    The preset's display name becomes the settings' preset name. When it was the name already, only
    the weights are reset (the routing stays). Otherwise: the custom preset brings back the stored
    custom routing; any other preset first stores the routing in use as the custom one when that
    was the custom preset, then gives meter channel i the label of speaker i (its id with the first
    character upper-cased) and the input that carries speaker i's position in the input layout, or
    input i when the layout holds only discrete channels; a speaker the layout lacks gets no input
    (-1), and meter channels past the preset's speakers keep their labels without input. The
    stereo and phase pairs become the inputs of the meter channels labelled "L" and "R", or of the
    first two meter channels.

    Last, the weights become the preset's defaults (discarded for the LFE, boosted for speakers at
    60 to 120 degrees, else normal), replacing the user's.

    The settings hold at least one meter channel per speaker and at least two afterwards (entries
    are added without input or label where the list was shorter). */
void applyChannelRoutingPreset (MeterSettings& settings, const ChannelRoutingPreset& preset,
                                const juce::AudioChannelSet& inputLayout);
