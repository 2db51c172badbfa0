/*
 * A list-box model over batch overload results: each row paints the file name and summary side by
 * side and shows the summary as tooltip. Clicking a row copies that result into the displayed
 * history, notifies its listeners and leaves summary mode.
 */
#include "preferences/SummaryListModel.h"

SummaryListModel::SummaryListModel (juce::OwnedArray<OverloadHistory>& batchResults, const juce::BigInteger& channels,
                                    bool startInSummaryMode, OverloadHistory& displayed)
    : summaryMode (startInSummaryMode), results (batchResults), loggedChannels (channels), displayedHistory (displayed)
{
}

int SummaryListModel::getNumRows()
{
    return results.size();
}

void SummaryListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    g.fillAll (rowIsSelected ? juce::Colour (selectedColour) : juce::Colours::white);

    // An out-of-range row reads as null from the owned array and paints only the background.
    const auto* result = results[row];
    if (result == nullptr)
        return;

    const bool hasEvents = result->getNumEntriesForChannels (loggedChannels) != 1;
    g.setColour (hasEvents ? juce::Colour (overColour) : juce::Colours::black);

    // The name takes the left half and the summary the right, with a 5-pixel gap each side of the
    // middle.
    const int half = width / 2;
    g.drawFittedText (result->fileName, 2, 0, half - 5, height, juce::Justification::centredLeft, 1);
    g.drawFittedText (result->summaryText, half + 5, 0, half - 5, height, juce::Justification::centredLeft, 1);
}

void SummaryListModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    showResult (row);
}

void SummaryListModel::showResult (int row)
{
    if (const auto* result = results[row])
    {
        // The audio thread may be logging into the displayed history: its lock is held only to
        // exchange the copies.
        displayedHistory.replaceEntriesWith (*result);
        displayedHistory.loggingState = result->loggingState.get();
        displayedHistory.positionSeen = result->positionSeen.get();
        displayedHistory.currentTime = result->currentTime.get();
        displayedHistory.timeCodeMode = result->timeCodeMode.get();
        displayedHistory.timeCodeModeChanged = result->timeCodeModeChanged.get();
        displayedHistory.channelMask = result->channelMask;
        displayedHistory.fileName = result->fileName;
        displayedHistory.summaryText = result->summaryText;
        displayedHistory.sendChangeMessage();
        // Leaving summary mode happens only when the row held a result.
        summaryMode = false;
    }

    // Pending messages coalesce: the page refreshes once.
    displayedHistory.sendChangeMessage();
}

juce::String SummaryListModel::getTooltipForRow (int row)
{
    if (const auto* result = results[row])
        return result->summaryText;
    return {};
}
