#pragma once

#include "logging/BatchFileMetering.h"
#include "logging/OverloadExportTextProvider.h"
#include "preferences/SummaryListModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

class OvnComponent;

/** The "Peak Log" page of the preferences: the overload and maximum events of the processor's
    overload history as a list (one row per event, the maximum row last), the choice of the logged
    meter channels (one toggle per named measurer), sorting, clearing, the time format of the log,
    and the log text copied to the clipboard or saved to a file.

    Standalone, the page also meters audio files in a batch (chosen with "choose input file(s)" or
    dropped on the page) and shows their results in the summary list; hosted, it starts and pauses
    the live log instead and says whether logging is active. The variant is decided each time it
    matters, by whether the processor runs in the standalone application.

    Message thread only. */
class PeaksPage : public juce::Component,
                  public juce::ListBoxModel,
                  public juce::Button::Listener,
                  public juce::ChangeListener,
                  public juce::ComboBox::Listener,
                  public OverloadExportTextProvider,
                  public juce::FileDragAndDropTarget
{
public:
    /** The toggle of one measurer: a crossed-out box while its events are not logged. */
    class ChannelLoggingComp final : public juce::Button
    {
    public:
        ChannelLoggingComp (OvnComponent& view, const juce::String& measurerName, int channelIndex);

        void clicked() override;
        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

        int getChannelIndex() const noexcept { return channelIndex; }
        bool isLogged() const;

    private:
        OvnComponent& view;
        const int channelIndex;
    };

    PeaksPage (OvnComponent& view, OverloadHistory& history);
    ~PeaksPage() override;

    /** The text of a log time under the time format selected in the page's combo box. */
    juce::String getTimeText (double seconds) const;

    /** Meters the files in a batch run (BatchFileMetering) with the page's text provider when
        "auto-generate logfiles" is on, then shows the summary list. */
    void processFiles (const juce::StringArray& paths);

    /** The page's save action after the chooser: the target takes the extension "txt"; an existing
        target is replaced only when the user agrees. Reports a failure in an alert. Returns true
        when the log was written. */
    bool saveLogTo (const juce::File& chosen);

    /** The text "copy to clipboard" and "save as..." use: the summary log in summary mode, else
        the peak log of the history. */
    juce::String getCurrentLogText() const;

    // juce::ListBoxModel (the event list)
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;

    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button* button) override;

    // OverloadExportTextProvider
    juce::String getSummaryLogText (const juce::OwnedArray<OverloadHistory>& results) const override;
    juce::String getPeakLogText (const OverloadHistory& history) const override;

    // juce::FileDragAndDropTarget
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isStandalone() const;

    /** The pattern list of the input chooser and the drop target. */
    static constexpr const char* audioFileFilter = "*.wav;*.aif;*.aiff;*.mp3";

    // The choosers, replaceable so that tests can answer them: the files to meter (none when
    // cancelled) and the save target (none when cancelled).
    std::function<juce::Array<juce::File> (const juce::File& startFolder)> chooseInputFiles;
    std::function<std::optional<juce::File> (const juce::File& lastTarget)> chooseSaveTarget;

    /** How processFiles runs the batch (tests meter without a window). */
    BatchFileMetering::Options batchOptions;

    /** The last save target of the process. */
    static juce::File& getLastSaveFile();

    // For tests and the panel.
    juce::ListBox& getEventList() noexcept { return eventList; }
    juce::ListBox& getSummaryList() noexcept { return summaryList; }
    SummaryListModel& getSummaryModel() noexcept { return *summaryModel; }
    juce::TextButton& getStartButton() noexcept { return startButton; }
    juce::TextButton& getStopButton() noexcept { return stopButton; }
    juce::TextButton& getChooseInputButton() noexcept { return chooseInputButton; }
    juce::TextButton& getShowSummaryButton() noexcept { return showSummaryButton; }
    juce::TextButton& getSortByTimeButton() noexcept { return sortByTimeButton; }
    juce::TextButton& getSortByPeakButton() noexcept { return sortByPeakButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    juce::TextButton& getSaveAsButton() noexcept { return saveAsButton; }
    juce::ToggleButton& getAutoWriteToggle() noexcept { return autoWriteToggle; }
    juce::ComboBox& getTimecodeCombo() noexcept { return timecodeCombo; }
    const juce::OwnedArray<ChannelLoggingComp>& getChannelToggles() const noexcept { return channelToggles; }

    static constexpr juce::uint32 selectedRowColour = 0xFFD3D3D3;
    static constexpr juce::uint32 headerColour = 0xFF808080;
    static constexpr juce::uint32 longOverColour = 0xFFFF0000;

private:
    void handleHistoryChange();
    void layOut();
    void placeControls();
    void clearLog();
    void saveAs();
    void chooseInput();

    OvnComponent& view;
    OverloadHistory& history;

    juce::ListBox eventList;
    juce::ListBox summaryList;
    std::unique_ptr<SummaryListModel> summaryModel;
    int lastRowCount = 0;

    juce::TextButton startButton{"start logging"};
    juce::TextButton stopButton{"stop logging"};
    juce::TextButton chooseInputButton{"choose input file(s)"};
    juce::TextButton sortByTimeButton{"sort by time"};
    juce::TextButton sortByPeakButton{"sort by peak"};
    juce::TextButton showSummaryButton{"show summary"};
    juce::TextButton clearButton{"clear log"};
    juce::TextButton copyButton{"copy to clipboard"};
    juce::TextButton saveAsButton{"save as..."};
    juce::ToggleButton autoWriteToggle{"auto-generate logfiles"};
    juce::ComboBox timecodeCombo;
    juce::OwnedArray<ChannelLoggingComp> channelToggles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PeaksPage)
};
