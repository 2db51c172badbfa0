/*
 * Shows and edits the overload log on a preferences page. In the plug-in it is a list of the
 * processor's overload history with start and stop buttons; in the standalone program, audio files
 * chosen or dropped are metered in a batch and their results shown in a summary list. A header row
 * comes first, then the entries of the logged channels, and in the plug-in a summary row while
 * logging is paused. The page listens to the history: each change runs handleHistoryChange, which
 * refreshes the list, the button states and the per-measurer channel toggles, then lays the page
 * out again. The copy, save and clear buttons act on whichever log the summary model's mode
 * selects.
 */
#include "preferences/PeaksPage.h"

#include "display/OvnComponent.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "logging/LogFile.h"
#include "logging/LogText.h"
#include "logging/TimecodeType.h"
#include "preferences/ScaledFileChooser.h"

namespace
{
// Layout in page pixels: two rows of 20-pixel controls above the list, which starts at y 50 and
// leaves 28 pixels below it for the channel toggles (placed 3 below the list, 22 high).
constexpr int buttonHeight = 20;
constexpr int listTop = 50;
constexpr int listBottomMargin = 28;
// The channel toggles start at x 230, leaving room on their left for their label, and take at most
// 60 pixels each.
constexpr int togglesLeft = 230;
constexpr int maxToggleStep = 60;

/** The logged channels of the page's live controls: every measurer a stopped log summarises. */
juce::BigInteger firstTenChannels()
{
    juce::BigInteger channels;
    // Sets bits 0 to 9, one per measurer.
    channels.setRange (0, 10, true);
    return channels;
}
} // namespace

//==============================================================================
PeaksPage::ChannelLoggingComp::ChannelLoggingComp (OvnComponent& v, const juce::String& measurerName, int index)
    : juce::Button (measurerName), view (v), channelIndex (index)
{
    // The measurer's name stays the button's name, which paintButton draws, while the button text
    // is left empty.
    setButtonText ({});
}

bool PeaksPage::ChannelLoggingComp::isLogged() const
{
    return view.getSettings().peakLogChans[channelIndex];
}

void PeaksPage::ChannelLoggingComp::clicked()
{
    auto& channels = view.getSettings().peakLogChans;
    // Flips this measurer's bit in the logged channels, repaints the cross, then hands the changed
    // settings to the view.
    channels.edit().setBit (channelIndex, ! channels[channelIndex]);
    repaint();
    view.updateSettings();
}

void PeaksPage::ChannelLoggingComp::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    g.fillAll (juce::Colour (selectedRowColour));
    // A channel that is not logged is crossed out in the long-over colour.
    if (! isLogged())
    {
        g.setColour (juce::Colour (longOverColour));
        g.drawLine (0.0f, 0.0f, w, h, 2.0f);
        g.drawLine (w, 0.0f, 0.0f, h, 2.0f);
    }
    g.setColour (juce::Colours::black);
    g.drawRect (getLocalBounds(), 2);
    g.setFont (0.6f * h);
    // The name is inset 4 pixels on each side, in up to two lines, with the width and height
    // clamped at zero for a tiny button.
    g.drawFittedText (getName(), 4, 4, juce::jmax (getWidth() - 8, 0), juce::jmax (getHeight() - 8, 0),
                      juce::Justification::centred, 2);
}

//==============================================================================
PeaksPage::PeaksPage (OvnComponent& v, OverloadHistory& h) : view (v), history (h)
{
    // Registered first; the constructor ends with handleHistoryChange, which builds the toggles
    // and runs the first layout.
    history.addChangeListener (this);

    eventList.setModel (this);
    eventList.setColour (juce::ListBox::backgroundColourId, juce::Colours::white);
    addAndMakeVisible (eventList);

    auto& results = view.getPlugin().getFileResults();
    // The third argument is true only when more than one file result already exists.
    summaryModel = std::make_unique<SummaryListModel> (results, view.getSettings().peakLogChans, results.size() > 1,
                                                       view.getPlugin().getOverloadHistory());
    summaryList.setModel (summaryModel.get());
    // Added hidden: it shows once files are processed or the summary mode is on.
    addChildComponent (summaryList);
    summaryList.setMouseMoveSelectsRows (true);
    summaryList.updateContent();

    for (auto* button : {&startButton, &stopButton, &chooseInputButton, &sortByTimeButton, &sortByPeakButton,
                         &showSummaryButton, &clearButton, &copyButton, &saveAsButton})
    {
        addAndMakeVisible (button);
        button->addListener (this);
        // Keeps each button's width and sets only its height; placeControls later gives the final
        // bounds.
        button->setSize (button->getWidth(), buttonHeight);
    }

    addAndMakeVisible (autoWriteToggle);
    autoWriteToggle.setToggleState (view.getSettings().peakLoggingAutoWriteEnabled, juce::dontSendNotification);
    autoWriteToggle.addListener (this);

    for (const auto& type : TimecodeTypes::getAll())
        timecodeCombo.addItem (type.label, type.id);
    timecodeCombo.setSelectedId (view.getSettings().peakLoggingTimecodeTypeId, juce::dontSendNotification);
    addAndMakeVisible (timecodeCombo);
    timecodeCombo.addListener (this);

    // The file choosers are held as members, and chooseInput and saveAs call them through these;
    // the page is the chooser's parent.
    chooseInputFiles = [this] (const juce::File& startFolder)
    {
        return ScaledFileChooser::browseForMultipleFilesToOpen ("Please select the input audio files (.wav or .aiff)",
                                                                startFolder, audioFileFilter, this);
    };

    chooseSaveTarget = [this] (const juce::File& lastTarget) {
        return ScaledFileChooser::browseForFileToSave ("Select the file to save the log as...", lastTarget, "*.txt",
                                                       this);
    };

    batchOptions.windowParent = this;

    handleHistoryChange();
}

PeaksPage::~PeaksPage()
{
    // The toggles go first, the lists drop their models before the summary model is freed, and the
    // listener is removed so no history change reaches a page being destroyed.
    channelToggles.clear();
    eventList.setModel (nullptr);
    summaryList.setModel (nullptr);
    history.removeChangeListener (this);
    summaryModel.reset();
}

bool PeaksPage::isStandalone() const
{
    return view.getPlugin().isRunningAsStandalone();
}

juce::File& PeaksPage::getLastSaveFile()
{
    // A function-local static, so the last save target outlives this page and serves later
    // openings in the same process.
    static juce::File lastSaveFile;
    return lastSaveFile;
}

juce::String PeaksPage::getTimeText (double seconds) const
{
    return TimecodeTypes::getLogTimeText (seconds, timecodeCombo.getSelectedId());
}

//==============================================================================
juce::String PeaksPage::getSummaryLogText (const juce::OwnedArray<OverloadHistory>& results) const
{
    return LogText::getSummaryLogText (view.getSettings(), results, juce::Time::getCurrentTime());
}

juce::String PeaksPage::getPeakLogText (const OverloadHistory& h) const
{
    return LogText::getPeakLogText (view.getSettings(), h, timecodeCombo.getSelectedId(), juce::Time::getCurrentTime());
}

juce::String PeaksPage::getCurrentLogText() const
{
    return summaryModel->summaryMode ? getSummaryLogText (view.getPlugin().getFileResults()) : getPeakLogText (history);
}

//==============================================================================
int PeaksPage::getNumRows()
{
    // A header row plus one row per entry of the logged channels; in the plug-in, while paused,
    // one summary row more (3 entries give 5 rows).
    const int rows = 1 + history.getNumEntriesForChannels (view.getSettings().peakLogChans);
    const bool summaryRow = ! isStandalone() && history.loggingState.get() == OverloadHistory::paused;
    return summaryRow ? rows + 1 : rows;
}

void PeaksPage::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (juce::Colour (selectedRowColour));

    // Columns follow the page's width, not the row's: at 600 the time starts at x 10 and is 120
    // wide, the level sits at 180 (240 wide) and the error at 420 (180 wide).
    const auto pageWidth = static_cast<float> (getWidth());
    const int timeWidth = juce::roundToInt (0.2f * pageWidth);
    const int levelX = juce::roundToInt (0.3f * pageWidth);
    const int levelWidth = juce::roundToInt (0.4f * pageWidth);
    const int errorX = juce::roundToInt (0.7f * pageWidth);
    const int errorWidth = juce::roundToInt (0.3f * pageWidth);

    // The font is 0.7 of the row height, never below 0.1, and narrowed horizontally to 0.9.
    g.setFont (juce::Font (juce::jmax (0.1f, 0.7f * static_cast<float> (height))).withHorizontalScale (0.9f));

    const auto drawColumns = [&] (const juce::String& time, const juce::String& level, const juce::String& error)
    {
        g.drawText (time, 10, 0, timeWidth, height, juce::Justification::centredLeft, true);
        g.drawFittedText (level, levelX, 0, levelWidth, height, juce::Justification::centredLeft, 1);
        g.drawFittedText (error, errorX, 0, errorWidth, height, juce::Justification::centredLeft, 1);
    };

    if (row == 0)
    {
        g.setColour (juce::Colour (headerColour));
        drawColumns ("Time", "Absolute Level", "Absolute Error");
        return;
    }

    const auto& channels = view.getSettings().peakLogChans;
    const int index = row - 1;
    // The summary row is the one just after the last entry, matching the extra row counted in
    // getNumRows.
    if (! isStandalone() && history.loggingState.get() == OverloadHistory::paused &&
        index == history.getNumEntriesForChannels (channels))
    {
        g.setColour (juce::Colours::black);
        drawColumns ({}, history.summaryText, {});
        return;
    }

    double time = 0.0;
    juce::String level, over;
    bool longOver = false, maximumRow = false;
    history.getEntryForChannels (channels, index, time, level, over, longOver, maximumRow);

    // A long overload replaces the three columns with one warning line.
    if (longOver)
    {
        g.setColour (juce::Colour (longOverColour));
        g.drawFittedText ("Overloaded for more than 5 seconds!    ", 10, 0, width - 10, height,
                          juce::Justification::centredLeft, 1);
        return;
    }

    g.setColour (juce::Colours::black);
    // The maximum row shows no time.
    drawColumns (maximumRow ? juce::String() : getTimeText (time), level, over);
}

void PeaksPage::listBoxItemClicked (int, const juce::MouseEvent& event)
{
    // In the standalone program, a right-click or Ctrl-click on a row opens the summary, as the
    // summary button does.
    if (isStandalone() && (event.mods.isPopupMenu() || event.mods.isCtrlDown()))
        buttonClicked (&showSummaryButton);
}

//==============================================================================
void PeaksPage::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (comboBox != &timecodeCombo)
        return;
    view.getSettings().peakLoggingTimecodeTypeId = timecodeCombo.getSelectedId();
    // Times are drawn in the chosen format, so the list is redrawn at once.
    eventList.updateContent();
    eventList.repaint();
}

void PeaksPage::changeListenerCallback (juce::ChangeBroadcaster*)
{
    handleHistoryChange();
}

void PeaksPage::handleHistoryChange()
{
    eventList.updateContent();
    sortByTimeButton.setEnabled (true);
    sortByPeakButton.setEnabled (true);
    repaint();

    // Follow new events only while the user stays on the last row.
    const int rows = getNumRows();
    const int selected = eventList.getSelectedRow();
    // Follows new rows only when the row count grew and nothing is selected or the old last row
    // was (last count 4, row 3 selected, now 6 rows: row 5 is selected).
    if (rows > lastRowCount && (selected < 0 || selected == lastRowCount - 1))
        eventList.selectRow (rows - 1);
    lastRowCount = rows;

    const int state = history.loggingState.get();
    const juce::String startText = juce::String (state == OverloadHistory::idle ? "start" : "continue") + " logging";
    // The text is set only when it differs.
    if (startButton.getButtonText() != startText)
        startButton.setButtonText (startText);
    startButton.setEnabled (state != OverloadHistory::logging);
    stopButton.setEnabled (state == OverloadHistory::logging);

    if (history.timeCodeModeChanged.get())
    {
        // The host's frame rate chooses the time code here, not the user: the setting is saved,
        // but the host is not told of an edit.
        const OvnPlugin::ChangeNotByUser notTheUsers (view.getPlugin());
        // The combo's item IDs are the history's time code modes plus 10; the synchronous
        // notification lets comboBoxChanged store the setting before this returns.
        timecodeCombo.setSelectedId (history.timeCodeMode.get() + 10, juce::sendNotificationSync);
    }

    // Rebuilt on every change, with one toggle per named measurer; each toggle keeps the
    // measurer's index i, so its bit matches the measurer even when unnamed ones are skipped.
    channelToggles.clear();
    auto& group = view.getGroup();
    for (int i = 0; i < group.getNumMeasurers(); ++i)
    {
        auto* measurer = group.getMeasurer (i);
        if (measurer == nullptr || measurer->getName().isEmpty())
            continue;
        auto* toggle = channelToggles.add (new ChannelLoggingComp (view, measurer->getName(), i));
        addAndMakeVisible (toggle);
    }

    layOut();
}

//==============================================================================
void PeaksPage::buttonClicked (juce::Button* button)
{
    auto& settings = view.getSettings();

    if (button == &autoWriteToggle)
    {
        settings.peakLoggingAutoWriteEnabled = autoWriteToggle.getToggleState();
    }
    else if (button == &startButton)
    {
        if (history.loggingState.get() != OverloadHistory::logging)
            history.startLogging();
    }
    else if (button == &stopButton)
    {
        if (history.loggingState.get() == OverloadHistory::logging)
            history.stopLogging();
        // The summary always covers channels 0 to 9, whatever the logged channels, and is made
        // even when logging had already stopped.
        history.summaryText = history.getSummaryText (firstTenChannels());
    }
    else if (button == &sortByTimeButton)
    {
        history.sortEntries (false);
    }
    else if (button == &sortByPeakButton)
    {
        history.sortEntries (true);
    }
    else if (button == &showSummaryButton)
    {
        summaryModel->summaryMode = true;
        // Sorting does not apply to the summary; handleHistoryChange enables the sort buttons
        // again.
        sortByTimeButton.setEnabled (false);
        sortByPeakButton.setEnabled (false);
        layOut();
    }
    else if (button == &clearButton)
    {
        clearLog();
    }
    else if (button == &copyButton)
    {
        juce::SystemClipboard::copyTextToClipboard (getCurrentLogText());
    }
    else if (button == &saveAsButton)
    {
        saveAs();
    }
    else if (button == &chooseInputButton)
    {
        chooseInput();
    }
}

void PeaksPage::clearLog()
{
    const bool wasSummaryMode = summaryModel->summaryMode;
    // The history is always cleared; in summary mode every file result goes, otherwise the file
    // name is emptied and only the selected summary row's result is removed, if that row exists.
    history.clear();

    auto& results = view.getPlugin().getFileResults();
    if (wasSummaryMode)
    {
        results.clear();
        return;
    }

    history.fileName = {};
    const int row = summaryList.getSelectedRow();
    if (row >= 0 && row < results.size())
        results.remove (row);
}

void PeaksPage::saveAs()
{
    const auto chosen = chooseSaveTarget (getLastSaveFile());
    if (chosen.has_value())
        saveLogTo (*chosen);
}

bool PeaksPage::saveLogTo (const juce::File& chosen)
{
    const auto target = chosen.withFileExtension ("txt");
    // The .txt name is remembered even if the user cancels or the write fails.
    getLastSaveFile() = target;

    // The extension may have turned the chosen name into that of a file the chooser never showed.
    if (target.exists() &&
        ! juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "File already exists",
                                              target.getFileName() + " already exists. Do you want to replace it?",
                                              "Replace", "Cancel", this, nullptr))
        return false;

    if (LogFile::writeLog (target, getCurrentLogText()).failed())
    {
        juce::AlertWindow::showMessageBox (
            juce::MessageBoxIconType::WarningIcon, "Failed to write to file...",
            "An error occurred trying to write to that file - is it write-protected or in use by another application?",
            "OK", this);
        return false;
    }
    return true;
}

void PeaksPage::chooseInput()
{
    const juce::String stored = view.getSettings().lastPeakLogFolder;
    const auto lastFolder = juce::File::createFileWithoutCheckingPath (stored);
    // An empty or relative stored path, or one that is no folder, starts the chooser in the user's
    // documents folder.
    const auto startFolder = juce::File::isAbsolutePath (stored) && lastFolder.isDirectory()
                                 ? lastFolder
                                 : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto files = chooseInputFiles (startFolder);
    if (files.isEmpty())
        return;

    juce::StringArray paths;
    for (const auto& file : files)
        paths.add (file.getFullPathName());
    processFiles (paths);
    layOut();
}

void PeaksPage::processFiles (const juce::StringArray& paths)
{
    auto& processor = view.getPlugin();
    // With automatic writing on, the page is handed to the batch run as its export text provider;
    // otherwise none is.
    const auto* provider =
        autoWriteToggle.getToggleState() ? static_cast<const OverloadExportTextProvider*> (this) : nullptr;
    summaryList.setVisible (true);

    BatchFileMetering::run (processor, provider, paths, batchOptions);

    const bool firstIsLoudness =
        dynamic_cast<LoudnessLevelMeasurer*> (processor.getMeasurerGroup().getMeasurer (0)) != nullptr;
    // The summary shows when the first measurer is a loudness measurer or more than one file was
    // metered.
    summaryModel->summaryMode = firstIsLoudness || processor.getFileResults().size() > 1;
    summaryList.updateContent();
    layOut();
}

//==============================================================================
bool PeaksPage::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A drag is taken only in the standalone program and only when at least one file matches the
    // audio filter.
    return isStandalone() && ! matchesWildcardList (files, audioFileFilter).isEmpty();
}

void PeaksPage::filesDropped (const juce::StringArray& files, int, int)
{
    if (! isStandalone())
        return;
    const auto audioFiles = matchesWildcardList (files, audioFileFilter);
    if (! audioFiles.isEmpty())
        processFiles (audioFiles);
    layOut();
}

//==============================================================================
void PeaksPage::placeControls()
{
    const bool standalone = isStandalone();

    timecodeCombo.setBounds (6, 5, 160, 18);
    autoWriteToggle.setBounds (6, 25, 160, 18);
    // The plug-in's start and stop buttons share their places with the standalone's choose and
    // summary buttons; the visibility below picks one pair.
    startButton.setBounds (185, 5, 120, buttonHeight);
    stopButton.setBounds (185, 25, 120, buttonHeight);
    chooseInputButton.setBounds (185, 5, 120, buttonHeight);
    showSummaryButton.setBounds (185, 25, 120, buttonHeight);
    sortByTimeButton.setBounds (335, 5, 80, buttonHeight);
    sortByPeakButton.setBounds (335, 25, 80, buttonHeight);
    copyButton.setBounds (450, 5, 120, buttonHeight);
    clearButton.setBounds (450, 25, 55, buttonHeight);
    saveAsButton.setBounds (515, 25, 55, buttonHeight);

    autoWriteToggle.setVisible (standalone);
    chooseInputButton.setVisible (standalone);
    showSummaryButton.setVisible (standalone);
    startButton.setVisible (! standalone);
    stopButton.setVisible (! standalone);
}

void PeaksPage::layOut()
{
    placeControls();

    // Both lists share this area: at a height of 600 it runs from y 50 to y 572 (522 high).
    const juce::Rectangle<int> listArea (0, listTop, getWidth(),
                                         juce::jmax (0, getHeight() - listTop - listBottomMargin));
    eventList.setBounds (listArea);
    summaryList.setBounds (listArea);
    summaryList.setVisible (summaryModel->summaryMode);
    summaryList.updateContent();

    const int n = channelToggles.size();
    if (n > 0)
    {
        // Each toggle takes an even share of the width right of x 230, at most 60: at a width of
        // 600, 8 toggles get 46 each (41 wide with the 5-pixel gap), and 2 toggles get 60 (55
        // wide).
        const int step = juce::jmin ((getWidth() - togglesLeft) / n, maxToggleStep);
        for (int k = 0; k < n; ++k)
            channelToggles[k]->setBounds (togglesLeft + k * step, eventList.getBottom() + 3, step - 5, 22);
    }
}

void PeaksPage::resized()
{
    layOut();
}

void PeaksPage::paint (juce::Graphics& g)
{
    // The controls are placed again before drawing, because the text drawn here sits beside them.
    placeControls();

    g.setFont (15.0f);
    g.setColour (juce::Colours::black);

    // In the plug-in the logging state is written where the standalone's automatic writing toggle
    // would be.
    if (! isStandalone())
        g.drawText (juce::String ("Logging ") +
                        (history.loggingState.get() == OverloadHistory::logging ? "active" : "disabled"),
                    5, 25, 170, 20, juce::Justification::centredLeft, true);

    // The label ends 12 pixels left of the first toggle, on its row, and is drawn only when there
    // are toggles.
    if (auto* first = channelToggles.getFirst())
        g.drawFittedText ("active channels (click to change):", 2, first->getY(), first->getX() - 12,
                          first->getHeight(), juce::Justification::centredRight, 1);
}
