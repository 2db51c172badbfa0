/*
 * Builds, reads and writes the per-type settings record, with one row of ballistics and levels and
 * one stored name per meter type, both indexed by the MeterType value. A record is filled in a
 * fixed order: general display defaults, then the type's row, then the global reference level for
 * the PPM types, then any attributes of a stored element, clamped to Limits. Only after the first
 * block of attributes is the simple view's reference level forced, and the remaining attributes
 * are read after that. createXml writes the same fields back under the same attribute names, so an
 * element it produces reads back into an equal record.
 */
#include "settings/MeterTypeSettings.h"

#include "settings/MeterSettings.h"
#include "settings/SettingsText.h"

namespace
{
// One row of per-type defaults: times in milliseconds, the integration reference in percent, and
// levels in dB.
struct TypeDefaults
{
    std::int32_t integrationTimeMs;
    std::int32_t integrationReferencePercent;
    std::int32_t fallbackTimeMs;
    double referenceLevelDb;
    double overLevelDb;
};

// Ballistics and levels per type, in the order of the MeterType values. The PPM times follow
// IEC 60268-10 (Type I: 5 ms integration; Type II: 10 ms, fall-back 24 dB in 2.8 s; Nordic 2.4 s),
// the loudness targets EBU R 128 (-23 LUFS), ATSC A/85 and the others (-24 LKFS).
constexpr TypeDefaults typeDefaults[numMeterTypes] = {
    {0, 90, 1800, 0.0, 0.0},     // dBFS
    {5, 80, 2400, -18.0, 9.0},   // Type I Nordic
    {5, 80, 1800, -18.0, 9.0},   // Type I DIN
    {10, 80, 2800, -18.0, 8.0},  // Type IIa BBC
    {10, 80, 2800, -18.0, 9.0},  // Type IIb EBU
    {0, 80, 1000, 0.0, 0.0},     // true peak
    {10, 80, 2800, -23.0, -1.0}, // EBU R 128
    {10, 80, 2800, -23.0, -1.0}, // EBU R 128 simple view
    {10, 80, 2800, -24.0, -2.0}, // ATSC A/85 (2009)
    {10, 80, 2800, -24.0, -2.0}, // ATSC A/85 (2013)
    {10, 80, 2800, -24.0, -1.0}, // ITU-R BS.1770-3
    {10, 80, 2800, -24.0, -1.0}, // ARIB TR-B32
    {10, 80, 2800, -24.0, -2.0}, // FreeTV OP-59
};

// The stored type names, in MeterType order. Files written by earlier runs look types up by this
// exact text, so an entry must not be reworded.
constexpr const char* displayNames[numMeterTypes] = {
    "IEC 268-18 : Digital Audio (dBFS)", "IEC 268-10 Type I: Nordic N9",
    "IEC 268-10 Type I: DIN 45406",      "IEC 268-10 Type IIa: BBC Scale",
    "IEC 268-10 Type IIb: EBU Scale",    "ITU-R BS.1770-2: \"True-Peak\" Level",
    "EBU R 128 (2020): Loudness",        "EBU R 128 (2020): Loudness (SimpleView)",
    "ATSC A/85:2009 - Loudness",         "ATSC A/85:2013 - Loudness",
    "ITU-R BS.1770-3 - Loudness",        "ARIB TR-B32 (2013) - Loudness",
    "FreeTV OP-59 (2013) - Loudness",
};

// Maps a value outside 0 to 12 to 0, the dBFS row, so typeDefaults is never indexed past its 13
// rows; for example, -1 or 13 both give 0.
int typeIndex (MeterType type) noexcept
{
    const int index = static_cast<int> (type);
    return index >= 0 && index < numMeterTypes ? index : 0;
}

using Limits = MeterTypeSettings::Limits;
using namespace SettingsText;

// Reads through readReal in double, with the float fallback widened and the limits applied there,
// then narrows the result to float. For example, a missing goniometerDecay returns 0.5f unchanged.
float readFloat (const juce::XmlElement& e, const char* name, float fallback, double minValue, double maxValue)
{
    return static_cast<float> (readReal (e, name, static_cast<double> (fallback), minValue, maxValue));
}
} // namespace

// Unlike typeIndex, an out-of-range value gets no dBFS fallback here, only the empty text.
const char* meterTypeDisplayName (MeterType type) noexcept
{
    const int index = static_cast<int> (type);
    return index >= 0 && index < numMeterTypes ? displayNames[index] : "";
}

MeterTypeSettings::MeterTypeSettings (MeterType meterType) : type (meterType)
{
    // With no element and -18 dB, the PPM types get a reference of -18 and every other type keeps
    // the reference level from its own table row.
    readFromXml (nullptr, -18.0);
}

void MeterTypeSettings::setGeneralDefaults()
{
    // Exactly the four types for which hasNeedleScale is true start as the twin needle view; every
    // other type starts as a stereo bar graph.
    switch (type)
    {
    case MeterType::dBFS:
    case MeterType::TypeIIa_BBC:
    case MeterType::TypeIIb_EBU:
    case MeterType::TruePeak_ITU:
        displayType = DisplayType::stereoNeedleTwinDisplay;
        break;
    default:
        displayType = DisplayType::stereoBargraph;
        break;
    }

    // Every field below gets the same value for every type.
    isVertical = false;
    isBlock = false;
    isSpecial = false;
    isGoniometerEnabled = false;
    batchProcessing = false;
    goniometerPlacement = GoniometerPlacement::right;
    goniometerRenderMethod = 2;
    goniomterSampleDisplay = 1024;
    goniometerDecay = 0.5f;
    goniometerBrightness = 0.13f;
    additionalViewFlags = 0;
    RangeLowerLimitValue = 0.0f;
    RangeUpperLimitValue = 0.0f;
    LoudnessBargraphDisplayItemNo = LoudnessItem::shortTermBar;
    LoudnessUnitDisplayItemNo = LoudnessItem::unitLu;
    LoudnessScaleDisplayItemNo = LoudnessItem::narrowScale;
    TruePeakScaleDisplayItemNo = TruePeakScaleItem::from24;
    enableUnitSwitch = true;
    enableScaleSwitch = true;
    enableIntegrationSwitch = true;
    enableSpeechGatedLoudness = false;
}

void MeterTypeSettings::applyTypeDefaults()
{
    // typeIndex keeps the row lookup inside the table even for a MeterType cast from an
    // out-of-range integer.
    const auto& defaults = typeDefaults[typeIndex (type)];
    integrationTime = defaults.integrationTimeMs;
    integrationReference = defaults.integrationReferencePercent;
    fallbackTime = defaults.fallbackTimeMs;
    referenceLevel = defaults.referenceLevelDb;
    overLevel = defaults.overLevelDb;
    // Only Type IIb starts with adjustBelowPPM1 raised.
    adjustBelowPPM1 = (type == MeterType::TypeIIb_EBU);
    // The hold times and the phase alarm are the same for every type and are not taken from the
    // table.
    peakHoldTime = 2.0;
    overHoldTime = 0.5;
    phaseOverLevel = -0.5f;
    phaseOverTime = 0;
}

void MeterTypeSettings::readFromXml (const juce::XmlElement* element, double globalReferenceLevel)
{
    // Both default passes run before anything is read, so a field whose attribute is missing ends
    // with its default and never with the record's earlier value.
    setGeneralDefaults();
    applyTypeDefaults();

    // This overrides the table's -18 dB for types 1 to 4; for example, a global reference of -20
    // gives Nordic -20. A stored referenceLevel attribute read below still wins.
    if (isPpmType (type))
        referenceLevel = globalReferenceLevel;

    if (element != nullptr)
    {
        const auto& e = *element;
        // Each reader takes the current default as its fallback, so an absent attribute leaves the
        // field unchanged; a present one is clamped to its Limits range.
        displayType = readInt (e, "displayType", displayType, Limits::minDisplayType, Limits::maxDisplayType);
        isVertical = readBool (e, "isVertical", isVertical);
        isBlock = readBool (e, "isBlock", isBlock);
        isSpecial = readBool (e, "isSpecial", isSpecial);
        additionalViewFlags =
            readInt (e, "additionalViewFlags", additionalViewFlags, Limits::minViewFlags, Limits::maxViewFlags);
        integrationTime =
            readInt (e, "integrationTime", integrationTime, Limits::minIntegrationMs, Limits::maxIntegrationMs);
        integrationReference = readInt (e, "integrationReference", integrationReference, Limits::minIntegrationPercent,
                                        Limits::maxIntegrationPercent);
        fallbackTime = readInt (e, "fallbackTime", fallbackTime, Limits::minFallbackMs, Limits::maxFallbackMs);
        phaseOverLevel =
            readFloat (e, "phaseOverLevel", phaseOverLevel, Limits::minPhaseOverLevel, Limits::maxPhaseOverLevel);
        // The attribute is spelled "phaseOvertime", matching what createXml writes.
        phaseOverTime = readInt (e, "phaseOvertime", phaseOverTime, Limits::minPhaseOverMs, Limits::maxPhaseOverMs);
        referenceLevel = readReal (e, "referenceLevel", referenceLevel, Limits::minReferenceDb, Limits::maxReferenceDb);
    }

    // This runs after the stored referenceLevel has been read, so type 7 discards any stored
    // reference level and always ends at -23.
    if (type == MeterType::Loudness_EBU_SimpleView)
        referenceLevel = simpleViewReferenceLevel;

    // Without an element, the fields below keep the values from setGeneralDefaults and
    // applyTypeDefaults.
    if (element == nullptr)
        return;

    const auto& e = *element;
    // This second block is read after the simple-view override and is unaffected by it.
    overLevel = readReal (e, "overLevel", overLevel, Limits::minOverDb, Limits::maxOverDb);
    adjustBelowPPM1 = readBool (e, "adjustBelowPPM1", adjustBelowPPM1);
    peakHoldTime = readReal (e, "peakHoldTime", peakHoldTime, Limits::minHoldSeconds, Limits::maxHoldSeconds);
    overHoldTime = readReal (e, "overHoldTime", overHoldTime, Limits::minHoldSeconds, Limits::maxHoldSeconds);
    isGoniometerEnabled = readBool (e, "isGoniometerEnabled", isGoniometerEnabled);
    goniometerPlacement = readInt (e, "goniometerPlacement", goniometerPlacement, Limits::minGoniometerPlacement,
                                   Limits::maxGoniometerPlacement);
    goniometerRenderMethod =
        readInt (e, "goniometerRenderMethod", goniometerRenderMethod, Limits::minRenderMethod, Limits::maxRenderMethod);
    // The attribute keeps the field's spelling "goniomterSampleDisplay", as createXml writes it.
    goniomterSampleDisplay = readInt (e, "goniomterSampleDisplay", goniomterSampleDisplay, Limits::minGoniometerSamples,
                                      Limits::maxGoniometerSamples);
    goniometerDecay =
        readFloat (e, "goniometerDecay", goniometerDecay, Limits::minGoniometerFactor, Limits::maxGoniometerFactor);
    goniometerBrightness = readFloat (e, "goniometerBrightness", goniometerBrightness, Limits::minGoniometerFactor,
                                      Limits::maxGoniometerFactor);
    // The lower and upper limit values are each clamped on their own to -60 to 60 LU.
    RangeLowerLimitValue =
        readFloat (e, "RangeLowerLimitValue", RangeLowerLimitValue, Limits::minRangeLimitLu, Limits::maxRangeLimitLu);
    RangeUpperLimitValue =
        readFloat (e, "RangeUpperLimitValue", RangeUpperLimitValue, Limits::minRangeLimitLu, Limits::maxRangeLimitLu);
    LoudnessBargraphDisplayItemNo = readInt (e, "LoudnessBargraphDisplayItemNo", LoudnessBargraphDisplayItemNo,
                                             Limits::minItemNo, Limits::maxItemNo);
    LoudnessUnitDisplayItemNo =
        readInt (e, "LoudnessUnitDisplayItemNo", LoudnessUnitDisplayItemNo, Limits::minItemNo, Limits::maxItemNo);
    LoudnessScaleDisplayItemNo =
        readInt (e, "LoudnessScaleDisplayItemNo", LoudnessScaleDisplayItemNo, Limits::minItemNo, Limits::maxItemNo);
    enableUnitSwitch = readBool (e, "enableUnitSwitch", enableUnitSwitch);
    enableScaleSwitch = readBool (e, "enableScaleSwitch", enableScaleSwitch);
    enableIntegrationSwitch = readBool (e, "enableIntegrationSwitch", enableIntegrationSwitch);
    enableSpeechGatedLoudness = readBool (e, "enableSpeechGatedLoudness", enableSpeechGatedLoudness);
    TruePeakScaleDisplayItemNo =
        readInt (e, "TruePeakScaleDisplayItemNo", TruePeakScaleDisplayItemNo, Limits::minItemNo, Limits::maxItemNo);
}

// Attributes are written in a fixed order, while readFromXml looks each one up by name, so their
// order does not affect reading.
std::unique_ptr<juce::XmlElement> MeterTypeSettings::createXml (const MeterSettings& owner) const
{
    auto e = std::make_unique<juce::XmlElement> ("METERTYPE");
    // The name comes from owner rather than from meterTypeDisplayName, and readFromXml never reads
    // it back.
    e->setAttribute ("name", owner.getMeterTypeName (type));
    e->setAttribute ("displayType", displayType);
    // Booleans are written as 1 or 0.
    e->setAttribute ("isVertical", isVertical ? 1 : 0);
    e->setAttribute ("isBlock", isBlock ? 1 : 0);
    e->setAttribute ("isSpecial", isSpecial ? 1 : 0);
    e->setAttribute ("additionalViewFlags", additionalViewFlags);
    e->setAttribute ("integrationTime", integrationTime);
    e->setAttribute ("integrationReference", integrationReference);
    e->setAttribute ("fallbackTime", fallbackTime);
    // Float and double fields go through writeReal, the counterpart of the readReal used when
    // reading.
    writeReal (*e, "phaseOverLevel", phaseOverLevel);
    e->setAttribute ("phaseOvertime", phaseOverTime);
    writeReal (*e, "referenceLevel", referenceLevel);
    writeReal (*e, "overLevel", overLevel);
    e->setAttribute ("adjustBelowPPM1", adjustBelowPPM1 ? 1 : 0);
    writeReal (*e, "peakHoldTime", peakHoldTime);
    writeReal (*e, "overHoldTime", overHoldTime);
    e->setAttribute ("isGoniometerEnabled", isGoniometerEnabled ? 1 : 0);
    e->setAttribute ("goniometerPlacement", goniometerPlacement);
    e->setAttribute ("goniometerRenderMethod", goniometerRenderMethod);
    e->setAttribute ("goniomterSampleDisplay", goniomterSampleDisplay);
    writeReal (*e, "goniometerDecay", goniometerDecay);
    writeReal (*e, "goniometerBrightness", goniometerBrightness);
    writeReal (*e, "RangeLowerLimitValue", RangeLowerLimitValue);
    writeReal (*e, "RangeUpperLimitValue", RangeUpperLimitValue);
    e->setAttribute ("LoudnessBargraphDisplayItemNo", LoudnessBargraphDisplayItemNo);
    e->setAttribute ("LoudnessUnitDisplayItemNo", LoudnessUnitDisplayItemNo);
    e->setAttribute ("LoudnessScaleDisplayItemNo", LoudnessScaleDisplayItemNo);
    e->setAttribute ("enableUnitSwitch", enableUnitSwitch ? 1 : 0);
    e->setAttribute ("enableScaleSwitch", enableScaleSwitch ? 1 : 0);
    e->setAttribute ("enableIntegrationSwitch", enableIntegrationSwitch ? 1 : 0);
    e->setAttribute ("enableSpeechGatedLoudness", enableSpeechGatedLoudness ? 1 : 0);
    e->setAttribute ("TruePeakScaleDisplayItemNo", TruePeakScaleDisplayItemNo);
    return e;
}
