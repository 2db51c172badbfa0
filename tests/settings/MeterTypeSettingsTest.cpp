/*
 * Tests for MeterTypeSettings: the defaults each meter type starts with, how a global reference
 * level is applied when reading, which fields applyTypeDefaults resets, the exact attributes
 * createXml writes, the XML round trip, how attribute text is decoded, and how out-of-range
 * numbers are clamped. Every reading test goes through readElement, which builds a record for the
 * type and then calls readFromXml, so anything the element lacks keeps the type's default.
 * expectSameStoredFields compares only the fields that are written to XML, which leaves out the
 * type and batchProcessing.
 */
#include "settings/MeterTypeSettings.h"
#include "settings/MeterSettings.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
/** Every stored field, compared one by one. */
void expectSameStoredFields (const MeterTypeSettings& a, const MeterTypeSettings& b)
{
    // The type is not compared because readElement passes it in rather than reading it back, and
    // batchProcessing is not compared because the round-trip test shows it is never written.
    EXPECT_EQ (a.displayType, b.displayType);
    EXPECT_EQ (a.isVertical, b.isVertical);
    EXPECT_EQ (a.isBlock, b.isBlock);
    EXPECT_EQ (a.isSpecial, b.isSpecial);
    EXPECT_EQ (a.additionalViewFlags, b.additionalViewFlags);
    EXPECT_EQ (a.integrationTime, b.integrationTime);
    EXPECT_EQ (a.integrationReference, b.integrationReference);
    EXPECT_EQ (a.fallbackTime, b.fallbackTime);
    EXPECT_EQ (a.phaseOverLevel, b.phaseOverLevel);
    EXPECT_EQ (a.phaseOverTime, b.phaseOverTime);
    EXPECT_EQ (a.referenceLevel, b.referenceLevel);
    EXPECT_EQ (a.overLevel, b.overLevel);
    EXPECT_EQ (a.adjustBelowPPM1, b.adjustBelowPPM1);
    EXPECT_EQ (a.peakHoldTime, b.peakHoldTime);
    EXPECT_EQ (a.overHoldTime, b.overHoldTime);
    EXPECT_EQ (a.isGoniometerEnabled, b.isGoniometerEnabled);
    EXPECT_EQ (a.goniometerPlacement, b.goniometerPlacement);
    EXPECT_EQ (a.goniometerRenderMethod, b.goniometerRenderMethod);
    EXPECT_EQ (a.goniomterSampleDisplay, b.goniomterSampleDisplay);
    EXPECT_EQ (a.goniometerDecay, b.goniometerDecay);
    EXPECT_EQ (a.goniometerBrightness, b.goniometerBrightness);
    EXPECT_EQ (a.RangeLowerLimitValue, b.RangeLowerLimitValue);
    EXPECT_EQ (a.RangeUpperLimitValue, b.RangeUpperLimitValue);
    EXPECT_EQ (a.LoudnessBargraphDisplayItemNo, b.LoudnessBargraphDisplayItemNo);
    EXPECT_EQ (a.LoudnessUnitDisplayItemNo, b.LoudnessUnitDisplayItemNo);
    EXPECT_EQ (a.LoudnessScaleDisplayItemNo, b.LoudnessScaleDisplayItemNo);
    EXPECT_EQ (a.enableUnitSwitch, b.enableUnitSwitch);
    EXPECT_EQ (a.enableScaleSwitch, b.enableScaleSwitch);
    EXPECT_EQ (a.enableIntegrationSwitch, b.enableIntegrationSwitch);
    EXPECT_EQ (a.enableSpeechGatedLoudness, b.enableSpeechGatedLoudness);
    EXPECT_EQ (a.TruePeakScaleDisplayItemNo, b.TruePeakScaleDisplayItemNo);
}

// A null element reads no attributes, so the result is the constructor's defaults plus whatever
// the global reference changes. The default of -18.0 equals the reference in the PPM rows of the
// defaults table, so a plain read of those types leaves their reference unchanged.
MeterTypeSettings readElement (MeterType type, const juce::XmlElement* e, double globalReference = -18.0)
{
    MeterTypeSettings record (type);
    record.readFromXml (e, globalReference);
    return record;
}
} // namespace

TEST (MeterTypeSettings, EveryTypeHasItsDefaults)
{
    // Holds only the fields whose defaults differ between types; the fields shared by all types
    // are checked by fixed expectations inside the loop.
    struct Row
    {
        MeterType type;
        int displayType, integrationMs, integrationPercent, fallbackMs;
        double referenceDb, overDb;
        bool adjustBelowPPM1;
    };
    // Example row: TypeIIb_EBU is the only row with adjustBelowPPM1 true, and the only TypeII row
    // whose overLevel is 9.0 rather than 8.0.
    const Row rows[] = {
        {MeterType::dBFS, 10, 0, 90, 1800, 0.0, 0.0, false},
        {MeterType::TypeI_Nordic, 70, 5, 80, 2400, -18.0, 9.0, false},
        {MeterType::TypeI_DIN, 70, 5, 80, 1800, -18.0, 9.0, false},
        {MeterType::TypeIIa_BBC, 10, 10, 80, 2800, -18.0, 8.0, false},
        {MeterType::TypeIIb_EBU, 10, 10, 80, 2800, -18.0, 9.0, true},
        {MeterType::TruePeak_ITU, 10, 0, 80, 1000, 0.0, 0.0, false},
        {MeterType::Loudness_EBU, 70, 10, 80, 2800, -23.0, -1.0, false},
        {MeterType::Loudness_EBU_SimpleView, 70, 10, 80, 2800, -23.0, -1.0, false},
        {MeterType::Loudness_A85_2009, 70, 10, 80, 2800, -24.0, -2.0, false},
        {MeterType::Loudness_A85_2013, 70, 10, 80, 2800, -24.0, -2.0, false},
        {MeterType::Loudness_BS1770_3, 70, 10, 80, 2800, -24.0, -1.0, false},
        {MeterType::Loudness_ARIB_TRB32, 70, 10, 80, 2800, -24.0, -1.0, false},
        {MeterType::Loudness_FreeTV_OP59, 70, 10, 80, 2800, -24.0, -2.0, false},
    };

    for (const auto& row : rows)
    {
        // Names the failing type in the output, because every row runs through the same
        // expectations.
        SCOPED_TRACE (meterTypeDisplayName (row.type));
        const auto r = readElement (row.type, nullptr);
        EXPECT_EQ (r.type, row.type);
        EXPECT_EQ (r.displayType, row.displayType);
        EXPECT_EQ (r.integrationTime, row.integrationMs);
        EXPECT_EQ (r.integrationReference, row.integrationPercent);
        EXPECT_EQ (r.fallbackTime, row.fallbackMs);
        EXPECT_EQ (r.referenceLevel, row.referenceDb);
        EXPECT_EQ (r.overLevel, row.overDb);
        EXPECT_EQ (r.adjustBelowPPM1, row.adjustBelowPPM1);
        // Hold times share one default for every type; the clamping test names their limit
        // maxHoldSeconds.
        EXPECT_EQ (r.peakHoldTime, 2.0);
        EXPECT_EQ (r.overHoldTime, 0.5);
        EXPECT_EQ (r.phaseOverLevel, -0.5f);
        EXPECT_EQ (r.phaseOverTime, 0);
        // View, goniometer and loudness-view options are the same for every type.
        EXPECT_FALSE (r.isVertical || r.isBlock || r.isSpecial || r.batchProcessing);
        EXPECT_EQ (r.additionalViewFlags, 0);
        EXPECT_FALSE (r.isGoniometerEnabled);
        EXPECT_EQ (r.goniometerPlacement, 2);
        EXPECT_EQ (r.goniometerRenderMethod, 2);
        EXPECT_EQ (r.goniomterSampleDisplay, 1024);
        EXPECT_EQ (r.goniometerDecay, 0.5f);
        EXPECT_EQ (r.goniometerBrightness, 0.13f);
        EXPECT_EQ (r.RangeLowerLimitValue, 0.0f);
        EXPECT_EQ (r.RangeUpperLimitValue, 0.0f);
        EXPECT_EQ (r.LoudnessBargraphDisplayItemNo, 16);
        EXPECT_EQ (r.LoudnessUnitDisplayItemNo, 16);
        EXPECT_EQ (r.LoudnessScaleDisplayItemNo, 16);
        EXPECT_EQ (r.TruePeakScaleDisplayItemNo, 16);
        EXPECT_TRUE (r.enableUnitSwitch && r.enableScaleSwitch && r.enableIntegrationSwitch);
        EXPECT_FALSE (r.enableSpeechGatedLoudness);
    }
}

// Reads each type twice, once with a global reference of -20 and once with the default, and
// compares the two reference levels.
TEST (MeterTypeSettings, GlobalReferenceLevelReachesOnlyThePpmTypes)
{
    // Loops over every MeterType value up to numMeterTypes, so a type added to the enum is covered
    // here even if it has no row in the defaults table.
    for (int t = 0; t < numMeterTypes; ++t)
    {
        const auto type = static_cast<MeterType> (t);
        SCOPED_TRACE (meterTypeDisplayName (type));
        const auto withGlobal = readElement (type, nullptr, -20.0);
        const auto plain = readElement (type, nullptr);
        // For a PPM type, the -20 must replace the default. For any other type, the result must
        // equal the plain read. For example, Loudness_EBU must stay at its -23.0.
        EXPECT_EQ (withGlobal.referenceLevel, isPpmType (type) ? -20.0 : plain.referenceLevel.get());
    }
}

TEST (MeterTypeSettings, ApplyTypeDefaultsResetsBallisticsOnly)
{
    // The first four assignments change view, goniometer and loudness-view fields, and the rest
    // change ballistics; only the ballistics are expected to be reset.
    MeterTypeSettings r (MeterType::TypeIIb_EBU);
    r.goniometerDecay = 0.9f;
    r.displayType = 110;
    r.isGoniometerEnabled = true;
    r.LoudnessUnitDisplayItemNo = 32;
    r.integrationTime = 300;
    r.fallbackTime = 200;
    r.referenceLevel = -12.0;
    r.overLevel = 3.0;
    r.adjustBelowPPM1 = false;
    r.peakHoldTime = -1.0;
    r.overHoldTime = 5.0;
    r.phaseOverLevel = 0.3f;
    r.phaseOverTime = 500;

    r.applyTypeDefaults();

    // The non-ballistic fields must survive the reset unchanged.
    EXPECT_EQ (r.goniometerDecay, 0.9f);
    EXPECT_EQ (r.displayType, 110);
    EXPECT_TRUE (r.isGoniometerEnabled);
    EXPECT_EQ (r.LoudnessUnitDisplayItemNo, 32);
    // The expected record is a fresh TypeIIb_EBU record with only the four kept fields copied in.
    // So every ballistic field must be back at the type default: for example adjustBelowPPM1
    // returns to true, overLevel to 9.0 and fallbackTime to 2800.
    expectSameStoredFields (r,
                            []
                            {
                                MeterTypeSettings expected (MeterType::TypeIIb_EBU);
                                expected.goniometerDecay = 0.9f;
                                expected.displayType = 110;
                                expected.isGoniometerEnabled = true;
                                expected.LoudnessUnitDisplayItemNo = 32;
                                return expected;
                            }());
}

TEST (MeterTypeSettings, WritesTheAttributesInTheirStoredOrderAndSpelling)
{
    // A default MeterSettings is enough to serve as the owner that createXml takes.
    const MeterSettings owner;
    const auto e = MeterTypeSettings (MeterType::TypeIIa_BBC).createXml (owner);

    // The loop compares by index, so both order and spelling are pinned. The attribute
    // phaseOvertime is written with a lower-case t even though the field is phaseOverTime.
    // Whole-valued doubles such as referenceLevel are written with one decimal ("-18.0"), while
    // ints have none.
    const std::pair<const char*, const char*> expected[] = {
        {"name", "IEC 268-10 Type IIa: BBC Scale"},
        {"displayType", "10"},
        {"isVertical", "0"},
        {"isBlock", "0"},
        {"isSpecial", "0"},
        {"additionalViewFlags", "0"},
        {"integrationTime", "10"},
        {"integrationReference", "80"},
        {"fallbackTime", "2800"},
        {"phaseOverLevel", "-0.5"},
        {"phaseOvertime", "0"},
        {"referenceLevel", "-18.0"},
        {"overLevel", "8.0"},
        {"adjustBelowPPM1", "0"},
        {"peakHoldTime", "2.0"},
        {"overHoldTime", "0.5"},
        {"isGoniometerEnabled", "0"},
        {"goniometerPlacement", "2"},
        {"goniometerRenderMethod", "2"},
        {"goniomterSampleDisplay", "1024"},
        {"goniometerDecay", "0.5"},
        {"goniometerBrightness", "0.13"},
        {"RangeLowerLimitValue", "0.0"},
        {"RangeUpperLimitValue", "0.0"},
        {"LoudnessBargraphDisplayItemNo", "16"},
        {"LoudnessUnitDisplayItemNo", "16"},
        {"LoudnessScaleDisplayItemNo", "16"},
        {"enableUnitSwitch", "1"},
        {"enableScaleSwitch", "1"},
        {"enableIntegrationSwitch", "1"},
        {"enableSpeechGatedLoudness", "0"},
        {"TruePeakScaleDisplayItemNo", "16"},
    };

    EXPECT_EQ (e->getTagName(), "METERTYPE");
    // ASSERT rather than EXPECT, so the indexed loop below never asks for an attribute past the
    // end.
    ASSERT_EQ (e->getNumAttributes(), 32);
    for (int i = 0; i < 32; ++i)
    {
        SCOPED_TRACE (expected[i].first);
        EXPECT_EQ (e->getAttributeName (i), expected[i].first);
        EXPECT_EQ (e->getAttributeValue (i), expected[i].second);
    }
    EXPECT_EQ (e->getNumChildElements(), 0);
}

TEST (MeterTypeSettings, ARecordWithEveryFieldChangedRoundTrips)
{
    const MeterSettings owner;
    // Every field is moved off its Loudness_BS1770_3 default, so a field that was dropped or
    // mis-read would show up as a mismatch after reading back.
    MeterTypeSettings changed (MeterType::Loudness_BS1770_3);
    changed.displayType = 110;
    changed.isVertical = true;
    changed.isBlock = true;
    changed.isSpecial = true;
    changed.additionalViewFlags = 0x13;
    changed.integrationTime = 300;
    changed.integrationReference = 90;
    changed.fallbackTime = 3200;
    changed.phaseOverLevel = -0.35f;
    changed.phaseOverTime = 750;
    changed.referenceLevel = -27.3;
    changed.overLevel = -1.7;
    changed.adjustBelowPPM1 = true;
    // A hold time of -1 is the value the clamping test calls "until reset"; it must be written as
    // "-1.0" and survive the round trip.
    changed.peakHoldTime = -1.0;
    changed.overHoldTime = 4.3;
    changed.isGoniometerEnabled = true;
    changed.goniometerPlacement = 1;
    changed.goniometerRenderMethod = 3;
    changed.goniomterSampleDisplay = 4096;
    changed.goniometerDecay = 0.7f;
    changed.goniometerBrightness = 0.3f;
    changed.RangeLowerLimitValue = -6.75f;
    changed.RangeUpperLimitValue = 4.5f;
    changed.LoudnessBargraphDisplayItemNo = 32;
    changed.LoudnessUnitDisplayItemNo = 32;
    changed.LoudnessScaleDisplayItemNo = 32;
    changed.enableUnitSwitch = false;
    changed.enableScaleSwitch = false;
    changed.enableIntegrationSwitch = false;
    changed.enableSpeechGatedLoudness = true;
    changed.TruePeakScaleDisplayItemNo = 48;
    // batchProcessing is set but must not be written, so it reads back as false.
    changed.batchProcessing = true;

    const auto e = changed.createXml (owner);
    EXPECT_EQ (e->getStringAttribute ("peakHoldTime"), "-1.0");
    EXPECT_FALSE (e->hasAttribute ("batchProcessing"));
    // The record carries no type attribute; the type is only reflected in the name attribute.
    EXPECT_FALSE (e->hasAttribute ("type"));

    // The type has to be given again here, because it is not restored from the element.
    const auto back = readElement (MeterType::Loudness_BS1770_3, e.get());
    expectSameStoredFields (back, changed);
    EXPECT_FALSE (back.batchProcessing);
    // Writing the read-back record again must give an equivalent element. The false argument makes
    // attribute order count too, so nothing may be lost or reordered on a second pass.
    EXPECT_TRUE (e->isEquivalentTo (back.createXml (owner).get(), false));
}

TEST (MeterTypeSettings, SimpleViewAlwaysReadsItsReferenceAsMinus23)
{
    juce::XmlElement e ("METERTYPE");
    e.setAttribute ("referenceLevel", "-20.0");
    // The same element gives -23.0 for the simple view but -20.0 for Loudness_EBU, so only the
    // simple view overrides a stored reference.
    EXPECT_EQ (readElement (MeterType::Loudness_EBU_SimpleView, &e).referenceLevel, -23.0);
    EXPECT_EQ (readElement (MeterType::Loudness_EBU, &e).referenceLevel, -20.0);
    // The global reference does not reach the simple view either.
    EXPECT_EQ (readElement (MeterType::Loudness_EBU_SimpleView, nullptr, -30.0).referenceLevel, -23.0);
}

TEST (MeterTypeSettings, AttributesDecodeAsStoredFilesWriteThem)
{
    struct Row
    {
        const char* attribute;
        const char* text;
        double expected; // the field's value after reading, as a double
    };
    // Turns the one field a row names into a double so every row can compare the same way; an
    // attribute it does not know fails the test instead of passing silently.
    const auto fieldValue = [] (const MeterTypeSettings& r, const std::string& attribute) -> double
    {
        if (attribute == "isVertical")
            return r.isVertical ? 1.0 : 0.0;
        if (attribute == "integrationTime")
            return r.integrationTime;
        if (attribute == "phaseOvertime")
            return r.phaseOverTime;
        if (attribute == "PhaseOverLevel" || attribute == "phaseOverLevel")
            return static_cast<double> (r.phaseOverLevel);
        if (attribute == "overLevel")
            return r.overLevel;
        if (attribute == "goniometerDecay")
            return static_cast<double> (r.goniometerDecay);
        ADD_FAILURE() << attribute;
        return 0.0;
    };
    // As the rows show, text whose first non-space character is 1, t or y reads as true, while "2"
    // and empty text read as false. Numbers take their leading numeric part: "12ms" gives 12 and
    // "abc" gives 0. A present but empty attribute gives 0 rather than the default; for example
    // overLevel "" gives 0.0, not the BBC type's 8.0.
    const Row rows[] = {
        {"isVertical", "true", 1},
        {"isVertical", "Yes", 1},
        {"isVertical", " 1", 1},
        {"isVertical", "T", 1},
        {"isVertical", "false", 0},
        {"isVertical", "0", 0},
        {"isVertical", "2", 0},
        {"isVertical", "", 0},
        {"integrationTime", "", 0},
        {"integrationTime", "abc", 0},
        {"integrationTime", "12ms", 12},
        {"integrationTime", " -0", 0},
        {"phaseOvertime", "250", 250},
        {"overLevel", "", 0.0},
        {"overLevel", "2.5dB", 2.5},
        {"overLevel", "-1e1", -10.0},
        {"goniometerDecay", "0.25", 0.25},
        {"phaseOverLevel", "-0.1", static_cast<double> (-0.1f)}, // narrowed to float
        {"PhaseOverLevel", "0.9", -0.5},                         // wrong case: ignored, default stays
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.attribute) + "=\"" + row.text + "\"");
        juce::XmlElement e ("METERTYPE");
        e.setAttribute (row.attribute, row.text);
        // TypeIIa_BBC has non-zero defaults (integration time 10, over level 8.0), so a value of 0
        // read from empty text can be told apart from a default that was kept.
        EXPECT_EQ (fieldValue (readElement (MeterType::TypeIIa_BBC, &e), row.attribute), row.expected);
    }
}

TEST (MeterTypeSettings, AMissingAttributeKeepsTheTypeDefault)
{
    juce::XmlElement e ("METERTYPE");
    e.setAttribute ("displayType", 110);

    // Both sides use the same -9.0 global reference, so however it is applied to TypeI_DIN, only
    // displayType can differ.
    auto expected = readElement (MeterType::TypeI_DIN, nullptr, -9.0);
    expected.displayType = 110;
    expectSameStoredFields (readElement (MeterType::TypeI_DIN, &e, -9.0), expected);
}

TEST (MeterTypeSettings, DamagedNumbersAreClampedIntoSafeRanges)
{
    using L = MeterTypeSettings::Limits;
    juce::XmlElement e ("METERTYPE");
    e.setAttribute ("displayType", "-5");
    e.setAttribute ("additionalViewFlags", "-1");
    e.setAttribute ("integrationTime", "99999999999999");
    e.setAttribute ("integrationReference", "100");
    e.setAttribute ("fallbackTime", "0");
    e.setAttribute ("phaseOverLevel", "-7");
    e.setAttribute ("phaseOvertime", "-1000");
    e.setAttribute ("referenceLevel", "nan");
    e.setAttribute ("overLevel", "1e308");
    e.setAttribute ("peakHoldTime", "1e300");
    e.setAttribute ("overHoldTime", "-1e300");
    e.setAttribute ("goniometerPlacement", "7");
    e.setAttribute ("goniometerRenderMethod", "-3");
    e.setAttribute ("goniomterSampleDisplay", "2147483647");
    e.setAttribute ("goniometerDecay", "inf");
    e.setAttribute ("goniometerBrightness", "-0.5");
    e.setAttribute ("RangeLowerLimitValue", "-1e9");
    e.setAttribute ("RangeUpperLimitValue", "1e9");
    e.setAttribute ("LoudnessUnitDisplayItemNo", "-16");
    e.setAttribute ("TruePeakScaleDisplayItemNo", "9999999");

    // Each attribute lies just past one edge of its range. Values below the range come out at its
    // lower end and values above at its upper end. For example, integrationTime 99999999999999,
    // which does not fit an int, lands on maxIntegrationMs instead of wrapping.
    const auto r = readElement (MeterType::TypeIIa_BBC, &e, -18.0);
    EXPECT_EQ (r.displayType, L::minDisplayType);
    EXPECT_EQ (r.additionalViewFlags, 0);
    EXPECT_EQ (r.integrationTime, L::maxIntegrationMs);
    EXPECT_EQ (r.integrationReference, L::maxIntegrationPercent);
    EXPECT_EQ (r.fallbackTime, L::minFallbackMs);
    // -7 dB is pulled up to -1.0, the lowest phase-over level accepted.
    EXPECT_EQ (r.phaseOverLevel, -1.0f);
    EXPECT_EQ (r.phaseOverTime, 0);
    EXPECT_EQ (r.referenceLevel, -18.0); // not a number: the default stays
    EXPECT_EQ (r.overLevel, L::maxOverDb);
    EXPECT_EQ (r.peakHoldTime, L::maxHoldSeconds);
    EXPECT_EQ (r.overHoldTime, -1.0); // still "until reset"
    // 7 comes out as 2, which is also the default, so this line cannot tell a clamp to the top of
    // the range from a reset to the default.
    EXPECT_EQ (r.goniometerPlacement, 2);
    EXPECT_EQ (r.goniometerRenderMethod, 0);
    EXPECT_EQ (r.goniomterSampleDisplay, L::maxGoniometerSamples);
    // inf is treated as above the range and clamped to 1.0, unlike nan for referenceLevel, which
    // is discarded.
    EXPECT_EQ (r.goniometerDecay, 1.0f);
    EXPECT_EQ (r.goniometerBrightness, 0.0f);
    // A limit of ±1e9 is clamped to ±60.
    EXPECT_EQ (r.RangeLowerLimitValue, -60.0f);
    EXPECT_EQ (r.RangeUpperLimitValue, 60.0f);
    EXPECT_EQ (r.LoudnessUnitDisplayItemNo, 0);
    EXPECT_EQ (r.TruePeakScaleDisplayItemNo, L::maxItemNo);
}
