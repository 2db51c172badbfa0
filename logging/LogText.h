#pragma once

#include "engine/OverloadHistory.h"
#include "settings/MeterSettings.h"

#include <juce_core/juce_core.h>

/** The peak-log and summary-log texts: the measurement settings, then every overload and maximum
    event of one history, or one short result per file of a batch run.

    A text is a list of lines joined with "\r\n" and no line end after the last line; the heading
    "results overview:\n" of the summary log carries a line feed of its own, which a file turns into
    a line of its own (LogFile). Numbers are printed without regard to the locale.

    Building only reads: the settings, and the history through its locked accessors. Any thread
    that may read the settings (the message thread, or the batch worker while it holds the
    message-thread lock). */
namespace LogText
{

/** 66 hyphen-minus characters. */
juce::String getRuleLine();

/** "5 Mar 2024 9:07:03": day without leading zero, English month abbreviation, four-digit year,
    hour on the 24-hour clock without leading zero, minutes and seconds with two digits. The time
    is printed in the local time zone. */
juce::String formatMeasurementDate (const juce::Time& time);

/** printf's %g: at most six significant digits, fixed or exponent form, no trailing zeros
    (-18 gives "-18", -0.5 gives "-0.5"). */
juce::String formatDefaultNumber (double value);

/** Appends the settings lines of the settings' current meter type with the values of `record`:
    integration time, over level (dB) and reference level for types 0 to 4; over level (dBTP) and
    reference level for the true-peak type; only the over level (dBTP) for the loudness types. */
void appendSettingsLines (const MeterSettings& settings, const MeterTypeSettings& record, juce::StringArray& lines);

/** The peak log of `history`: the settings header stamped with `date`, the history's summary text,
    then one row per event of the channels in the settings' "peakLogChans", the maximum row last.
    Event times are printed in the format of `timecodeTypeId` (TimecodeTypes). */
juce::String getPeakLogText (const MeterSettings& settings, const OverloadHistory& history, int timecodeTypeId,
                             const juce::Time& date);

/** The summary log: the settings header stamped with `date`, then the file name and summary text
    of each result in list order, each on one line (toOneLine). */
juce::String getSummaryLogText (const MeterSettings& settings, const juce::OwnedArray<OverloadHistory>& results,
                                const juce::Time& date);

/** `text` with every character that could end or break a line (control characters but the tab,
    U+0085, U+2028, U+2029) written as an escape: \n, \r or \x.. / \u...., so that a file name
    cannot split the record it stands in. Other text, tabs and backslashes included, is kept. */
juce::String toOneLine (const juce::String& text);

/** The one-line result of a metered file: for a loudness type the loudness results of the meter's
    scale (`loudnessResultsText`, as the scale names them), then directly the history's summary for
    `channels` ("3 OVERS, max: L (+1.00 dB)"); for the other types the history's summary alone. */
juce::String makeResultSummary (MeterType type, const juce::String& loudnessResultsText, const OverloadHistory& history,
                                const juce::BigInteger& channels);

} // namespace LogText
