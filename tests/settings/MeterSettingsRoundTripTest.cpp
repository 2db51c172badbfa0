// Meter settings written to XML text and read back, as a settings file or a host's state block is:
// every field must come back as it was, and damaged text must leave the defaults.
#include "InvalidUtf8.h"
#include "settings/MeterSettings.h"
#include "settings/StoredText.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

namespace
{
std::string toText (const juce::XmlElement& element)
{
    return element.toString().toStdString();
}

/** Reads a settings text the way every loader does: StoredText::parseXml, then readFromXml with the
    element or, for a damaged text, with none. */
void readText (MeterSettings& settings, const std::string& text)
{
    const auto element = StoredText::parseXml (text.data(), text.size());
    settings.readFromXml (element.get());
}

//==============================================================================
// Field-by-field comparison. Reading keeps the entries of a list beyond the stored ones at their
// reset values, so `expected` lists are compared with that extension.

class Differences
{
public:
    /** Names the fields that follow ("type 3.", "channelDisplays[2]."); built only for a report. */
    void setScope (const char* scopeName, int scopeIndex = -1)
    {
        scope = scopeName;
        index = scopeIndex;
    }

    template <typename T> void check (const char* field, const T& expected, const T& actual)
    {
        if (! (expected == actual))
        {
            std::ostringstream text;
            text << scope;
            if (index >= 0)
                text << "[" << index << "]";
            text << (scope[0] != 0 ? "." : "") << field << ": expected " << describe (expected) << ", got "
                 << describe (actual) << "\n";
            found += text.str();
        }
    }

    /** A setting is checked by its value. */
    template <typename T>
    void check (const char* field, const SettingsField<T>& expected, const SettingsField<T>& actual)
    {
        check (field, expected.get(), actual.get());
    }

    void checkList (const char* field, const SettingsList<ChannelDisplaySettings>& expected,
                    const SettingsList<ChannelDisplaySettings>& reset,
                    const SettingsList<ChannelDisplaySettings>& actual)
    {
        const int expectedSize = std::max (expected.size(), reset.size());
        setScope (field);
        check ("size", expectedSize, actual.size());

        for (int k = 0; k < std::min (expectedSize, actual.size()); ++k)
        {
            const auto& e = k < expected.size() ? *expected[k] : *reset[k];
            const auto& a = *actual[k];
            setScope (field, k);
            check ("channelNum", e.channelNum, a.channelNum);
            check ("barCol", e.barCol, a.barCol);
            check ("midCol", e.midCol, a.midCol);
            check ("peakCol", e.peakCol, a.peakCol);
            check ("needleCol", e.needleCol, a.needleCol);
            check ("label", e.label, a.label);
        }
        setScope ("");
    }

    std::string found;

private:
    const char* scope = "";
    int index = -1;

    template <typename T> static std::string describe (const T& value)
    {
        std::ostringstream text;
        if constexpr (std::is_same_v<T, juce::String>)
            text << '"' << value.toStdString() << '"';
        else if constexpr (std::is_same_v<T, juce::BigInteger>)
            text << value.toString (16).toStdString();
        else if constexpr (std::is_same_v<T, std::vector<std::int8_t>>)
            text << MeterSettings::channelWeightsToText (value).toStdString();
        else if constexpr (std::is_enum_v<T>)
            text << static_cast<int> (value);
        else if constexpr (std::is_floating_point_v<T>)
            text << StoredText::formatReal (value).toStdString();
        else
            text << value;
        return text.str();
    }
};

void compareRecords (Differences& d, const MeterTypeSettings& e, const MeterTypeSettings& a)
{
    d.setScope ("meterType", static_cast<int> (e.type));
    d.check ("type", e.type, a.type);
    d.check ("displayType", e.displayType, a.displayType);
    d.check ("isVertical", e.isVertical, a.isVertical);
    d.check ("isBlock", e.isBlock, a.isBlock);
    d.check ("isSpecial", e.isSpecial, a.isSpecial);
    d.check ("isGoniometerEnabled", e.isGoniometerEnabled, a.isGoniometerEnabled);
    d.check ("goniometerPlacement", e.goniometerPlacement, a.goniometerPlacement);
    d.check ("goniometerRenderMethod", e.goniometerRenderMethod, a.goniometerRenderMethod);
    d.check ("goniomterSampleDisplay", e.goniomterSampleDisplay, a.goniomterSampleDisplay);
    d.check ("goniometerDecay", e.goniometerDecay, a.goniometerDecay);
    d.check ("goniometerBrightness", e.goniometerBrightness, a.goniometerBrightness);
    d.check ("integrationTime", e.integrationTime, a.integrationTime);
    d.check ("integrationReference", e.integrationReference, a.integrationReference);
    d.check ("fallbackTime", e.fallbackTime, a.fallbackTime);
    d.check ("phaseOverLevel", e.phaseOverLevel, a.phaseOverLevel);
    d.check ("phaseOverTime", e.phaseOverTime, a.phaseOverTime);
    d.check ("referenceLevel", e.referenceLevel, a.referenceLevel);
    d.check ("overLevel", e.overLevel, a.overLevel);
    d.check ("adjustBelowPPM1", e.adjustBelowPPM1, a.adjustBelowPPM1);
    d.check ("peakHoldTime", e.peakHoldTime, a.peakHoldTime);
    d.check ("overHoldTime", e.overHoldTime, a.overHoldTime);
    d.check ("additionalViewFlags", e.additionalViewFlags, a.additionalViewFlags);
    d.check ("RangeLowerLimitValue", e.RangeLowerLimitValue, a.RangeLowerLimitValue);
    d.check ("RangeUpperLimitValue", e.RangeUpperLimitValue, a.RangeUpperLimitValue);
    d.check ("LoudnessBargraphDisplayItemNo", e.LoudnessBargraphDisplayItemNo, a.LoudnessBargraphDisplayItemNo);
    d.check ("LoudnessUnitDisplayItemNo", e.LoudnessUnitDisplayItemNo, a.LoudnessUnitDisplayItemNo);
    d.check ("LoudnessScaleDisplayItemNo", e.LoudnessScaleDisplayItemNo, a.LoudnessScaleDisplayItemNo);
    d.check ("enableUnitSwitch", e.enableUnitSwitch, a.enableUnitSwitch);
    d.check ("enableScaleSwitch", e.enableScaleSwitch, a.enableScaleSwitch);
    d.check ("enableIntegrationSwitch", e.enableIntegrationSwitch, a.enableIntegrationSwitch);
    d.check ("enableSpeechGatedLoudness", e.enableSpeechGatedLoudness, a.enableSpeechGatedLoudness);
    d.check ("batchProcessing", e.batchProcessing, a.batchProcessing);
    d.check ("TruePeakScaleDisplayItemNo", e.TruePeakScaleDisplayItemNo, a.TruePeakScaleDisplayItemNo);
    d.setScope ("");
}

/** Every stored field of `actual` against `expected` (the window sizes are not stored). */
testing::AssertionResult sameSettings (const MeterSettings& expected, const MeterSettings& actual)
{
    static const MeterSettings reset;
    Differences d;
    d.check ("currentType", expected.currentType, actual.currentType);
    d.check ("monoGainReductionDb", expected.monoGainReductionDb, actual.monoGainReductionDb);
    d.check ("alwaysOnTop", expected.alwaysOnTop, actual.alwaysOnTop);
    d.check ("showPeaks", expected.showPeaks, actual.showPeaks);
    d.check ("showPhase", expected.showPhase, actual.showPhase);
    d.check ("channelRoutingPresetName", expected.channelRoutingPresetName, actual.channelRoutingPresetName);
    d.check ("chan1", expected.chan1, actual.chan1);
    d.check ("chan2", expected.chan2, actual.chan2);
    d.check ("phaseChan1", expected.phaseChan1, actual.phaseChan1);
    d.check ("phaseChan2", expected.phaseChan2, actual.phaseChan2);
    d.check ("peakLogChans", expected.peakLogChans, actual.peakLogChans);
    d.check ("channelWeights", expected.channelWeights, actual.channelWeights);
    d.check ("loudnessRangeLimit", expected.loudnessRangeLimit, actual.loudnessRangeLimit);
    d.check ("momentaryLoudnessLimit", expected.momentaryLoudnessLimit, actual.momentaryLoudnessLimit);
    d.check ("shortTermLoudnessLimit", expected.shortTermLoudnessLimit, actual.shortTermLoudnessLimit);
    d.check ("peakLoggingTimecodeTypeId", expected.peakLoggingTimecodeTypeId, actual.peakLoggingTimecodeTypeId);
    d.check ("peakLoggingAutoWriteEnabled", expected.peakLoggingAutoWriteEnabled, actual.peakLoggingAutoWriteEnabled);
    d.check ("lastActivePrefsPanelTab", expected.lastActivePrefsPanelTab, actual.lastActivePrefsPanelTab);
    d.check ("lastNeedleMeterHeight", expected.lastNeedleMeterHeight, actual.lastNeedleMeterHeight);
    d.check ("lastBarLength", expected.lastBarLength, actual.lastBarLength);
    d.check ("lastPeakLogFolder", expected.lastPeakLogFolder, actual.lastPeakLogFolder);
    const auto names = [] (const MeterSettings& s)
    {
        juce::String text;
        for (const auto& [type, name] : s.meterTypeNames)
            text << type << "=" << name << ";";
        return text;
    };
    d.check ("meterTypeNames", names (expected), names (actual));
    d.checkList ("channelDisplays", expected.channelDisplays, reset.channelDisplays, actual.channelDisplays);
    d.checkList ("loudnessColours", expected.loudnessColours, reset.loudnessColours, actual.loudnessColours);

    const auto& ec = expected.customConfiguration;
    const auto& ac = actual.customConfiguration;
    d.check ("custom chan1", ec.chan1, ac.chan1);
    d.check ("custom chan2", ec.chan2, ac.chan2);
    d.check ("custom phaseChan1", ec.phaseChan1, ac.phaseChan1);
    d.check ("custom phaseChan2", ec.phaseChan2, ac.phaseChan2);
    d.check ("custom channelWeights", ec.channelWeights, ac.channelWeights);
    d.check ("custom loudnessRangeLimit", ec.loudnessRangeLimit, ac.loudnessRangeLimit);
    d.check ("custom momentaryLoudnessLimit", ec.momentaryLoudnessLimit, ac.momentaryLoudnessLimit);
    d.check ("custom shortTermLoudnessLimit", ec.shortTermLoudnessLimit, ac.shortTermLoudnessLimit);
    d.checkList ("custom.channelDisplays", ec.channelDisplays, reset.customConfiguration.channelDisplays,
                 ac.channelDisplays);

    for (size_t i = 0; i < expected.meterTypes.size(); ++i)
        compareRecords (d, expected.meterTypes[i], actual.meterTypes[i]);

    if (d.found.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << d.found;
}

/** Writes `settings` to XML text and reads the text into fresh settings. */
std::unique_ptr<MeterSettings> writeAndRead (const MeterSettings& settings)
{
    auto back = std::make_unique<MeterSettings>();
    readText (*back, toText (*settings.createXml()));
    return back;
}

//==============================================================================
// Random settings: every field, lists of 0 to 64 entries, texts with characters JUCE writes as
// references (non-ASCII, markup, control characters) and values at their limits.

class RandomSettings
{
public:
    explicit RandomSettings (unsigned int seed) : random (seed) {}

    void fill (MeterSettings& s)
    {
        using L = MeterSettings::Limits;
        s.currentType = static_cast<MeterType> (integer (0, numMeterTypes - 1));
        s.monoGainReductionDb = integer (L::minMonoGainDb, L::maxMonoGainDb);
        s.alwaysOnTop = flag();
        s.showPeaks = flag();
        s.showPhase = flag();
        s.channelRoutingPresetName = text();
        s.chan1 = channel();
        s.chan2 = channel();
        s.phaseChan1 = channel();
        s.phaseChan2 = channel();
        s.peakLogChans = juce::BigInteger (static_cast<juce::int64> (bits32()));
        s.channelWeights = weights();
        s.loudnessRangeLimit = real (L::minLoudnessRangeLimitLu, L::maxLoudnessRangeLimitLu);
        s.momentaryLoudnessLimit = realFloat (L::minLoudnessLimitLu, L::maxLoudnessLimitLu);
        s.shortTermLoudnessLimit = realFloat (L::minLoudnessLimitLu, L::maxLoudnessLimitLu);
        s.peakLoggingTimecodeTypeId = integer (L::minTimecodeTypeId, L::maxTimecodeTypeId);
        s.peakLoggingAutoWriteEnabled = flag();
        s.lastActivePrefsPanelTab = text();
        s.lastNeedleMeterHeight = integer (L::minNeedleMeterHeight, L::maxNeedleMeterHeight);
        s.lastBarLength = integer (L::minBarLength, L::maxBarLength);
        s.lastPeakLogFolder = text();
        fillList (s.channelDisplays);
        fillList (s.loudnessColours);

        auto& c = s.customConfiguration;
        c.chan1 = channel();
        c.chan2 = channel();
        c.phaseChan1 = channel();
        c.phaseChan2 = channel();
        c.channelWeights = weights();
        c.loudnessRangeLimit = real (L::minLoudnessRangeLimitLu, L::maxLoudnessRangeLimitLu);
        c.momentaryLoudnessLimit = realFloat (L::minLoudnessLimitLu, L::maxLoudnessLimitLu);
        c.shortTermLoudnessLimit = realFloat (L::minLoudnessLimitLu, L::maxLoudnessLimitLu);
        fillList (c.channelDisplays);

        for (auto& record : s.meterTypes)
            fill (record);
    }

private:
    void fill (MeterTypeSettings& r)
    {
        using L = MeterTypeSettings::Limits;
        r.displayType = integer (L::minDisplayType, L::maxDisplayType);
        r.isVertical = flag();
        r.isBlock = flag();
        r.isSpecial = flag();
        r.isGoniometerEnabled = flag();
        r.goniometerPlacement = integer (L::minGoniometerPlacement, L::maxGoniometerPlacement);
        r.goniometerRenderMethod = integer (L::minRenderMethod, L::maxRenderMethod);
        r.goniomterSampleDisplay = integer (L::minGoniometerSamples, L::maxGoniometerSamples);
        r.goniometerDecay = realFloat (L::minGoniometerFactor, L::maxGoniometerFactor);
        r.goniometerBrightness = realFloat (L::minGoniometerFactor, L::maxGoniometerFactor);
        r.integrationTime = integer (L::minIntegrationMs, L::maxIntegrationMs);
        r.integrationReference = integer (L::minIntegrationPercent, L::maxIntegrationPercent);
        r.fallbackTime = integer (L::minFallbackMs, L::maxFallbackMs);
        r.phaseOverLevel = realFloat (L::minPhaseOverLevel, L::maxPhaseOverLevel);
        r.phaseOverTime = integer (L::minPhaseOverMs, L::maxPhaseOverMs);
        // The simple view always reads the reference -23; it is the one valid value there.
        r.referenceLevel = r.type == MeterType::Loudness_EBU_SimpleView ? MeterTypeSettings::simpleViewReferenceLevel
                                                                        : real (L::minReferenceDb, L::maxReferenceDb);
        r.overLevel = real (L::minOverDb, L::maxOverDb);
        r.adjustBelowPPM1 = flag();
        r.peakHoldTime = real (L::minHoldSeconds, L::maxHoldSeconds);
        r.overHoldTime = real (L::minHoldSeconds, L::maxHoldSeconds);
        r.additionalViewFlags = integer (L::minViewFlags, L::maxViewFlags);
        r.RangeLowerLimitValue = realFloat (L::minRangeLimitLu, L::maxRangeLimitLu);
        r.RangeUpperLimitValue = realFloat (L::minRangeLimitLu, L::maxRangeLimitLu);
        r.LoudnessBargraphDisplayItemNo = integer (L::minItemNo, L::maxItemNo);
        r.LoudnessUnitDisplayItemNo = integer (L::minItemNo, L::maxItemNo);
        r.LoudnessScaleDisplayItemNo = integer (L::minItemNo, L::maxItemNo);
        r.enableUnitSwitch = flag();
        r.enableScaleSwitch = flag();
        r.enableIntegrationSwitch = flag();
        r.enableSpeechGatedLoudness = flag();
        r.TruePeakScaleDisplayItemNo = integer (L::minItemNo, L::maxItemNo);
    }

    void fillList (SettingsList<ChannelDisplaySettings>& list)
    {
        list.clear();
        const int size = integer (0, MeterSettings::maxChannelEntries);
        for (int k = 0; k < size; ++k)
            list.add (new ChannelDisplaySettings{channel(), colour(), colour(), colour(), colour(), text()});
    }

    int integer (int low, int high) { return std::uniform_int_distribution<int> (low, high) (random); }
    bool flag() { return integer (0, 1) == 1; }
    int channel() { return integer (MeterSettings::Limits::minInputChannel, MeterSettings::Limits::maxInputChannel); }
    std::uint32_t bits32() { return static_cast<std::uint32_t> (random()); }

    std::uint32_t colour()
    {
        // Often the defaults (not written) and the extremes, else anything.
        switch (integer (0, 3))
        {
        case 0:
            return ChannelDisplaySettings::defaultBarColour;
        case 1:
            return integer (0, 1) == 0 ? 0u : 0xFFFFFFFFu;
        default:
            return bits32();
        }
    }

    /** A limit itself, or any double between the limits at full precision. */
    double real (double low, double high)
    {
        switch (integer (0, 5))
        {
        case 0:
            return low;
        case 1:
            return high;
        default:
            return std::uniform_real_distribution<double> (low, high) (random);
        }
    }

    float realFloat (double low, double high)
    {
        return std::clamp (static_cast<float> (real (low, high)), static_cast<float> (low), static_cast<float> (high));
    }

    std::vector<std::int8_t> weights()
    {
        std::vector<std::int8_t> list (static_cast<size_t> (integer (0, MeterSettings::maxChannelEntries)));
        for (auto& code : list)
            code = static_cast<std::int8_t> (integer (-128, 127));
        return list;
    }

    juce::String text()
    {
        static const juce::juce_wchar characters[] = {
            'a',  'Z',  '0',  ' ',  ';',  '&',    '<',    '>',    '"',    '\'',    '\t',     '\n',
            '\r', 0x01, 0x7F, 0xE9, 0xDF, 0x20AC, 0x65E5, 0xFFFD, 0xFFFE, 0x1F600, 0x10FFFF,
        };
        juce::String result;
        const int length = integer (0, 12);
        for (int i = 0; i < length; ++i)
            result += juce::String::charToString (characters[integer (0, juce::numElementsInArray (characters) - 1)]);
        return result;
    }

    std::mt19937 random;
};

/** Settings that differ from the defaults, so that a reset shows. */
void readSomethingFirst (MeterSettings& s)
{
    readText (s, "<Quorvalen version=\"30607\" monoGainReductionDb=\"-3\" chan1=\"7\" channelWeights=\"1\"/>");
    ASSERT_EQ (s.chan1, 7);
}

/** A written settings element whose first meter channel, loudness colour and custom meter channel
    carry labels, so that every kind of attribute is present. */
std::unique_ptr<juce::XmlElement> fullElement()
{
    MeterSettings s;
    s.loudnessColours[0]->label = "loudness";
    s.customConfiguration.channelDisplays[0]->label = "custom";
    s.channelDisplays[0]->barCol = 0xFF000000;
    s.channelDisplays[0]->midCol = 0xFF000001;
    s.channelDisplays[0]->peakCol = 0xFF000002;
    s.channelDisplays[0]->needleCol = 0xFF000003;
    return s.createXml();
}

/** The first element of each kind in a written settings element, as a path of child indexes. */
std::vector<std::vector<int>> oneElementOfEachKind (const juce::XmlElement& root)
{
    std::vector<std::vector<int>> paths{{}};
    juce::StringArray seen;

    for (int i = 0; i < root.getNumChildElements(); ++i)
    {
        const auto* child = root.getChildElement (i);
        if (! seen.contains (child->getTagName()))
        {
            seen.add (child->getTagName());
            paths.push_back ({i});
        }
        if (child->hasTagName ("CUSTOMCONFIGURATION"))
            paths.push_back ({i, 0});
    }
    return paths;
}

juce::XmlElement& elementAt (juce::XmlElement& root, const std::vector<int>& path)
{
    auto* e = &root;
    for (const int index : path)
        e = e->getChildElement (index);
    return *e;
}

const MeterSettings& defaults()
{
    static const MeterSettings fresh;
    return fresh;
}
} // namespace

// The ordinary run covers the values; under a sanitizer, whose allocator is many times slower, a
// tenth of the cases checks the memory accesses of the same code paths.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int numRandomCases = 200;
#else
constexpr int numRandomCases = 2000;
#endif

TEST (MeterSettingsRoundTrip, RandomSettingsComeBackFieldByField)
{
    RandomSettings generator (31);

    for (int i = 0; i < numRandomCases; ++i)
    {
        MeterSettings written;
        generator.fill (written);
        const auto back = writeAndRead (written);
        ASSERT_TRUE (sameSettings (written, *back)) << "case " << i << "\n" << toText (*written.createXml());
    }
}

TEST (MeterSettingsRoundTrip, ValuesThatUsedToChangeOnASaveAndALoadStay)
{
    struct Row
    {
        const char* name;
        std::function<void (MeterSettings&)> change;
    };
    const Row rows[] = {
        {"an empty label where the reset has one (entry 1 reads R without it)",
         [] (MeterSettings& s)
         {
             s.channelDisplays[1]->label = "";
             s.customConfiguration.channelDisplays[0]->label = "";
         }},
        {"empty channel-weight lists (they read as the default weights without it)",
         [] (MeterSettings& s)
         {
             s.channelWeights = std::vector<std::int8_t>();
             s.customConfiguration.channelWeights = std::vector<std::int8_t>();
         }},
        {"a peak-log mask with bit 31 set (it read back as 0x7fffffff)",
         [] (MeterSettings& s) { s.peakLogChans = juce::BigInteger (static_cast<juce::int64> (0x80000001u)); }},
        {"reals read from texts of 17 significant digits (15 or 16 were written)",
         [] (MeterSettings& s)
         {
             readText (s, "<Quorvalen version=\"30607\" loudnessRangeLimit=\"12.345678901234567\">"
                          "<METERTYPE name=\"IEC 268-10 Type I: Nordic N9\" peakHoldTime=\"0.30000000000000004\"/>"
                          "<CUSTOMCONFIGURATION loudnessRangeLimit=\"0.12345678901234566\"/></Quorvalen>");
             ASSERT_EQ (s.loudnessRangeLimit, 12.345678901234567);
             ASSERT_EQ (s.getMeterTypeSettings (MeterType::TypeI_Nordic).peakHoldTime, 0.30000000000000004);
         }},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MeterSettings written;
        row.change (written);
        EXPECT_TRUE (sameSettings (written, *writeAndRead (written)));
    }
}

TEST (MeterSettingsRoundTrip, TheHeapOverrunDocumentLeavesTheDefaults)
{
    const std::string weights = "009;;;\xE0\x81\x88;\xE0\x81\x88"
                                "9;;;\xE0\x81\x88;\xE0\x81\x88;";

    // As a settings file on disk is read.
    MeterSettings fromText;
    readSomethingFirst (fromText);
    readText (fromText, "<Quorvalen version=\"30607\" channelWeights=\"" + weights + "\"/>");
    EXPECT_TRUE (sameSettings (defaults(), fromText));

    // As an element parsed elsewhere (a host's state block) reaches the reader.
    MeterSettings fromElement;
    readSomethingFirst (fromElement);
    juce::XmlElement root (settingsRootTag);
    root.setAttribute ("version", "30607");
    root.setAttribute ("channelWeights", juce::String::fromUTF8 (weights.data(), static_cast<int> (weights.size())));
    fromElement.readFromXml (&root);
    EXPECT_TRUE (sameSettings (defaults(), fromElement));
}

TEST (MeterSettingsRoundTrip, InvalidUtf8InAnyAttributeLeavesTheDefaults)
{
    const auto written = fullElement();
    const std::string placeholder ("QVINVALIDQV");
    MeterSettings s;

    for (const auto& path : oneElementOfEachKind (*written))
    {
        juce::XmlElement damaged (*written);
        auto& target = elementAt (damaged, path);
        ASSERT_GT (target.getNumAttributes(), 0);

        for (int a = 0; a < target.getNumAttributes(); ++a)
        {
            const auto attribute = target.getAttributeName (a);
            const auto original = target.getAttributeValue (a);
            SCOPED_TRACE (target.getTagName() + "." + attribute);

            target.setAttribute (attribute, juce::String (placeholder));
            const auto text = toText (damaged);

            for (const auto& bad : invalidUtf8Table)
            {
                SCOPED_TRACE (bad.name);

                // In the text of a file: the document is refused.
                auto damagedText = text;
                damagedText.replace (damagedText.find (placeholder), placeholder.size(), "1" + bad.bytes);
                readSomethingFirst (s);
                EXPECT_NO_THROW (readText (s, damagedText));
                EXPECT_TRUE (sameSettings (defaults(), s));

                // In an element from elsewhere: the element is refused (a juce::String ends at a
                // NUL, so that row belongs to texts only).
                if (bad.bytes.find ('\0') != std::string::npos)
                    continue;
                target.setAttribute (attribute, juce::String::fromUTF8 (bad.bytes.data(), int (bad.bytes.size())));
                readSomethingFirst (s);
                EXPECT_NO_THROW (s.readFromXml (&damaged));
                EXPECT_TRUE (sameSettings (defaults(), s));
            }

            target.setAttribute (attribute, original);
        }
    }
}

TEST (MeterSettingsRoundTrip, TruncatedDocumentsAreDamagedAtEveryByte)
{
    // A hand-edited file may hold raw UTF-8, so the cuts fall inside multi-byte sequences too.
    auto element = fullElement();
    element->getChildElement (0)->setAttribute ("label", "QVLABELQV");
    auto text = element->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
    text.replace (text.find ("QVLABELQV"), 9, "\xC3\x9Cml\xC3\xA4ut \xE6\x97\xA5\xF0\x9F\x98\x80");

    MeterSettings complete;
    readText (complete, text);
    ASSERT_EQ (complete.channelDisplays[0]->label,
               juce::String (juce::CharPointer_UTF8 ("\xC3\x9Cml\xC3\xA4ut \xE6\x97\xA5\xF0\x9F\x98\x80")));

    for (size_t length = 0; length < text.size(); ++length)
    {
        ASSERT_EQ (StoredText::parseXml (text.data(), length), nullptr) << "cut after " << length << " bytes";

        if (length % 101 == 0)
        {
            MeterSettings s;
            readSomethingFirst (s);
            EXPECT_NO_THROW (readText (s, text.substr (0, length)));
            ASSERT_TRUE (sameSettings (defaults(), s)) << "cut after " << length << " bytes";
        }
    }
}

TEST (MeterSettingsRoundTrip, TextsThatAreNotSoundXmlLeaveTheDefaults)
{
    const std::pair<const char*, std::string> rows[] = {
        {"processing instruction inside an element", "<Quorvalen version=\"30607\"><?"
                                                     "?>l"},
        {"lone FF after an element", "<Quorvalen version=\"30607\">\xFF"},
        {"lone C3 after an element", "<Quorvalen version=\"30607\">\xC3"},
        {"character reference cut off", "<Quorvalen version=\"30607\">&#x"},
        {"not XML", "monoGainReductionDb=-3"},
        {"empty", ""},
        {"unclosed child", "<Quorvalen version=\"30607\"><MULTICHAN label=\"x\"></Quorvalen>"},
        {"reference to a surrogate", "<Quorvalen version=\"30607\" lastPeakLogFolder=\"&#55296;\"/>"},
        {"binary", std::string ("\x1F\x8B\x08\x00\x00\x00", 6)},
    };
    for (const auto& [name, text] : rows)
    {
        SCOPED_TRACE (name);
        MeterSettings s;
        readSomethingFirst (s);
        EXPECT_NO_THROW (readText (s, text));
        EXPECT_TRUE (sameSettings (defaults(), s));
    }
}
