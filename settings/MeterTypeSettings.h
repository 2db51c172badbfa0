#pragma once

#include "settings/DisplayCodes.h"
#include "settings/MeterType.h"
#include "settings/SettingsField.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

class MeterSettings;

/** The settings of one meter type: how the meter is drawn, its ballistics, reference and over
    levels, hold times, the goniometer beside it and the options of the loudness view.

    A plain record copied by value; its stored fields are SettingsFields, which count their
    changes (SettingsChanges), also when a whole record is assigned. Stored as the XML element
    "METERTYPE", one attribute per field named like the field (except `phaseOverTime`, stored as
    "phaseOvertime"); `type` and `batchProcessing` are not stored. The attribute names, their
    order and text forms are read back from files of earlier runs and must not change.

    Message thread (the preferences, the main view and the processor's state load and save). */
struct MeterTypeSettings
{
    // Ranges that reading an element clamps to. Stored files and host projects are outside input; a
    // damaged or crafted element must not reach the engine with values it cannot handle (a reference
    // percentage of 0 or 100 makes the ballistics' time constant infinite or zero, a huge hold time
    // overflows the millisecond conversion).
    struct Limits
    {
        static constexpr int minDisplayType = DisplayType::stereoNeedleTwinDisplay,
                             maxDisplayType = DisplayType::multiChannelBargraph;
        static constexpr int minViewFlags = 0, maxViewFlags = 0xFFFF;
        static constexpr int minIntegrationMs = 0, maxIntegrationMs = 10000;
        static constexpr int minIntegrationPercent = 1, maxIntegrationPercent = 99;
        static constexpr int minFallbackMs = 1, maxFallbackMs = 60000;
        static constexpr double minPhaseOverLevel = -1.0, maxPhaseOverLevel = 1.0;
        static constexpr int minPhaseOverMs = 0, maxPhaseOverMs = 60000;
        static constexpr double minReferenceDb = -100.0, maxReferenceDb = 20.0;
        static constexpr double minOverDb = -60.0, maxOverDb = 60.0;
        static constexpr double minHoldSeconds = -1.0, maxHoldSeconds = 3600.0; // negative: until reset
        static constexpr int minGoniometerPlacement = 1, maxGoniometerPlacement = 2;
        static constexpr int minRenderMethod = 0, maxRenderMethod = 16;
        static constexpr int minGoniometerSamples = 1, maxGoniometerSamples = 8192;
        static constexpr double minGoniometerFactor = 0.0, maxGoniometerFactor = 1.0;
        static constexpr double minRangeLimitLu = -60.0, maxRangeLimitLu = 60.0;
        static constexpr int minItemNo = 0, maxItemNo = 0xFFFF;
    };

    /** Display codes from this one on are bar meters; below it, needle meters. */
    static constexpr std::int32_t firstBarDisplayType = DisplayType::firstBargraph;

    /** Reference level of the EBU R 128 simple view: the target loudness -23 LUFS, always. */
    static constexpr double simpleViewReferenceLevel = -23.0;

    /** A record of `meterType` with every default established (as readFromXml with no element and
        the global reference level -18 dB). */
    explicit MeterTypeSettings (MeterType meterType = MeterType::dBFS);

    /** Overwrites the ballistics and alarm fields with the defaults of the record's own type:
        integration time and reference, fall-back time, reference and over level, adjustBelowPPM1,
        peak and over hold, phase alarm level and time. Every display and loudness-view field stays. */
    void applyTypeDefaults();

    /** Establishes the general defaults, then the type's (applyTypeDefaults), then gives the PPM types
        1 to 4 `globalReferenceLevel`; with an element, reads every attribute that is present
        (clamped, see Limits), leaving missing ones at these defaults. Type 7 always ends with the
        reference level -23. Attribute names are compared exactly, case included. */
    void readFromXml (const juce::XmlElement* element, double globalReferenceLevel);

    /** A new "METERTYPE" element with the 32 attributes in their stored order; "name" is the display
        name that `owner` holds for the record's type. */
    std::unique_ptr<juce::XmlElement> createXml (const MeterSettings& owner) const;

    MeterType type = MeterType::dBFS;
    SettingsField<std::int32_t> displayType = DisplayType::stereoNeedleTwinDisplay; ///< view code (DisplayType)
    SettingsField<bool> isVertical = false;
    SettingsField<bool> isBlock = false;
    SettingsField<bool> isSpecial = false;
    SettingsField<bool> isGoniometerEnabled = false;
    SettingsField<std::int32_t> goniometerPlacement = GoniometerPlacement::right; ///< GoniometerPlacement
    SettingsField<std::int32_t> goniometerRenderMethod = 2;
    SettingsField<std::int32_t> goniomterSampleDisplay = 1024; // the stored attribute's spelling
    SettingsField<float> goniometerDecay = 0.5f;
    SettingsField<float> goniometerBrightness = 0.13f;
    SettingsField<std::int32_t> integrationTime = 0;       ///< ms
    SettingsField<std::int32_t> integrationReference = 90; ///< percent of the steady reading reached in integrationTime
    SettingsField<std::int32_t> fallbackTime = 1800;       ///< ms
    SettingsField<float> phaseOverLevel = -0.5f;           ///< correlation, -1 to +1
    SettingsField<std::int32_t> phaseOverTime = 0;         ///< ms
    SettingsField<double> referenceLevel = 0.0;            ///< dB; target loudness for the loudness types
    SettingsField<double> overLevel = 0.0;                 ///< dB
    SettingsField<bool> adjustBelowPPM1 = false;
    SettingsField<double> peakHoldTime = 2.0; ///< s; negative = until reset
    SettingsField<double> overHoldTime = 0.5; ///< s; negative = until reset
    SettingsField<std::int32_t> additionalViewFlags = 0;
    SettingsField<float> RangeLowerLimitValue = 0.0f;
    SettingsField<float> RangeUpperLimitValue = 0.0f;
    SettingsField<std::int32_t> LoudnessBargraphDisplayItemNo = LoudnessItem::shortTermBar; ///< LoudnessItem
    SettingsField<std::int32_t> LoudnessUnitDisplayItemNo = LoudnessItem::unitLu;           ///< LoudnessItem
    SettingsField<std::int32_t> LoudnessScaleDisplayItemNo = LoudnessItem::narrowScale;     ///< LoudnessItem
    SettingsField<bool> enableUnitSwitch = true;
    SettingsField<bool> enableScaleSwitch = true;
    SettingsField<bool> enableIntegrationSwitch = true;
    SettingsField<bool> enableSpeechGatedLoudness = false;
    bool batchProcessing = false; ///< raised while files are metered in a batch; never stored
    SettingsField<std::int32_t> TruePeakScaleDisplayItemNo = TruePeakScaleItem::from24; ///< TruePeakScaleItem

private:
    void setGeneralDefaults();
};
