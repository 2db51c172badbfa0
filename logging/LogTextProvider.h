#pragma once

#include "logging/OverloadExportTextProvider.h"
#include "settings/MeterSettings.h"

/** The log texts of one MeterSettings without a page: its current meter type and record, its
    logged channels ("peakLogChans") and its stored time format ("peakLoggingTimecodeTypeId", which
    the peak-log page keeps equal to its selection), stamped with the local time of building.

    Reads the settings: call it where they may be read (message thread, or holding its lock). */
class LogTextProvider final : public OverloadExportTextProvider
{
public:
    /** `settings` must outlive the provider. */
    explicit LogTextProvider (const MeterSettings& settings) : meterSettings (settings) {}

    juce::String getSummaryLogText (const juce::OwnedArray<OverloadHistory>& results) const override;
    juce::String getPeakLogText (const OverloadHistory& history) const override;

private:
    const MeterSettings& meterSettings;
};
