// How a channel-routing preset becomes the meters' routing: inputs by speaker position in the
// processor's input layout, labels, the stereo and phase pairs, the default loudness weights, and
// the custom routing that survives a change of preset.

#include "preferences/ChannelPresetRouting.h"

#include "settings/MeterSettings.h"

#include <gtest/gtest.h>

namespace
{
using AC = juce::AudioChannelSet;

// Wraps the static getDisplayName so that presets can be compared by the same text the row tables
// use, such as "Dolby/AC3 5.1".
juce::String displayName (const ChannelRoutingPreset& preset)
{
    return ChannelRoutingPreset::getDisplayName (preset);
}

// Returns the first preset in createChannelRoutingPresetArray() whose display name matches. An
// unknown name throws, so a misspelt row fails the test instead of applying some other preset.
ChannelRoutingPreset presetNamed (const juce::String& name)
{
    for (const auto& preset : createChannelRoutingPresetArray())
        if (displayName (preset) == name)
            return preset;
    throw std::logic_error ("no preset " + name.toStdString());
}

// Collects the channelNum of the first count meter channels, in order. count must not exceed
// channelDisplays.size(), because each entry is dereferenced.
std::vector<int> inputs (const MeterSettings& settings, int count)
{
    std::vector<int> result;
    for (int i = 0; i < count; ++i)
        result.push_back (settings.channelDisplays[i]->channelNum);
    return result;
}

// Collects the labels of the first count meter channels; the same bound on count holds.
juce::StringArray labels (const MeterSettings& settings, int count)
{
    juce::StringArray result;
    for (int i = 0; i < count; ++i)
        result.add (settings.channelDisplays[i]->label);
    return result;
}

// The identity routing, e.g. range (3) is {0, 1, 2}: meter channel i reads input i.
std::vector<int> range (int count)
{
    std::vector<int> result;
    for (int i = 0; i < count; ++i)
        result.push_back (i);
    return result;
}
} // namespace

// Each expected input is the index of the speaker in the JUCE layout. 5.1 is ordered L, R, C, Lfe,
// Ls, Rs, so Dolby/AC3's L, C, R, Ls, Rs, Lfe read 0, 2, 1, 4, 5, 3. A speaker the layout lacks
// reads -1, as on stereo.
TEST (ChannelPresetRouting, MeterChannelsReadTheInputOfTheirSpeaker)
{
    // chan1 and chan2 are expected for both the stereo pair and the phase pair.
    struct Row
    {
        const char* preset;
        AC layout;
        std::vector<int> inputs;
        juce::StringArray labels;
        int chan1, chan2;
    };
    // The pairs are the inputs of the preset's L and R speakers. On 16 discrete channels
    // Dolby/AC3's R is meter channel 2 and reads input 2, so chan2 is 2 there but 1 on 5.1. With
    // the bus disabled both are -1.
    const Row rows[] = {
        {"Dolby/AC3 5.1", AC::create5point1(), {0, 2, 1, 4, 5, 3}, {"L", "C", "R", "Ls", "Rs", "Lfe"}, 0, 1},
        {"Dolby/AC3 5.1", AC::stereo(), {0, -1, 1, -1, -1, -1}, {"L", "C", "R", "Ls", "Rs", "Lfe"}, 0, 1},
        {"WAV 5.1", AC::create5point1(), {0, 1, 2, 3, 4, 5}, {"L", "R", "C", "Lfe", "Ls", "Rs"}, 0, 1},
        // "L" is the second id and "R" the third: the pairs follow them.
        {"DTS/AAC 5.1", AC::create5point1(), {2, 0, 1, 4, 5, 3}, {"C", "L", "R", "Ls", "Rs", "Lfe"}, 0, 1},
        {"DTS/AAC 5.1", AC::stereo(), {-1, 0, 1, -1, -1, -1}, {"C", "L", "R", "Ls", "Rs", "Lfe"}, 0, 1},
        {"AIFF 5.1", AC::create5point1(), {0, 4, 2, 1, 5, 3}, {"L", "Ls", "C", "R", "Rs", "Lfe"}, 0, 1},
        {"Pro Control 5.1", AC::create5point1(), {0, 1, 4, 5, 2, 3}, {"L", "R", "Ls", "Rs", "C", "Lfe"}, 0, 1},
        {"WAV 7.1",
         AC::create7point1(),
         {0, 1, 2, 3, 4, 5, 6, 7},
         {"L", "R", "C", "Lfe", "Lb", "Rb", "Ls", "Rs"},
         0,
         1},
        {"Pro Tools (Film) 7.1",
         AC::create7point1(),
         {0, 2, 1, 4, 5, 6, 7, 3},
         {"L", "C", "R", "Lss", "Rss", "Lsr", "Rsr", "Lfe"},
         0,
         1},
        {"DolbyAtmos 7.1.2",
         AC::create7point1point2(),
         range (10),
         {"L", "R", "C", "Lfe", "Lss", "Rss", "Lrs", "Rrs", "Tsl", "Tsr"},
         0,
         1},
        {"DolbyAtmos 7.0.2",
         AC::create7point0point2(),
         range (9),
         {"L", "R", "C", "Lss", "Rss", "Lrs", "Rrs", "Tsl", "Tsr"},
         0,
         1},
        // A layout of discrete channels only: meter channel i reads input i, as far as there is one.
        {"Dolby/AC3 5.1", AC::discreteChannels (16), range (6), {"L", "C", "R", "Ls", "Rs", "Lfe"}, 0, 2},
        {"WAV 7.1",
         AC::discreteChannels (4),
         {0, 1, 2, 3, -1, -1, -1, -1},
         {"L", "R", "C", "Lfe", "Lb", "Rb", "Ls", "Rs"},
         0,
         1},
        // Without an input bus no meter channel has an input.
        {"Stereo 2", AC::disabled(), {-1, -1}, {"L", "R"}, -1, -1},
        {"Dolby/AC3 5.1", AC::disabled(), {-1, -1, -1, -1, -1, -1}, {"L", "C", "R", "Ls", "Rs", "Lfe"}, -1, -1},
    };
    for (const auto& row : rows)
    {
        // The same preset appears on several layouts, so the trace names both.
        SCOPED_TRACE (juce::String (row.preset) + " on " + row.layout.getDescription());
        MeterSettings settings;
        // A current preset of "none" makes every row a change of preset. Re-choosing the current
        // preset only resets the weights, as a later test shows.
        settings.channelRoutingPresetName = "none";
        // Every label starts as "old", so the checks tell the entries the preset rewrote from
        // those it left alone.
        for (auto* entry : settings.channelDisplays)
            entry->label = "old";
        applyChannelRoutingPreset (settings, presetNamed (row.preset), row.layout);

        // The expected inputs have one entry per speaker of the preset, so n is its speaker count.
        const auto n = (int)row.inputs.size();
        EXPECT_EQ (settings.channelRoutingPresetName, row.preset);
        EXPECT_EQ (inputs (settings, n), row.inputs);
        EXPECT_EQ (labels (settings, n), row.labels);
        EXPECT_EQ (settings.chan1, row.chan1);
        EXPECT_EQ (settings.phaseChan1, row.chan1);
        EXPECT_EQ (settings.chan2, row.chan2);
        EXPECT_EQ (settings.phaseChan2, row.chan2);

        // Meter channels past the preset's speakers keep their labels and read nothing.
        ASSERT_EQ (settings.channelDisplays.size(), 10);
        // Runs from the preset's last speaker to the tenth entry.
        for (int i = n; i < settings.channelDisplays.size(); ++i)
        {
            EXPECT_EQ (settings.channelDisplays[i]->channelNum, -1);
            EXPECT_EQ (settings.channelDisplays[i]->label, "old");
        }
    }
}

// Custom is skipped because its routing is restored from customConfiguration rather than derived
// from speakers, as the last tests show.
TEST (ChannelPresetRouting, EveryPresetMapsMeterChannelsToDiscreteInputsInOrder)
{
    for (const auto& preset : createChannelRoutingPresetArray())
    {
        if (displayName (preset) == displayName (customChannelRoutingPreset))
            continue;
        SCOPED_TRACE (displayName (preset));
        MeterSettings settings;
        settings.channelRoutingPresetName = "none";
        applyChannelRoutingPreset (settings, preset, AC::discreteChannels (16));
        // With 16 discrete inputs every speaker has an input of its own. The expected routing is
        // therefore the identity over the preset's speakers.
        const auto n = (int)preset.layout.speakers.size();
        EXPECT_EQ (inputs (settings, n), range (n));
    }
}

// The default weights of ITU-R BS.1770: surround speakers at 60 to 120 degrees get +1.5 dB (code 1),
// the LFE is left out (code 2), the rest count plainly (code 0).
TEST (ChannelPresetRouting, WeightsBecomeThePresetsDefaults)
{
    // Codes follow each preset's speaker order. For example WAV 5.1 (L, R, C, Lfe, Ls, Rs) gives
    // {0, 0, 0, 2, 1, 1}. Every row uses the same 7.1.2 layout, so the weights come from the
    // preset alone.
    const std::pair<const char*, std::vector<std::int8_t>> rows[] = {
        {"Stereo 2", {0, 0}},
        {"WAV 5.1", {0, 0, 0, 2, 1, 1}},
        {"Dolby/AC3 5.1", {0, 0, 0, 1, 1, 2}},
        {"DTS/AAC 5.1", {0, 0, 0, 1, 1, 2}},
        {"AIFF 5.1", {0, 1, 0, 0, 1, 2}},
        {"Pro Control 5.1", {0, 0, 1, 1, 0, 2}},
        {"WAV 7.1", {0, 0, 0, 2, 0, 0, 1, 1}},
        {"Pro Tools (Film) 7.1", {0, 0, 0, 1, 1, 0, 0, 2}},
        {"DolbyAtmos 7.0.2", {0, 0, 0, 1, 1, 0, 0, 0, 0}},
        {"DolbyAtmos 7.1.2", {0, 0, 0, 2, 1, 1, 0, 0, 0, 0}},
        {"Custom 10", std::vector<std::int8_t> (10, 0)},
    };
    for (const auto& [name, weights] : rows)
    {
        SCOPED_TRACE (name);
        MeterSettings settings;
        // Three ones differ from every expected row in both length and values, so a kept old
        // vector would show.
        settings.channelWeights = {1, 1, 1};
        applyChannelRoutingPreset (settings, presetNamed (name), AC::create7point1point2());
        EXPECT_EQ (settings.channelWeights, weights);
    }
}

// Texts follow the preset array's order. Stereo and Custom begin with a space where the others
// name their format, and Custom numbers its ten channels.
TEST (ChannelPresetRouting, ListTextsNameFormatPresetAndSpeakers)
{
    const juce::StringArray expected{
        " Stereo (L, R)",
        "5.1 - WAV (L, R, C, Lfe, Ls, Rs)",
        "5.1 - Dolby/AC3 (L, C, R, Ls, Rs, Lfe)",
        "5.1 - DTS/AAC (C, L, R, Ls, Rs, Lfe)",
        "5.1 - AIFF (L, Ls, C, R, Rs, Lfe)",
        "5.1 - Pro Control (L, R, Ls, Rs, C, Lfe)",
        "7.1 - WAV (L, R, C, Lfe, Lb, Rb, Ls, Rs)",
        "7.1 - Pro Tools (Film) (L, C, R, Lss, Rss, Lsr, Rsr, Lfe)",
        "7.0.2 - DolbyAtmos (L, R, C, Lss, Rss, Lrs, Rrs, Tsl, Tsr)",
        "7.1.2 - DolbyAtmos (L, R, C, Lfe, Lss, Rss, Lrs, Rrs, Tsl, Tsr)",
        " Custom (#1, #2, #3, #4, #5, #6, #7, #8, #9, #10)",
    };
    // Built with getPresetItemText for each preset, in array order.
    juce::StringArray texts;
    for (const auto& preset : createChannelRoutingPresetArray())
        texts.add (getPresetItemText (preset));
    EXPECT_EQ (texts, expected);
}

// Dolby/AC3 is made current, then the user changes meter channel 1, the second pair and the
// weights.
TEST (ChannelPresetRouting, ReChoosingTheCurrentPresetOnlyResetsTheWeights)
{
    MeterSettings settings;
    applyChannelRoutingPreset (settings, createDolbyAc3Preset(), AC::create5point1());
    settings.channelDisplays[1]->channelNum = 7;
    settings.channelDisplays[1]->label = "mine";
    settings.chan2 = 7;
    settings.channelWeights = {1, 1, 1, 1, 1, 1};

    // A fresh Dolby/AC3 on stereo would give {0, -1, 1, -1, -1, -1}, as in the first test. Here
    // the routing made on 5.1, with the user's 7, stays; only the weights return to the preset's
    // defaults.
    applyChannelRoutingPreset (settings, createDolbyAc3Preset(), AC::stereo());
    EXPECT_EQ (inputs (settings, 6), (std::vector<int>{0, 7, 1, 4, 5, 3}));
    EXPECT_EQ (settings.channelDisplays[1]->label, "mine");
    EXPECT_EQ (settings.chan2, 7);
    EXPECT_EQ (settings.channelWeights, (std::vector<std::int8_t>{0, 0, 0, 1, 1, 2}));
}

// The custom routing is stored when another preset is chosen and restored when Custom is chosen
// again.
TEST (ChannelPresetRouting, TheCustomRoutingSurvivesAnotherPreset)
{
    MeterSettings settings;
    applyChannelRoutingPreset (settings, customChannelRoutingPreset, AC::stereo());

    // The user's routing, made in the grid while "Custom" is current.
    const int customInputs[] = {5, 3, -1, 1, 0, 2, 4, 6, 7, 8};
    // Distinct inputs, labels and colours per channel make any shuffle or loss on the way through
    // customConfiguration show.
    for (int i = 0; i < 10; ++i)
    {
        auto* entry = settings.channelDisplays[i];
        entry->channelNum = customInputs[i];
        entry->label = "In " + juce::String (i + 1);
        entry->barCol = 0xFF000000u + (std::uint32_t)i;
    }
    settings.chan1 = settings.phaseChan1 = 1;
    settings.chan2 = settings.phaseChan2 = 2;
    // The limit set under Custom must come back with the custom routing.
    settings.momentaryLoudnessLimit = 3.5f;
    settings.channelWeights = std::vector<std::int8_t> (10, 1);

    // Choosing Stereo applies its own routing and keeps the custom one in customConfiguration,
    // whose first channel still reads 5.
    applyChannelRoutingPreset (settings, createStereoPreset(), AC::create5point1());
    EXPECT_EQ (inputs (settings, 2), (std::vector<int>{0, 1}));
    EXPECT_EQ (settings.customConfiguration.channelDisplays[0]->channelNum, 5);

    // Changing the limit while Stereo is current must not reach the stored custom configuration;
    // restoring gives 3.5 again.
    settings.momentaryLoudnessLimit = 8.0f;
    applyChannelRoutingPreset (settings, customChannelRoutingPreset, AC::create5point1());
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (settings.channelDisplays[i]->channelNum, customInputs[i]);
        EXPECT_EQ (settings.channelDisplays[i]->label, "In " + juce::String (i + 1));
        EXPECT_EQ (settings.channelDisplays[i]->barCol, 0xFF000000u + (std::uint32_t)i);
    }
    EXPECT_FLOAT_EQ (settings.momentaryLoudnessLimit, 3.5f);
    // The pairs become the first two custom channels, the weights the preset's ten zeros.
    EXPECT_EQ (settings.chan1, 5);
    EXPECT_EQ (settings.phaseChan1, 5);
    EXPECT_EQ (settings.chan2, 3);
    EXPECT_EQ (settings.phaseChan2, 3);
    EXPECT_EQ (settings.channelWeights, std::vector<std::int8_t> (10, 0));
}

// Lists of 0, 1 and 3 entries, the empty one included, must all reach the six entries Dolby/AC3
// needs before its routing is written.
TEST (ChannelPresetRouting, AShortChannelListGrowsToThePreset)
{
    for (int stored : {0, 1, 3})
    {
        SCOPED_TRACE (stored);
        MeterSettings settings;
        settings.channelDisplays.clear();
        for (int i = 0; i < stored; ++i)
            settings.channelDisplays.add (new ChannelDisplaySettings());
        applyChannelRoutingPreset (settings, createDolbyAc3Preset(), AC::create5point1());
        ASSERT_EQ (settings.channelDisplays.size(), 6);
        EXPECT_EQ (inputs (settings, 6), (std::vector<int>{0, 2, 1, 4, 5, 3}));
        EXPECT_EQ (settings.chan2, 1);
    }
}
