/*
 * Decides whether an audio file's channel layout can be metered and picks the routing preset it is
 * metered with. Layouts are compared as sorted lists of their channel types, so the order of a
 * file's channels never changes the match. isSupported filters first, and choosePreset relies on
 * it before matching exact speaker sets against the named presets, falling back to numbered
 * speakers for every other supported layout.
 */
#include "logging/FileChannelLayouts.h"

#include <algorithm>
#include <vector>

namespace
{
using Set = juce::AudioChannelSet;
using Types = std::vector<Set::ChannelType>;

/** The speaker types of a layout, sorted, so that layouts compare as sets. */
Types sortedTypes (const juce::AudioChannelSet& layout)
{
    // Duplicates are kept, so a layout of two left channels does not compare equal to {left,
    // right}.
    Types types;
    for (int i = 0; i < layout.size(); ++i)
        types.push_back (layout.getTypeOfChannel (i));
    std::sort (types.begin(), types.end());
    return types;
}

// Takes `wanted` by value so it can be sorted here without the caller's list being touched.
bool hasExactly (const juce::AudioChannelSet& layout, Types wanted)
{
    std::sort (wanted.begin(), wanted.end());
    return sortedTypes (layout) == wanted;
}

bool isDiscreteType (Set::ChannelType type)
{
    // Counts as untyped every discrete channel number from discreteChannel0 upwards, and the
    // unknown type too.
    return type >= Set::discreteChannel0 || type == Set::unknown;
}
} // namespace

namespace FileChannelLayouts
{

ChannelRoutingPreset createMonoPreset()
{
    ChannelRoutingPreset preset;
    preset.name = "Mono";
    preset.layout.speakers.push_back (speakerCenter);
    return preset;
}

bool isSupported (const juce::AudioChannelSet& layout)
{
    // The framework numbers untyped channels from 128 up, in an enumeration whose values end at 255:
    // the types of a layout of more channels cannot be asked for.
    if (layout.size() == 0 || layout.size() > maxChannels)
        return false;

    bool anyTyped = false;
    // A single typed channel is enough: a layout of one centre and three discrete channels passes
    // this check.
    for (int i = 0; i < layout.size(); ++i)
        anyTyped = anyTyped || ! isDiscreteType (layout.getTypeOfChannel (i));
    if (! anyTyped)
        return false;

    if (layout.getDescription().equalsIgnoreCase ("Unknown"))
        return false;

    // The 6.0 music layout, L R Ls Rs Lss Rss; the next check is the same with LFE, i.e. 6.1.
    if (hasExactly (layout, {Set::left, Set::right, Set::leftSurround, Set::rightSurround, Set::leftSurroundSide,
                             Set::rightSurroundSide}))
        return false;

    if (hasExactly (layout, {Set::left, Set::right, Set::LFE, Set::leftSurround, Set::rightSurround,
                             Set::leftSurroundSide, Set::rightSurroundSide}))
        return false;

    return true;
}

std::optional<ChannelRoutingPreset> choosePreset (const juce::AudioChannelSet& layout)
{
    if (! isSupported (layout))
        return std::nullopt;

    const auto l = Set::left, r = Set::right, c = Set::centre, lfe = Set::LFE;
    const auto ls = Set::leftSurround, rs = Set::rightSurround, cs = Set::centreSurround;
    const auto lss = Set::leftSurroundSide, rss = Set::rightSurroundSide;
    const auto lrs = Set::leftSurroundRear, rrs = Set::rightSurroundRear;
    const auto lc = Set::leftCentre, rc = Set::rightCentre;

    // Each set below differs from the others, so at most one matches. A 5.0 file (L R C Ls Rs)
    // gets the WAV 5.1 preset with its "lfe" speaker removed.
    if (hasExactly (layout, {c}))
        return createMonoPreset();
    if (hasExactly (layout, {l, r}))
        return createStereoPreset();
    if (hasExactly (layout, {l, r, c}))
        return createLrcPreset();
    if (hasExactly (layout, {l, r, c, cs}))
        return createLrcsPreset();
    if (hasExactly (layout, {l, r, c, ls, rs}))
        return eraseSpeakerById (createWavPreset(), "lfe");
    if (hasExactly (layout, {l, r, c, lfe, ls, rs}))
        return createWavPreset();
    if (hasExactly (layout, {l, r, c, ls, rs, cs}))
        return eraseSpeakerById (createWavAltPreset(), "lfe");
    if (hasExactly (layout, {l, r, c, lfe, ls, rs, cs}))
        return createWavAltPreset();
    if (hasExactly (layout, {l, r, c, lss, rss, lrs, rrs}))
        return createWav71PresetWithoutLfe();
    if (hasExactly (layout, {l, r, c, lfe, lss, rss, lrs, rrs}))
        return createWav71Preset();
    if (hasExactly (layout, {l, r, c, ls, rs, lc, rc}))
        return createSddsPresetWithoutLfe();
    if (hasExactly (layout, {l, r, c, lfe, ls, rs, lc, rc}))
        return createSddsPreset();

    // Reached by any supported layout that matched none of the sets above; its presets get one
    // numbered speaker per channel.
    return createDiscreteChannelPreset (layout.size(), {});
}

} // namespace FileChannelLayouts
