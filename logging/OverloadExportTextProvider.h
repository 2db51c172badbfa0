#pragma once

#include "engine/OverloadHistory.h"

/** The source of the peak-log and summary-log texts: the peak-log page provides them, and batch
    metering writes them to files through this interface when it is given one. */
class OverloadExportTextProvider
{
public:
    virtual ~OverloadExportTextProvider() = default;

    /** The summary log of a batch run's results, in run order (null entries are skipped). */
    virtual juce::String getSummaryLogText (const juce::OwnedArray<OverloadHistory>& results) const = 0;

    /** The peak log of one history. */
    virtual juce::String getPeakLogText (const OverloadHistory& history) const = 0;
};
