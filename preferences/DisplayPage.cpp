/*
 * Builds and runs the display settings page for the current meter type. The constructor creates
 * every control once, mostly as hidden children. updateControls then fills them from the settings,
 * decides which are visible, and calls resized. resized stacks the visible controls top to bottom
 * with a running y, and skips hidden ones so that no gaps remain. The listener callbacks write
 * either to the global MeterSettings or to the record of the current meter type, then call
 * updateControls and one of the owner's update methods. While the configurable loudness view is
 * the current type, a timer re-reads the item numbers that the view's own switches can change.
 */
#include "preferences/DisplayPage.h"

#include "display/ConfigurableLoudnessScale.h"
#include "display/OvnComponent.h"
#include "engine/LevelMeasurer.h"
#include "engine/LevelMeasurerGroup.h"
#include "settings/MeterSettings.h"

#include <algorithm>

namespace
{
// The follow-up of the configurable loudness view's own switches.
constexpr int followUpIntervalMs = 256;

// Controls are 22 pixels high. Most rows advance by 26 pixels, leaving a 4-pixel gap, and channel
// rows advance by 24.
constexpr int rowHeight = 22;

// Display-type ids: the code itself for the needle layouts below the multi-channel one, else the
// code plus one of these.
constexpr int horizontalIdOffset = 1000, verticalIdOffset = 2000, blockIdOffset = 3000;

// True for ids 2000 to 2999: a vertical layout that is not a block. Needle layouts below the
// multi-channel one are never vertical.
bool isVerticalId (int id)
{
    return id >= verticalIdOffset && id < blockIdOffset;
}

// Recovers the type code from any encoded id, provided the codes stay below 1000. For example,
// vertical code d is stored as d + 2000 and decodes back to d.
int displayTypeOfId (int id)
{
    return id >= horizontalIdOffset ? id % horizontalIdOffset : id;
}
} // namespace

//==============================================================================
int DisplayPage::encodeDisplayId (int displayType, bool isVertical, bool isBlock)
{
    // Block takes precedence over vertical. For the multi-channel needles, block gives code +
    // 3000, vertical gives code + 2000, and horizontal gives code + 1000.
    if (displayType < DisplayType::multiChannelNeedles)
        return displayType;
    return displayType + (isBlock ? blockIdOffset : isVertical ? verticalIdOffset : horizontalIdOffset);
}

// Inverts encodeDisplayId. A plain needle code below 1000 clears both the block and the vertical
// flags.
void DisplayPage::decodeDisplayId (int id, MeterTypeSettings& record)
{
    record.isBlock = id >= blockIdOffset;
    record.isVertical = isVerticalId (id);
    record.displayType = displayTypeOfId (id);
}

// Returns the owner's settings by reference, so every edit on this page lands in them directly.
MeterSettings& DisplayPage::settings() const
{
    return owner.getSettings();
}

// The record belongs to whichever meter type is current at the time of the call, so writes follow
// a type change at once.
MeterTypeSettings& DisplayPage::currentRecord() const
{
    return owner.getSettings().getCurrentMeterTypeSettings();
}

bool DisplayPage::isMultiChannelLayout() const
{
    return DisplayType::isMultiChannel (currentRecord().displayType);
}

// The label is kept alive by ownedParts and attached to the left of the control. It starts with
// the control's current visibility, because addChildComponent adds it hidden.
juce::Label& DisplayPage::attachLabel (juce::Component& control, const juce::String& text)
{
    auto& l = *static_cast<juce::Label*> (ownedParts.add (std::make_unique<juce::Label> (text + " label", text)));
    addChildComponent (l);
    l.attachToComponent (&control, true);
    l.setVisible (control.isVisible());
    return l;
}

// The label's text is the box's component name.
void DisplayPage::addComboBoxWithLabel (juce::ComboBox& box)
{
    addAndMakeVisible (box);
    attachLabel (box, box.getName());
    box.addListener (this);
}

// The slider is added hidden. With onlyOnRelease set, sliderValueChanged fires only when the mouse
// is released; the goniometer sliders pass false so that they update while being dragged.
void DisplayPage::setupSlider (juce::Slider& slider, juce::Slider::TextEntryBoxPosition box, int boxWidth,
                               int boxHeight, bool onlyOnRelease)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (box, false, boxWidth, boxHeight);
    slider.setChangeNotificationOnlyOnRelease (onlyOnRelease);
    slider.addListener (this);
    addChildComponent (slider);
}

DisplayPage::DisplayPage (OvnComponent& o) : owner (o)
{
    addDisplayTypeBoxes();
    addSegmentedBarControls();
    addConfigurableViewControls();
    addChannelRows();
    addStereoAndPhaseControls();
    addGoniometerControls();
    addLoudnessLimitSliders();

    // Loads the configurable view's item numbers once, before the first updateControls decides
    // visibility and layout.
    timerCallback();
    updateControls();
    // The timer depends on the meter type at construction time only.
    if (settings().currentType == MeterType::Loudness_EBU_SimpleView)
        startTimer (followUpIntervalMs);
}

void DisplayPage::addDisplayTypeBoxes()
{
    using namespace DisplayType;
    displayTypeBox.addSectionHeading ("Needle Meters:");
    displayTypeBox.addItem ("Mono needle meter", monoNeedle);
    displayTypeBox.addItem ("Stereo needle meter (twin display)", stereoNeedleTwinDisplay);
    displayTypeBox.addItem ("Stereo needle meter (single display)", stereoNeedleSingleDisplay);
    displayTypeBox.addItem ("M/S needle meter (twin display)", midSideNeedleTwinDisplay);
    displayTypeBox.addItem ("M/S needle meter (single display)", midSideNeedleSingleDisplay);
    displayTypeBox.addItem ("Stereo + M/S needle meter", stereoMidSideNeedles);
    // The three multi-channel needle entries share a code and differ only by their id offset.
    displayTypeBox.addItem ("Multi-channel/Surround meter (horizontal)",
                            encodeDisplayId (multiChannelNeedles, false, false));
    displayTypeBox.addItem ("Multi-channel/Surround meter (vertical)",
                            encodeDisplayId (multiChannelNeedles, true, false));
    displayTypeBox.addItem ("Multi-channel/Surround meter (block)", encodeDisplayId (multiChannelNeedles, false, true));
    // Both bar sections use the same names. Their ids stay unique because the horizontal and
    // vertical offsets differ by 1000.
    for (const auto& [heading, vertical] :
         {std::pair<const char*, bool>{"Horizontal Bar Meters:", false}, {"Vertical Bar Meters:", true}})
    {
        displayTypeBox.addSeparator();
        displayTypeBox.addSectionHeading (heading);
        displayTypeBox.addItem ("Stereo bargraph", encodeDisplayId (stereoBargraph, vertical, false));
        displayTypeBox.addItem ("Mono bargraph", encodeDisplayId (monoBargraph, vertical, false));
        displayTypeBox.addItem ("M/S bargraph", encodeDisplayId (midSideBargraph, vertical, false));
        displayTypeBox.addItem ("Stereo + M/S bargraph", encodeDisplayId (stereoMidSideBargraph, vertical, false));
        displayTypeBox.addItem ("Multi-channel/Surround meter",
                                encodeDisplayId (multiChannelBargraph, vertical, false));
    }
    addComboBoxWithLabel (displayTypeBox);

    // The loudness types show the mono bargraph and choose only its orientation.
    barOrientationBox.addItem ("Horizontal bargraph", encodeDisplayId (monoBargraph, false, false));
    // Either entry changes only the orientation, because both ids carry the same mono bargraph
    // code.
    barOrientationBox.addItem ("Vertical bargraph", encodeDisplayId (monoBargraph, true, false));
    addComboBoxWithLabel (barOrientationBox);
}

void DisplayPage::addSegmentedBarControls()
{
    // The configurable view has a colour entry of its own.
    const bool simpleView = settings().currentType == MeterType::Loudness_EBU_SimpleView;
    addChildComponent (segmentColourLabel);
    // Makes one swatch per colour kind, from barColourKind to peakColourKind in order. resized
    // places them at three fixed x positions in this order. Their entry index is chosen once, from
    // the meter type at construction.
    for (int kind = ChannelColourComp::barColourKind; kind <= ChannelColourComp::peakColourKind; ++kind)
        addChildComponent (segmentSwatches.add (std::make_unique<ChannelColourComp> (
            owner, simpleView ? 1 : 0, kind, ChannelColourComp::loudnessColoursSource)));

    lowerLimitSlider.setTextValueSuffix ("  LU");
    // The lower limit runs from -7 to 0 LU in steps of 0.25, and the upper limit from 0 to 7 LU in
    // steps of 0.5. Their text boxes sit on opposite sides.
    lowerLimitSlider.setRange (-7.0, 0.0, 0.25);
    setupSlider (lowerLimitSlider, juce::Slider::TextBoxLeft, 70, 20, true);
    upperLimitSlider.setTextValueSuffix ("  LU");
    upperLimitSlider.setRange (0.0, 7.0, 0.5);
    setupSlider (upperLimitSlider, juce::Slider::TextBoxRight, 70, 20, true);
}

void DisplayPage::addConfigurableViewControls()
{
    bargraphItemBox.addItem ("Short-Term loudness", LoudnessItem::shortTermBar);
    bargraphItemBox.addItem ("Momentary loudness", LoudnessItem::momentaryBar);
    addComboBoxWithLabel (bargraphItemBox);
    unitItemBox.addItem ("LUFS", LoudnessItem::unitLufs);
    unitItemBox.addItem ("LU", LoudnessItem::unitLu);
    // Preselects the stored unit before the box is shown. updateLoudnessControls and the timer
    // later keep it in step.
    unitItemBox.setSelectedId (currentRecord().LoudnessUnitDisplayItemNo, juce::dontSendNotification);
    addComboBoxWithLabel (unitItemBox);
    scaleItemBox.addItem ("EBU -18 .. +9  LU  |  -41 .. -14 LUFS", LoudnessItem::narrowScale);
    scaleItemBox.addItem ("EBU -36 .. +18 LU  |  -59 .. -5  LUFS", LoudnessItem::wideScale);
    addComboBoxWithLabel (scaleItemBox);
    // These toggles stay hidden unless the current type is the configurable loudness view.
    for (auto* toggle : {&unitSwitchToggle, &scaleSwitchToggle, &bargraphSwitchToggle})
    {
        addChildComponent (*toggle);
        toggle->addListener (this);
    }

    truePeakScaleBox.addItem ("-24dBTP ... +3dBTP", TruePeakScaleItem::from24);
    truePeakScaleBox.addItem ("-48dBTP ... +3dBTP", TruePeakScaleItem::from48);
    truePeakScaleBox.addItem ("-60dBTP ... +3dBTP", TruePeakScaleItem::from60);
    addComboBoxWithLabel (truePeakScaleBox);
}

// Creates one row per entry that has a channel. Swatches receive the entry's index in
// channelDisplays, while the rows themselves stay compact. Captions attach only when the entry at
// index 0 has a channel.
void DisplayPage::addChannelRows()
{
    const auto& entries = settings().channelDisplays;
    for (int i = 0; i < entries.size(); ++i)
    {
        const auto* entry = entries[i];
        if (entry == nullptr || entry->channelNum == -1)
            continue;

        auto& row = *channelRows.add (std::make_unique<ChannelRow>());
        row.barColour = addChannelSwatch (i, ChannelColourComp::barColourKind);
        row.midColour = addChannelSwatch (i, ChannelColourComp::midColourKind);
        row.peakColour = addChannelSwatch (i, ChannelColourComp::peakColourKind);
        row.needleColour = addChannelSwatch (i, ChannelColourComp::needleColourKind);
        row.labelText = static_cast<juce::Label*> (ownedParts.add (std::make_unique<juce::Label>()));
        row.labelText->setJustificationType (juce::Justification::centred);
        row.labelText->setBorderSize ({});
        row.labelText->addListener (this);
        addChildComponent (*row.labelText);

        if (i == 0)
            addRowCaptions (row);
    }

    // Seven or more rows get an 11-point font, because each column's width shrinks as 0.56 of the
    // page width divided by the row count.
    if (channelRows.size() >= 7)
        for (auto* row : channelRows)
            row->labelText->setFont (juce::Font (11.0f));
}

ChannelColourComp* DisplayPage::addChannelSwatch (int entryIndex, int kind)
{
    auto* swatch = static_cast<ChannelColourComp*> (ownedParts.add (
        std::make_unique<ChannelColourComp> (owner, entryIndex, kind, ChannelColourComp::channelListSource)));
    addChildComponent (*swatch);
    return swatch;
}

// Captions sit to the left of the first column's controls, right-justified, so that they also
// serve the columns to their right.
void DisplayPage::addRowCaptions (const ChannelRow& row)
{
    const std::array<std::pair<juce::Component*, const char*>, 5> captions{{{row.barColour, "bargraph colour:"},
                                                                            {row.needleColour, "needle colour:"},
                                                                            {row.midColour, "mid colour:"},
                                                                            {row.peakColour, "peak colour:"},
                                                                            {row.labelText, "label:"}}};
    for (const auto& [control, text] : captions)
        attachLabel (*control, text).setJustificationType (juce::Justification::centredRight);
}

void DisplayPage::addStereoAndPhaseControls()
{
    addChildComponent (showPeaksToggle);
    showPeaksToggle.addListener (this);

    leftChannelButton = std::make_unique<StereoChannelComp> (owner, false);
    rightChannelButton = std::make_unique<StereoChannelComp> (owner, true);
    for (auto* button : {leftChannelButton.get(), rightChannelButton.get()})
        button->onChannelChosen = [this] { updateControls(); };
    addChildComponent (*leftChannelButton);
    attachLabel (*leftChannelButton, "left input channel:");
    addChildComponent (*rightChannelButton);
    attachLabel (*rightChannelButton, "right input channel:");

    addChildComponent (showPhaseToggle);
    showPhaseToggle.addListener (this);
    for (auto* label : {&phaseOverLevelLabel, &phaseOverTimeLabel})
    {
        label->setJustificationType (juce::Justification::centredRight);
        addChildComponent (*label);
    }
    // The phase alarm level runs from -1 to 0 in steps of 0.05, and the time from 0 to 1000 in
    // steps of 10.
    phaseOverLevelSlider.setRange (-1.0, 0.0, 0.05);
    setupSlider (phaseOverLevelSlider, juce::Slider::TextBoxLeft, 100, 20, true);
    phaseOverTimeSlider.setRange (0.0, 1000.0, 10.0);
    setupSlider (phaseOverTimeSlider, juce::Slider::TextBoxLeft, 100, 20, true);
    addComboBoxWithLabel (correlationBox1);
    addComboBoxWithLabel (correlationBox2);
    addChildComponent (resetButton);
    resetButton.addListener (this);
}

void DisplayPage::addGoniometerControls()
{
    addChildComponent (goniometerToggle);
    goniometerToggle.addListener (this);
    goniometerPlacementBox.addItem ("below peak meters", GoniometerPlacement::below);
    goniometerPlacementBox.addItem ("right of peak meters", GoniometerPlacement::right);
    addComboBoxWithLabel (goniometerPlacementBox);
    for (auto* slider : {&decaySlider, &brightnessSlider})
        slider->setRange (0.0, 1.0, 0.1);
    addChildComponent (decayLabel);
    setupSlider (decaySlider, juce::Slider::TextBoxLeft, 40, 20, false);
    addChildComponent (brightnessLabel);
    setupSlider (brightnessSlider, juce::Slider::TextBoxLeft, 40, 20, false);
}

void DisplayPage::addLoudnessLimitSliders()
{
    addChildComponent (loudnessLimitsLabel);
    // Loudness range runs from 0 to 40 LU, the momentary limit from 0 to 20 LU, and the short-term
    // limit from -20 to 0 LKFS. The slider names double as their label texts.
    loudnessRangeSlider.setRange (0.0, 40.0, 0.1);
    loudnessRangeSlider.setTextValueSuffix (" LU");
    momentaryLimitSlider.setRange (0.0, 20.0, 0.1);
    momentaryLimitSlider.setTextValueSuffix (" LU");
    shortTermLimitSlider.setRange (-20.0, 0.0, 0.1);
    shortTermLimitSlider.setTextValueSuffix (" LKFS");
    for (auto* slider : {&loudnessRangeSlider, &momentaryLimitSlider, &shortTermLimitSlider})
    {
        setupSlider (*slider, juce::Slider::TextBoxLeft, 100, 30, true);
        attachLabel (*slider, slider->getName());
    }
}

DisplayPage::~DisplayPage()
{
    // Stopped first, so that no callback reaches controls that are being torn down.
    stopTimer();
    // Detaches every child before its owners delete it: channelRows first, then ownedParts.
    for (int i = getNumChildComponents(); --i >= 0;)
        removeChildComponent (i);
    channelRows.clear();
    ownedParts.clear();
}

//==============================================================================
void DisplayPage::refreshCorrelationNames()
{
    juce::StringArray names;
    auto& group = owner.getGroup();
    for (int i = 0; i < group.getNumMeasurers(); ++i)
        if (const auto* m = group.getMeasurer (i); m != nullptr && m->getKind() != LevelMeasurer::phase)
            names.add (m->getName());

    if (names != correlationNames)
    {
        correlationNames = names;
        for (auto* box : {&correlationBox1, &correlationBox2})
        {
            box->clear (juce::sendNotificationAsync);
            for (int i = 0; i < names.size(); ++i)
                if (names[i].isNotEmpty())
                    box->addItem (names[i], i + 1);
        }
    }

    auto& s = settings();
    correlationBox1.setSelectedItemIndex (s.phaseChan1, juce::dontSendNotification);
    correlationBox2.setSelectedItemIndex (s.phaseChan2, juce::dontSendNotification);
}

void DisplayPage::updateControls()
{
    // The order matters: updateStereoAndPhaseControls clears the record's goniometer flag for
    // loudness types and sets the goniometer toggle, and updateGoniometerControls then reads that
    // flag. resized runs last because the layout depends on visibility.
    updateDisplayTypeBoxes();
    updateChannelRows();
    updateStereoAndPhaseControls();
    updateGoniometerControls();
    updateLoudnessControls();

    resized();
    repaint();
}

void DisplayPage::updateDisplayTypeBoxes()
{
    const auto type = settings().currentType;
    const auto& record = currentRecord();
    const bool loudness = isLoudnessType (type);

    // Needle layouts only for the types that have a needle scale.
    for (int i = 0; i < displayTypeBox.getNumItems(); ++i)
    {
        const int id = displayTypeBox.getItemId (i);
        // A type without a needle scale keeps only the bargraph ids enabled; the needle ids and
        // the multi-channel needle ids are greyed out.
        displayTypeBox.setItemEnabled (id, hasNeedleScale (type) || DisplayType::isBargraph (displayTypeOfId (id)));
    }

    const int displayId = encodeDisplayId (record.displayType, record.isVertical, record.isBlock);
    (loudness ? barOrientationBox : displayTypeBox).setSelectedId (displayId, juce::sendNotificationAsync);
    displayTypeBox.setVisible (! loudness);
    barOrientationBox.setVisible (loudness);
}

void DisplayPage::updateChannelRows()
{
    const auto& s = settings();
    const int d = currentRecord().displayType;
    const bool multiChannel = DisplayType::isMultiChannel (d);
    // The Type II scales have no mid or peak zone to colour.
    const bool zoneColours = s.currentType != MeterType::TypeIIa_BBC && s.currentType != MeterType::TypeIIb_EBU;

    int rowIndex = 0;
    // Walks the entries with the same skip rule as addChannelRows, so rowIndex meets the rows in
    // the order they were created.
    for (const auto* entry : s.channelDisplays)
    {
        if (entry == nullptr || entry->channelNum == -1)
            continue;
        if (rowIndex >= channelRows.size())
            break;
        auto& row = *channelRows[rowIndex++];
        row.labelText->setText (entry->label, juce::dontSendNotification);
        row.labelText->setVisible (multiChannel);
        // The multi-channel bargraph shows bar, mid and peak colours. The multi-channel needles
        // show needle and peak colours. Every other layout hides all swatches and keeps only the
        // label, and that label shows only for multi-channel layouts.
        if (d == DisplayType::multiChannelBargraph)
        {
            row.barColour->setVisible (true);
            row.needleColour->setVisible (false);
            row.midColour->setVisible (zoneColours);
            row.peakColour->setVisible (zoneColours);
        }
        else
        {
            row.barColour->setVisible (false);
            row.midColour->setVisible (false);
            row.needleColour->setVisible (d == DisplayType::multiChannelNeedles);
            row.peakColour->setVisible (d == DisplayType::multiChannelNeedles && zoneColours);
        }
    }
}

void DisplayPage::updateStereoAndPhaseControls()
{
    auto& s = settings();
    auto& record = currentRecord();
    const bool loudness = isLoudnessType (s.currentType);
    const bool multiChannel = isMultiChannelLayout();

    showPeaksToggle.setToggleState (s.showPeaks, juce::dontSendNotification);
    showPeaksToggle.setVisible (! DisplayType::isBargraph (record.displayType));
    // The left and right channel choices exist only for the non-loudness, non-multi-channel
    // layouts.
    leftChannelButton->setVisible (! loudness && ! multiChannel);
    rightChannelButton->setVisible (! loudness && ! multiChannel);
    showPhaseToggle.setVisible (multiChannel);
    showPhaseToggle.setToggleState (s.showPhase, juce::dontSendNotification);

    // The loudness types have no goniometer.
    goniometerToggle.setVisible (! loudness);
    // Writes to the settings during an update: a loudness type's record never keeps the goniometer
    // enabled.
    record.isGoniometerEnabled = record.isGoniometerEnabled && ! loudness;
    goniometerToggle.setToggleState (record.isGoniometerEnabled, juce::dontSendNotification);

    // The correlation pair feeds the phase meter and the goniometer.
    const bool phaseControls = multiChannel && showPhaseToggle.getToggleState();
    for (auto* c : std::initializer_list<juce::Component*>{&phaseOverLevelLabel, &phaseOverTimeLabel,
                                                           &phaseOverLevelSlider, &phaseOverTimeSlider})
        c->setVisible (phaseControls);
    // The correlation boxes show when either the phase controls or the goniometer use them. The
    // goniometer toggle state read below was set just above.
    if (phaseControls)
    {
        correlationBox1.setVisible (true);
        correlationBox2.setVisible (true);
        // Posted asynchronously, and only when the value changes, so sliderValueChanged may write
        // the same value back later.
        phaseOverLevelSlider.setValue (record.phaseOverLevel, juce::sendNotificationAsync);
        phaseOverTimeSlider.setValue (record.phaseOverTime, juce::sendNotificationAsync);
    }
    else
    {
        correlationBox1.setVisible (goniometerToggle.getToggleState());
        correlationBox2.setVisible (goniometerToggle.getToggleState());
    }

    // Runs on every update, so that added or renamed measurers appear in the boxes.
    refreshCorrelationNames();
    resetButton.setVisible (multiChannel);
}

void DisplayPage::updateGoniometerControls()
{
    const auto& record = currentRecord();
    const bool goniometer = record.isGoniometerEnabled;
    goniometerPlacementBox.setSelectedId (record.goniometerPlacement, juce::dontSendNotification);
    decaySlider.setValue (record.goniometerDecay, juce::dontSendNotification);
    brightnessSlider.setValue (record.goniometerBrightness, juce::dontSendNotification);
    for (auto* c : std::initializer_list<juce::Component*>{&goniometerPlacementBox, &decayLabel, &decaySlider,
                                                           &brightnessLabel, &brightnessSlider})
        c->setVisible (goniometer);
    decaySlider.setTextBoxIsEditable (true);
    brightnessSlider.setTextBoxIsEditable (true);
}

// Fills the loudness controls from the settings and the current record, and sets which of them
// show.
void DisplayPage::updateLoudnessControls()
{
    const auto& s = settings();
    const auto& record = currentRecord();
    const bool loudness = isLoudnessType (s.currentType);
    const bool simpleView = s.currentType == MeterType::Loudness_EBU_SimpleView;

    // The limits of the text view, which the configurable view does not have.
    const bool limits = loudness && ! simpleView;
    loudnessLimitsLabel.setVisible (limits);
    loudnessRangeSlider.setVisible (limits);
    momentaryLimitSlider.setVisible (limits);
    loudnessRangeSlider.setValue (s.loudnessRangeLimit, juce::dontSendNotification);
    momentaryLimitSlider.setValue (s.momentaryLoudnessLimit, juce::dontSendNotification);
    shortTermLimitSlider.setValue (s.shortTermLoudnessLimit, juce::dontSendNotification);
    // The short-term limit is kept up to date but always hidden.
    shortTermLimitSlider.setVisible (false);

    // The segmented bar graph.
    segmentColourLabel.setVisible (loudness);
    lowerLimitSlider.setVisible (loudness);
    upperLimitSlider.setVisible (loudness);
    for (auto* swatch : segmentSwatches)
        swatch->setVisible (loudness);
    lowerLimitSlider.setValue (record.RangeLowerLimitValue, juce::dontSendNotification);
    upperLimitSlider.setValue (record.RangeUpperLimitValue, juce::dontSendNotification);

    // The configurable view.
    for (auto* c :
         std::initializer_list<juce::Component*>{&bargraphItemBox, &unitItemBox, &scaleItemBox, &unitSwitchToggle,
                                                 &scaleSwitchToggle, &bargraphSwitchToggle})
        c->setVisible (simpleView);
    bargraphItemBox.setSelectedId (record.LoudnessBargraphDisplayItemNo, juce::dontSendNotification);
    unitItemBox.setSelectedId (record.LoudnessUnitDisplayItemNo, juce::dontSendNotification);
    scaleItemBox.setSelectedId (record.LoudnessScaleDisplayItemNo, juce::dontSendNotification);
    unitSwitchToggle.setToggleState (record.enableUnitSwitch, juce::dontSendNotification);
    scaleSwitchToggle.setToggleState (record.enableScaleSwitch, juce::dontSendNotification);
    bargraphSwitchToggle.setToggleState (record.enableIntegrationSwitch, juce::dontSendNotification);

    // The true-peak scale box shows only for TruePeak_ITU.
    truePeakScaleBox.setVisible (s.currentType == MeterType::TruePeak_ITU);
    truePeakScaleBox.setSelectedId (record.TruePeakScaleDisplayItemNo, juce::dontSendNotification);
}

//==============================================================================
void DisplayPage::timerCallback()
{
    const auto& record = currentRecord();
    unitItemBox.setSelectedId (record.LoudnessUnitDisplayItemNo, juce::dontSendNotification);
    bargraphItemBox.setSelectedId (record.LoudnessBargraphDisplayItemNo, juce::dontSendNotification);
    scaleItemBox.setSelectedId (record.LoudnessScaleDisplayItemNo, juce::dontSendNotification);
}

void DisplayPage::comboBoxChanged (juce::ComboBox* box)
{
    auto& s = settings();
    auto& record = currentRecord();
    const int id = box->getSelectedId();
    // The correlation boxes store the selected item index rather than the id; with nothing
    // selected, getSelectedItemIndex gives -1, and that is stored.
    const int index = box->getSelectedItemIndex();

    // A box without a selection (id 0) writes nothing that would need an item: no display type,
    // placement or item number of 0 reaches the settings.
    if (box == &displayTypeBox)
    {
        if (id != 0)
            decodeDisplayId (id, record);
    }
    else if (box == &barOrientationBox)
        record.isVertical = isVerticalId (id);
    else if (box == &correlationBox1)
        s.phaseChan1 = index;
    else if (box == &correlationBox2)
        s.phaseChan2 = index;
    else if (box == &goniometerPlacementBox)
    {
        if (id != 0)
            record.goniometerPlacement = id;
    }
    else if (box == &bargraphItemBox)
    {
        if (id != 0)
        {
            record.LoudnessBargraphDisplayItemNo = id;
            // Sets the one view-flag bit that matches the chosen item, so the flags and the item
            // number stay in step. The unit and scale boxes do the same below.
            ConfigurableLoudnessViewFlags::write (record.additionalViewFlags,
                                                  ConfigurableLoudnessViewFlags::momentaryBar,
                                                  id == LoudnessItem::momentaryBar);
        }
    }
    else if (box == &unitItemBox)
    {
        if (id != 0)
        {
            record.LoudnessUnitDisplayItemNo = id;
            ConfigurableLoudnessViewFlags::write (
                record.additionalViewFlags, ConfigurableLoudnessViewFlags::absoluteUnit, id == LoudnessItem::unitLufs);
        }
    }
    else if (box == &scaleItemBox)
    {
        if (id != 0)
        {
            record.LoudnessScaleDisplayItemNo = id;
            ConfigurableLoudnessViewFlags::write (record.additionalViewFlags, ConfigurableLoudnessViewFlags::wideRange,
                                                  id == LoudnessItem::wideScale);
        }
    }
    else if (box == &truePeakScaleBox)
    {
        if (id != 0)
        {
            record.TruePeakScaleDisplayItemNo = id;
            // Replaces the whole flags field instead of setting a single bit: 4 for the -60 scale,
            // 3 for the -48 scale, and 1 otherwise.
            record.additionalViewFlags = id == TruePeakScaleItem::from60 ? 4 : id == TruePeakScaleItem::from48 ? 3 : 1;
        }
    }

    updateControls();
    owner.updateSettings();
}

void DisplayPage::buttonClicked (juce::Button* button)
{
    auto& s = settings();
    auto& record = currentRecord();
    // The reset button is not a toggle, so its state is read but not used.
    const bool on = button->getToggleState();

    if (button == &showPeaksToggle)
        s.showPeaks = on;
    else if (button == &showPhaseToggle)
        s.showPhase = on;
    else if (button == &resetButton)
    {
        // Restores the channel list and the loudness colours. The channel rows are not rebuilt
        // here; updateControls refills their texts.
        s.resetChannelDisplayList();
        s.resetLoudnessColours();
    }
    else if (button == &goniometerToggle)
        record.isGoniometerEnabled = on;
    else if (button == &unitSwitchToggle)
        record.enableUnitSwitch = on;
    else if (button == &scaleSwitchToggle)
        record.enableScaleSwitch = on;
    else if (button == &bargraphSwitchToggle)
        record.enableIntegrationSwitch = on;

    owner.updateSettings();
    updateControls();
}

void DisplayPage::labelTextChanged (juce::Label* label)
{
    auto& s = settings();
    for (int r = 0; r < channelRows.size(); ++r)
    {
        if (channelRows[r]->labelText != label)
            continue;
        // Writes to the entry at the row's position, if that entry is not null. The owner is
        // updated either way.
        if (auto* entry = s.channelDisplays[r])
            entry->label = label->getText();
        owner.updateSettings();
        updateControls();
        return;
    }
}

void DisplayPage::sliderValueChanged (juce::Slider* slider)
{
    auto& s = settings();
    auto& record = currentRecord();
    const double v = slider->getValue();
    const auto f = static_cast<float> (v);

    // What each slider writes, and how the main view follows: goniometer values are applied
    // lightly, alarm and limit values need only a repaint, segment ranges a new layout.
    if (slider == &decaySlider || slider == &brightnessSlider)
    {
        (slider == &decaySlider ? record.goniometerDecay : record.goniometerBrightness) = f;
        updateControls();
        owner.updateDisplaySettings();
        owner.repaint();
    }
    else if (slider == &phaseOverLevelSlider || slider == &phaseOverTimeSlider || slider == &loudnessRangeSlider ||
             slider == &momentaryLimitSlider || slider == &shortTermLimitSlider)
    {
        if (slider == &phaseOverLevelSlider)
            record.phaseOverLevel = f;
        else if (slider == &phaseOverTimeSlider)
            record.phaseOverTime = static_cast<std::int32_t> (v); // truncated toward zero
        else if (slider == &loudnessRangeSlider)
            s.loudnessRangeLimit = static_cast<double> (f);
        else if (slider == &momentaryLimitSlider)
            s.momentaryLoudnessLimit = f;
        else
            s.shortTermLoudnessLimit = f;
        updateControls();
        owner.repaint();
    }
    else if (slider == &lowerLimitSlider || slider == &upperLimitSlider)
    {
        (slider == &lowerLimitSlider ? record.RangeLowerLimitValue : record.RangeUpperLimitValue) = f;
        updateControls();
        owner.updateDisplaySettings();
        owner.resized();
    }
}

//==============================================================================
void DisplayPage::layoutChannelRows (int& y)
{
    const int n = channelRows.size();
    if (n == 0)
        return;

    const auto w = static_cast<double> (getWidth());
    const double f = 0.56 / n;
    int next = y;
    for (int k = 0; k < n; ++k)
    {
        const auto& row = *channelRows[k];
        const int x = juce::roundToInt ((f * k + 0.35) * w);
        const int width = juce::roundToInt (0.8 * f * w);
        row.labelText->setBounds (x, y, width, rowHeight);

        next = y + 24;
        if (row.barColour->isVisible() || row.needleColour->isVisible())
        {
            row.barColour->setBounds (x, next, width, rowHeight);
            // Bar and needle swatches share one slot, because updateChannelRows never shows both
            // at once.
            row.needleColour->setBounds (x, next, width, rowHeight);
            next += 24;
        }
        for (auto* swatch : {row.midColour, row.peakColour})
        {
            if (swatch->isVisible())
            {
                swatch->setBounds (x, next, width, rowHeight);
                next += 24;
            }
        }
    }
    y = next + 16;
}

// Places the correlation boxes under the phase toggle when phase is on; otherwise, if the
// goniometer is on, under the goniometer toggle. The boxes are placed only once. y advances past
// every visible part.
void DisplayPage::layoutPhaseAndGoniometer (int& y, int X, int W)
{
    const auto w = static_cast<double> (getWidth());
    const auto at = [w] (double fraction) { return juce::roundToInt (fraction * w); };

    const bool phaseOn = showPhaseToggle.isVisible() && showPhaseToggle.getToggleState();
    if (showPhaseToggle.isVisible())
    {
        showPhaseToggle.setBounds (at (0.04), y, at (0.7), rowHeight);
        if (phaseOn)
        {
            correlationBox1.setBounds (X, y + 26, at (0.2), rowHeight);
            correlationBox2.setBounds (at (0.7), y + 26, at (0.2), rowHeight);
            phaseOverLevelLabel.setBounds (58, y + 52, 150, rowHeight);
            phaseOverLevelSlider.setBounds (X, y + 52, at (0.58), rowHeight);
            phaseOverTimeLabel.setBounds (58, y + 78, 150, rowHeight);
            phaseOverTimeSlider.setBounds (X, y + 78, at (0.58), rowHeight);
            // Covers the toggle row, three 26-pixel control rows, and a 16-pixel gap.
            y += 78 + 42;
        }
        else
        {
            // Moves past the toggle and a gap.
            y += 26 + 42;
        }
    }

    if (truePeakScaleBox.isVisible())
    {
        truePeakScaleBox.setBounds (X, y, W, rowHeight);
        y += 26;
    }

    if (goniometerToggle.isVisible())
    {
        goniometerToggle.setBounds (at (0.04), y, at (0.7), rowHeight);
        y += 26;
        if (goniometerToggle.getToggleState())
        {
            if (! phaseOn)
            {
                correlationBox1.setBounds (X, y, at (0.2), rowHeight);
                correlationBox2.setBounds (at (0.7), y, at (0.2), rowHeight);
                y += 26;
            }
            // The goniometer placement box comes first, then two label-and-slider rows at fixed
            // offsets.
            goniometerPlacementBox.setBounds (X, y, W, rowHeight);
            decayLabel.setBounds (X, y + 26, 100, 30);
            decaySlider.setBounds (X + 90, y + 26, 245, rowHeight);
            brightnessLabel.setBounds (X, y + 52, 100, 30);
            brightnessSlider.setBounds (X + 90, y + 52, 245, rowHeight);
            y += 78;
        }
    }
}

void DisplayPage::resized()
{
    const auto w = static_cast<double> (getWidth());
    const auto at = [w] (double fraction) { return juce::roundToInt (fraction * w); };
    // Controls start at 35% of the page width and span 55%. For example, a 600-pixel page gives X
    // = 210 and W = 330.
    const int X = at (0.35);
    const int W = at (0.55);

    displayTypeBox.setBounds (X, 16, W, rowHeight);
    // Both type boxes share one slot, because only one of them is visible at a time.
    barOrientationBox.setBounds (X, 16, W, rowHeight);
    int y = 58;
    // When the channel choosers show, they take the rows at 58 and 100, and the following content
    // starts at 142.
    if (leftChannelButton->isVisible())
    {
        leftChannelButton->setBounds (X, 58, W / 2, rowHeight);
        rightChannelButton->setBounds (X, 100, W / 2, rowHeight);
        y = 142;
    }

    if (showPeaksToggle.isVisible())
    {
        showPeaksToggle.setBounds (X, y, W, rowHeight);
        y += 42;
    }
    layoutChannelRows (y);
    if (resetButton.isVisible())
    {
        // Starts the reset button at 0.33 of the page width. Its final width is the button's best
        // width for the row height.
        const int x = at (0.5) - at (0.17);
        resetButton.setBounds (x, y, at (0.3), rowHeight);
        resetButton.setBounds (x, y, resetButton.getBestWidthForHeight (rowHeight), rowHeight);
        y += 42;
    }

    layoutPhaseAndGoniometer (y, X, W);

    // The limits of the loudness text view.
    if (loudnessLimitsLabel.isVisible())
    {
        loudnessLimitsLabel.setBounds (X, y, W, rowHeight);
        y += 26;
    }
    if (loudnessRangeSlider.isVisible())
    {
        loudnessRangeSlider.setBounds (X, y, W, rowHeight);
        momentaryLimitSlider.setBounds (X, y + 26, W, rowHeight);
        y += 52;
        if (shortTermLimitSlider.isVisible())
        {
            shortTermLimitSlider.setBounds (X, y, W, rowHeight);
            y += 26;
        }
    }

    // The segmented bar graph.
    int y2 = y + 52;
    if (segmentColourLabel.isVisible())
    {
        segmentColourLabel.setBounds (80, y2, W, rowHeight);
        y2 = y + 78;
    }
    // The three swatches are 150 pixels wide, at fixed x positions 155 apart.
    const std::array<int, 3> swatchX{80, 235, 390};
    for (int i = 0; i < segmentSwatches.size(); ++i)
        if (segmentSwatches[i]->isVisible())
            segmentSwatches[i]->setBounds (swatchX[static_cast<size_t> (i)], y2, 150, 20);

    // The range sliders share one row under the swatches. When the upper slider shows, the
    // configurable view's rows start 78 pixels below the swatches and stack 26 apart.
    int y3 = y2 + 26;
    if (lowerLimitSlider.isVisible())
        lowerLimitSlider.setBounds (80, y3, 200, rowHeight);
    if (upperLimitSlider.isVisible())
    {
        upperLimitSlider.setBounds (340, y3, 200, rowHeight);
        y3 = y2 + 78;
    }

    // The configurable view.
    for (auto* c : std::initializer_list<juce::Component*>{&bargraphItemBox, &bargraphSwitchToggle, &unitItemBox,
                                                           &unitSwitchToggle, &scaleItemBox, &scaleSwitchToggle})
    {
        if (c->isVisible())
        {
            c->setBounds (X, y3, W, rowHeight);
            y3 += 26;
        }
    }
}
