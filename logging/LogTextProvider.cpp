#include "logging/LogTextProvider.h"

#include "logging/LogText.h"

juce::String LogTextProvider::getSummaryLogText (const juce::OwnedArray<OverloadHistory>& results) const
{
    return LogText::getSummaryLogText (meterSettings, results, juce::Time::getCurrentTime());
}

juce::String LogTextProvider::getPeakLogText (const OverloadHistory& history) const
{
    return LogText::getPeakLogText (meterSettings, history, meterSettings.peakLoggingTimecodeTypeId,
                                    juce::Time::getCurrentTime());
}
