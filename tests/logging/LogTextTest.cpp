#include "logging/LogText.h"
#include "logging/LogFile.h"
#include "logging/LogTextProvider.h"
#include "support/OverloadHistoryRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace
{
using Entry = OverloadHistory::Entry;

const juce::Time fixedDate (2024, 2, 5, 9, 7, 3, 0, true); // 5 Mar 2024 9:07:03, local time

float fromDecibels (double dB)
{
    return static_cast<float> (std::pow (10.0, dB / 20.0));
}

/** The value text of a true-peak record made by hand: "+0.00 dBTP" for a level of 1. */
juce::String decibelTruePeakText (const LevelMeasurerParameters& parameters, float level)
{
    return decibelText (parameters, level) + "TP";
}

void addEntry (OverloadHistory& history, double time, float level, float overThreshold,
               LevelMeasurerScale::ValueTextFunction levelText, const std::map<int, juce::String>& channels,
               bool longOver = false)
{
    auto entry = std::make_unique<Entry>();
    entry->time = time;
    entry->level = level;
    entry->overThreshold = overThreshold;
    entry->valueText = levelText;
    for (const auto& [channel, name] : channels)
    {
        entry->channelPresent[static_cast<size_t> (channel)] = 1;
        entry->channelName[static_cast<size_t> (channel)] = name;
    }
    entry->longOver = longOver;
    history.addEntry (std::move (entry));
}

juce::BigInteger channelsOf (std::initializer_list<int> channels)
{
    juce::BigInteger set;
    for (int c : channels)
        set.setBit (c);
    return set;
}

void selectType (MeterSettings& settings, MeterType type, int integrationMs, double overDb, double referenceDb)
{
    settings.currentType = type;
    auto& record = settings.getCurrentMeterTypeSettings();
    record.integrationTime = integrationMs;
    record.overLevel = overDb;
    record.referenceLevel = referenceDb;
}

/** The bytes of the golden file, read as bytes (no conversion of line ends or encoding). */
std::string goldenBytes (const char* name)
{
    const juce::File file (juce::String (QV_LOGGING_TEST_DATA_DIR) + "/" + name);
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

/** The BBC type with its standard values: integration 10 ms, over +8 dB, reference -18 dBFS. */
void selectBbc (MeterSettings& settings)
{
    selectType (settings, MeterType::TypeIIa_BBC, 10, 8.0, -18.0);
}
} // namespace

TEST (LogText, PeakLogsMatchTheirGoldenFiles)
{
    struct Case
    {
        const char* golden;
        int timecodeTypeId;
        std::function<void (MeterSettings&, OverloadHistory&)> setUp;
    };

    const Case cases[] = {
        {"peaklog_bbc_milliseconds.txt", 1,
         [] (MeterSettings& settings, OverloadHistory& history)
         {
             selectBbc (settings);
             settings.peakLogChans = channelsOf ({0, 1});
             history.summaryText = "2 OVERS, max: L (+6.02 dB)\tR (+1.50 dB)";
             addEntry (history, 1.25, 2.0f, 1.0f, decibelText, {{0, "l"}});
             addEntry (history, 3661.5, 0.5f, 1.0f, decibelText, {{0, "l"}, {1, "r"}}); // below: no over text
             addEntry (history, 7.0, 1.5f, 1.0f, decibelText, {{1, "r"}}, true);
             addEntry (history, 8.0, 3.0f, 1.0f, decibelText, {{2, "c"}}); // channel not logged
             setMaximum (history, 0, "l", levelOfDecibels (+6.02), 1.25);
             setMaximum (history, 1, "r", levelOfDecibels (+1.50), 7.5);
             setMaximum (history, 2, "c", levelOfDecibels (+9.54), 8.0);
         }},
        {"peaklog_truepeak_2997df.txt", 14,
         [] (MeterSettings& settings, OverloadHistory& history)
         {
             selectType (settings, MeterType::TruePeak_ITU, 0, -1.0, 0.0);
             settings.peakLogChans = channelsOf ({0, 1});
             history.summaryText = "1 OVERS, max: L (+0.00 dBTP)";
             addEntry (history, 60.0, 1.0f, 0.5f, decibelTruePeakText, {{0, "l"}});
             setMaximum (history, 0, "l", 1.0f, 3600.0, decibelTruePeakText);
         }},
        {"peaklog_dbfs_25fps.txt", 11,
         [] (MeterSettings& settings, OverloadHistory& history)
         {
             selectType (settings, MeterType::dBFS, 0, -0.5, 0.0);
             settings.peakLogChans = channelsOf ({2});
             addEntry (history, 1.5, 0.96f, fromDecibels (-0.5), decibelText, {{2, "c"}});
             setMaximum (history, 2, "c", levelOfDecibels (-0.35), 1.5);
         }},
        {"peaklog_loudness_empty.txt", 1,
         [] (MeterSettings& settings, OverloadHistory&)
         {
             selectType (settings, MeterType::Loudness_EBU, 10, -1.0, -23.0);
             settings.peakLogChans = channelsOf ({0, 1});
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.golden);
        MeterSettings settings;
        OverloadHistory history;
        c.setUp (settings, history);

        const auto text = LogText::getPeakLogText (settings, history, c.timecodeTypeId, fixedDate);
        const auto golden = goldenBytes (c.golden);
        EXPECT_EQ (LogFile::toFileBytes (text), golden);
        EXPECT_EQ (text.toStdString(), golden); // the clipboard form has no lone line feed
    }
}

TEST (LogText, SummaryLogsMatchTheirGoldenFiles)
{
    MeterSettings settings;
    selectBbc (settings);

    juce::OwnedArray<OverloadHistory> results;
    const auto noResults = LogText::getSummaryLogText (settings, results, fixedDate);
    EXPECT_EQ (LogFile::toFileBytes (noResults), goldenBytes ("summarylog_no_results.txt"));
    EXPECT_TRUE (noResults.endsWith ("results overview:\n\r\n\r\n")); // as built, before the file

    auto* first = results.add (new OverloadHistory());
    first->fileName = juce::CharPointer_UTF8 ("Aufnahme K\xc3\xa4se \xe2\x80\x93 \xe6\x97\xa5\xe6\x9c\xac.wav");
    first->summaryText = "0 OVERS, max: L (-3.00 dB)\tR (-2.50 dB)";
    results.add (nullptr); // an empty slot is skipped
    results.add (new OverloadHistory())->fileName = "take 2.wav";

    const auto twoFiles = LogText::getSummaryLogText (settings, results, fixedDate);
    EXPECT_EQ (LogFile::toFileBytes (twoFiles), goldenBytes ("summarylog_two_files.txt"));
    EXPECT_TRUE (twoFiles.contains ("results overview:\n\r\n  file name: "));
}

TEST (LogText, SettingsLinesFollowTheMeterType)
{
    for (int t = 0; t < numMeterTypes; ++t)
    {
        const auto type = static_cast<MeterType> (t);
        SCOPED_TRACE (meterTypeDisplayName (type));

        MeterSettings settings;
        selectType (settings, type, 5, 9.0, -18.0);
        juce::StringArray lines ("before");
        LogText::appendSettingsLines (settings, settings.getCurrentMeterTypeSettings(), lines);

        juce::StringArray expected ("before");
        if (t <= 4)
            expected.addArray (
                {"  integration time  (ms): 5", "  over level        (dB): 9", "  reference level (dBFS): -18"});
        else if (t == 5)
            expected.addArray ({"  over level      (dBTP): 9", "  reference level (dBFS): -18"});
        else
            expected.add ("  over level      (dBTP): 9");

        EXPECT_EQ (lines, expected);
    }
}

TEST (LogText, SettingsLinesTakeTheValuesOfTheGivenRecord)
{
    MeterSettings settings;
    selectBbc (settings);
    MeterTypeSettings other (MeterType::TypeIIa_BBC);
    other.integrationTime = -3;
    other.overLevel = 0.25;
    other.referenceLevel = -20.5;

    juce::StringArray lines;
    LogText::appendSettingsLines (settings, other, lines);
    EXPECT_EQ (lines, juce::StringArray ({"  integration time  (ms): -3", "  over level        (dB): 0.25",
                                          "  reference level (dBFS): -20.5"}));
}

TEST (LogText, DefaultNumbersPrintAsPrintfG)
{
    const std::pair<double, const char*> rows[] = {
        {-18.0, "-18"},  {8.0, "8"},         {-0.5, "-0.5"},           {9.0, "9"},
        {0.0, "0"},      {2.25, "2.25"},     {1.0 / 3.0, "0.333333"},  {1234567.0, "1.23457e+06"},
        {1e-5, "1e-05"}, {0.0001, "0.0001"}, {-23.456789, "-23.4568"}, {100000.0, "100000"},
    };
    for (const auto& [value, text] : rows)
        EXPECT_EQ (LogText::formatDefaultNumber (value), juce::String (text)) << value;
}

TEST (LogText, DatesReadDayMonthYearAndClock)
{
    EXPECT_EQ (LogText::formatMeasurementDate (fixedDate), "5 Mar 2024 9:07:03");
    EXPECT_EQ (LogText::formatMeasurementDate (juce::Time (1999, 11, 31, 23, 59, 59, 0, true)), "31 Dec 1999 23:59:59");
    EXPECT_EQ (LogText::formatMeasurementDate (juce::Time (2025, 0, 1, 0, 0, 0, 0, true)), "1 Jan 2025 0:00:00");
}

TEST (LogText, ResultSummaryLeadsWithLoudnessResultsForLoudnessTypes)
{
    OverloadHistory history;
    addEntry (history, 1.0, 2.0f, 1.0f, decibelText, {{0, "l"}});
    setMaximum (history, 0, "l", levelOfDecibels (+6.02), 1.0);
    const auto channels = channelsOf ({0, 1});
    const juce::String loudness ("IL: -23.0 LUFS, LRA: 5.0 LU, Max. TP: -1.2 dBTP");

    EXPECT_EQ (LogText::makeResultSummary (MeterType::Loudness_EBU, loudness, history, channels),
               loudness + "1 OVERS, max: L (+6.02 dB)");
    EXPECT_EQ (LogText::makeResultSummary (MeterType::TypeIIa_BBC, loudness, history, channels),
               "1 OVERS, max: L (+6.02 dB)");
}

TEST (LogTextProvider, UsesTheStoredTimeFormatAndTheCurrentDate)
{
    MeterSettings settings;
    selectBbc (settings);
    settings.peakLogChans = channelsOf ({0});
    settings.peakLoggingTimecodeTypeId = 11; // 25 fps

    OverloadHistory history;
    setMaximum (history, 0, "l", levelOfDecibels (+1.00), 1.5);

    const LogTextProvider provider (settings);
    const auto before = juce::Time::getCurrentTime();
    const auto text = provider.getPeakLogText (history);
    const auto after = juce::Time::getCurrentTime();

    EXPECT_TRUE (text.endsWith ("\r\n00:00:01:12\tL (+1.00 dB)\t(max logged level)"));

    // Stamped with a moment of the call.
    const auto dateLine = juce::StringArray::fromLines (text)[1];
    bool isMomentOfCall = false;
    for (auto t = before - juce::RelativeTime::seconds (1.0); t <= after + juce::RelativeTime::seconds (1.0);
         t += juce::RelativeTime::seconds (1.0))
        isMomentOfCall = isMomentOfCall || dateLine == "Measurement date  :" + LogText::formatMeasurementDate (t);
    EXPECT_TRUE (isMomentOfCall) << dateLine;

    juce::OwnedArray<OverloadHistory> results;
    results.add (new OverloadHistory (history))->fileName = "a.wav";
    EXPECT_TRUE (provider.getSummaryLogText (results).contains ("\r\n  file name: a.wav\r\n"));
}

TEST (LogText, NamesCannotBreakARecordLine)
{
    EXPECT_EQ (LogText::toOneLine ("plain take 1.wav"), "plain take 1.wav");
    EXPECT_EQ (LogText::toOneLine ("a\nb\rc\td\x01"
                                   "e\\f.wav"),
               "a\\nb\\rc\td\\x01e\\f.wav");
    EXPECT_EQ (LogText::toOneLine (juce::String (juce::CharPointer_UTF8 ("x\xe2\x80\xa8y\xc2\x85z K\xc3\xa4se"))),
               juce::String (juce::CharPointer_UTF8 ("x\\u2028y\\x85z K\xc3\xa4se")));

    // The summary log keeps one record per result whatever the names hold.
    MeterSettings settings;
    juce::OwnedArray<OverloadHistory> results;
    auto* result = results.add (new OverloadHistory());
    result->fileName = "evil\n  results  : 0 OVERS.wav";
    result->summaryText = "1 OVERS";
    const auto text = LogText::getSummaryLogText (settings, results, juce::Time (2024, 2, 5, 9, 7, 3));
    EXPECT_TRUE (text.contains ("  file name: evil\\n  results  : 0 OVERS.wav\r\n  results  : 1 OVERS\r\n")) << text;
    int fileLines = 0, resultLines = 0;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        fileLines += line.startsWith ("  file name: ") ? 1 : 0;
        resultLines += line.startsWith ("  results  : ") ? 1 : 0;
    }
    EXPECT_EQ (fileLines, 1);
    EXPECT_EQ (resultLines, 1);
}
