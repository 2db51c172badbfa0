#include "logging/LogText.h"

#include "logging/TimecodeType.h"

#include <charconv>

namespace LogText
{
namespace
{
const char* const longOverRow = "*** Overloaded for > 5 seconds";
const char* const lineSeparator = "\r\n";

/** Lines 1 to 8 shared by both logs: rule, date, settings block and an empty line. */
juce::StringArray makeSettingsHeader (const MeterSettings& settings, const juce::Time& date)
{
    juce::StringArray lines;
    lines.add (getRuleLine());
    lines.add ("Measurement date  :" + formatMeasurementDate (date));
    lines.add ({});
    lines.add ({});
    lines.add ("settings overview :");
    lines.add ("  meter type            : " + settings.getMeterTypeName (settings.currentType));
    appendSettingsLines (settings, settings.getCurrentMeterTypeSettings(), lines);
    lines.add ({});
    return lines;
}
} // namespace

juce::String getRuleLine()
{
    return juce::String::repeatedString ("-", 66);
}

juce::String formatMeasurementDate (const juce::Time& time)
{
    // English month names whatever the locale: the logs are read by people and programs alike.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int month = juce::jlimit (0, 11, time.getMonth());

    return juce::String (time.getDayOfMonth()) + " " + months[month] + " " +
           juce::String (time.getYear()).paddedLeft ('0', 4) + " " + juce::String (time.getHours()) + ":" +
           juce::String (time.getMinutes()).paddedLeft ('0', 2) + ":" +
           juce::String (time.getSeconds()).paddedLeft ('0', 2);
}

juce::String formatDefaultNumber (double value)
{
    // std::to_chars prints as printf's %g in the "C" locale, whatever the process locale is.
    char buffer[32];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 6);
    return juce::String (buffer, static_cast<size_t> (result.ptr - buffer));
}

void appendSettingsLines (const MeterSettings& settings, const MeterTypeSettings& record, juce::StringArray& lines)
{
    const MeterType type = settings.currentType;

    if (isLoudnessType (type))
    {
        lines.add ("  over level      (dBTP): " + formatDefaultNumber (record.overLevel));
        return;
    }

    if (type == MeterType::TruePeak_ITU)
    {
        lines.add ("  over level      (dBTP): " + formatDefaultNumber (record.overLevel));
        lines.add ("  reference level (dBFS): " + formatDefaultNumber (record.referenceLevel));
        return;
    }

    lines.add ("  integration time  (ms): " + juce::String (record.integrationTime));
    lines.add ("  over level        (dB): " + formatDefaultNumber (record.overLevel));
    lines.add ("  reference level (dBFS): " + formatDefaultNumber (record.referenceLevel));
}

juce::String getPeakLogText (const MeterSettings& settings, const OverloadHistory& history, int timecodeTypeId,
                             const juce::Time& date)
{
    auto lines = makeSettingsHeader (settings, date);
    lines.add ("result summary:");
    lines.add ("  " + toOneLine (history.summaryText));
    lines.add (getRuleLine());

    const auto& channels = settings.peakLogChans;
    const int numRows = history.getNumEntriesForChannels (channels);
    for (int i = 0; i < numRows; ++i)
    {
        double time = 0.0;
        juce::String levelText, overText;
        bool isLongOver = false, isMaximumRow = false;
        history.getEntryForChannels (channels, i, time, levelText, overText, isLongOver, isMaximumRow);

        if (isLongOver)
            lines.add (longOverRow);
        else
            lines.add (TimecodeTypes::getLogTimeText (time, timecodeTypeId) + "\t" + levelText + "\t" + overText);
    }

    return lines.joinIntoString (lineSeparator);
}

juce::String getSummaryLogText (const MeterSettings& settings, const juce::OwnedArray<OverloadHistory>& results,
                                const juce::Time& date)
{
    auto lines = makeSettingsHeader (settings, date);
    lines.add ("results overview:\n");

    for (const auto* result : results)
    {
        if (result == nullptr)
            continue;

        lines.add ("  file name: " + toOneLine (result->fileName));
        lines.add ("  results  : " + toOneLine (result->summaryText));
        lines.add ({});
    }

    lines.add ({});
    lines.add ({});
    return lines.joinIntoString (lineSeparator);
}

juce::String toOneLine (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '\n')
            result << "\\n";
        else if (c == '\r')
            result << "\\r";
        else if ((c < 0x20 && c != '\t') || c == 0x7f || c == 0x85)
            result << "\\x" << juce::String::toHexString ((int)c).paddedLeft ('0', 2);
        else if (c == 0x2028 || c == 0x2029)
            result << "\\u" << juce::String::toHexString ((int)c);
        else
            result += c;
    }
    return result;
}

juce::String makeResultSummary (MeterType type, const juce::String& loudnessResultsText, const OverloadHistory& history,
                                const juce::BigInteger& channels)
{
    const juce::String overloads = history.getSummaryText (channels);
    return isLoudnessType (type) ? loudnessResultsText + overloads : overloads;
}

} // namespace LogText
