// The peak-log page and its summary list in a 600 x 527 parent, as the preferences panel shows
// it, over a processor built without a view; the main view is built here as the panel's is.

#include "PeaksPageRig.h"
#include "logging/LogFile.h"
#include "logging/ModalRobot.h"
#include "support/HostNotices.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace peakspagetest
{

using namespace batchtest;

namespace
{
/** The value text of the page's records: the level in dB with two decimals. */
juce::String pageText (const LevelMeasurerParameters&, float level)
{
    // Two decimals in dB: a level of 0.9 gives 20 × log10(0.9) ≈ -0.915, shown as "-0.92 dB".
    return juce::String (juce::Decibels::gainToDecibels (level), 2) + " dB";
}

/** Appends one over event as the process core records it. */
void addEvent (OverloadHistory& history, double time, float level, std::initializer_list<int> channels,
               bool longOver = false)
{
    // The entry has a fixed over threshold of 0.5 and a present flag for each listed channel,
    // named l for 0 and r for 1.
    auto entry = std::make_unique<OverloadHistory::Entry>();
    entry->time = time;
    entry->level = level;
    entry->overThreshold = 0.5f;
    entry->valueText = pageText;
    entry->longOver = longOver;
    for (int c : channels)
    {
        entry->channelPresent[(size_t)c] = 1;
        entry->channelName[(size_t)c] = c == 0 ? "l" : "r";
    }
    history.addEntry (std::move (entry));
    // Only the first listed channel's maximum is updated, so an event on {0, 1} counts toward
    // channel 0 alone.
    const int channel = *channels.begin();
    auto& maximum = history.channelMaxima[(size_t)channel];
    // A maximum is replaced only by a strictly higher level, so when two levels are equal the
    // earlier time stays.
    if (! maximum.hasMax || level > maximum.maxLevel)
    {
        maximum.hasMax = true;
        maximum.maxLevel = level;
        maximum.maxTime = time;
        maximum.channelName = channel == 0 ? "l" : "r";
        maximum.valueText = pageText;
    }
}

/** The page over a dBFS type whose measurers are l and r. */
struct PageRig : peakspagetest::PeaksPageRig
{
    // Defaults to standalone; the hosted cases pass pluginHost.
    explicit PageRig (OvnPlugin::Hosting hosting = OvnPlugin::Hosting::standalone)
        : peakspagetest::PeaksPageRig (MeterType::dBFS, "l", "r", hosting)
    {
    }

    /** One row of the event list painted into an image of the list's width. */
    juce::Image paintRow (int row, bool selected, int height = 20)
    {
        // The image starts cleared to transparent (last argument true), so every colour found in
        // it afterwards was painted by the row.
        juce::Image image (juce::Image::ARGB, page->getWidth(), height, true);
        juce::Graphics g (image);
        page->paintListBoxItem (row, g, page->getWidth(), height, selected);
        return image;
    }
};

// Compares whole ARGB values, so a pixel counts only when it equals the colour exactly, alpha
// included.
bool hasColour (const juce::Image& image, juce::Colour colour)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) == colour)
                return true;
    return false;
}

// removeString drops every line equal to the second line, not only that one, so two texts that
// differ only on that line compare equal.
juce::String withoutDateLine (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    lines.removeString (lines[1]);
    return lines.joinIntoString ("\n");
}
} // namespace

//==============================================================================
TEST (PeaksPage, RowsCoverTheLoggedChannelsAndTheMaximumRow)
{
    // loggedMask has one bit per channel: 3 both, 1 left only, 0 none. state 2 is the paused state
    // of the logging buttons.
    struct Row
    {
        const char* what;
        OvnPlugin::Hosting hosting;
        int loggedMask; ///< peakLogChans
        int state;
        int expectedRows;
    };
    // With both channels logged: header, three events and the maximum row give 5. With the left
    // channel only, the events at 1.0 s and 3.0 s count: 1 + 2 + 1 = 4. Hosted and paused adds a
    // summary row to make 6; standalone and paused stays at 5.
    const Row rows[] = {
        {"both channels: header, three events, maximum row", OvnPlugin::Hosting::standalone, 3, 0, 5},
        {"the left channel: its two events", OvnPlugin::Hosting::standalone, 1, 0, 4},
        {"no channel: header and maximum row", OvnPlugin::Hosting::standalone, 0, 0, 2},
        {"hosted and paused: the summary row last", OvnPlugin::Hosting::pluginHost, 3, 2, 6},
        {"standalone and paused: no summary row", OvnPlugin::Hosting::standalone, 3, 2, 5},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        PageRig rig (row.hosting);
        addEvent (rig.history(), 1.0, 0.9f, {0});
        addEvent (rig.history(), 2.0, 0.8f, {1});
        addEvent (rig.history(), 3.0, 0.95f, {0, 1});
        // The mask is set after the events are added, so the row count depends on the mask at the
        // time getNumRows is called.
        rig.processor.getSettings().peakLogChans = juce::BigInteger (row.loggedMask);
        rig.history().loggingState = row.state;
        EXPECT_EQ (rig.page->getNumRows(), row.expectedRows);
    }
}

TEST (PeaksPage, PaintsHeaderLongOversAndSelectedRowsInTheirColours)
{
    PageRig rig;
    addEvent (rig.history(), 1.0, 0.9f, {0});
    addEvent (rig.history(), 7.0, 0.9f, {0}, true);
    const juce::Colour grey (PeaksPage::headerColour), red (PeaksPage::longOverColour),
        selected (PeaksPage::selectedRowColour);

    struct Row
    {
        const char* what;
        int row;
        bool isSelected;
        juce::Colour present;
        juce::Colour absent;
    };
    // Row 0 is the header, row 1 the event at 1.0 s and row 2 the long over at 7.0 s; each case
    // also names a colour that must not appear, so a red header or a grey long over fails.
    const Row rows[] = {
        {"header in grey", 0, false, grey, red},
        {"an event in black", 1, false, juce::Colours::black, red},
        {"a long over in red", 2, false, red, grey},
        {"a selected row on light grey", 1, true, selected, red},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto image = rig.paintRow (row.row, row.isSelected);
        EXPECT_TRUE (hasColour (image, row.present));
        EXPECT_FALSE (hasColour (image, row.absent));
    }
}

TEST (PeaksPage, SelectionFollowsANewLastRowOnlyFromTheLastRow)
{
    // With no events, the last row is row 1, the maximum row after the header.
    PageRig rig;
    auto& list = rig.page->getEventList();
    // Construction selects the last row (the maximum row).
    EXPECT_EQ (list.getSelectedRow(), 1);

    addEvent (rig.history(), 1.0, 0.9f, {0});
    // deliver() hands the change message to the page at once, so the selection is checked after
    // the page has reacted.
    rig.history().sendChangeMessage();
    rig.deliver();
    EXPECT_EQ (list.getSelectedRow(), 2);

    // Once a row other than the last is selected, a new event leaves that selection where it is.
    list.selectRow (1);
    addEvent (rig.history(), 2.0, 0.9f, {0});
    rig.history().sendChangeMessage();
    rig.deliver();
    EXPECT_EQ (list.getSelectedRow(), 1);
}

TEST (PeaksPage, LoggingButtonsFollowTheLoggingState)
{
    PageRig rig (OvnPlugin::Hosting::pluginHost);
    auto& start = rig.page->getStartButton();
    auto& stop = rig.page->getStopButton();
    auto& clear = rig.page->getClearButton();

    struct Step
    {
        const char* what;
        juce::Button* press;
        int state;
        const char* startText;
        bool startEnabled, stopEnabled;
    };
    // Each step presses a button (or none), delivers messages, then checks the logging state (0
    // fresh, 1 logging, 2 paused), the start button's text and which of start and stop is enabled.
    const Step steps[] = {
        {"fresh", nullptr, 0, "start logging", true, false},
        {"start", &start, 1, "continue logging", false, true},
        {"start again changes nothing", &start, 1, "continue logging", false, true},
        {"stop pauses", &stop, 2, "continue logging", true, false},
        {"continue keeps logging", &start, 1, "continue logging", false, true},
        {"stop", &stop, 2, "continue logging", true, false},
        {"clear while paused stops", &clear, 0, "start logging", true, false},
    };
    // One event is logged before the steps, so stop has an over to summarise; the final check
    // expects "1 OVERS".
    addEvent (rig.history(), 1.0, 0.9f, {0});
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        if (step.press != nullptr)
            rig.page->buttonClicked (step.press);
        // deliver() after each press lets the page follow the history's change before the buttons
        // are read.
        rig.deliver();
        EXPECT_EQ (rig.history().loggingState.get(), step.state);
        EXPECT_EQ (start.getButtonText(), step.startText);
        EXPECT_EQ (start.isEnabled(), step.startEnabled);
        EXPECT_EQ (stop.isEnabled(), step.stopEnabled);
    }
    // The stop computed the summary that the paused list shows last.
    EXPECT_TRUE (rig.history().summaryText.startsWith ("1 OVERS")) << rig.history().summaryText;
}

TEST (PeaksPage, ShowsTheControlsOfItsVariant)
{
    // Standalone shows input choice, summary and auto-write and takes dropped audio files; hosted
    // shows start and stop instead. Both variants use the same layout.
    for (const auto hosting : {OvnPlugin::Hosting::standalone, OvnPlugin::Hosting::pluginHost})
    {
        const bool standalone = hosting == OvnPlugin::Hosting::standalone;
        SCOPED_TRACE (standalone ? "standalone" : "hosted");
        PageRig rig (hosting);
        EXPECT_EQ (rig.page->getChooseInputButton().isVisible(), standalone);
        EXPECT_EQ (rig.page->getShowSummaryButton().isVisible(), standalone);
        EXPECT_EQ (rig.page->getAutoWriteToggle().isVisible(), standalone);
        EXPECT_EQ (rig.page->getStartButton().isVisible(), ! standalone);
        EXPECT_EQ (rig.page->getStopButton().isVisible(), ! standalone);
        // An upper-case .WAV is accepted only in the standalone variant, and a .txt is refused in
        // both.
        EXPECT_EQ (rig.page->isInterestedInFileDrag ({"/a/TAKE.WAV"}), standalone);
        EXPECT_FALSE (rig.page->isInterestedInFileDrag ({"/a/notes.txt"}));
        EXPECT_EQ (rig.page->getSortByTimeButton().getBounds(), juce::Rectangle<int> (335, 5, 80, 20));
        // The event list starts at y 50 and is 527 - 78 = 449 high, which leaves 28 pixels below
        // it in the 527-high page.
        EXPECT_EQ (rig.page->getEventList().getBounds(), juce::Rectangle<int> (0, 50, 600, 527 - 78));
    }
}

TEST (PeaksPage, SortsByPeakAndByTime)
{
    PageRig rig;
    addEvent (rig.history(), 3.0, 0.7f, {0});
    addEvent (rig.history(), 1.0, 0.9f, {1});
    addEvent (rig.history(), 2.0, 0.8f, {0});

    // Reads the times of the first three entries in the page's current order for the logged
    // channels.
    const auto firstTimes = [&rig]
    {
        juce::Array<double> times;
        for (int i = 0; i < 3; ++i)
        {
            double time = 0.0;
            juce::String level, over;
            bool longOver = false, maximum = false;
            rig.history().getEntryForChannels (rig.processor.getSettings().peakLogChans, i, time, level, over, longOver,
                                               maximum);
            times.add (time);
        }
        return times;
    };
    // The levels 0.9, 0.8 and 0.7 sit at 1, 2 and 3 s, so sorted by peak, highest first, the times
    // read 1, 2, 3, and sorted by time they read the same.
    rig.page->buttonClicked (&rig.page->getSortByPeakButton());
    EXPECT_EQ (firstTimes(), (juce::Array<double>{1.0, 2.0, 3.0}));
    rig.page->buttonClicked (&rig.page->getSortByTimeButton());
    EXPECT_EQ (firstTimes(), (juce::Array<double>{1.0, 2.0, 3.0}));
    rig.page->buttonClicked (&rig.page->getSortByPeakButton());
    // The new event at 0.5 s is the earliest but the quietest; after sorting by peak again, 1.0 s
    // (level 0.9) stays first.
    addEvent (rig.history(), 0.5, 0.1f, {0});
    rig.page->buttonClicked (&rig.page->getSortByPeakButton());
    EXPECT_EQ (firstTimes()[0], 1.0);
}

TEST (PeaksPage, ChannelTogglesSwitchTheLoggedChannels)
{
    PageRig rig;
    // The toggles take their names from the labels l and r that the rig gives the measurers.
    const auto& toggles = rig.page->getChannelToggles();
    ASSERT_EQ (toggles.size(), 2);
    EXPECT_EQ (toggles[0]->getName(), "l");
    EXPECT_EQ (toggles[1]->getName(), "r");

    auto& channels = rig.processor.getSettings().peakLogChans;
    const juce::Colour red (PeaksPage::longOverColour);
    struct Step
    {
        int toggle;
        int mask;
        bool firstCrossed;
    };
    // Starting from mask 3, clicking the left toggle gives 2, the right gives 0, and the left
    // again gives 1; the first toggle shows red exactly while the left channel is not logged.
    for (const auto& step : {Step{0, 2, true}, Step{1, 0, true}, Step{0, 1, false}})
    {
        SCOPED_TRACE (step.mask);
        auto* toggle = rig.page->getChannelToggles()[step.toggle];
        toggle->triggerClick();
        // The click's effects are delivered through the message queue before the mask is read.
        ASSERT_TRUE (deliverPendingMessages());
        EXPECT_EQ (channels->toInteger(), step.mask);
        auto* first = rig.page->getChannelToggles()[0];
        EXPECT_EQ (hasColour (first->createComponentSnapshot (first->getLocalBounds()), red), step.firstCrossed);
    }
}

TEST (PeaksPage, CopiesTheLogOrTheSummaryToTheClipboard)
{
    PageRig rig;
    addEvent (rig.history(), 1.25, 0.9f, {0});
    rig.page->buttonClicked (&rig.page->getCopyButton());
    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    // Apart from the second line, the copy equals getPeakLogText; the event at 1.25 s shows as
    // 00:00:01:250.
    EXPECT_EQ (withoutDateLine (copied), withoutDateLine (rig.page->getPeakLogText (rig.history())));
    EXPECT_TRUE (copied.contains ("00:00:01:250\t")) << copied;

    // Time code instead of milliseconds.
    rig.page->getTimecodeCombo().setSelectedId (11, juce::sendNotificationSync);
    // The combo writes its id into the settings; with id 11, the 25 fps code of the hosted case,
    // 1.25 s shows as frame 06 because 0.25 × 25 = 6.25.
    EXPECT_EQ (rig.processor.getSettings().peakLoggingTimecodeTypeId, 11);
    rig.page->buttonClicked (&rig.page->getCopyButton());
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().contains ("00:00:01:06\t"));

    // In summary mode the copy button copies the summary text, which contains "results overview:".
    rig.page->buttonClicked (&rig.page->getShowSummaryButton());
    rig.page->buttonClicked (&rig.page->getCopyButton());
    EXPECT_TRUE (juce::SystemClipboard::getTextFromClipboard().contains ("results overview:\n"));
}

TEST (PeaksPage, TheHostsFrameRateSetsTheTimeCodeWithoutTellingTheHostOfAnEdit)
{
    PageRig rig (OvnPlugin::Hosting::pluginHost);
    auto& settings = rig.processor.getSettings();
    // The rig starts at time code id 1, so a change to 11 below can come only from the host's
    // frame rate.
    ASSERT_EQ (settings.peakLoggingTimecodeTypeId, 1);
    rig.processor.setPlayConfigDetails (2, 2, 48000.0, 480);
    rig.processor.prepareToPlay (48000.0, 480);
    rig.history().startLogging();

    // What a host saves of the time code, once the processor has published it (its ticks run
    // while the message loop runs).
    const auto hostSavesTimeCode = [&rig] (int id)
    {
        // Polls for up to 2000 ms until what a host thread would save has the expected time code
        // id.
        return pumpUntil (
            [&rig, id]
            {
                const auto saved = testsupport::settingsSavedByAHostThread (rig.processor);
                return saved != nullptr && saved->getIntAttribute ("peakLoggingTimecodeTypeId") == id;
            },
            2000);
    };

    // The rig's own settings are saved before the host listens.
    juce::MemoryBlock saved;
    // The state is taken before HostNotices starts listening, so the rig's own setup adds no
    // notice.
    rig.processor.getStateInformation (saved);
    testsupport::HostNotices notices (rig.processor);

    // The host plays at 25 fps: the page takes the host's time code (id 11) by itself.
    juce::AudioPlayHead::PositionInfo position;
    position.setIsPlaying (true);
    position.setTimeInSeconds (1.0);
    position.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (25));
    juce::AudioBuffer<float> block (2, 480);
    block.clear();
    // One silent 480-sample block, played at 1.0 s and 25 fps, is enough for the page to take id
    // 11.
    rig.processor.processAudio (position, block);
    rig.deliver();
    EXPECT_EQ (rig.page->getTimecodeCombo().getSelectedId(), 11);
    EXPECT_EQ (settings.peakLoggingTimecodeTypeId, 11);
    EXPECT_TRUE (hostSavesTimeCode (11));
    // The host's own time code is saved, yet the notice count must stay zero.
    EXPECT_EQ (notices.count(), 0) << "the host was told of a time code it set itself";

    // The user's own choice of the time code is an edit the host hears of.
    rig.page->getTimecodeCombo().setSelectedId (13, juce::sendNotificationSync);
    EXPECT_TRUE (hostSavesTimeCode (13));
    // A choice made in the combo must be saved and must reach the host as at least one notice.
    EXPECT_GT (notices.count(), 0) << "the host was not told of the user's choice";
}

TEST (PeaksPage, SaveAsWritesTextFilesAndAsksBeforeReplacing)
{
    TempFolder folder ("qv-peakspage");
    PageRig rig;
    addEvent (rig.history(), 1.0, 0.9f, {0});
    const auto target = folder.file ("log.txt");

    // A new name with another extension is written as .txt, with CR LF line ends.
    ASSERT_TRUE (rig.page->saveLogTo (folder.file ("log.csv")));
    // A .csv name is saved under the same name with .txt, and no .csv file is created.
    EXPECT_EQ (PeaksPage::getLastSaveFile(), target);
    EXPECT_FALSE (folder.file ("log.csv").exists());
    const auto written = target.loadFileAsString();
    EXPECT_TRUE (written.contains ("\r\n"));
    EXPECT_TRUE (written.contains ("(max logged level)"));

    struct Row
    {
        const char* what;
        const char* answer;
        bool replaced;
    };
    // Each row overwrites the log with other text, then saves to a .dat name that maps to the same
    // log.txt; the robot gives the one answer to "File already exists".
    for (const auto& row : {Row{"declined", "Cancel", false}, Row{"agreed", "Replace", true}})
    {
        SCOPED_TRACE (row.what);
        ASSERT_TRUE (target.replaceWithText ("older log"));
        batchtest::ModalRobot robot (row.answer);
        EXPECT_EQ (rig.page->saveLogTo (folder.file ("log.dat")), row.replaced);
        EXPECT_EQ (robot.titles, juce::StringArray{"File already exists"});
        // The file's text changes only when Replace is chosen.
        EXPECT_EQ (target.loadFileAsString() != "older log", row.replaced);
    }

    // A target that cannot be written reports it.
    batchtest::ModalRobot robot ("OK");
    // A folder that does not exist makes the write fail: saveLogTo returns false and exactly one
    // error alert is shown.
    EXPECT_FALSE (rig.page->saveLogTo (folder.file ("missing folder").getChildFile ("log.txt")));
    EXPECT_EQ (robot.titles, juce::StringArray{"Failed to write to file..."});
}

TEST (PeaksPage, SummaryListAfterABatchShowsEachFileAndLoadsItOnClick)
{
    TempFolder folder ("qv-peakspage");
    PageRig rig;
    // The dBFS meter goes over above -6 dBFS.
    rig.processor.getSettings().getCurrentMeterTypeSettings().overLevel = -6.0;
    juce::StringArray paths;
    const auto quiet = tone (-30.0, 48000.0);
    for (const char* name : {"a.wav", "b.wav"})
    {
        // b.wav has a -1 dBFS burst on its left channel.
        const bool loud = juce::String (name) == "b.wav";
        const auto burst = tone (-1.0, 48000.0);
        const Generator g = [=] (int c, juce::int64 f)
        { return loud && c == 0 && f >= 1000 && f < 1480 ? burst (c, f) : quiet (c, f); };
        // 4800 frames, 0.1 s at 48 kHz, written at 16 bits.
        ASSERT_TRUE (writeWav (folder.file (name), juce::AudioChannelSet::stereo(), 48000.0, 4800, g, 16));
        paths.add (folder.file (name).getFullPathName());
    }
    // The checks right after this call expect the batch to be finished and summary mode on.
    rig.page->processFiles (paths);

    auto& model = rig.page->getSummaryModel();
    EXPECT_TRUE (model.summaryMode);
    EXPECT_TRUE (rig.page->getSummaryList().isVisible());
    EXPECT_EQ (model.getNumRows(), 2);
    EXPECT_EQ (rig.processor.getSettings().lastPeakLogFolder, folder.folder.getFullPathName());

    // A file without events in black, one with an event in red.
    for (int row = 0; row < 2; ++row)
    {
        juce::Image image (juce::Image::ARGB, 600, 20, true);
        juce::Graphics g (image);
        model.paintListBoxItem (row, g, 600, 20, false);
        // Only row 1, b.wav, paints the over colour; each row's tooltip is its file's summary
        // text.
        EXPECT_EQ (hasColour (image, juce::Colour (SummaryListModel::overColour)), row == 1) << row;
        EXPECT_EQ (model.getTooltipForRow (row), rig.processor.getFileResults()[row]->summaryText);
    }

    // A click loads the file's events into the event list and leaves summary mode.
    model.showResult (1);
    rig.deliver();
    EXPECT_FALSE (model.summaryMode);
    EXPECT_FALSE (rig.page->getSummaryList().isVisible());
    EXPECT_EQ (rig.history().fileName, "b.wav");
    // The event list then counts a header row plus b.wav's entries for the logged channels.
    EXPECT_EQ (rig.page->getNumRows(), 1 + rig.processor.getFileResults()[1]->getNumEntriesForChannels (
                                               rig.processor.getSettings().peakLogChans));

    // Outside summary mode "clear log" removes the file selected in the summary list only.
    rig.page->getSummaryList().selectRow (0);
    rig.page->buttonClicked (&rig.page->getClearButton());
    ASSERT_EQ (rig.processor.getFileResults().size(), 1);
    EXPECT_EQ (rig.processor.getFileResults()[0]->fileName, "b.wav");

    // In summary mode it empties the list.
    rig.page->buttonClicked (&rig.page->getShowSummaryButton());
    rig.page->buttonClicked (&rig.page->getClearButton());
    EXPECT_TRUE (rig.processor.getFileResults().isEmpty());
}
} // namespace peakspagetest
