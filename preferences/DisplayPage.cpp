#include "preferences/DisplayPage.h"

#include "display/ConfigurableLoudnessScale.h"
#include "display/OvnComponent.h"
#include "engine/LevelMeasurer.h"
#include "engine/LevelMeasurerGroup.h"
#include "settings/ChannelRouting.h"
#include "settings/ChannelRoutingPreset.h"
#include "settings/MeterSettings.h"

#include <algorithm>

namespace
{
constexpr int itemNoA = 16;
constexpr int itemNoB = 32;
constexpr int itemNoC = 48;

constexpr int multiChannelNeedles = 61;
constexpr int multiChannelBars = 110;
constexpr int twoScaleTypeA = 3; // Type IIa BBC
constexpr int twoScaleTypeB = 4; // Type IIb EBU

// The follow-up of the configurable loudness view's own switches.
constexpr int followUpIntervalMs = 256;

constexpr int rowHeight = 22;

const std::array<int, 9> needleIds{10, 20, 30, 40, 50, 60, 1061, 2061, 3061};

bool isCustomRoutingInUse (const MeterSettings& s)
{
    return s.channelRoutingPresetName ==
           juce::String (ChannelRoutingPreset::getDisplayName (customChannelRoutingPreset));
}

bool isTwoScaleType (int type)
{
    return type == twoScaleTypeA || type == twoScaleTypeB;
}
} // namespace

//==============================================================================
DisplayPage::StereoChannelComp::StereoChannelComp (OvnComponent& o, bool right)
    : juce::Button ({}), owner (o), isRight (right)
{
    setTriggeredOnMouseDown (true);
}

juce::PopupMenu DisplayPage::StereoChannelComp::createMenu (std::vector<int>& channelForItem) const
{
    juce::PopupMenu menu;
    menu.addItem (1, "<none>");
    menu.addSeparator();
    channelForItem.clear();

    for (const auto* entry : owner.getSettings().channelDisplays)
    {
        if (entry == nullptr || entry->channelNum < 0)
            continue;
        if (std::find (channelForItem.begin(), channelForItem.end(), entry->channelNum) != channelForItem.end())
            continue;
        menu.addItem (static_cast<int> (channelForItem.size()) + 2, entry->label);
        channelForItem.push_back (entry->channelNum);
    }
    return menu;
}

void DisplayPage::StereoChannelComp::applyMenuResult (int result, const std::vector<int>& channelForItem)
{
    if (result <= 0)
        return;

    int channel = -1;
    if (result >= 2)
    {
        const auto item = static_cast<size_t> (result - 2);
        if (item >= channelForItem.size())
            return;
        channel = channelForItem[item];
    }

    auto& s = owner.getSettings();
    (isRight ? s.chan2 : s.chan1) = channel;
    repaint();
    owner.updateSettings();
    if (auto* page = dynamic_cast<DisplayPage*> (getParentComponent()))
        page->updateControls();
}

juce::String DisplayPage::StereoChannelComp::getChannelText() const
{
    const auto& s = owner.getSettings();
    const int channel = isRight ? s.chan2 : s.chan1;
    for (const auto* entry : s.channelDisplays)
        if (entry != nullptr && entry->channelNum == channel)
            return entry->label;
    return "<none>";
}

void DisplayPage::StereoChannelComp::clicked()
{
    auto channelForItem = std::make_shared<std::vector<int>>();
    auto menu = createMenu (*channelForItem);
    juce::Component::SafePointer<StereoChannelComp> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safeThis, channelForItem] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->applyMenuResult (result, *channelForItem);
                        });
}

void DisplayPage::StereoChannelComp::paintButton (juce::Graphics& g, bool, bool)
{
    const auto channelText = getChannelText();
    const auto bounds = getLocalBounds();

    g.fillAll (juce::Colour (0xFFD3D3D3));
    g.setColour (juce::Colours::black);
    g.drawRect (bounds, 2);
    g.setFont (13.0f);
    g.drawFittedText (channelText, 4, 4, juce::jmax (0, getWidth() - 8), juce::jmax (0, getHeight() - 8),
                      juce::Justification::centred, 2);

    if (channelText.isEmpty())
    {
        const auto w = static_cast<float> (getWidth());
        const auto h = static_cast<float> (getHeight());
        g.drawLine (0.0f, 0.0f, w, h, 2.0f);
        g.drawLine (0.0f, h, w, 0.0f, 2.0f);
    }
}

//==============================================================================
DisplayPage::ChannelColourComp::SolidColourMenuComponent::SolidColourMenuComponent (std::uint32_t c)
    : juce::PopupMenu::CustomComponent (true), colour (c)
{
}

void DisplayPage::ChannelColourComp::SolidColourMenuComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (colour));
    if (isItemHighlighted())
    {
        g.setColour (juce::Colours::black);
        g.drawRect (getLocalBounds(), 2);
    }
}

void DisplayPage::ChannelColourComp::SolidColourMenuComponent::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = 70;
    idealHeight = 24;
}

DisplayPage::ChannelColourComp::ChannelColourComp (OvnComponent& o, int index, int kind, int source)
    : owner (o), channelIndex (index), colourKind (kind), colourSource (source)
{
}

std::uint32_t* DisplayPage::ChannelColourComp::findColour() const
{
    auto& s = owner.getSettings();
    ChannelDisplaySettings* entry = nullptr;

    if (colourSource == loudnessColoursSource)
        entry = s.loudnessColours[channelIndex];
    else if (colourSource == channelListSource)
        entry = isCustomRoutingInUse (s) ? s.customConfiguration.channelDisplays[channelIndex]
                                         : s.channelDisplays[channelIndex];

    if (entry == nullptr)
        return nullptr;

    switch (colourKind)
    {
    case barColourKind:
        return &entry->barCol;
    case midColourKind:
        return &entry->midCol;
    case peakColourKind:
        return &entry->peakCol;
    case needleColourKind:
        return &entry->needleCol;
    default:
        return nullptr;
    }
}

juce::PopupMenu DisplayPage::ChannelColourComp::createMenu() const
{
    juce::PopupMenu menu;
    for (size_t i = 0; i < menuColours.size(); ++i)
        menu.addCustomItem (static_cast<int> (i) + 1, std::make_unique<SolidColourMenuComponent> (menuColours[i]));
    return menu;
}

void DisplayPage::ChannelColourComp::applyMenuResult (int result)
{
    if (result < 1 || result > static_cast<int> (menuColours.size()))
        return;

    const auto chosen = menuColours[static_cast<size_t> (result - 1)];
    if (auto* field = findColour(); field != nullptr && *field != chosen)
    {
        *field = chosen;
        repaint();
    }

    auto& s = owner.getSettings();
    if (isCustomRoutingInUse (s))
        applyCustomChannelConfiguration (s);
    owner.updateSettings();
    owner.updateDisplaySettings();
}

void DisplayPage::ChannelColourComp::mouseDown (const juce::MouseEvent&)
{
    juce::Component::SafePointer<ChannelColourComp> safeThis (this);
    createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                [safeThis] (int result)
                                {
                                    if (safeThis != nullptr)
                                        safeThis->applyMenuResult (result);
                                });
}

void DisplayPage::ChannelColourComp::paint (juce::Graphics& g)
{
    const auto* field = findColour();
    g.fillAll (juce::Colour (field != nullptr ? *field : 0xFFFF0000u));
    g.setColour (juce::Colours::black);
    g.drawRect (getLocalBounds(), 2);
}

//==============================================================================
int DisplayPage::encodeDisplayId (int displayType, bool isVertical, bool isBlock)
{
    if (displayType < multiChannelNeedles)
        return displayType;
    return displayType + (isBlock ? 3000 : isVertical ? 2000 : 1000);
}

void DisplayPage::decodeDisplayId (int id, MeterTypeSettings& record)
{
    record.isBlock = id > 2999;
    record.isVertical = id >= 2000 && id <= 2999;
    record.displayType = id >= 1000 ? id % 1000 : id;
}

MeterSettings& DisplayPage::settings() const
{
    return owner.getSettings();
}

MeterTypeSettings& DisplayPage::currentRecord() const
{
    return owner.getSettings().getCurrentMeterTypeSettings();
}

bool DisplayPage::isMultiChannelLayout() const
{
    const int d = currentRecord().displayType;
    return d == multiChannelNeedles || d == multiChannelBars;
}

juce::Label& DisplayPage::attachLabel (juce::Component& control, const juce::String& text)
{
    auto& l = *static_cast<juce::Label*> (ownedParts.add (std::make_unique<juce::Label> (text + " label", text)));
    addChildComponent (l);
    l.attachToComponent (&control, true);
    l.setVisible (control.isVisible());
    return l;
}

void DisplayPage::addComboBoxWithLabel (juce::ComboBox& box)
{
    addAndMakeVisible (box);
    attachLabel (box, box.getName());
    box.addListener (this);
}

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
    auto& s = settings();
    const bool simpleView = s.currentType == MeterType::Loudness_EBU_SimpleView;

    // 1. The display types.
    displayTypeBox.addSectionHeading ("Needle Meters:");
    displayTypeBox.addItem ("Mono needle meter", 20);
    displayTypeBox.addItem ("Stereo needle meter (twin display)", 10);
    displayTypeBox.addItem ("Stereo needle meter (single display)", 30);
    displayTypeBox.addItem ("M/S needle meter (twin display)", 40);
    displayTypeBox.addItem ("M/S needle meter (single display)", 50);
    displayTypeBox.addItem ("Stereo + M/S needle meter", 60);
    displayTypeBox.addItem ("Multi-channel/Surround meter (horizontal)", 1061);
    displayTypeBox.addItem ("Multi-channel/Surround meter (vertical)", 2061);
    displayTypeBox.addItem ("Multi-channel/Surround meter (block)", 3061);
    for (const auto& [heading, offset] :
         {std::pair<const char*, int>{"Horizontal Bar Meters:", 1000}, {"Vertical Bar Meters:", 2000}})
    {
        displayTypeBox.addSeparator();
        displayTypeBox.addSectionHeading (heading);
        displayTypeBox.addItem ("Stereo bargraph", offset + 70);
        displayTypeBox.addItem ("Mono bargraph", offset + 80);
        displayTypeBox.addItem ("M/S bargraph", offset + 90);
        displayTypeBox.addItem ("Stereo + M/S bargraph", offset + 100);
        displayTypeBox.addItem ("Multi-channel/Surround meter", offset + 110);
    }
    addComboBoxWithLabel (displayTypeBox);

    // 2. The orientation of the loudness bars.
    barOrientationBox.addItem ("Horizontal bargraph", 1080);
    barOrientationBox.addItem ("Vertical bargraph", 2080);
    addComboBoxWithLabel (barOrientationBox);

    // 3. The segment colours of the loudness bar graph: the configurable view has its own entry.
    addChildComponent (segmentColourLabel);
    for (int kind = ChannelColourComp::barColourKind; kind <= ChannelColourComp::peakColourKind; ++kind)
        addChildComponent (segmentSwatches.add (std::make_unique<ChannelColourComp> (
            owner, simpleView ? 1 : 0, kind, ChannelColourComp::loudnessColoursSource)));

    // 4. The segment ranges.
    lowerLimitSlider.setTextValueSuffix ("  LU");
    lowerLimitSlider.setRange (-7.0, 0.0, 0.25);
    setupSlider (lowerLimitSlider, juce::Slider::TextBoxLeft, 70, 20, true);
    upperLimitSlider.setTextValueSuffix ("  LU");
    upperLimitSlider.setRange (0.0, 7.0, 0.5);
    setupSlider (upperLimitSlider, juce::Slider::TextBoxRight, 70, 20, true);

    // 5. to 9. The options of the configurable loudness view and the true-peak scale.
    bargraphItemBox.addItem ("Short-Term loudness", itemNoA);
    bargraphItemBox.addItem ("Momentary loudness", itemNoB);
    addComboBoxWithLabel (bargraphItemBox);
    unitItemBox.addItem ("LUFS", itemNoB);
    unitItemBox.addItem ("LU", itemNoA);
    unitItemBox.setSelectedId (currentRecord().LoudnessUnitDisplayItemNo, juce::dontSendNotification);
    addComboBoxWithLabel (unitItemBox);
    scaleItemBox.addItem ("EBU -18 .. +9  LU  |  -41 .. -14 LUFS", itemNoA);
    scaleItemBox.addItem ("EBU -36 .. +18 LU  |  -59 .. -5  LUFS", itemNoB);
    addComboBoxWithLabel (scaleItemBox);
    for (auto* toggle : {&unitSwitchToggle, &scaleSwitchToggle, &bargraphSwitchToggle})
    {
        addChildComponent (*toggle);
        toggle->addListener (this);
    }
    truePeakScaleBox.addItem ("-24dBTP ... +3dBTP", itemNoA);
    truePeakScaleBox.addItem ("-48dBTP ... +3dBTP", itemNoB);
    truePeakScaleBox.addItem ("-60dBTP ... +3dBTP", itemNoC);
    addComboBoxWithLabel (truePeakScaleBox);

    // 10. to 12. The channel rows, with captions on the first entry's row.
    const std::array<juce::String, 5> captionTexts{
        "bargraph colour:", "needle colour:", "mid colour:", "peak colour:", "label:"};
    for (int i = 0; i < s.channelDisplays.size(); ++i)
    {
        const auto* entry = s.channelDisplays[i];
        if (entry == nullptr || entry->channelNum == -1)
            continue;

        auto* row = channelRows.add (std::make_unique<ChannelRow>());
        const auto makeSwatch = [this, i] (int kind)
        {
            auto* swatch = static_cast<ChannelColourComp*> (ownedParts.add (
                std::make_unique<ChannelColourComp> (owner, i, kind, ChannelColourComp::channelListSource)));
            addChildComponent (*swatch);
            return swatch;
        };
        row->barColour = makeSwatch (ChannelColourComp::barColourKind);
        row->midColour = makeSwatch (ChannelColourComp::midColourKind);
        row->peakColour = makeSwatch (ChannelColourComp::peakColourKind);
        row->needleColour = makeSwatch (ChannelColourComp::needleColourKind);
        row->labelText = static_cast<juce::Label*> (ownedParts.add (std::make_unique<juce::Label>()));
        row->labelText->setJustificationType (juce::Justification::centred);
        row->labelText->setBorderSize ({});
        row->labelText->addListener (this);
        addChildComponent (*row->labelText);

        if (i == 0)
        {
            const std::array<juce::Component*, 5> captioned{row->barColour, row->needleColour, row->midColour,
                                                            row->peakColour, row->labelText};
            for (size_t c = 0; c < captioned.size(); ++c)
                attachLabel (*captioned[c], captionTexts[c]).setJustificationType (juce::Justification::centredRight);
        }
    }
    if (channelRows.size() >= 7)
        for (auto* row : channelRows)
            row->labelText->setFont (juce::Font (11.0f));

    // 13. to 19. Peak needles, the stereo pair, the phase meter and the reset.
    addChildComponent (showPeaksToggle);
    showPeaksToggle.addListener (this);
    leftChannelButton = std::make_unique<StereoChannelComp> (owner, false);
    rightChannelButton = std::make_unique<StereoChannelComp> (owner, true);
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
    phaseOverLevelSlider.setRange (-1.0, 0.0, 0.05);
    setupSlider (phaseOverLevelSlider, juce::Slider::TextBoxLeft, 100, 20, true);
    phaseOverTimeSlider.setRange (0.0, 1000.0, 10.0);
    setupSlider (phaseOverTimeSlider, juce::Slider::TextBoxLeft, 100, 20, true);
    addComboBoxWithLabel (correlationBox1);
    addComboBoxWithLabel (correlationBox2);
    addChildComponent (resetButton);
    resetButton.addListener (this);

    // 20. to 21. The goniometer.
    addChildComponent (goniometerToggle);
    goniometerToggle.addListener (this);
    goniometerPlacementBox.addItem ("below peak meters", 1);
    goniometerPlacementBox.addItem ("right of peak meters", 2);
    addComboBoxWithLabel (goniometerPlacementBox);
    for (auto* slider : {&decaySlider, &brightnessSlider})
        slider->setRange (0.0, 1.0, 0.1);
    addChildComponent (decayLabel);
    setupSlider (decaySlider, juce::Slider::TextBoxLeft, 40, 20, false);
    addChildComponent (brightnessLabel);
    setupSlider (brightnessSlider, juce::Slider::TextBoxLeft, 40, 20, false);

    // 22. to 24. The limits of the loudness text view.
    addChildComponent (loudnessLimitsLabel);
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

    // 25.
    timerCallback();
    updateControls();
    if (simpleView)
        startTimer (followUpIntervalMs);
}

DisplayPage::~DisplayPage()
{
    stopTimer();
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
    auto& s = settings();
    auto& record = currentRecord();
    const int type = static_cast<int> (s.currentType);
    const bool loudness = isLoudnessType (s.currentType);
    const int d = record.displayType;
    const bool multiChannel = isMultiChannelLayout();

    // 1. Display type: needle layouts only for the types that have a needle scale.
    const bool needlesAllowed = type == 0 || type == 3 || type == 4 || type == 5;
    for (int i = 0; i < displayTypeBox.getNumItems(); ++i)
        displayTypeBox.setItemEnabled (displayTypeBox.getItemId (i), true);
    for (const int id : needleIds)
        displayTypeBox.setItemEnabled (id, needlesAllowed);
    const int displayId = encodeDisplayId (d, record.isVertical, record.isBlock);
    (loudness ? barOrientationBox : displayTypeBox).setSelectedId (displayId, juce::sendNotificationAsync);
    displayTypeBox.setVisible (! loudness);
    barOrientationBox.setVisible (loudness);

    // 2. Channel rows.
    int rowIndex = 0;
    for (const auto* entry : s.channelDisplays)
    {
        if (entry == nullptr || entry->channelNum == -1)
            continue;
        if (rowIndex >= channelRows.size())
            break;
        auto& row = *channelRows[rowIndex++];
        row.labelText->setText (entry->label, juce::dontSendNotification);
        row.labelText->setVisible (multiChannel);
        if (d == multiChannelBars)
        {
            row.barColour->setVisible (true);
            row.needleColour->setVisible (false);
            row.midColour->setVisible (! isTwoScaleType (type));
            row.peakColour->setVisible (! isTwoScaleType (type));
        }
        else
        {
            row.barColour->setVisible (false);
            row.midColour->setVisible (false);
            row.needleColour->setVisible (d == multiChannelNeedles);
            row.peakColour->setVisible (d == multiChannelNeedles && ! isTwoScaleType (type));
        }
    }

    // 3. to 6.
    showPeaksToggle.setToggleState (s.showPeaks, juce::dontSendNotification);
    showPeaksToggle.setVisible (d < 62);
    leftChannelButton->setVisible (! loudness && ! multiChannel);
    rightChannelButton->setVisible (! loudness && ! multiChannel);
    showPhaseToggle.setVisible (multiChannel);
    showPhaseToggle.setToggleState (s.showPhase, juce::dontSendNotification);
    goniometerToggle.setVisible (! loudness);
    record.isGoniometerEnabled = record.isGoniometerEnabled && ! loudness;
    goniometerToggle.setToggleState (record.isGoniometerEnabled, juce::dontSendNotification);

    // 7. Phase controls.
    const bool phaseControls = multiChannel && showPhaseToggle.getToggleState();
    for (auto* c : std::initializer_list<juce::Component*>{&phaseOverLevelLabel, &phaseOverTimeLabel,
                                                           &phaseOverLevelSlider, &phaseOverTimeSlider})
        c->setVisible (phaseControls);
    if (phaseControls)
    {
        correlationBox1.setVisible (true);
        correlationBox2.setVisible (true);
        phaseOverLevelSlider.setValue (record.phaseOverLevel, juce::sendNotificationAsync);
        phaseOverTimeSlider.setValue (record.phaseOverTime, juce::sendNotificationAsync);
    }
    else
    {
        correlationBox1.setVisible (goniometerToggle.getToggleState());
        correlationBox2.setVisible (goniometerToggle.getToggleState());
    }

    // 8. and 9.
    refreshCorrelationNames();
    resetButton.setVisible (multiChannel);

    // 10. Goniometer.
    const bool goniometer = record.isGoniometerEnabled;
    goniometerPlacementBox.setSelectedId (record.goniometerPlacement, juce::dontSendNotification);
    decaySlider.setValue (record.goniometerDecay, juce::dontSendNotification);
    brightnessSlider.setValue (record.goniometerBrightness, juce::dontSendNotification);
    for (auto* c : std::initializer_list<juce::Component*>{&goniometerPlacementBox, &decayLabel, &decaySlider,
                                                           &brightnessLabel, &brightnessSlider})
        c->setVisible (goniometer);
    decaySlider.setTextBoxIsEditable (true);
    brightnessSlider.setTextBoxIsEditable (true);

    // 11. Limits of the loudness text view.
    const bool limits = loudness && s.currentType != MeterType::Loudness_EBU_SimpleView;
    loudnessLimitsLabel.setVisible (limits);
    loudnessRangeSlider.setVisible (limits);
    momentaryLimitSlider.setVisible (limits);
    loudnessRangeSlider.setValue (s.loudnessRangeLimit, juce::dontSendNotification);
    momentaryLimitSlider.setValue (s.momentaryLoudnessLimit, juce::dontSendNotification);
    shortTermLimitSlider.setValue (s.shortTermLoudnessLimit, juce::dontSendNotification);
    shortTermLimitSlider.setVisible (false);

    // 12. Segmented bar graph.
    segmentColourLabel.setVisible (loudness);
    lowerLimitSlider.setVisible (loudness);
    upperLimitSlider.setVisible (loudness);
    for (auto* swatch : segmentSwatches)
        swatch->setVisible (loudness);
    lowerLimitSlider.setValue (record.RangeLowerLimitValue, juce::dontSendNotification);
    upperLimitSlider.setValue (record.RangeUpperLimitValue, juce::dontSendNotification);

    // 13. Configurable view.
    const bool simpleView = s.currentType == MeterType::Loudness_EBU_SimpleView;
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

    // 14. True-peak scale.
    truePeakScaleBox.setVisible (s.currentType == MeterType::TruePeak_ITU);
    truePeakScaleBox.setSelectedId (record.TruePeakScaleDisplayItemNo, juce::dontSendNotification);

    // 15.
    resized();
    repaint();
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
    const int index = box->getSelectedItemIndex();

    // A box without a selection (id 0) writes nothing that would need an item: no display type,
    // placement or item number of 0 reaches the settings.
    if (box == &displayTypeBox)
    {
        if (id != 0)
            decodeDisplayId (id, record);
    }
    else if (box == &barOrientationBox)
        record.isVertical = id >= 2000 && id <= 2999;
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
            ConfigurableLoudnessViewFlags::write (record.additionalViewFlags,
                                                  ConfigurableLoudnessViewFlags::momentaryBar, id == itemNoB);
        }
    }
    else if (box == &unitItemBox)
    {
        if (id != 0)
        {
            record.LoudnessUnitDisplayItemNo = id;
            ConfigurableLoudnessViewFlags::write (record.additionalViewFlags,
                                                  ConfigurableLoudnessViewFlags::absoluteUnit, id == itemNoB);
        }
    }
    else if (box == &scaleItemBox)
    {
        if (id != 0)
        {
            record.LoudnessScaleDisplayItemNo = id;
            ConfigurableLoudnessViewFlags::write (record.additionalViewFlags, ConfigurableLoudnessViewFlags::wideRange,
                                                  id == itemNoB);
        }
    }
    else if (box == &truePeakScaleBox)
    {
        if (id != 0)
        {
            record.TruePeakScaleDisplayItemNo = id;
            record.additionalViewFlags = id == itemNoC ? 4 : id == itemNoB ? 3 : 1;
        }
    }

    updateControls();
    owner.updateSettings();
}

void DisplayPage::buttonClicked (juce::Button* button)
{
    auto& s = settings();
    auto& record = currentRecord();
    const bool on = button->getToggleState();

    if (button == &showPeaksToggle)
        s.showPeaks = on;
    else if (button == &showPhaseToggle)
        s.showPhase = on;
    else if (button == &resetButton)
    {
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
            y += 78 + 42;
        }
        else
        {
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
    const int X = at (0.35);
    const int W = at (0.55);

    // 1. and 2.
    displayTypeBox.setBounds (X, 16, W, rowHeight);
    barOrientationBox.setBounds (X, 16, W, rowHeight);
    int y = 58;
    if (leftChannelButton->isVisible())
    {
        leftChannelButton->setBounds (X, 58, W / 2, rowHeight);
        rightChannelButton->setBounds (X, 100, W / 2, rowHeight);
        y = 142;
    }

    // 3. to 5.
    if (showPeaksToggle.isVisible())
    {
        showPeaksToggle.setBounds (X, y, W, rowHeight);
        y += 42;
    }
    layoutChannelRows (y);
    if (resetButton.isVisible())
    {
        const int x = at (0.5) - at (0.17);
        resetButton.setBounds (x, y, at (0.3), rowHeight);
        resetButton.setBounds (x, y, resetButton.getBestWidthForHeight (rowHeight), rowHeight);
        y += 42;
    }

    // 6. to 9.
    layoutPhaseAndGoniometer (y, X, W);

    // 10. and 11.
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

    // 12. and 13. The segmented bar graph.
    int y2 = y + 52;
    if (segmentColourLabel.isVisible())
    {
        segmentColourLabel.setBounds (80, y2, W, rowHeight);
        y2 = y + 78;
    }
    const std::array<int, 3> swatchX{80, 235, 390};
    for (int i = 0; i < segmentSwatches.size(); ++i)
        if (segmentSwatches[i]->isVisible())
            segmentSwatches[i]->setBounds (swatchX[static_cast<size_t> (i)], y2, 150, 20);

    int y3 = y2 + 26;
    if (lowerLimitSlider.isVisible())
        lowerLimitSlider.setBounds (80, y3, 200, rowHeight);
    if (upperLimitSlider.isVisible())
    {
        upperLimitSlider.setBounds (340, y3, 200, rowHeight);
        y3 = y2 + 78;
    }

    // 14. The configurable view.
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
