#include "settings/MeterSettings.h"

#include <gtest/gtest.h>

namespace
{
std::unique_ptr<juce::XmlElement> parse (const char* xml)
{
    auto e = juce::parseXML (juce::String (xml));
    EXPECT_NE (e, nullptr) << xml;
    return e;
}

std::vector<juce::XmlElement*> childrenWithTag (const juce::XmlElement& e, const char* tag)
{
    std::vector<juce::XmlElement*> children;
    for (auto* child : e.getChildIterator())
        if (child->getTagName() == tag)
            children.push_back (child);
    return children;
}

/** Reads `xml` into fresh settings, capturing what goes to standard error. */
struct ReadResult
{
    std::unique_ptr<MeterSettings> settings = std::make_unique<MeterSettings>();
    std::unique_ptr<juce::XmlElement> element;
    std::string standardError;
};

ReadResult readXml (const char* xml)
{
    ReadResult result;
    result.element = parse (xml);
    testing::internal::CaptureStderr();
    result.settings->readFromXml (result.element.get());
    result.standardError = testing::internal::GetCapturedStderr();
    return result;
}

std::vector<std::int8_t> codes (std::initializer_list<int> values)
{
    std::vector<std::int8_t> list;
    for (const auto v : values)
        list.push_back (static_cast<std::int8_t> (v));
    return list;
}
} // namespace

TEST (MeterSettings, FreshSettingsWriteTheStoredRootAndChildren)
{
    const MeterSettings settings;
    const auto root = settings.createXml();

    const std::pair<const char*, const char*> expected[] = {
        {"version", "30607"},
        {"scale", "IEC 268-10 Type IIa: BBC Scale"},
        {"monoGainReductionDb", "-6"},
        {"alwaysOnTop", "0"},
        {"showPeaks", "0"},
        {"showPhase", "1"},
        {"channelRoutingPresetName", "Stereo 2"},
        {"chan1", "0"},
        {"chan2", "1"},
        {"phaseChan1", "0"},
        {"phaseChan2", "1"},
        {"peakLogChans", "1023"},
        {"channelWeights", "0;0"},
        {"loudnessRangeLimit", "15.0"},
        {"momentaryLoudnessLimit", "8.0"},
        {"shortTermLoudnessLimit", "0.0"},
        {"lastNeedleMeterHeight", "150"},
        {"lastBarLength", "530"},
        {"lastPeakLogFolder", ""},
        {"peakLoggingTimecodeTypeId", "1"},
        {"peakLoggingAutoWriteEnabled", "0"},
        {"lastActivePrefsPanelTab", ""},
    };
    EXPECT_EQ (root->getTagName(), "Quorvalen");
    ASSERT_EQ (root->getNumAttributes(), 22);
    for (int i = 0; i < 22; ++i)
    {
        SCOPED_TRACE (expected[i].first);
        EXPECT_EQ (root->getAttributeName (i), expected[i].first);
        EXPECT_EQ (root->getAttributeValue (i), expected[i].second);
    }

    // Children in the writer's order: 10 MULTICHAN, 2 LOUDNESSCOLOURS, 13 METERTYPE, 1 CUSTOMCONFIGURATION.
    ASSERT_EQ (root->getNumChildElements(), 26);
    for (int i = 0; i < 26; ++i)
    {
        SCOPED_TRACE (i);
        const char* tag = i < 10   ? "MULTICHAN"
                          : i < 12 ? "LOUDNESSCOLOURS"
                          : i < 25 ? "METERTYPE"
                                   : "CUSTOMCONFIGURATION";
        EXPECT_EQ (root->getChildElement (i)->getTagName(), tag);
    }

    const auto meterChannels = childrenWithTag (*root, "MULTICHAN");
    for (int i = 0; i < 10; ++i)
    {
        SCOPED_TRACE (i);
        const auto& e = *meterChannels[(size_t)i];
        EXPECT_EQ (e.getIntAttribute ("channelNum"), i < 2 ? i : -1);
        EXPECT_EQ (e.getNumAttributes(), i < 2 ? 2 : 1) << "default colours are not written";
        if (i < 2)
        {
            EXPECT_EQ (e.getStringAttribute ("label"), i == 0 ? "L" : "R");
        }
    }

    const auto loudness = childrenWithTag (*root, "LOUDNESSCOLOURS");
    EXPECT_EQ (loudness[1]->getNumAttributes(), 5);
    EXPECT_EQ (loudness[1]->getStringAttribute ("channelNum"), "1");
    EXPECT_EQ (loudness[1]->getStringAttribute ("barCol"), "ff8ecaca");
    EXPECT_EQ (loudness[1]->getStringAttribute ("midCol"), "ff8ecaca");
    EXPECT_EQ (loudness[1]->getStringAttribute ("peakCol"), "ffffff00");
    EXPECT_EQ (loudness[1]->getStringAttribute ("needleCol"), "ffffffff");

    const auto records = childrenWithTag (*root, "METERTYPE");
    const int recordOrder[] = {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 10, 11, 12};
    for (size_t i = 0; i < 13; ++i)
        EXPECT_EQ (records[i]->getStringAttribute ("name"),
                   meterTypeDisplayName (static_cast<MeterType> (recordOrder[i])));

    const auto& custom = *root->getChildByName ("CUSTOMCONFIGURATION");
    const char* customAttributes[] = {"chan1",
                                      "chan2",
                                      "phaseChan1",
                                      "phaseChan2",
                                      "channelWeights",
                                      "loudnessRangeLimit",
                                      "momentaryLoudnessLimit",
                                      "shortTermLoudnessLimit"};
    ASSERT_EQ (custom.getNumAttributes(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (custom.getAttributeName (i), customAttributes[i]);
    EXPECT_EQ (childrenWithTag (custom, "MULTICHAN").size(), 10u);

    // Read back, the settings write the same element again.
    MeterSettings back;
    back.readFromXml (root.get());
    EXPECT_TRUE (back.createXml()->isEquivalentTo (root.get(), false));
}

TEST (MeterSettings, ChangedSettingsRoundTripThroughTheElement)
{
    MeterSettings s;
    s.currentType = MeterType::Loudness_ARIB_TRB32;
    s.monoGainReductionDb = -3;
    s.alwaysOnTop = true;
    s.showPeaks = true;
    s.showPhase = false;
    s.channelRoutingPresetName = "WAV 5.1";
    s.chan1 = 2;
    s.chan2 = 3;
    s.phaseChan1 = 4;
    s.phaseChan2 = 5;
    s.peakLogChans = juce::BigInteger (0x40000005);
    s.channelWeights = codes ({0, 0, 0, 2, 1, 1});
    s.loudnessRangeLimit = 20.2;
    s.momentaryLoudnessLimit = 9.5f;
    s.shortTermLoudnessLimit = 2.5f;
    s.lastNeedleMeterHeight = 222;
    s.lastBarLength = 640;
    s.lastPeakLogFolder = "/home/user/logs";
    s.peakLoggingTimecodeTypeId = 14;
    s.peakLoggingAutoWriteEnabled = true;
    s.lastActivePrefsPanelTab = "Audio";
    s.channelDisplays[3]->channelNum = 7;
    s.channelDisplays[3]->barCol = 0x00000001;
    s.channelDisplays[3]->label = "Lfe";
    s.channelDisplays.add (new ChannelDisplaySettings{10, 1, 2, 3, 4, "extra"});
    s.loudnessColours[0]->peakCol = 0xFF123456;
    s.getMeterTypeSettings (MeterType::TypeI_DIN).fallbackTime = 3200;
    s.getMeterTypeSettings (MeterType::dBFS).isGoniometerEnabled = true;
    s.customConfiguration.chan1 = 9;
    s.customConfiguration.channelWeights = codes ({1, -1, 2});
    s.customConfiguration.shortTermLoudnessLimit = -4.0f;
    s.customConfiguration.channelDisplays.removeLast (5);

    const auto written = s.createXml();
    MeterSettings back;
    back.readFromXml (written.get());

    EXPECT_EQ (back.currentType, MeterType::Loudness_ARIB_TRB32);
    EXPECT_EQ (back.peakLogChans, s.peakLogChans);
    EXPECT_EQ (back.channelWeights, s.channelWeights);
    EXPECT_EQ (back.channelDisplays.size(), 11);
    EXPECT_EQ (back.channelDisplays[3]->barCol, 1u);
    EXPECT_EQ (back.customConfiguration.channelWeights, codes ({1, -1, 2}));
    EXPECT_EQ (back.customConfiguration.channelDisplays.size(), 10) << "entries past the stored ones keep the reset";
    EXPECT_EQ (back.getMeterTypeSettings (MeterType::TypeI_DIN).fallbackTime, 3200);
    EXPECT_EQ (back.lastPeakLogFolder, "/home/user/logs");

    // Everything but the five dropped custom entries comes back: write again and compare.
    back.customConfiguration.channelDisplays.removeLast (5);
    EXPECT_TRUE (back.createXml()->isEquivalentTo (written.get(), false)) << back.createXml()->toString() << "\n"
                                                                          << written->toString();
}

TEST (MeterSettings, ResetKeepsTheRememberedTextsAndSizes)
{
    MeterSettings s;
    s.lastPeakLogFolder = "/tmp/x";
    s.lastActivePrefsPanelTab = "Type";
    s.preferredWidth = 300.0f;
    s.chan1 = 5;
    s.readFromXml (nullptr);
    EXPECT_EQ (s.lastPeakLogFolder, "/tmp/x");
    EXPECT_EQ (s.lastActivePrefsPanelTab, "Type");
    EXPECT_EQ (s.preferredWidth, 300.0f);
    EXPECT_EQ (s.chan1, 0);

    // With an element: a missing folder stays what it was, a missing tab becomes empty.
    const auto e = parse ("<Quorvalen version=\"30607\"/>");
    s.readFromXml (e.get());
    EXPECT_EQ (s.lastPeakLogFolder, "/tmp/x");
    EXPECT_EQ (s.lastActivePrefsPanelTab, "");
}

TEST (MeterSettings, VersionsUpTo340AreMigratedWithOneLineOnStandardError)
{
    const auto r = readXml ("<Quorvalen scale=\"IEC 268-10 Type I: DIN 45406\">"
                            "<METERTYPE fallbackTime=\"1000\"/>"
                            "<metertype fallbackTime=\"1001\"/>"
                            "<METERTYPE fallbackTime=\"1002\" name=\"ignored\"/>"
                            "</Quorvalen>");
    EXPECT_EQ (r.standardError, "migrate settings for Version 3.4.0\n");

    const auto children = r.element->getChildIterator();
    const char* names[] = {"IEC 268-10 Type I: Nordic N9", "IEC 268-10 Type I: DIN 45406",
                           "IEC 268-10 Type IIa: BBC Scale"};
    int i = 0;
    for (auto* child : children)
        EXPECT_EQ (child->getStringAttribute ("name"), names[i++]);

    EXPECT_EQ (r.settings->getMeterTypeSettings (MeterType::TypeI_Nordic).fallbackTime, 1000);
    EXPECT_EQ (r.settings->getMeterTypeSettings (MeterType::TypeI_DIN).fallbackTime, 1001);
    EXPECT_EQ (r.settings->getMeterTypeSettings (MeterType::TypeIIa_BBC).fallbackTime, 1002);
    EXPECT_EQ (r.settings->currentType, MeterType::TypeI_DIN);

    EXPECT_EQ (readXml ("<Quorvalen version=\"30607\"/>").standardError, "");
    EXPECT_EQ (readXml ("<Quorvalen version=\"30400\"/>").standardError, "");
    EXPECT_EQ (readXml ("<Quorvalen version=\"303FF\"/>").standardError, "migrate settings for Version 3.4.0\n");
}

TEST (MeterSettings, MigrationNamesTwelveRecordsAtMostAndOnlyMetertypeChildren)
{
    juce::String xml ("<Quorvalen>");
    for (int i = 0; i < 14; ++i)
        xml << "<METERTYPE/><MULTICHAN/>";
    xml << "</Quorvalen>";
    const auto r = readXml (xml.toRawUTF8());

    int index = 0;
    for (auto* child : r.element->getChildIterator())
    {
        if (child->getTagName() == "MULTICHAN")
        {
            EXPECT_FALSE (child->hasAttribute ("name"));
            continue;
        }
        SCOPED_TRACE (index);
        EXPECT_EQ (child->getStringAttribute ("name"),
                   index < 12 ? meterTypeDisplayName (static_cast<MeterType> (index + 1)) : "");
        ++index;
    }
}

TEST (MeterSettings, OldPresetNumbersBecomePresetNames)
{
    const std::pair<const char*, const char*> rows[] = {
        {"1", "Stereo 2"},  {"11", "WAV 5.1"},   {"12", "Dolby/AC3 5.1"}, {"16", "WAV 7.1"}, {"0", "Custom 10"},
        {"2", "Custom 10"}, {"17", "Custom 10"}, {"10", "Custom 10"},     {"-1", "kept"},
    };
    for (const auto& [number, expected] : rows)
    {
        SCOPED_TRACE (number);
        const auto xml =
            juce::String ("<Quorvalen channelRoutingPreset=\"") + number + "\" channelRoutingPresetName=\"kept\"/>";
        const auto r = readXml (xml.toRawUTF8());
        EXPECT_EQ (r.element->getStringAttribute ("channelRoutingPresetName"), expected);
        EXPECT_EQ (r.settings->channelRoutingPresetName, expected);
    }
}

TEST (MeterSettings, BoostedAndDiscardedChannelsBecomeWeightText)
{
    const auto r = readXml ("<Quorvalen version=\"30300\" boostedChannels=\"48\" discardedChannels=\"8\">"
                            "<CUSTOMCONFIGURATION boostedChannels=\"3\" discardedChannels=\"6\"/>"
                            "</Quorvalen>");
    EXPECT_EQ (r.element->getStringAttribute ("channelWeights"), "0;0;0;2;1;1;0;0;0;0");
    EXPECT_TRUE (r.element->hasAttribute ("boostedChannels")) << "the old attributes stay";
    EXPECT_EQ (r.settings->channelWeights, codes ({0, 0, 0, 2, 1, 1, 0, 0, 0, 0}));

    // A channel in both masks is boosted.
    const auto& custom = *r.element->getChildByName ("CUSTOMCONFIGURATION");
    EXPECT_EQ (custom.getStringAttribute ("channelWeights"), "1;1;2;0;0;0;0;0;0;0");
    EXPECT_EQ (r.settings->customConfiguration.channelWeights, codes ({1, 1, 2, 0, 0, 0, 0, 0, 0, 0}));

    // Without the old masks every channel is normal; a null element is left alone.
    juce::XmlElement plain ("X");
    MeterSettings::migrateChannelWeights (&plain);
    EXPECT_EQ (plain.getStringAttribute ("channelWeights"), "0;0;0;0;0;0;0;0;0;0");
    MeterSettings::migrateChannelWeights (nullptr);
}

TEST (MeterSettings, OldEbuNamesAreRenamedOnlyInOlderVersions)
{
    struct Row
    {
        const char* version;
        const char* scale;
        MeterType expected;
    };
    const Row rows[] = {
        {"30500", "EBU R 128: Loudness (SimpleView)", MeterType::Loudness_EBU_SimpleView},
        {"305FF", "EBU R 128: Loudness", MeterType::Loudness_EBU},
        {"30607", "EBU R 128: Loudness (SimpleView)", MeterType::dBFS},
        {"30607", "EBU R 128 (2020): Loudness", MeterType::Loudness_EBU},
        {"30500", "no such meter", MeterType::dBFS},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.version) + " " + row.scale);
        const auto xml = juce::String ("<Quorvalen version=\"") + row.version + "\" scale=\"" + row.scale + "\"/>";
        EXPECT_EQ (readXml (xml.toRawUTF8()).settings->currentType, row.expected);
    }

    // Children: only the first child with each old name is renamed, whatever its tag.
    auto root = parse ("<Quorvalen version=\"30500\">"
                       "<MULTICHAN name=\"EBU R 128: Loudness\"/>"
                       "<METERTYPE name=\"EBU R 128: Loudness\"/>"
                       "<METERTYPE name=\"EBU R 128: Loudness (SimpleView)\"/>"
                       "</Quorvalen>");
    MeterSettings::migrateMeterTypeNames (*root, "default scale");
    EXPECT_EQ (root->getStringAttribute ("scale"), "default scale") << "written back even when unchanged";
    EXPECT_EQ (root->getChildElement (0)->getStringAttribute ("name"), "EBU R 128 (2020): Loudness");
    EXPECT_EQ (root->getChildElement (1)->getStringAttribute ("name"), "EBU R 128: Loudness");
    EXPECT_EQ (root->getChildElement (2)->getStringAttribute ("name"), "EBU R 128 (2020): Loudness (SimpleView)");
}

TEST (MeterSettings, RootTagIsMatchedIgnoringCase)
{
    const auto lowerCase = readXml ("<quorvalen version=\"30607\" monoGainReductionDb=\"-3\"/>");
    EXPECT_EQ (lowerCase.settings->monoGainReductionDb, -3);

    const auto foreign = readXml ("<Other version=\"30607\" monoGainReductionDb=\"-3\" scale=\"x\"/>");
    EXPECT_EQ (foreign.settings->monoGainReductionDb, -6);
    EXPECT_EQ (foreign.settings->currentType, MeterType::TypeIIa_BBC);
}

TEST (MeterSettings, LoudnessLimitsOfTheCustomConfigurationFallBackToTheCurrentOnes)
{
    const auto r = readXml ("<Quorvalen version=\"30607\" loudnessRangeLimit=\"12.5\" momentaryLoudnessLimit=\"5\">"
                            "<CUSTOMCONFIGURATION chan2=\"6\" momentaryLoudnessLimit=\"7\"/>"
                            "</Quorvalen>");
    const auto& s = *r.settings;
    EXPECT_EQ (s.shortTermLoudnessLimit, 0.0f);
    EXPECT_EQ (s.customConfiguration.loudnessRangeLimit, 12.5);
    EXPECT_EQ (s.customConfiguration.momentaryLoudnessLimit, 7.0f);
    EXPECT_EQ (s.customConfiguration.shortTermLoudnessLimit, 0.0f);
    EXPECT_EQ (s.customConfiguration.chan1, 0);
    EXPECT_EQ (s.customConfiguration.chan2, 6);
    EXPECT_EQ (s.customConfiguration.channelWeights, s.channelWeights);

    // Without the custom element the custom configuration copies the current one as read.
    const auto copied = readXml ("<Quorvalen version=\"30607\" chan1=\"3\" channelWeights=\"1;2\">"
                                 "<MULTICHAN channelNum=\"4\" label=\"X\"/></Quorvalen>");
    EXPECT_EQ (copied.settings->customConfiguration.chan1, 3);
    EXPECT_EQ (copied.settings->customConfiguration.channelWeights, codes ({1, 2}));
    EXPECT_EQ (copied.settings->customConfiguration.channelDisplays[0]->label, "X");
    EXPECT_EQ (copied.settings->customConfiguration.channelDisplays[0]->channelNum, 4);
}

TEST (MeterSettings, MeterChannelChildrenUpdateOrAppendEntries)
{
    const auto four = readXml ("<Quorvalen version=\"30607\">"
                               "<MULTICHAN channelNum=\"5\" barCol=\"0xff00ff00\"/><MULTICHAN label=\"B\"/>"
                               "<MULTICHAN/><MULTICHAN needleCol=\"zz\"/></Quorvalen>");
    const auto& list = four.settings->channelDisplays;
    ASSERT_EQ (list.size(), 10);
    EXPECT_EQ (list[0]->channelNum, 5);
    EXPECT_EQ (list[0]->barCol, 0xFF00FF00u);
    EXPECT_EQ (list[0]->label, "L");
    EXPECT_EQ (list[1]->channelNum, 1);
    EXPECT_EQ (list[1]->label, "B");
    EXPECT_EQ (list[3]->needleCol, 0u) << "a colour without digits reads as 0";
    EXPECT_EQ (list[4]->channelNum, -1);
    EXPECT_EQ (list[9]->needleCol, ChannelDisplaySettings::defaultNeedleColour);

    juce::String xml ("<Quorvalen version=\"30607\">");
    for (int i = 0; i < 12; ++i)
        xml << "<MULTICHAN/>";
    xml << "<LOUDNESSCOLOURS/><LOUDNESSCOLOURS/><LOUDNESSCOLOURS label=\"third\"/></Quorvalen>";
    const auto twelve = readXml (xml.toRawUTF8());
    ASSERT_EQ (twelve.settings->channelDisplays.size(), 12);
    EXPECT_EQ (twelve.settings->channelDisplays[11]->channelNum, 11);
    EXPECT_EQ (twelve.settings->channelDisplays[11]->barCol, ChannelDisplaySettings::defaultBarColour);
    ASSERT_EQ (twelve.settings->loudnessColours.size(), 3);
    EXPECT_EQ (twelve.settings->loudnessColours[2]->channelNum, 2);
    EXPECT_EQ (twelve.settings->loudnessColours[2]->barCol, MeterSettings::loudnessBarColour);
    EXPECT_EQ (twelve.settings->loudnessColours[2]->label, "third");
}

TEST (MeterSettings, PeakLogChannelsAreTheMagnitudeOfTheValueKeptTo32Bits)
{
    const std::pair<const char*, juce::int64> rows[] = {
        {"1023", 1023},
        {"0", 0},
        {"-5", 5},
        {"x", 0},
        {"1073741824", 1073741824},
        {"2147483648", 0x80000000LL}, // bit 31 alone, as the writer writes it
        {"-2147483648", 0x80000000LL},
        {"4294967295", 0xFFFFFFFFLL},
        {"99999999999", 0xFFFFFFFFLL}, // beyond 32 bits: every channel
    };
    for (const auto& [text, expected] : rows)
    {
        SCOPED_TRACE (text);
        const auto xml = juce::String ("<Quorvalen version=\"30607\" peakLogChans=\"") + text + "\"/>";
        EXPECT_EQ (readXml (xml.toRawUTF8()).settings->peakLogChans, juce::BigInteger (expected));
    }
}

TEST (MeterSettings, WeightTextSplitsAtSemicolonsAndKeepsTheLowByte)
{
    const std::pair<const char*, std::vector<std::int8_t>> rows[] = {
        {"", {}},
        {"0;1;2", codes ({0, 1, 2})},
        {"0;1;2;", codes ({0, 1, 2})},
        {"0;1;2;;", codes ({0, 1, 2, 0})},
        {";", codes ({0})},
        {" 2; x;-1;258", codes ({2, 0, -1, 2})},
    };
    for (const auto& [text, expected] : rows)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (MeterSettings::channelWeightsFromText (text), expected);
    }

    EXPECT_EQ (MeterSettings::channelWeightsToText (codes ({0, 1, -2, 2})), "0;1;-2;2");
    EXPECT_EQ (MeterSettings::channelWeightsToText ({}), "");
}

TEST (MeterSettings, DefaultChannelWeightsFollowTheSpeakers)
{
    EXPECT_EQ (MeterSettings::channelWeightsToText (MeterSettings::createDefaultChannelWeights()), "0;0");

    const std::pair<ChannelRoutingPreset, const char*> rows[] = {
        {createWavPreset(), "0;0;0;2;1;1"},
        {createAiffPreset(), "0;1;0;0;1;2"},
        {createWav71Preset(), "0;0;0;2;0;0;1;1"},
        {createProToolsFilmPreset(), "0;0;0;1;1;0;0;2"},
        {createDolbyAtmosPreset(), "0;0;0;2;1;1;0;0;0;0"},
        {customChannelRoutingPreset, "0;0;0;0;0;0;0;0;0;0"},
    };
    for (const auto& [preset, expected] : rows)
    {
        SCOPED_TRACE (expected);
        EXPECT_EQ (MeterSettings::channelWeightsToText (MeterSettings::createDefaultChannelWeights (preset)), expected);
    }

    // The bounds 60 and 120 degrees are boosted; 30 degrees of elevation is not.
    ChannelRoutingPreset edges{"x",
                               {{},
                                {{"a", "a", 60.0f, 0.0f},
                                 {"b", "b", -120.0f, 29.0f},
                                 {"c", "c", 120.5f, 0.0f},
                                 {"d", "d", 90.0f, 30.0f},
                                 {"LFE2", "e", 90.0f, 0.0f}}}};
    EXPECT_EQ (MeterSettings::channelWeightsToText (MeterSettings::createDefaultChannelWeights (edges)), "1;1;0;0;2");
}

TEST (MeterSettings, DamagedElementLoadsWithClampedValues)
{
    std::string xml ("<Quorvalen version=\"30607\" monoGainReductionDb=\"99999999999\" chan1=\"-100\" "
                     "chan2=\"100000\" lastBarLength=\"abc\" lastNeedleMeterHeight=\"1000000000\" "
                     "loudnessRangeLimit=\"nan\" momentaryLoudnessLimit=\"-1e30\" peakLoggingTimecodeTypeId=\"77\" "
                     "referenceLevel=\"-1e300\" channelWeights=\"");
    for (int i = 0; i < 1000; ++i)
        xml += "1;";
    xml += "\">";
    for (int i = 0; i < 5000; ++i)
        xml += "<MULTICHAN channelNum=\"" + std::to_string (i * 1000) + "\" label=\"x\"/>";
    xml += "<METERTYPE name=\"IEC 268-10 Type I: Nordic N9\" integrationTime=\"2147483647999\" "
           "fallbackTime=\"-4\" peakHoldTime=\"1e308\"/>";
    xml += "<CUSTOMCONFIGURATION channelWeights=\"";
    for (int i = 0; i < 1000; ++i)
        xml += "2;";
    xml += "\">";
    for (int i = 0; i < 3000; ++i)
        xml += "<MULTICHAN/>";
    xml += "</CUSTOMCONFIGURATION></Quorvalen>";

    const auto r = readXml (xml.c_str());
    const auto& s = *r.settings;
    using L = MeterSettings::Limits;
    EXPECT_EQ (s.monoGainReductionDb, L::maxMonoGainDb);
    EXPECT_EQ (s.chan1, -1);
    EXPECT_EQ (s.chan2, L::maxInputChannel);
    EXPECT_EQ (s.lastBarLength, L::minBarLength);
    EXPECT_EQ (s.lastNeedleMeterHeight, L::maxNeedleMeterHeight);
    EXPECT_EQ (s.loudnessRangeLimit, 15.0);
    EXPECT_EQ (s.momentaryLoudnessLimit, -100.0f);
    EXPECT_EQ (s.peakLoggingTimecodeTypeId, L::maxTimecodeTypeId);
    EXPECT_EQ (s.channelWeights.size(), size_t (MeterSettings::maxChannelEntries));
    EXPECT_EQ (s.customConfiguration.channelWeights.size(), size_t (MeterSettings::maxChannelEntries));
    ASSERT_EQ (s.channelDisplays.size(), MeterSettings::maxChannelEntries);
    EXPECT_EQ (s.channelDisplays[1]->channelNum, L::maxInputChannel);
    EXPECT_EQ (s.customConfiguration.channelDisplays.size(), MeterSettings::maxChannelEntries);

    const auto& nordic = s.getMeterTypeSettings (MeterType::TypeI_Nordic);
    EXPECT_EQ (nordic.referenceLevel, MeterTypeSettings::Limits::minReferenceDb);
    EXPECT_EQ (nordic.integrationTime, MeterTypeSettings::Limits::maxIntegrationMs);
    EXPECT_EQ (nordic.fallbackTime, MeterTypeSettings::Limits::minFallbackMs);
    EXPECT_EQ (nordic.peakHoldTime, MeterTypeSettings::Limits::maxHoldSeconds);

    // What was read is written back within the limits.
    MeterSettings again;
    again.readFromXml (s.createXml().get());
    EXPECT_TRUE (again.createXml()->isEquivalentTo (s.createXml().get(), false));
}

TEST (MeterSettings, RecordsAreFoundByTypeAndNamesMatchExactly)
{
    const auto r = readXml ("<Quorvalen version=\"30607\">"
                            "<METERTYPE name=\"IEC 268-10 Type IIb: EBU Scale\" fallbackTime=\"1000\"/>"
                            "<METERTYPE name=\"iec 268-10 type iib: ebu scale\" fallbackTime=\"1200\"/>"
                            "<METERTYPE name=\"\" fallbackTime=\"1300\"/>"
                            "<METERTYPE fallbackTime=\"1400\"/>"
                            "<METERTYPE name=\"ATSC A/85:2013 - Loudness\" fallbackTime=\"1500\"/>"
                            "<METERTYPE name=\"ATSC A/85:2013 - Loudness\" overLevel=\"-3\"/>"
                            "</Quorvalen>");
    const auto& s = *r.settings;
    EXPECT_EQ (s.getMeterTypeSettings (MeterType::TypeIIb_EBU).fallbackTime, 1000);
    EXPECT_EQ (s.getMeterTypeSettings (MeterType::dBFS).fallbackTime, 1200) << "an unknown name reads into type 0";
    // The later child of the same type decides, from the type's defaults.
    EXPECT_EQ (s.getMeterTypeSettings (MeterType::Loudness_A85_2013).fallbackTime, 2800);
    EXPECT_EQ (s.getMeterTypeSettings (MeterType::Loudness_A85_2013).overLevel, -3.0);
    EXPECT_EQ (s.getMeterTypeSettings (MeterType::TypeI_DIN).fallbackTime, 1800);
}

TEST (MeterSettings, OnlyTheAtscTypesAreAtsc)
{
    MeterSettings settings;
    for (int type = 0; type < numMeterTypes; ++type)
    {
        SCOPED_TRACE (type);
        settings.currentType = static_cast<MeterType> (type);
        EXPECT_EQ (settings.isCurrentTypeNotAtsc(), type != 8 && type != 9);
    }
}
