#pragma once

#include "settings/ChannelDisplaySettings.h"
#include "settings/ChannelRoutingPreset.h"
#include "settings/MeterTypeSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

/** Tag of the settings root element. */
inline constexpr const char* settingsRootTag = "Quorvalen";

/** Every setting of the meters: the current meter type, one MeterTypeSettings per type, the current
    and the custom channel routing, the colours and labels of the meter channels and of the loudness
    bars, the loudness limits, the peak-log options and a few sizes the windows remember.

    Stored as one XML element (tag "Quorvalen") in the application's properties and in the
    processor's state block; the attribute names, their order, their text forms and the migrations of
    older elements are read back from files of earlier versions and must not change.

    Every stored field is a SettingsField (the lists SettingsLists): a change, by whatever code,
    counts itself (SettingsChanges), so that whoever keeps a copy (the processor, for the state a
    host saves) compares again only after a change. A class-type field is read with get() or ->
    and changed in place with edit().

    Threads: built, read and changed on the message thread (the batch worker changes it while it
    holds the message-thread lock). The engine must not read it from the audio thread while the
    message thread may change it; it takes a copy of what it needs when it is rebuilt. Holds no lock. */
class MeterSettings
{
public:
    /** The largest number of meter channels (and channel weights) the program supports; longer lists
        in a stored element are cut here. */
    static constexpr int maxChannelEntries = 64;

    /** The meter type current after a reset (Type IIa BBC). */
    static constexpr MeterType defaultMeterType = MeterType::TypeIIa_BBC;

    /** The version this program writes ("30607", read as hexadecimal). */
    static constexpr const char* currentVersionText = "30607";

    // Ranges that reading an element clamps the root's numbers to (outside input, see
    // MeterTypeSettings::Limits for the per-type fields).
    struct Limits
    {
        static constexpr int minInputChannel = -1, maxInputChannel = 255; // -1 = none
        static constexpr int minMonoGainDb = -60, maxMonoGainDb = 0;
        static constexpr double minLoudnessRangeLimitLu = 0.0, maxLoudnessRangeLimitLu = 100.0;
        static constexpr double minLoudnessLimitLu = -100.0, maxLoudnessLimitLu = 100.0;
        static constexpr int minNeedleMeterHeight = 16, maxNeedleMeterHeight = 4096;
        static constexpr int minBarLength = 16, maxBarLength = 8192;
        static constexpr int minTimecodeTypeId = 1, maxTimecodeTypeId = 15;
    };

    static constexpr std::uint32_t loudnessBarColour = 0xFF8ECACA;
    static constexpr std::uint32_t loudnessPeakColour = 0xFFFFFF00;
    static constexpr std::uint32_t loudnessNeedleColour = 0xFFFFFFFF;

    /** Fills the type names and the thirteen records, then sets every default (readFromXml with no
        element). */
    MeterSettings();

    /** A new settings root element with every stored setting. Reals are written with the shortest
        text that reads back exactly; an empty weight list is written as the empty text and an empty
        label of entry 0 or 1 as an empty "label", so that they do not read back as the defaults. */
    std::unique_ptr<juce::XmlElement> createXml() const;

    /** Whether two settings elements (createXml) differ in what the meters measure or show: in
        anything but the views' memory of themselves, which is saved with the settings but changes
        no reading or view (isViewMemoryAttribute). */
    static bool differInWhatTheMetersShow (const juce::XmlElement& a, const juce::XmlElement& b);

    /** The attributes of the settings element that only remember how the views were left: the page
        the preferences showed last, the remembered needle height and bar length, the folder a
        file chooser opens at, and the main window's position (which the application adds). */
    static bool isViewMemoryAttribute (const juce::String& attributeName);

    /** Resets every setting to its default; then, given an element, migrates it in place when it was
        written by an older version (the migrated attributes are written into it) and reads it when
        its tag is "Quorvalen" (ignoring case). An element holding any text that is not strict UTF-8
        (StoredText::isStrictUtf8) is damaged and leaves every default. Missing attributes keep the
        defaults, numbers are clamped (Limits), channel lists stop at maxChannelEntries. Reports
        nothing, never throws. An element read from outside text comes from StoredText::parseXml. */
    void readFromXml (juce::XmlElement* element);

    /** Ten meter channels: inputs 0 and 1 labelled L and R (the stereo set's channel names), then
        eight without input or label, all
        in the default colours; also shows the phase meter on inputs 0 and 1. */
    void resetChannelDisplayList();

    /** The two loudness-bar colour entries (0: the loudness types, 1: the EBU simple view). */
    void resetLoudnessColours();

    /** One weight code per speaker of `preset`: discarded for an LFE speaker, boosted for a speaker
        at 60 to 120 degrees azimuth (either side, inclusive) below 30 degrees elevation, else normal
        (ITU-R BS.1770-4, Table 3: surround channels at 60..120 degrees get +1.5 dB). */
    static std::vector<std::int8_t> createDefaultChannelWeights (const ChannelRoutingPreset& preset);

    /** The weights of the default routing (Stereo 2): 0;0. */
    static std::vector<std::int8_t> createDefaultChannelWeights();

    /** Weight codes as text: decimal codes separated by ";", no separator at the end. */
    static juce::String channelWeightsToText (const std::vector<std::int8_t>& weights);

    /** Splits at every ";" (a final ";" adds nothing, ";;" gives a 0), reads each piece as a leading
        decimal integer (no number gives 0) and keeps its low byte; at most maxChannelEntries codes. */
    static std::vector<std::int8_t> channelWeightsFromText (const juce::String& text);

    /** Turns the bit masks "boostedChannels" and "discardedChannels" of older elements into a
        "channelWeights" text for the channels 0 to 9 (boosted wins). Nothing for a null element. */
    static void migrateChannelWeights (juce::XmlElement* element);

    /** Elements up to version 3.5.x knew types 6 and 7 as "EBU R 128: Loudness" and
        "EBU R 128: Loudness (SimpleView)": renames them in "scale" (written back in any case, with
        `defaultScale` when missing) and in the first child that carries each old name. Callers pass
        the name of the type a reader would make current (defaultMeterType for an element taken over
        from an older file): "scale" is written in any case, and an empty name would read as type 0. */
    static void migrateMeterTypeNames (juce::XmlElement& root, const juce::String& defaultScale);

    /** Rows and columns of the needle displays of the current record for `numMeters` meters: two
        needles share a display in the codes 30, 50 and 60; a block has two rows from three
        displays on; vertical stacks them; otherwise one row. Changes nothing. */
    void getLayoutForCurrentType (int& rows, int& columns, int numMeters) const;

    /** Makes the type with this display name current (type 0 when none matches); nothing changes
        when it is already current. The switch carries the display over where the new type can
        show it: a loudness type (6 to 12) on either side copies the orientation, and the new type
        gets the mono bargraph (80) when it is a loudness type, keeps its own display when it is
        Type IIa or IIb, else gets the stereo bargraph (70). Between the other types the display
        is copied when the new type is Type IIa or IIb or the old display is a bargraph (62 or
        more), the orientation with it when it is a bargraph; otherwise the new type gets 70. The
        record of the type left is not changed. */
    void setMeterTypeByName (const juce::String& name);

    /** The display names of the thirteen types in the order of their values. */
    juce::StringArray getMeterTypeNames() const;

    /** The display name of `type` from meterTypeNames (empty for an unknown value). */
    juce::String getMeterTypeName (MeterType type) const;

    /** The record of `type`, looked up by its `type` field (never by position). */
    MeterTypeSettings& getMeterTypeSettings (MeterType type);
    const MeterTypeSettings& getMeterTypeSettings (MeterType type) const;

    /** False when the current type is ATSC A/85 (2009 or 2013), true for every other type: the
        loudness displays step through their values differently for the two ATSC types. */
    bool isCurrentTypeNotAtsc() const noexcept
    {
        return currentType != MeterType::Loudness_A85_2009 && currentType != MeterType::Loudness_A85_2013;
    }

    /** The record of `currentType`. */
    MeterTypeSettings& getCurrentMeterTypeSettings() { return getMeterTypeSettings (currentType); }
    const MeterTypeSettings& getCurrentMeterTypeSettings() const { return getMeterTypeSettings (currentType); }

    SettingsField<MeterType> currentType = MeterType::TypeIIa_BBC;
    SettingsField<std::int32_t> monoGainReductionDb = -6;
    SettingsField<bool> alwaysOnTop = false;
    SettingsField<bool> showPeaks = false;
    SettingsField<bool> showPhase = true;
    SettingsField<juce::String> channelRoutingPresetName;

    // The current channel configuration (the same fields as ChannelConfiguration).
    SettingsField<std::int32_t> chan1 = 0;
    SettingsField<std::int32_t> chan2 = 1;
    SettingsField<std::int32_t> phaseChan1 = 0;
    SettingsField<std::int32_t> phaseChan2 = 1;
    SettingsField<juce::BigInteger> peakLogChans; ///< bit i = measurer i is logged; bits 0 to 31 are stored
    SettingsField<std::vector<std::int8_t>> channelWeights;
    SettingsField<double> loudnessRangeLimit = 15.0;
    SettingsField<float> momentaryLoudnessLimit = 8.0f;
    SettingsField<float> shortTermLoudnessLimit = 0.0f;

    float preferredWidth = 0.0f;  ///< last computed window size; not stored
    float preferredHeight = 0.0f; ///< last computed window size; not stored
    /** The size the user last gave the window (or editor) where it was not the preferred size; the
        window takes it again while it shows the meters as the settings hold them. Not stored: the
        program's stored window position carries it over a restart. 0: none. */
    std::int32_t userWidth = 0, userHeight = 0;
    /** The size computePreferredSize last gave the window (or editor), and the remembered sizes it
        came from; not stored. A window back at that size has them back: on its way to it a
        window manager may pass through other sizes (fitting the new size limits to the old size
        first), which are not the user's. */
    struct AppliedSize
    {
        std::int32_t width = 0, height = 0;
        std::int32_t barLength = 0, needleMeterHeight = 0, userWidth = 0, userHeight = 0;
        std::int32_t x = 0, y = 0; ///< the place it gave the window with that size
    } appliedSize;
    /** Where the standalone window was put last by anything but the program's own sizing (the
        user, another program, the stored position): the window goes back there with the next size
        the settings give it, once a move the program made to keep it whole on its display is no
        longer needed. Not stored: the stored window position carries the window's place. */
    bool hasUserPlace = false;
    std::int32_t userX = 0, userY = 0;
    SettingsField<std::int32_t> peakLoggingTimecodeTypeId = 1;
    SettingsField<bool> peakLoggingAutoWriteEnabled = false;
    SettingsField<juce::String> lastActivePrefsPanelTab;
    SettingsList<ChannelDisplaySettings> channelDisplays; ///< current configuration ("MULTICHAN")
    ChannelConfiguration customConfiguration;             ///< "CUSTOMCONFIGURATION"
    SettingsList<ChannelDisplaySettings> loudnessColours; ///< "LOUDNESSCOLOURS"
    SettingsField<std::int32_t> lastNeedleMeterHeight = 150;
    SettingsField<std::int32_t> lastBarLength = 530;
    SettingsField<juce::String> lastPeakLogFolder;
    std::map<int, juce::String> meterTypeNames;

    /** One record per type, in the record order 1, 2, 3, 4, 0, 5, 6 ... 12. */
    std::array<MeterTypeSettings, numMeterTypes> meterTypes;

private:
    void resetToDefaults();
    void readRoot (const juce::XmlElement& root);
    void readCustomConfiguration (const juce::XmlElement* custom);
    static void migrateFromVersion340 (juce::XmlElement& root);

    JUCE_DECLARE_NON_COPYABLE (MeterSettings)
};
