#include "settings/MeterSettings.h"

#include "settings/ChannelRouting.h"
#include "settings/SettingsText.h"
#include "settings/StoredText.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

using namespace SettingsText;

namespace
{
constexpr int defaultChannelDisplayCount = 10;
constexpr int migratedWeightChannelCount = 10;
constexpr double defaultGlobalReferenceLevel = -18.0;

// Versions are stored as hexadecimal digits of the decimal-looking text: "30607" is 3.6.7.
constexpr std::uint32_t lastVersionBefore340 = 0x303FF;
constexpr std::uint32_t lastVersionWithOldEbuNames = 0x305FF;

// Preset numbers of version 3.4.0 and older: 1 stereo, 11 to 16 the surround presets at positions
// 1 to 6 of the preset array; anything else was the custom routing.
constexpr int oldStereoPresetNumber = 1;
constexpr int firstOldSurroundPresetNumber = 11;
constexpr int lastOldSurroundPresetNumber = 16;
constexpr int oldSurroundPresetOffset = 10;

constexpr const char* oldEbuLoudnessName = "EBU R 128: Loudness";
constexpr const char* oldEbuSimpleViewName = "EBU R 128: Loudness (SimpleView)";

using RootLimits = MeterSettings::Limits;

std::uint32_t readVersion (const juce::XmlElement& root)
{
    return StoredText::parseHex32 (root.getStringAttribute ("version", "0").toRawUTF8());
}

juce::XmlElement* findFirstChild (const juce::XmlElement& parent, const char* tag)
{
    for (auto* child : parent.getChildIterator())
        if (hasTagIgnoringCase (*child, tag))
            return child;
    return nullptr;
}

int readInputChannel (const juce::XmlElement& e, const char* name, int fallback)
{
    return readInt (e, name, fallback, RootLimits::minInputChannel, RootLimits::maxInputChannel);
}

/** The peak-log mask from its decimal text. Older versions read the text as a signed 32-bit value
    and took its magnitude; the mask of bit 31 alone is written as 2147483648, which that reading
    saturates, so the text is read as a 64-bit value: a negative one gives its magnitude, and the
    mask keeps 32 bits (all of them set for a text beyond that range). */
juce::BigInteger readPeakLogChannels (const juce::String& text)
{
    constexpr std::int64_t allChannels = 0xFFFFFFFF;
    const auto value = StoredText::parseLeadingInt64 (text.toRawUTF8());
    const auto magnitude = value < 0 ? (value < -allChannels ? allChannels : -value) : std::min (value, allChannels);
    return juce::BigInteger (static_cast<juce::int64> (magnitude));
}

/** Fills `list` from the children `tag` of `parent` in document order: child k updates entry k,
    appending a copy of `newEntry` (with channelNum k) where the list is shorter. Missing attributes
    leave the entry's values; children beyond the supported channel count are ignored. */
void readChannelDisplayList (const juce::XmlElement& parent, const char* tag,
                             SettingsList<ChannelDisplaySettings>& list, const ChannelDisplaySettings& newEntry)
{
    int k = 0;

    for (auto* child : parent.getChildIterator())
    {
        if (! hasTagIgnoringCase (*child, tag))
            continue;

        if (k >= MeterSettings::maxChannelEntries)
            break;

        if (k >= list.size())
        {
            auto* added = list.add (new ChannelDisplaySettings (newEntry));
            added->channelNum = k;
        }

        auto& entry = *list.getUnchecked (k);
        entry.channelNum = readInputChannel (*child, "channelNum", entry.channelNum);
        entry.barCol = readColour (*child, "barCol", entry.barCol);
        entry.midCol = readColour (*child, "midCol", entry.midCol);
        entry.peakCol = readColour (*child, "peakCol", entry.peakCol);
        entry.needleCol = readColour (*child, "needleCol", entry.needleCol);
        entry.label = child->getStringAttribute ("label", entry.label);
        ++k;
    }
}

/** The label entry `index` of the meter-channel list gets from a reset: the abbreviated channel-type
    names of a stereo set (L, R), then none. Only the set's own channels are asked for: JUCE answers
    an invalid channel type for the others. */
juce::String resetLabelOfMeterChannel (int index)
{
    const auto stereo = juce::AudioChannelSet::stereo();
    if (index < 0 || index >= stereo.size())
        return {};

    return juce::AudioChannelSet::getAbbreviatedChannelTypeName (stereo.getTypeOfChannel (index));
}

/** One "MULTICHAN" child for entry `index`: colours only where they differ from the defaults; the
    label when it is not empty, and also when it is empty where a reader that finds no label keeps a
    non-empty reset label (entries 0 and 1). Readers of every version take the empty text then. */
void writeMeterChannel (juce::XmlElement& parent, const ChannelDisplaySettings& entry, int index)
{
    auto* e = parent.createNewChildElement ("MULTICHAN");
    e->setAttribute ("channelNum", entry.channelNum);

    const auto writeColour = [e] (const char* name, std::uint32_t colour, std::uint32_t defaultColour)
    {
        if (colour != defaultColour)
            e->setAttribute (name, colourToText (colour));
    };
    writeColour ("barCol", entry.barCol, ChannelDisplaySettings::defaultBarColour);
    writeColour ("midCol", entry.midCol, ChannelDisplaySettings::defaultMidColour);
    writeColour ("peakCol", entry.peakCol, ChannelDisplaySettings::defaultPeakColour);
    writeColour ("needleCol", entry.needleCol, ChannelDisplaySettings::defaultNeedleColour);

    if (entry.label->isNotEmpty() || resetLabelOfMeterChannel (index).isNotEmpty())
        e->setAttribute ("label", entry.label);
}

void writeLoudnessColours (juce::XmlElement& parent, const ChannelDisplaySettings& entry)
{
    auto* e = parent.createNewChildElement ("LOUDNESSCOLOURS");
    e->setAttribute ("channelNum", entry.channelNum);
    e->setAttribute ("barCol", colourToText (entry.barCol));
    e->setAttribute ("midCol", colourToText (entry.midCol));
    e->setAttribute ("peakCol", colourToText (entry.peakCol));
    e->setAttribute ("needleCol", colourToText (entry.needleCol));

    if (entry.label->isNotEmpty())
        e->setAttribute ("label", entry.label);
}
} // namespace

MeterSettings::MeterSettings()
    : meterTypes{MeterTypeSettings (MeterType::TypeI_Nordic),
                 MeterTypeSettings (MeterType::TypeI_DIN),
                 MeterTypeSettings (MeterType::TypeIIa_BBC),
                 MeterTypeSettings (MeterType::TypeIIb_EBU),
                 MeterTypeSettings (MeterType::dBFS),
                 MeterTypeSettings (MeterType::TruePeak_ITU),
                 MeterTypeSettings (MeterType::Loudness_EBU),
                 MeterTypeSettings (MeterType::Loudness_EBU_SimpleView),
                 MeterTypeSettings (MeterType::Loudness_A85_2009),
                 MeterTypeSettings (MeterType::Loudness_A85_2013),
                 MeterTypeSettings (MeterType::Loudness_BS1770_3),
                 MeterTypeSettings (MeterType::Loudness_ARIB_TRB32),
                 MeterTypeSettings (MeterType::Loudness_FreeTV_OP59)}
{
    for (int t = 0; t < numMeterTypes; ++t)
        meterTypeNames[t] = meterTypeDisplayName (static_cast<MeterType> (t));

    readFromXml (nullptr);
}

bool MeterSettings::isViewMemoryAttribute (const juce::String& attributeName)
{
    static const juce::StringArray names{"lastActivePrefsPanelTab", "lastNeedleMeterHeight", "lastBarLength",
                                         "lastPeakLogFolder", "windowPos"};
    return names.contains (attributeName);
}

bool MeterSettings::differInWhatTheMetersShow (const juce::XmlElement& a, const juce::XmlElement& b)
{
    // Every attribute of one but the views' memory is in the other with the same text.
    const auto holdsTheOthers = [] (const juce::XmlElement& x, const juce::XmlElement& y)
    {
        for (int i = 0; i < x.getNumAttributes(); ++i)
        {
            const auto& name = x.getAttributeName (i);
            if (! isViewMemoryAttribute (name) &&
                (! y.hasAttribute (name) || y.getStringAttribute (name) != x.getAttributeValue (i)))
                return false;
        }
        return true;
    };
    if (! a.hasTagName (b.getTagName()) || ! holdsTheOthers (a, b) || ! holdsTheOthers (b, a))
        return true;

    const int numChildren = a.getNumChildElements();
    if (numChildren != b.getNumChildElements())
        return true;
    for (int i = 0; i < numChildren; ++i)
        if (! a.getChildElement (i)->isEquivalentTo (b.getChildElement (i), false))
            return true;
    return false;
}

juce::String MeterSettings::getMeterTypeName (MeterType type) const
{
    const auto found = meterTypeNames.find (static_cast<int> (type));
    return found != meterTypeNames.end() ? found->second : juce::String();
}

MeterTypeSettings& MeterSettings::getMeterTypeSettings (MeterType type)
{
    for (auto& record : meterTypes)
        if (record.type == type)
            return record;

    jassertfalse; // every type has exactly one record
    return meterTypes.front();
}

const MeterTypeSettings& MeterSettings::getMeterTypeSettings (MeterType type) const
{
    return const_cast<MeterSettings&> (*this).getMeterTypeSettings (type);
}

void MeterSettings::resetChannelDisplayList()
{
    channelDisplays.clear();

    for (int i = 0; i < defaultChannelDisplayCount; ++i)
    {
        auto* entry = channelDisplays.add (new ChannelDisplaySettings());
        entry->channelNum = i < 2 ? i : -1;
        entry->label = resetLabelOfMeterChannel (i);
    }

    showPhase = true;
    phaseChan1 = 0;
    phaseChan2 = 1;
}

void MeterSettings::resetLoudnessColours()
{
    loudnessColours.clear();

    for (int i = 0; i < 2; ++i)
    {
        auto* entry = loudnessColours.add (new ChannelDisplaySettings());
        entry->channelNum = i;
        entry->barCol = loudnessBarColour;
        entry->midCol = loudnessBarColour;
        entry->peakCol = loudnessPeakColour;
        entry->needleCol = loudnessNeedleColour;
    }
}

std::vector<std::int8_t> MeterSettings::createDefaultChannelWeights (const ChannelRoutingPreset& preset)
{
    std::vector<std::int8_t> weights;

    for (const auto& speaker : preset.layout.speakers)
    {
        const float azimuth = std::abs (speaker.azimuth);
        const float elevation = std::abs (speaker.elevation);

        if (isLfeChannelName (speaker.id))
            weights.push_back (ChannelWeight::discarded);
        else if (azimuth >= 60.0f && azimuth <= 120.0f && elevation < 30.0f) // NaN gives normal
            weights.push_back (ChannelWeight::boosted);
        else
            weights.push_back (ChannelWeight::normal);
    }

    return weights;
}

std::vector<std::int8_t> MeterSettings::createDefaultChannelWeights()
{
    return createDefaultChannelWeights (defaultChannelRoutingPreset);
}

juce::String MeterSettings::channelWeightsToText (const std::vector<std::int8_t>& weights)
{
    juce::StringArray codes;
    for (const auto code : weights)
        codes.add (juce::String (static_cast<int> (code)));
    return codes.joinIntoString (";");
}

std::vector<std::int8_t> MeterSettings::channelWeightsFromText (const juce::String& text)
{
    // Walks the stored bytes: no piece of the text becomes a string of its own.
    std::vector<std::int8_t> weights;
    const char* rest = text.toRawUTF8();

    while (*rest != 0 && static_cast<int> (weights.size()) < maxChannelEntries)
    {
        // The piece ends at the next ';' and the digits of a piece never reach past it.
        const auto value = static_cast<unsigned int> (StoredText::parseLeadingInt (rest));
        weights.push_back (static_cast<std::int8_t> (static_cast<std::uint8_t> (value & 0xFFu)));

        const char* separator = std::strchr (rest, ';');
        if (separator == nullptr)
            break;
        rest = separator + 1;
    }

    return weights;
}

void MeterSettings::migrateChannelWeights (juce::XmlElement* element)
{
    if (element == nullptr)
        return;

    const auto readMask = [element] (const char* name) {
        return static_cast<unsigned int> (StoredText::parseLeadingInt (element->getStringAttribute (name).toRawUTF8()));
    };
    const auto boosted = readMask ("boostedChannels");
    const auto discarded = readMask ("discardedChannels");

    std::vector<std::int8_t> weights;
    for (int channel = 0; channel < migratedWeightChannelCount; ++channel)
    {
        const auto bit = 1u << channel;
        weights.push_back ((boosted & bit) != 0     ? ChannelWeight::boosted
                           : (discarded & bit) != 0 ? ChannelWeight::discarded
                                                    : ChannelWeight::normal);
    }

    element->setAttribute ("channelWeights", channelWeightsToText (weights));
}

void MeterSettings::migrateMeterTypeNames (juce::XmlElement& root, const juce::String& defaultScale)
{
    if (readVersion (root) > lastVersionWithOldEbuNames)
        return;

    const auto renamed = [] (const juce::String& name) -> juce::String
    {
        if (name == oldEbuLoudnessName)
            return meterTypeDisplayName (MeterType::Loudness_EBU);
        if (name == oldEbuSimpleViewName)
            return meterTypeDisplayName (MeterType::Loudness_EBU_SimpleView);
        return name;
    };

    root.setAttribute ("scale", renamed (root.getStringAttribute ("scale", defaultScale)));

    // Only the first child with each old name is renamed; a file holds each type once.
    for (const char* oldName : {oldEbuLoudnessName, oldEbuSimpleViewName})
    {
        for (auto* child : root.getChildIterator())
        {
            if (child->getStringAttribute ("name") == oldName)
            {
                child->setAttribute ("name", renamed (oldName));
                break;
            }
        }
    }
}

void MeterSettings::migrateFromVersion340 (juce::XmlElement& root)
{
    std::cerr << "migrate settings for Version 3.4.0" << std::endl;

    // Version 3.4.0 wrote the type records without names, in the order of the types 1 to 12.
    int index = 0;
    for (auto* child : root.getChildIterator())
    {
        if (! hasTagIgnoringCase (*child, "METERTYPE"))
            continue;

        const auto typeValue = index + 1;
        child->setAttribute (
            "name", typeValue < numMeterTypes ? meterTypeDisplayName (static_cast<MeterType> (typeValue)) : "");
        ++index;
    }

    if (root.hasAttribute ("channelRoutingPreset"))
    {
        const int presetNumber =
            StoredText::parseLeadingInt (root.getStringAttribute ("channelRoutingPreset").toRawUTF8());

        if (presetNumber >= 0)
        {
            auto presets = createChannelRoutingPresetArray();
            int position = presets.size() - 1;

            if (presetNumber == oldStereoPresetNumber)
                position = 0;
            else if (presetNumber >= firstOldSurroundPresetNumber && presetNumber <= lastOldSurroundPresetNumber)
                position = presetNumber - oldSurroundPresetOffset;

            root.setAttribute ("channelRoutingPresetName",
                               juce::String (ChannelRoutingPreset::getDisplayName (presets.getReference (position))));
            clearChannelLayoutPresetList (presets);
        }
    }

    migrateChannelWeights (&root);
    migrateChannelWeights (findFirstChild (root, "CUSTOMCONFIGURATION"));
}

void MeterSettings::resetToDefaults()
{
    currentType = defaultMeterType;
    monoGainReductionDb = -6;
    alwaysOnTop = false;
    showPeaks = false;
    showPhase = true;
    channelRoutingPresetName = juce::String (ChannelRoutingPreset::getDisplayName (defaultChannelRoutingPreset));
    chan1 = 0;
    chan2 = 1;
    phaseChan1 = 0;
    phaseChan2 = 1;
    juce::BigInteger allLogged;
    allLogged.setRange (0, defaultChannelDisplayCount, true);
    peakLogChans = allLogged;
    channelWeights = createDefaultChannelWeights();
    loudnessRangeLimit = 15.0;
    momentaryLoudnessLimit = 8.0f;
    shortTermLoudnessLimit = 0.0f;
    peakLoggingAutoWriteEnabled = false;
    peakLoggingTimecodeTypeId = 1;
    resetChannelDisplayList();
    resetLoudnessColours();
    commitChannelRouting (*this);
    lastNeedleMeterHeight = 150;
    lastBarLength = 530;
    // Settings read anew bring their own remembered sizes: what the window took from the ones
    // before, and the user's size it had with them, no longer go with them.
    userWidth = userHeight = 0;
    appliedSize = {};

    for (auto& record : meterTypes)
        record.readFromXml (nullptr, defaultGlobalReferenceLevel);
}

void MeterSettings::readFromXml (juce::XmlElement* element)
{
    resetToDefaults();

    // A text that is not strict UTF-8 would make JUCE's string operations overrun their buffers:
    // the whole element counts as damaged, and nothing of it is read or migrated.
    if (element == nullptr || ! StoredText::isStrictUtf8 (*element))
        return;

    if (readVersion (*element) <= lastVersionBefore340)
        migrateFromVersion340 (*element);

    if (! hasTagIgnoringCase (*element, settingsRootTag))
        return;

    migrateMeterTypeNames (*element, getMeterTypeName (currentType));
    readRoot (*element);
}

void MeterSettings::readRoot (const juce::XmlElement& root)
{
    setMeterTypeByName (root.getStringAttribute ("scale", getMeterTypeName (currentType)));

    const double globalReferenceLevel =
        readReal (root, "referenceLevel", defaultGlobalReferenceLevel, MeterTypeSettings::Limits::minReferenceDb,
                  MeterTypeSettings::Limits::maxReferenceDb);

    monoGainReductionDb =
        readInt (root, "monoGainReductionDb", monoGainReductionDb, Limits::minMonoGainDb, Limits::maxMonoGainDb);
    alwaysOnTop = readBool (root, "alwaysOnTop", alwaysOnTop);
    showPeaks = readBool (root, "showPeaks", showPeaks);
    showPhase = readBool (root, "showPhase", showPhase);
    channelRoutingPresetName = root.getStringAttribute ("channelRoutingPresetName", channelRoutingPresetName);
    chan1 = readInputChannel (root, "chan1", chan1);
    chan2 = readInputChannel (root, "chan2", chan2);
    phaseChan1 = readInputChannel (root, "phaseChan1", phaseChan1);
    phaseChan2 = readInputChannel (root, "phaseChan2", phaseChan2);

    if (root.hasAttribute ("peakLogChans"))
        peakLogChans = readPeakLogChannels (root.getStringAttribute ("peakLogChans"));

    channelWeights =
        channelWeightsFromText (root.getStringAttribute ("channelWeights", channelWeightsToText (channelWeights)));
    loudnessRangeLimit = readReal (root, "loudnessRangeLimit", loudnessRangeLimit, Limits::minLoudnessRangeLimitLu,
                                   Limits::maxLoudnessRangeLimitLu);
    momentaryLoudnessLimit =
        static_cast<float> (readReal (root, "momentaryLoudnessLimit", static_cast<double> (momentaryLoudnessLimit),
                                      Limits::minLoudnessLimitLu, Limits::maxLoudnessLimitLu));
    shortTermLoudnessLimit =
        static_cast<float> (readReal (root, "shortTermLoudnessLimit", static_cast<double> (shortTermLoudnessLimit),
                                      Limits::minLoudnessLimitLu, Limits::maxLoudnessLimitLu));
    lastNeedleMeterHeight = readInt (root, "lastNeedleMeterHeight", lastNeedleMeterHeight, Limits::minNeedleMeterHeight,
                                     Limits::maxNeedleMeterHeight);
    lastBarLength = readInt (root, "lastBarLength", lastBarLength, Limits::minBarLength, Limits::maxBarLength);
    lastPeakLogFolder = root.getStringAttribute ("lastPeakLogFolder", lastPeakLogFolder);
    peakLoggingTimecodeTypeId = readInt (root, "peakLoggingTimecodeTypeId", peakLoggingTimecodeTypeId,
                                         Limits::minTimecodeTypeId, Limits::maxTimecodeTypeId);
    peakLoggingAutoWriteEnabled = readBool (root, "peakLoggingAutoWriteEnabled", peakLoggingAutoWriteEnabled);
    lastActivePrefsPanelTab = root.getStringAttribute ("lastActivePrefsPanelTab");

    readChannelDisplayList (root, "MULTICHAN", channelDisplays, ChannelDisplaySettings());

    ChannelDisplaySettings newLoudnessEntry;
    newLoudnessEntry.barCol = loudnessBarColour;
    newLoudnessEntry.midCol = loudnessBarColour;
    newLoudnessEntry.peakCol = loudnessPeakColour;
    newLoudnessEntry.needleCol = loudnessNeedleColour;
    readChannelDisplayList (root, "LOUDNESSCOLOURS", loudnessColours, newLoudnessEntry);

    for (auto* child : root.getChildIterator())
    {
        if (! hasTagIgnoringCase (*child, "METERTYPE"))
            continue;

        const auto name = child->getStringAttribute ("name");
        if (name.isEmpty())
            continue;

        auto type = MeterType::dBFS; // a name that matches no type is read into the dBFS record
        for (const auto& [value, typeName] : meterTypeNames)
            if (typeName == name)
                type = static_cast<MeterType> (value);

        getMeterTypeSettings (type).readFromXml (child, globalReferenceLevel);
    }

    readCustomConfiguration (findFirstChild (root, "CUSTOMCONFIGURATION"));
}

void MeterSettings::readCustomConfiguration (const juce::XmlElement* custom)
{
    if (custom == nullptr)
    {
        commitChannelRouting (*this);
        return;
    }

    auto& config = customConfiguration;
    readChannelDisplayList (*custom, "MULTICHAN", config.channelDisplays, ChannelDisplaySettings());
    config.channelWeights =
        channelWeightsFromText (custom->getStringAttribute ("channelWeights", channelWeightsToText (channelWeights)));
    config.loudnessRangeLimit = readReal (*custom, "loudnessRangeLimit", loudnessRangeLimit,
                                          Limits::minLoudnessRangeLimitLu, Limits::maxLoudnessRangeLimitLu);
    config.momentaryLoudnessLimit =
        static_cast<float> (readReal (*custom, "momentaryLoudnessLimit", static_cast<double> (momentaryLoudnessLimit),
                                      Limits::minLoudnessLimitLu, Limits::maxLoudnessLimitLu));
    config.shortTermLoudnessLimit =
        static_cast<float> (readReal (*custom, "shortTermLoudnessLimit", static_cast<double> (shortTermLoudnessLimit),
                                      Limits::minLoudnessLimitLu, Limits::maxLoudnessLimitLu));
    config.chan1 = readInputChannel (*custom, "chan1", config.chan1);
    config.chan2 = readInputChannel (*custom, "chan2", config.chan2);
    config.phaseChan1 = readInputChannel (*custom, "phaseChan1", config.phaseChan1);
    config.phaseChan2 = readInputChannel (*custom, "phaseChan2", config.phaseChan2);
}

std::unique_ptr<juce::XmlElement> MeterSettings::createXml() const
{
    auto root = std::make_unique<juce::XmlElement> (settingsRootTag);
    root->setAttribute ("version", currentVersionText);
    root->setAttribute ("scale", getMeterTypeName (currentType));
    root->setAttribute ("monoGainReductionDb", monoGainReductionDb);
    root->setAttribute ("alwaysOnTop", alwaysOnTop ? 1 : 0);
    root->setAttribute ("showPeaks", showPeaks ? 1 : 0);
    root->setAttribute ("showPhase", showPhase ? 1 : 0);
    root->setAttribute ("channelRoutingPresetName", channelRoutingPresetName);
    root->setAttribute ("chan1", chan1);
    root->setAttribute ("chan2", chan2);
    root->setAttribute ("phaseChan1", phaseChan1);
    root->setAttribute ("phaseChan2", phaseChan2);
    root->setAttribute ("peakLogChans", peakLogChans->toString (10));
    // Written also when empty: a missing attribute would read back as the default weights, while
    // readers of every version take the empty text as the empty list.
    root->setAttribute ("channelWeights", channelWeightsToText (channelWeights));
    writeReal (*root, "loudnessRangeLimit", loudnessRangeLimit);
    writeReal (*root, "momentaryLoudnessLimit", momentaryLoudnessLimit);
    writeReal (*root, "shortTermLoudnessLimit", shortTermLoudnessLimit);
    root->setAttribute ("lastNeedleMeterHeight", lastNeedleMeterHeight);
    root->setAttribute ("lastBarLength", lastBarLength);
    root->setAttribute ("lastPeakLogFolder", lastPeakLogFolder);
    root->setAttribute ("peakLoggingTimecodeTypeId", peakLoggingTimecodeTypeId);
    root->setAttribute ("peakLoggingAutoWriteEnabled", peakLoggingAutoWriteEnabled ? 1 : 0);
    root->setAttribute ("lastActivePrefsPanelTab", lastActivePrefsPanelTab);

    for (int k = 0; k < channelDisplays.size(); ++k)
        writeMeterChannel (*root, *channelDisplays.getUnchecked (k), k);

    for (const auto* entry : loudnessColours)
        writeLoudnessColours (*root, *entry);

    for (const auto& record : meterTypes)
        root->addChildElement (record.createXml (*this).release());

    auto* custom = root->createNewChildElement ("CUSTOMCONFIGURATION");
    for (int k = 0; k < customConfiguration.channelDisplays.size(); ++k)
        writeMeterChannel (*custom, *customConfiguration.channelDisplays.getUnchecked (k), k);

    custom->setAttribute ("chan1", customConfiguration.chan1);
    custom->setAttribute ("chan2", customConfiguration.chan2);
    custom->setAttribute ("phaseChan1", customConfiguration.phaseChan1);
    custom->setAttribute ("phaseChan2", customConfiguration.phaseChan2);
    custom->setAttribute ("channelWeights", channelWeightsToText (customConfiguration.channelWeights));
    writeReal (*custom, "loudnessRangeLimit", customConfiguration.loudnessRangeLimit);
    writeReal (*custom, "momentaryLoudnessLimit", customConfiguration.momentaryLoudnessLimit);
    writeReal (*custom, "shortTermLoudnessLimit", customConfiguration.shortTermLoudnessLimit);

    return root;
}
