/*
 * Turns a channel-routing preset into the routing of the meters: for each meter channel a label
 * and the index of the processor input it reads, then the stereo and phase pairs and the default
 * weights. A static table pairs each listed preset builder with the channel types its meter
 * channels read. A preset is matched against the table by calling isSameAs on a freshly built
 * preset. applyChannelRoutingPreset is the entry point; it re-routes only when the preset name
 * changes, handing the custom preset to applyCustomChannelConfiguration and every other preset to
 * routeNamedPreset.
 */
#include "preferences/ChannelPresetRouting.h"

#include "settings/ChannelRouting.h"
#include "settings/MeterSettings.h"

#include <algorithm>

namespace
{
using Type = juce::AudioChannelSet::ChannelType;

struct PresetOrder
{
    // Matching calls this builder and compares its result with isSameAs.
    ChannelRoutingPreset (*build)();
    std::vector<Type> inputs;
};

/** The input order of each preset of the list, in the list's order. The 7.1 presets read the
    framework's 7.1 layout (sides before rears) position by position. */
const std::vector<PresetOrder>& presetOrders()
{
    using AC = juce::AudioChannelSet;
    // A function-local static, built on first use and shared by every lookup. Each inputs list has
    // one type per speaker of its preset, in meter order.
    static const std::vector<PresetOrder> orders{
        {createStereoPreset, {AC::left, AC::right}},
        {createWavPreset, {AC::left, AC::right, AC::centre, AC::LFE, AC::leftSurround, AC::rightSurround}},
        {createDolbyAc3Preset, {AC::left, AC::centre, AC::right, AC::leftSurround, AC::rightSurround, AC::LFE}},
        {createDtsAacPreset, {AC::centre, AC::left, AC::right, AC::leftSurround, AC::rightSurround, AC::LFE}},
        {createAiffPreset, {AC::left, AC::leftSurround, AC::centre, AC::right, AC::rightSurround, AC::LFE}},
        {createProControlPreset, {AC::left, AC::right, AC::leftSurround, AC::rightSurround, AC::centre, AC::LFE}},
        {createWav71Preset,
         {AC::left, AC::right, AC::centre, AC::LFE, AC::leftSurroundSide, AC::rightSurroundSide, AC::leftSurroundRear,
          AC::rightSurroundRear}},
        {createProToolsFilmPreset,
         {AC::left, AC::centre, AC::right, AC::leftSurroundSide, AC::rightSurroundSide, AC::leftSurroundRear,
          AC::rightSurroundRear, AC::LFE}},
        {createDolbyAtmosPresetWithoutLfe,
         {AC::left, AC::right, AC::centre, AC::leftSurroundSide, AC::rightSurroundSide, AC::leftSurroundRear,
          AC::rightSurroundRear, AC::topSideLeft, AC::topSideRight}},
        {createDolbyAtmosPreset,
         {AC::left, AC::right, AC::centre, AC::LFE, AC::leftSurroundSide, AC::rightSurroundSide, AC::leftSurroundRear,
          AC::rightSurroundRear, AC::topSideLeft, AC::topSideRight}},
    };
    return orders;
}

juce::StringArray speakerIds (const ChannelRoutingPreset& preset)
{
    // Splits the comma-joined speaker ids into one string per speaker.
    return juce::StringArray::fromTokens (juce::String (joinSpeakerIds (preset.layout)), ",", {});
}

bool holdsOnlyDiscreteChannels (const juce::AudioChannelSet& layout)
{
    const auto types = layout.getChannelTypes();
    // True when no type lies below discreteChannel0; an empty layout also counts as discrete.
    return std::none_of (types.begin(), types.end(),
                         [] (Type t) { return t < juce::AudioChannelSet::discreteChannel0; });
}

/** Adds meter channels without input or label until the list holds `count`. */
void ensureChannelEntries (MeterSettings& settings, int count)
{
    while (settings.channelDisplays.size() < count)
        settings.channelDisplays.add (new ChannelDisplaySettings());
}

/** The stereo and phase pairs read the meter channels labelled "L" and "R", or the first two. */
void setPairs (MeterSettings& settings, const juce::StringArray& ids)
{
    const auto m = settings.channelDisplays.size();
    const auto a = ids.indexOf ("L");
    const auto b = ids.indexOf ("R");
    // indexOf gives -1 for a missing id, and -1 % m is -1 in C++, so max falls back to meter
    // channel 0 for the first and 1 for the second. Example: ids L, R, C give first 0 and second
    // 1.
    const auto first = std::max (0, a % m);
    const auto second = std::max (1, b % m);
    settings.chan1 = settings.phaseChan1 = settings.channelDisplays[first]->channelNum;
    settings.chan2 = settings.phaseChan2 = settings.channelDisplays[second]->channelNum;
}

void routeNamedPreset (MeterSettings& settings, const ChannelRoutingPreset& preset, const juce::StringArray& ids,
                       const juce::AudioChannelSet& inputLayout)
{
    // Every input is cleared first, so meter channels past the preset's speakers end up without
    // input.
    for (auto* entry : settings.channelDisplays)
        entry->channelNum = -1;

    // n never exceeds the number of entries, so ids past the list go unused.
    const auto n = std::min (ids.size(), settings.channelDisplays.size());
    std::vector<Type> order;
    if (holdsOnlyDiscreteChannels (inputLayout))
    {
        // A discrete layout carries no speaker positions, so meter channel i simply reads input i.
        for (int i = 0; i < n; ++i)
            order.push_back (static_cast<Type> (juce::AudioChannelSet::discreteChannel0 + i));
    }
    else
    {
        // A preset missing from the table leaves order empty, so every meter channel gets the
        // unknown type below.
        for (const auto& known : presetOrders())
            if (ChannelRoutingPreset::isSameAs (preset, known.build()))
            {
                order = known.inputs;
                break;
            }
    }

    for (int i = 0; i < n; ++i)
    {
        auto* entry = settings.channelDisplays[i];
        entry->label = ids[i];
        // Example: under the Dolby/AC3 preset, meter channel 1 reads the centre type, so its input
        // is wherever centre sits in inputLayout; a type the layout lacks yields -1 from
        // getChannelIndexForType.
        const auto type = (size_t)i < order.size() ? order[(size_t)i] : juce::AudioChannelSet::unknown;
        entry->channelNum = inputLayout.getChannelIndexForType (type);
    }
}
} // namespace

std::vector<juce::AudioChannelSet::ChannelType> getPresetInputOrder (const ChannelRoutingPreset& preset)
{
    // A linear search that builds each table preset on every call; the first match wins.
    for (const auto& known : presetOrders())
        if (ChannelRoutingPreset::isSameAs (preset, known.build()))
            return known.inputs;
    return {};
}

juce::String getPresetItemText (const ChannelRoutingPreset& preset)
{
    const auto format = juce::String (formatChannelFormatText (preset.layout));
    // A format text without '.' is dropped, leaving a leading blank before the name.
    const auto shownFormat = format.containsChar ('.') ? format : juce::String();
    auto text = shownFormat + (shownFormat.isEmpty() ? " " : " - ") + juce::String (preset.name);
    if (! preset.layout.speakers.empty())
        text << " (" << speakerIds (preset).joinIntoString (", ") << ")";
    return text;
}

void applyChannelRoutingPreset (MeterSettings& settings, const ChannelRoutingPreset& preset,
                                const juce::AudioChannelSet& inputLayout)
{
    const auto customName = juce::String (ChannelRoutingPreset::getDisplayName (customChannelRoutingPreset));
    const auto oldName = settings.channelRoutingPresetName;
    const auto newName = juce::String (ChannelRoutingPreset::getDisplayName (preset));
    settings.channelRoutingPresetName = newName;

    // An unchanged name skips all routing, so reselecting the current preset only resets the
    // weights below.
    if (newName != oldName)
    {
        const auto ids = speakerIds (preset);
        if (newName == customName)
        {
            applyCustomChannelConfiguration (settings);
        }
        else
        {
            // The custom routing is stored before routeNamedPreset overwrites the entries that
            // hold it.
            if (oldName == customName)
                commitChannelRouting (settings);
            // Grows the list to the speaker count first, so routeNamedPreset can label every
            // speaker.
            ensureChannelEntries (settings, ids.size());
            routeNamedPreset (settings, preset, ids, inputLayout);
        }
        // At least two entries, so setPairs can always read meter channels 0 and 1.
        ensureChannelEntries (settings, std::max (2, ids.size()));
        setPairs (settings, ids);
    }

    // Runs on every call, replacing any weights the user set.
    settings.channelWeights = MeterSettings::createDefaultChannelWeights (preset);
}
