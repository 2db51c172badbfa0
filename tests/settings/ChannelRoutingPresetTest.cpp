#include "settings/ChannelRoutingPreset.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
std::vector<std::string> idsOf (const ChannelRoutingPreset& preset)
{
    std::vector<std::string> ids;
    for (const auto& s : preset.layout.speakers)
        ids.push_back (s.id);
    return ids;
}

const SpeakerDefinition& speakerWithId (const ChannelRoutingPreset& preset, const std::string& id)
{
    for (const auto& s : preset.layout.speakers)
        if (s.id == id)
            return s;
    ADD_FAILURE() << "no speaker " << id;
    return preset.layout.speakers.front();
}

struct BuilderRow
{
    const char* builder;
    ChannelRoutingPreset (*build)();
    const char* name;
    std::vector<std::string> ids;
    const char* formatText;
};

const std::vector<BuilderRow>& builderRows()
{
    static const std::vector<BuilderRow> rows = {
        {"Stereo", createStereoPreset, "Stereo", {"l", "r"}, "2"},
        {"LRC", createLrcPreset, "LRC", {"l", "r", "c"}, "3"},
        {"LRCS", createLrcsPreset, "LRCS", {"l", "r", "c", "s"}, "4"},
        {"WAV", createWavPreset, "WAV", {"l", "r", "c", "lfe", "ls", "rs"}, "5.1"},
        {"Dolby/AC3", createDolbyAc3Preset, "Dolby/AC3", {"l", "c", "r", "ls", "rs", "lfe"}, "5.1"},
        {"DTS/AAC", createDtsAacPreset, "DTS/AAC", {"c", "l", "r", "ls", "rs", "lfe"}, "5.1"},
        {"AIFF", createAiffPreset, "AIFF", {"l", "ls", "c", "r", "rs", "lfe"}, "5.1"},
        {"Pro Control", createProControlPreset, "Pro Control", {"l", "r", "ls", "rs", "c", "lfe"}, "5.1"},
        {"WAV alt", createWavAltPreset, "WAV", {"l", "r", "c", "lfe", "ls", "rs", "cs"}, "6.1"},
        {"WAV alt without LFE", createWavAltPresetWithoutLfe, "WAV", {"l", "r", "c", "ls", "rs", "cs"}, "6"},
        {"Music", createMusicPreset, "Music", {"l", "r", "lb", "rb", "ls", "rs"}, "6"},
        {"WAV 7.1", createWav71Preset, "WAV", {"l", "r", "c", "lfe", "lb", "rb", "ls", "rs"}, "7.1"},
        {"WAV 7.1 without LFE", createWav71PresetWithoutLfe, "WAV", {"l", "r", "c", "lb", "rb", "ls", "rs"}, "7"},
        {"SDDS", createSddsPreset, "SDDS", {"l", "r", "c", "lfe", "ls", "rs", "lc", "rc"}, "7.1"},
        {"SDDS without LFE", createSddsPresetWithoutLfe, "SDDS", {"l", "r", "c", "ls", "rs", "lc", "rc"}, "7"},
        {"Pro Tools (Film)",
         createProToolsFilmPreset,
         "Pro Tools (Film)",
         {"l", "c", "r", "lss", "rss", "lsr", "rsr", "lfe"},
         "7.1"},
        {"DolbyAtmos",
         createDolbyAtmosPreset,
         "DolbyAtmos",
         {"l", "r", "c", "lfe", "lss", "rss", "lrs", "rrs", "tsl", "tsr"},
         "7.1.2"},
        {"DolbyAtmos without LFE",
         createDolbyAtmosPresetWithoutLfe,
         "DolbyAtmos",
         {"l", "r", "c", "lss", "rss", "lrs", "rrs", "tsl", "tsr"},
         "7.0.2"},
    };
    return rows;
}
} // namespace

TEST (ChannelRoutingPreset, EveryBuilderGivesItsSpeakersOrderCountAndFormatText)
{
    std::set<std::string> displayNames;

    for (const auto& row : builderRows())
    {
        SCOPED_TRACE (row.builder);
        const auto preset = row.build();
        EXPECT_EQ (preset.name, row.name);
        EXPECT_EQ (idsOf (preset), row.ids);
        EXPECT_EQ (formatChannelFormatText (preset.layout), row.formatText);
        EXPECT_EQ (ChannelRoutingPreset::getDisplayName (preset), std::string (row.name) + " " + row.formatText);
        EXPECT_TRUE (preset.layout.name.empty());
        displayNames.insert (ChannelRoutingPreset::getDisplayName (preset));
    }

    displayNames.insert (ChannelRoutingPreset::getDisplayName (customChannelRoutingPreset));
    EXPECT_EQ (displayNames.size(), builderRows().size() + 1) << "display names must differ";
}

TEST (ChannelRoutingPreset, SpeakersKeepTheNamesAndDirectionsOfTheirSources)
{
    struct Row
    {
        const char* what;
        ChannelRoutingPreset preset;
        const char* id;
        const char* name;
        float azimuth;
        float elevation;
    };
    const Row rows[] = {
        {"LRCS s is the center surround", createLrcsPreset(), "s", "center surround", 180.0f, 0.0f},
        {"WAV 5.1 ls is the surround", createWavPreset(), "ls", "left surround", 110.0f, 0.0f},
        {"WAV 7.1 rs is the side", createWav71Preset(), "rs", "Right side", -90.0f, 0.0f},
        {"Pro Tools lss is the side", createProToolsFilmPreset(), "lss", "Left side", 90.0f, 0.0f},
        {"Pro Tools rsr is the back", createProToolsFilmPreset(), "rsr", "Right back", -135.0f, 0.0f},
        {"Atmos lrs", createDolbyAtmosPreset(), "lrs", "Left rear side", 135.0f, 0.0f},
        {"Atmos tsr", createDolbyAtmosPreset(), "tsr", "Top side right", -90.0f, 30.0f},
        {"SDDS rc", createSddsPreset(), "rc", "right center", -15.0f, 0.0f},
        {"Stereo l", createStereoPreset(), "l", "left", 30.0f, 0.0f},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto& s = speakerWithId (row.preset, row.id);
        EXPECT_EQ (s.name, row.name);
        EXPECT_EQ (s.azimuth, row.azimuth);
        EXPECT_EQ (s.elevation, row.elevation);
    }
}

TEST (ChannelRoutingPreset, IsSameAsComparesNameAndEverySpeakerButNotTheLayoutName)
{
    const auto wav = createWavPreset();

    auto otherLayoutName = wav;
    otherLayoutName.layout.name = "anything";
    EXPECT_TRUE (ChannelRoutingPreset::isSameAs (wav, otherLayoutName));

    auto reordered = wav;
    std::swap (reordered.layout.speakers[0], reordered.layout.speakers[1]);
    EXPECT_FALSE (ChannelRoutingPreset::isSameAs (wav, reordered));

    auto renamedSpeaker = wav;
    renamedSpeaker.layout.speakers[4].name = "Left side"; // same id "ls", other speaker
    EXPECT_FALSE (ChannelRoutingPreset::isSameAs (wav, renamedSpeaker));

    auto moved = wav;
    moved.layout.speakers[0].elevation = 0.001f;
    EXPECT_FALSE (ChannelRoutingPreset::isSameAs (wav, moved));

    auto shorter = wav;
    shorter.layout.speakers.pop_back();
    EXPECT_FALSE (ChannelRoutingPreset::isSameAs (wav, shorter));
    EXPECT_FALSE (ChannelRoutingPreset::isSameAs (shorter, wav));

    EXPECT_FALSE (ChannelRoutingPreset::isSameAs (wav, createDolbyAc3Preset()));
    EXPECT_FALSE (ChannelRoutingPreset::isSameAs (createWav71Preset(), createProToolsFilmPreset()));
    EXPECT_TRUE (ChannelRoutingPreset::isSameAs (createDolbyAtmosPreset(), createDolbyAtmosPreset()));
}

TEST (ChannelRoutingPreset, SelectRenameAndEraseReshapeTheSpeakerList)
{
    ChannelRoutingPreset preset{
        "Test", {"layout", {{"L", "a", 1, 0}, {"LS", "b", 2, 0}, {"lfe", "c", 3, 0}, {"lfe", "d", 4, 0}}}};

    // Speaker identifiers are lower-cased, the given ones are not.
    const auto selected = selectSpeakersByIds (preset, {"ls", "l", "LS", "ls", "zz"});
    EXPECT_EQ (idsOf (selected), (std::vector<std::string>{"LS", "L", "LS"}));
    EXPECT_EQ (selected.name, "Test");
    EXPECT_EQ (selected.layout.name, "layout");

    const auto renamed = renameSpeakerIds (preset, {{"L", "x"}, {"ls", "y"}});
    EXPECT_EQ (idsOf (renamed), (std::vector<std::string>{"x", "LS", "lfe", "lfe"}));
    EXPECT_EQ (renamed.layout.speakers[0].name, "a");

    const auto erased = eraseSpeakerById (preset, "lfe");
    EXPECT_EQ (idsOf (erased), (std::vector<std::string>{"L", "LS", "lfe"}));
    EXPECT_EQ (erased.layout.speakers[2].name, "d");
    EXPECT_EQ (idsOf (eraseSpeakerById (preset, "LFE")), idsOf (preset));
}

TEST (ChannelRoutingPreset, DiscretePresetsNumberTheirSpeakers)
{
    const auto three = createDiscreteChannelPreset (3, "");
    EXPECT_EQ (three.name, "Discrete");
    EXPECT_EQ (idsOf (three), (std::vector<std::string>{"#1", "#2", "#3"}));
    EXPECT_EQ (three.layout.speakers[2].name, "#3");
    EXPECT_EQ (ChannelRoutingPreset::getDisplayName (three), "Discrete 3");

    EXPECT_EQ (ChannelRoutingPreset::getDisplayName (createDiscreteChannelPreset (0, "")), "Discrete 0");
    EXPECT_TRUE (createDiscreteChannelPreset (-4, "X").layout.speakers.empty());
    EXPECT_EQ (ChannelRoutingPreset::getDisplayName (customChannelRoutingPreset), "Custom 10");
    EXPECT_EQ (ChannelRoutingPreset::getDisplayName (defaultChannelRoutingPreset), "Stereo 2");
}

TEST (ChannelRoutingPreset, ArrayHoldsElevenPresetsInTheirFixedOrder)
{
    auto presets = createChannelRoutingPresetArray();
    const char* const expected[] = {"Stereo 2",         "WAV 5.1",          "Dolby/AC3 5.1", "DTS/AAC 5.1",
                                    "AIFF 5.1",         "Pro Control 5.1",  "WAV 7.1",       "Pro Tools (Film) 7.1",
                                    "DolbyAtmos 7.0.2", "DolbyAtmos 7.1.2", "Custom 10"};

    ASSERT_EQ (presets.size(), 11);
    for (int i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (ChannelRoutingPreset::getDisplayName (presets.getReference (i)), expected[i]);
    }
    EXPECT_TRUE (ChannelRoutingPreset::isSameAs (presets.getLast(), createDiscreteChannelPreset (10, "Custom")));

    clearChannelLayoutPresetList (presets);
    EXPECT_TRUE (presets.isEmpty());
    EXPECT_EQ (presets.begin(), presets.end());
}
