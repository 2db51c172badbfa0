#include "settings/ChannelRoutingPreset.h"

#include <algorithm>
#include <cctype>

namespace
{
std::string toLowerAscii (std::string text)
{
    for (auto& c : text)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return text;
}

ChannelRoutingPreset makePreset (const char* name, SpeakerList layout,
                                 std::initializer_list<SpeakerDefinition> furtherSpeakers = {})
{
    ChannelRoutingPreset preset{name, std::move (layout)};
    preset.layout.speakers.insert (preset.layout.speakers.end(), furtherSpeakers);
    return preset;
}

const char* const lfeId = "lfe";
} // namespace

bool ChannelRoutingPreset::isSameAs (const ChannelRoutingPreset& a, const ChannelRoutingPreset& b)
{
    const auto sameSpeaker = [] (const SpeakerDefinition& x, const SpeakerDefinition& y)
    { return x.azimuth == y.azimuth && x.elevation == y.elevation && x.id == y.id && x.name == y.name; };

    return a.name == b.name && std::equal (a.layout.speakers.begin(), a.layout.speakers.end(),
                                           b.layout.speakers.begin(), b.layout.speakers.end(), sameSpeaker);
}

std::string ChannelRoutingPreset::getDisplayName (const ChannelRoutingPreset& preset)
{
    return preset.name + " " + formatChannelFormatText (preset.layout);
}

ChannelRoutingPreset selectSpeakersByIds (const ChannelRoutingPreset& preset, const std::vector<std::string>& ids)
{
    ChannelRoutingPreset result{preset.name, {preset.layout.name, {}}};

    for (const auto& id : ids)
    {
        const auto& speakers = preset.layout.speakers;
        const auto found = std::find_if (speakers.begin(), speakers.end(),
                                         [&id] (const SpeakerDefinition& s) { return toLowerAscii (s.id) == id; });
        if (found != speakers.end())
            result.layout.speakers.push_back (*found);
    }

    return result;
}

ChannelRoutingPreset renameSpeakerIds (const ChannelRoutingPreset& preset,
                                       const std::map<std::string, std::string>& renames)
{
    auto result = preset;

    for (auto& speaker : result.layout.speakers)
        if (const auto rename = renames.find (speaker.id); rename != renames.end())
            speaker.id = rename->second;

    return result;
}

ChannelRoutingPreset eraseSpeakerById (const ChannelRoutingPreset& preset, const std::string& id)
{
    auto result = preset;
    auto& speakers = result.layout.speakers;
    const auto found =
        std::find_if (speakers.begin(), speakers.end(), [&id] (const SpeakerDefinition& s) { return s.id == id; });

    if (found != speakers.end())
        speakers.erase (found);

    return result;
}

ChannelRoutingPreset createDiscreteChannelPreset (int numChannels, const std::string& name)
{
    ChannelRoutingPreset preset{name.empty() ? std::string ("Discrete") : name, {}};

    for (int channel = 1; channel <= numChannels; ++channel)
    {
        const auto label = "#" + std::to_string (channel);
        preset.layout.speakers.push_back ({label, label, 0.0f, 0.0f});
    }

    return preset;
}

ChannelRoutingPreset createStereoPreset()
{
    return makePreset ("Stereo", createSpeakerListLR());
}

ChannelRoutingPreset createLrcPreset()
{
    return selectSpeakersByIds (makePreset ("LRC", createSpeakerListLRC()), {"l", "r", "c"});
}

ChannelRoutingPreset createLrcsPreset()
{
    const auto preset = renameSpeakerIds (makePreset ("LRCS", createSpeakerListLRCCs()), {{"cs", "s"}});
    return selectSpeakersByIds (preset, {"l", "r", "c", "s"});
}

ChannelRoutingPreset createWavPreset()
{
    return selectSpeakersByIds (makePreset ("WAV", createSpeakerList51()), {"l", "r", "c", "lfe", "ls", "rs"});
}

ChannelRoutingPreset createDolbyAc3Preset()
{
    return selectSpeakersByIds (makePreset ("Dolby/AC3", createSpeakerList51()), {"l", "c", "r", "ls", "rs", "lfe"});
}

ChannelRoutingPreset createDtsAacPreset()
{
    return selectSpeakersByIds (makePreset ("DTS/AAC", createSpeakerList51()), {"c", "l", "r", "ls", "rs", "lfe"});
}

ChannelRoutingPreset createAiffPreset()
{
    return selectSpeakersByIds (makePreset ("AIFF", createSpeakerList51()), {"l", "ls", "c", "r", "rs", "lfe"});
}

ChannelRoutingPreset createProControlPreset()
{
    return selectSpeakersByIds (makePreset ("Pro Control", createSpeakerList51()), {"l", "r", "ls", "rs", "c", "lfe"});
}

ChannelRoutingPreset createWavAltPreset()
{
    const auto preset = makePreset ("WAV", createSpeakerListLRC(),
                                    {speakerLeftSurround, speakerRightSurround, speakerCenterSurround, speakerLfe});
    return selectSpeakersByIds (preset, {"l", "r", "c", "lfe", "ls", "rs", "cs"});
}

ChannelRoutingPreset createWavAltPresetWithoutLfe()
{
    return eraseSpeakerById (createWavAltPreset(), lfeId);
}

ChannelRoutingPreset createMusicPreset()
{
    const auto preset = makePreset ("Music", createSpeakerListLR(),
                                    {speakerLeftBack, speakerRightBack, speakerLeftSide, speakerRightSide});
    return selectSpeakersByIds (preset, {"l", "r", "lb", "rb", "ls", "rs"});
}

ChannelRoutingPreset createWav71Preset()
{
    return selectSpeakersByIds (makePreset ("WAV", createSpeakerList71()),
                                {"l", "r", "c", "lfe", "lb", "rb", "ls", "rs"});
}

ChannelRoutingPreset createWav71PresetWithoutLfe()
{
    return eraseSpeakerById (createWav71Preset(), lfeId);
}

ChannelRoutingPreset createSddsPreset()
{
    const auto preset =
        makePreset ("SDDS", createSpeakerListLRC(),
                    {speakerLeftSurround, speakerRightSurround, speakerLeftCenter, speakerRightCenter, speakerLfe});
    return selectSpeakersByIds (preset, {"l", "r", "c", "lfe", "ls", "rs", "lc", "rc"});
}

ChannelRoutingPreset createSddsPresetWithoutLfe()
{
    return eraseSpeakerById (createSddsPreset(), lfeId);
}

ChannelRoutingPreset createProToolsFilmPreset()
{
    const auto preset = renameSpeakerIds (makePreset ("Pro Tools (Film)", createSpeakerList71()),
                                          {{"ls", "lss"}, {"rs", "rss"}, {"lb", "lsr"}, {"rb", "rsr"}});
    return selectSpeakersByIds (preset, {"l", "c", "r", "lss", "rss", "lsr", "rsr", "lfe"});
}

ChannelRoutingPreset createDolbyAtmosPreset()
{
    // The side, rear-side and top-side speakers of a 7.1.2 layout; the top pair at 30 degrees
    // elevation gives the format text its third number.
    const SpeakerDefinition leftSide{"lss", "Left side", 90.0f, 0.0f};
    const SpeakerDefinition rightSide{"rss", "Right side", -90.0f, 0.0f};
    const SpeakerDefinition leftRearSide{"lrs", "Left rear side", 135.0f, 0.0f};
    const SpeakerDefinition rightRearSide{"rrs", "Right rear side", -135.0f, 0.0f};
    const SpeakerDefinition topSideLeft{"tsl", "Top side left", 90.0f, 30.0f};
    const SpeakerDefinition topSideRight{"tsr", "Top side right", -90.0f, 30.0f};

    const auto preset =
        makePreset ("DolbyAtmos", createSpeakerListLRC(),
                    {speakerLfe, leftSide, rightSide, leftRearSide, rightRearSide, topSideLeft, topSideRight});
    return selectSpeakersByIds (preset, {"l", "r", "c", "lfe", "lss", "rss", "lrs", "rrs", "tsl", "tsr"});
}

ChannelRoutingPreset createDolbyAtmosPresetWithoutLfe()
{
    return eraseSpeakerById (createDolbyAtmosPreset(), lfeId);
}

juce::Array<ChannelRoutingPreset> createChannelRoutingPresetArray()
{
    juce::Array<ChannelRoutingPreset> presets;
    presets.add (createStereoPreset());
    presets.add (createWavPreset());
    presets.add (createDolbyAc3Preset());
    presets.add (createDtsAacPreset());
    presets.add (createAiffPreset());
    presets.add (createProControlPreset());
    presets.add (createWav71Preset());
    presets.add (createProToolsFilmPreset());
    presets.add (createDolbyAtmosPresetWithoutLfe());
    presets.add (createDolbyAtmosPreset());
    presets.add (customChannelRoutingPreset);
    return presets;
}

void clearChannelLayoutPresetList (juce::Array<ChannelRoutingPreset>& presets)
{
    presets.clear(); // destroys the presets and frees the array's storage
}
