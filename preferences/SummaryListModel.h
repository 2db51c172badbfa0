#pragma once

#include "engine/OverloadHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The rows of the peak-log page's summary list: one per file of the last batch run, its name and
    its one-line summary, red when the file had events on the logged channels. A click on a row
    loads that file's result into the history the page's event list shows and leaves summary mode.
    Also holds the page's summary-mode flag.

    Message thread only. */
class SummaryListModel final : public juce::ListBoxModel, public juce::ChangeBroadcaster
{
public:
    /** None is owned; all must outlive the model. */
    SummaryListModel (juce::OwnedArray<OverloadHistory>& batchResults, const juce::BigInteger& loggedChannels,
                      bool startInSummaryMode, OverloadHistory& displayedHistory);

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    juce::String getTooltipForRow (int row) override;

    /** What a click on the row does: the displayed history becomes an independent copy of the
        result (its entries and maxima copied under its lock), summary mode ends, and the displayed
        history sends its change message. A row outside the results only sends the message. */
    void showResult (int row);

    /** True while the page shows the summary list instead of the event list. */
    bool summaryMode = false;

    static constexpr juce::uint32 overColour = 0xFFFF0000;
    static constexpr juce::uint32 selectedColour = 0xFFD3D3D3;

private:
    juce::OwnedArray<OverloadHistory>& results;
    const juce::BigInteger& loggedChannels;
    OverloadHistory& displayedHistory;
};
