#pragma once

#include "settings/SpeakerDefinition.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

/** A named channel layout: which loudspeaker each channel of the metered input carries, in channel
    order. Several presets share a family name ("WAV"); the display name (name, blank, channel format
    text) tells them apart and is what the settings store.

    Every preset built here has unique identifiers, "lfe" as its only LFE speaker, and a display name
    that differs from every other preset's. Values only; every function runs on any thread. */
struct ChannelRoutingPreset
{
    std::string name;
    SpeakerList layout;

    /** Same family name (byte for byte) and the same speakers in the same order, compared by
        identifier, name, azimuth and elevation (exactly). The layout's own name is not compared. */
    static bool isSameAs (const ChannelRoutingPreset& a, const ChannelRoutingPreset& b);

    /** `name`, one blank and the channel format text: "WAV 5.1", "DolbyAtmos 7.0.2", "Custom 10". */
    static std::string getDisplayName (const ChannelRoutingPreset& preset);
};

/** The preset with, for each identifier of `ids` in order, the first speaker whose identifier
    lower-cased equals it (the given identifiers are not converted, so only lower-case identifiers
    select anything). Speakers no identifier names are dropped; an identifier given twice yields its
    speaker twice; an identifier that names no speaker adds nothing. */
ChannelRoutingPreset selectSpeakersByIds (const ChannelRoutingPreset& preset, const std::vector<std::string>& ids);

/** The preset with every speaker whose identifier is a key of `renames` (exact comparison) carrying
    the mapped identifier; names, directions and order stay. */
ChannelRoutingPreset renameSpeakerIds (const ChannelRoutingPreset& preset,
                                       const std::map<std::string, std::string>& renames);

/** The preset without the first speaker whose identifier equals `id` exactly (case-sensitive);
    unchanged when there is none. */
ChannelRoutingPreset eraseSpeakerById (const ChannelRoutingPreset& preset, const std::string& id);

/** Speakers "#1" to "#numChannels" (identifier and name alike) at azimuth and elevation 0; the name
    is `name`, or "Discrete" when `name` is empty. A count below 1 gives no speakers. */
ChannelRoutingPreset createDiscreteChannelPreset (int numChannels, const std::string& name);

// The preset builders; each call builds a new preset from the standard speakers.
ChannelRoutingPreset createStereoPreset();               // Stereo 2: l, r
ChannelRoutingPreset createLrcPreset();                  // LRC 3: l, r, c
ChannelRoutingPreset createLrcsPreset();                 // LRCS 4: l, r, c, s
ChannelRoutingPreset createWavPreset();                  // WAV 5.1: l, r, c, lfe, ls, rs
ChannelRoutingPreset createDolbyAc3Preset();             // Dolby/AC3 5.1: l, c, r, ls, rs, lfe
ChannelRoutingPreset createDtsAacPreset();               // DTS/AAC 5.1: c, l, r, ls, rs, lfe
ChannelRoutingPreset createAiffPreset();                 // AIFF 5.1: l, ls, c, r, rs, lfe
ChannelRoutingPreset createProControlPreset();           // Pro Control 5.1: l, r, ls, rs, c, lfe
ChannelRoutingPreset createWavAltPreset();               // WAV 6.1: l, r, c, lfe, ls, rs, cs
ChannelRoutingPreset createWavAltPresetWithoutLfe();     // WAV 6: l, r, c, ls, rs, cs
ChannelRoutingPreset createMusicPreset();                // Music 6: l, r, lb, rb, ls, rs
ChannelRoutingPreset createWav71Preset();                // WAV 7.1: l, r, c, lfe, lb, rb, ls, rs
ChannelRoutingPreset createWav71PresetWithoutLfe();      // WAV 7: l, r, c, lb, rb, ls, rs
ChannelRoutingPreset createSddsPreset();                 // SDDS 7.1: l, r, c, lfe, ls, rs, lc, rc
ChannelRoutingPreset createSddsPresetWithoutLfe();       // SDDS 7: l, r, c, ls, rs, lc, rc
ChannelRoutingPreset createProToolsFilmPreset();         // Pro Tools (Film) 7.1: l, c, r, lss, rss, lsr, rsr, lfe
ChannelRoutingPreset createDolbyAtmosPreset();           // DolbyAtmos 7.1.2
ChannelRoutingPreset createDolbyAtmosPresetWithoutLfe(); // DolbyAtmos 7.0.2

/** The presets the audio-channel page offers, in this fixed order: Stereo 2, WAV 5.1, Dolby/AC3 5.1,
    DTS/AAC 5.1, AIFF 5.1, Pro Control 5.1, WAV 7.1, Pro Tools (Film) 7.1, DolbyAtmos 7.0.2,
    DolbyAtmos 7.1.2, Custom 10. Stored settings of older versions rely on positions 0 to 6 and on the
    last position. */
juce::Array<ChannelRoutingPreset> createChannelRoutingPresetArray();

/** Destroys every preset of the array, empties it and frees its storage. */
void clearChannelLayoutPresetList (juce::Array<ChannelRoutingPreset>& presets);

/** The routing of fresh settings (Stereo 2) and the routing the user edits by hand (Custom 10).
    Built once, before any global defined after this header, and never changed. */
inline const ChannelRoutingPreset defaultChannelRoutingPreset = createStereoPreset();
inline const ChannelRoutingPreset customChannelRoutingPreset = createDiscreteChannelPreset (10, "Custom");
