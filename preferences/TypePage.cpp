#include "preferences/TypePage.h"

#include "display/OvnComponent.h"
#include "preferences/ChannelWeightArea.h"
#include "resources/BuiltInPictures.h"
#include "settings/MeterSettings.h"

#include <cmath>

namespace
{

constexpr double overLevelMinDb = -10.0, overLevelMaxDb = 20.0;
constexpr double fineOverLevelStepDb = 0.1, bbcOverLevelStepDb = 1.0;
constexpr double holdStepSeconds = 0.1;
constexpr int sliderTextBoxWidth = 100, sliderTextBoxHeight = 30;
constexpr int typeRowHeight = 22;

constexpr int integrationIds[] = {1, 5, 10, 11, 15, 20, 300};
constexpr const char* integrationTexts[] = {"0 ms", "5 ms", "10 ms |80%", "10 ms |90%", "15 ms", "20 ms", "300 ms"};
constexpr int fallbackIds[] = {200, 1000, 1800, 2400, 2800, 3200};
constexpr const char* fallbackTexts[] = {"0.2 sec to fall 24dB", "1 sec to fall 24dB",   "1.8 sec to fall 24dB",
                                         "2.4 sec to fall 24dB", "2.8 sec to fall 24dB", "3.2 sec to fall 24dB"};
constexpr int defaultFallbackMs = 2800;
constexpr int referencePercent = 80, tenMs90PercentReference = 90;

void selectWithoutNotification (juce::ComboBox& box, int itemId)
{
    box.setSelectedId (box.indexOfItemId (itemId) >= 0 ? itemId : 0, juce::dontSendNotification);
}

void postStopOfTheMessageLoop()
{
    juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
}
} // namespace

TypePage::TypePage (OvnComponent& ownerView) : quitApplication (postStopOfTheMessageLoop), owner (ownerView)
{
    banner = BuiltInPictures::get (BuiltInPicture::typePageBanner);

    auto attachLabel = [this] (juce::Component& control, const juce::String& text)
    {
        auto* label = attachedLabels.add (new juce::Label (control.getName() + " label", text));
        label->attachToComponent (&control, true);
        addAndMakeVisible (label);
    };

    // The meter types in the order the user knows them: the PPM types, then dBFS next to the
    // true-peak meter, then the loudness types. The items are found by their texts.
    auto names = getSettings().getMeterTypeNames();
    const auto dbfsName = names[static_cast<int> (MeterType::dBFS)];
    names.remove (static_cast<int> (MeterType::dBFS));
    names.insert (static_cast<int> (MeterType::TruePeak_ITU) - 1, dbfsName);
    for (int i = 0; i < names.size(); ++i)
        meterTypeBox.addItem (names[i], i + 1);

    addAndMakeVisible (speechGatingToggle);
    speechGatingToggle.addListener (this);
    attachLabel (speechGatingToggle, "Dolby Speech Gating");

    addAndMakeVisible (meterTypeBox);
    attachLabel (meterTypeBox, meterTypeBox.getName());
    meterTypeBox.addListener (this);

    overLevelSlider.setScaleMode (static_cast<std::int32_t> (MeterType::TypeIIa_BBC));
    overLevelSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    overLevelSlider.setVelocityBasedMode (false);
    overLevelSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, sliderTextBoxWidth, sliderTextBoxHeight);
    overLevelSlider.setRange (overLevelMinDb, overLevelMaxDb, fineOverLevelStepDb);
    overLevelSlider.setChangeNotificationOnlyOnRelease (true);
    addAndMakeVisible (overLevelSlider);
    overLevelLabel.attachToComponent (&overLevelSlider, true);
    addAndMakeVisible (overLevelLabel);
    overLevelSlider.addListener (this);

    for (size_t i = 0; i < std::size (integrationIds); ++i)
        integrationBox.addItem (integrationTexts[i], integrationIds[i]);
    addAndMakeVisible (integrationBox);
    attachLabel (integrationBox, integrationBox.getName());
    integrationBox.addListener (this);

    for (size_t i = 0; i < std::size (fallbackIds); ++i)
        fallbackBox.addItem (fallbackTexts[i], fallbackIds[i]);
    addAndMakeVisible (fallbackBox);
    attachLabel (fallbackBox, fallbackBox.getName());
    fallbackBox.addListener (this);

    addAndMakeVisible (slowFallbackToggle);
    slowFallbackToggle.addListener (this);

    channelWeightArea = std::make_unique<ChannelWeightArea> (owner);
    addAndMakeVisible (*channelWeightArea);
    attachLabel (*channelWeightArea, "channel weights:");

    for (auto* slider : {&peakHoldSlider, &overHoldSlider})
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setVelocityBasedMode (false);
        slider->setTextBoxStyle (juce::Slider::TextBoxLeft, false, sliderTextBoxWidth, sliderTextBoxHeight);
        slider->setRange (0.0, HoldTimeSlider::infiniteHoldValue, holdStepSeconds);
        slider->setChangeNotificationOnlyOnRelease (true);
        addAndMakeVisible (*slider);
        attachLabel (*slider, slider->getName());
        slider->addListener (this);
    }

    addAndMakeVisible (restoreButton);
    restoreButton.addListener (this);

    // Only the application's own window can be kept on top or quit; a plug-in host owns its window.
    const auto isStandalone = ! owner.isPluginMode();
    alwaysOnTopToggle.addListener (this);
    quitButton.addListener (this);
    addChildComponent (alwaysOnTopToggle);
    addChildComponent (quitButton);
    alwaysOnTopToggle.setVisible (isStandalone);
    quitButton.setVisible (isStandalone);

    updateOptionLists();
}

TypePage::~TypePage()
{
    for (int i = getNumChildComponents(); --i >= 0;)
        removeChildComponent (i);
    attachedLabels.clear();
    channelWeightArea.reset();
}

MeterSettings& TypePage::getSettings() const
{
    return owner.getSettings();
}

MeterTypeSettings& TypePage::getCurrentRecord() const
{
    return getSettings().getCurrentMeterTypeSettings();
}

void TypePage::setItemText (juce::ComboBox& box, int itemId, const juce::String& text)
{
    if (box.getItemText (box.indexOfItemId (itemId)) != text)
        box.changeItemText (itemId, text);
}

void TypePage::updateOptionLists()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& settings = getSettings();
    const auto& record = getCurrentRecord();
    const auto type = settings.currentType;
    const auto typeName = settings.getMeterTypeName (settings.currentType);

    for (int i = 0; i < meterTypeBox.getNumItems(); ++i)
        if (meterTypeBox.getItemText (i) == typeName)
            meterTypeBox.setSelectedItemIndex (i, juce::dontSendNotification);

    overLevelSlider.setScaleMode (static_cast<std::int32_t> (type));
    overLevelSlider.setRange (overLevelMinDb, overLevelMaxDb,
                              type == MeterType::TypeIIa_BBC ? bbcOverLevelStepDb : fineOverLevelStepDb);
    // Set twice so that the text is redrawn in the new scale's terms even when the value stays.
    overLevelSlider.setValue (record.overLevel + 1.0, juce::dontSendNotification);
    overLevelSlider.setValue (record.overLevel, juce::dontSendNotification);

    speechGatingToggle.setToggleState (record.enableSpeechGatedLoudness, juce::dontSendNotification);
    overLevelLabel.setText (isLoudnessType (type) ? "true-peak over level:" : "over level:",
                            juce::dontSendNotification);

    const auto showsBallistics = ! isLoudnessType (type);
    integrationBox.setVisible (showsBallistics);
    fallbackBox.setVisible (showsBallistics);
    for (auto id : integrationIds)
        if (id != integrationZeroId)
            integrationBox.setItemEnabled (id, type != MeterType::TruePeak_ITU);

    setItemText (fallbackBox, 2400,
                 type == MeterType::TypeI_Nordic ? "2.4 sec to fall 24dB (default)" : "2.4 sec to fall 24dB");
    setItemText (fallbackBox, 1800,
                 type == MeterType::dBFS || type == MeterType::TypeI_DIN ? "1.8 sec to fall 24dB (default)"
                                                                         : "1.8 sec to fall 24dB");
    setItemText (fallbackBox, 2800,
                 type == MeterType::TypeIIa_BBC || type == MeterType::TypeIIb_EBU ? "2.8 sec to fall 24dB (default)"
                                                                                  : "2.8 sec to fall 24dB");
    selectWithoutNotification (fallbackBox, record.fallbackTime);

    slowFallbackToggle.setButtonText (juce::String ("slow fallback below ") +
                                      (type == MeterType::TypeIIa_BBC ? "PPM1" : "-12 dB"));
    const auto hasSlowFallback = type == MeterType::TypeIIa_BBC || type == MeterType::TypeIIb_EBU;
    slowFallbackToggle.setVisible (hasSlowFallback);
    slowFallbackToggle.setEnabled (hasSlowFallback);
    slowFallbackToggle.setToggleState (! record.adjustBelowPPM1, juce::dontSendNotification);

    speechGatingToggle.setVisible (isLoudnessType (type));
    channelWeightArea->setVisible (isLoudnessType (type));

    if (type == MeterType::TypeIIa_BBC || type == MeterType::TypeIIb_EBU)
    {
        setItemText (integrationBox, 1, "0 ms");
        setItemText (integrationBox, 5, "5 ms");
        setItemText (integrationBox, 10, "10 ms |80% (default)");
    }
    else if (type == MeterType::TruePeak_ITU)
    {
        setItemText (integrationBox, 1, "0 ms (fixed)");
        setItemText (integrationBox, 5, "5 ms");
        setItemText (integrationBox, 10, "10 ms |80%");
    }
    else
    {
        setItemText (integrationBox, 1, "0 ms");
        setItemText (integrationBox, 5, "5 ms (default)");
        setItemText (integrationBox, 10, "10 ms |80%");
    }

    if (record.integrationTime == 10 && record.integrationReference == tenMs90PercentReference)
        selectWithoutNotification (integrationBox, integrationTenMs90PercentId);
    else if (record.integrationTime < 2)
        selectWithoutNotification (integrationBox, integrationZeroId);
    else
        selectWithoutNotification (integrationBox, record.integrationTime);

    // A negative (endless) hold shows at the end of the range, "infinite".
    auto holdValue = [] (double seconds) { return seconds < 0.0 ? HoldTimeSlider::infiniteHoldValue : seconds; };
    peakHoldSlider.setValue (holdValue (record.peakHoldTime), juce::dontSendNotification);
    overHoldSlider.setValue (holdValue (record.overHoldTime), juce::dontSendNotification);

    alwaysOnTopToggle.setToggleState (settings.alwaysOnTop, juce::dontSendNotification);
    resized();
}

void TypePage::comboBoxChanged (juce::ComboBox* box)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& record = getCurrentRecord();
    if (box == &meterTypeBox)
    {
        getSettings().setMeterTypeByName (meterTypeBox.getText());
        owner.updateSettings();
        repaintWholeWindow();
    }
    else if (box == &integrationBox)
    {
        const auto id = integrationBox.getSelectedId();
        const auto value = id < 2 ? 0 : id;
        record.integrationTime = value == integrationTenMs90PercentId ? 10 : value;
        record.integrationReference = value == integrationTenMs90PercentId ? tenMs90PercentReference : referencePercent;
        owner.updateSettings();
    }
    else if (box == &fallbackBox)
    {
        const auto id = fallbackBox.getSelectedId();
        record.fallbackTime = id < 1 ? defaultFallbackMs : id;
        owner.updateSettings();
    }
    updateOptionLists();
}

void TypePage::repaintWholeWindow()
{
    // The list the choice came from has just closed over this window. The framework repaints what
    // the closed list uncovers, but after the rebuild above that repaint has been seen to go
    // missing, leaving a picture of the list over the controls until the window moved: the whole
    // window is drawn again once the rebuild is done.
    if (auto* window = getTopLevelComponent())
        window->repaint();
}

void TypePage::sliderValueChanged (juce::Slider* slider)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& record = getCurrentRecord();
    auto holdSeconds = [] (double value) { return value > HoldTimeSlider::longestHoldSeconds ? -1.0 : value; };
    if (slider == &overLevelSlider)
        record.overLevel = overLevelSlider.getValue();
    else if (slider == &peakHoldSlider)
        record.peakHoldTime = holdSeconds (peakHoldSlider.getValue());
    else if (slider == &overHoldSlider)
        record.overHoldTime = holdSeconds (overHoldSlider.getValue());
    owner.updateSettings();
}

void TypePage::buttonClicked (juce::Button* button)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& settings = getSettings();
    if (button == &quitButton)
    {
        if (quitApplication)
            quitApplication();
        return;
    }

    if (button == &alwaysOnTopToggle)
    {
        settings.alwaysOnTop = ! settings.alwaysOnTop;
        if (auto* window = owner.getTopLevelComponent())
        {
            window->setAlwaysOnTop (settings.alwaysOnTop);
            window->toFront (true);
        }
    }
    else if (button == &slowFallbackToggle)
    {
        getCurrentRecord().adjustBelowPPM1 = ! slowFallbackToggle.getToggleState();
        owner.updateSettings();
    }
    else if (button == &speechGatingToggle)
    {
        getCurrentRecord().enableSpeechGatedLoudness = speechGatingToggle.getToggleState();
        owner.updateSettings();
    }
    else if (button == &restoreButton)
    {
        getCurrentRecord().applyTypeDefaults();
        owner.updateSettings();
    }
    updateOptionLists();
}

void TypePage::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto x = juce::roundToInt (0.35 * w);
    const auto controlWidth = juce::roundToInt (0.55 * w);

    meterTypeBox.setBounds (x, 16, controlWidth, typeRowHeight);
    overLevelSlider.setBounds (x, 58, controlWidth, typeRowHeight);
    speechGatingToggle.setBounds (x, 84, controlWidth, typeRowHeight);
    const auto weightRows =
        (channelWeightArea->getNumCells() + ChannelWeightArea::cellsPerRow - 1) / ChannelWeightArea::cellsPerRow;
    channelWeightArea->setBounds (x, 118, controlWidth, weightRows * typeRowHeight + 26);
    integrationBox.setBounds (x, 110, controlWidth, typeRowHeight);
    fallbackBox.setBounds (x, 136, controlWidth, typeRowHeight);
    slowFallbackToggle.setBounds (x, 162, controlWidth, typeRowHeight);
    peakHoldSlider.setBounds (x, 204, controlWidth, typeRowHeight);
    overHoldSlider.setBounds (x, 230, controlWidth, typeRowHeight);
    restoreButton.setBounds (x, 256, restoreButton.getBestWidthForHeight (typeRowHeight), typeRowHeight);

    alwaysOnTopToggle.setSize (100, typeRowHeight);
    alwaysOnTopToggle.changeWidthToFitText();
    alwaysOnTopToggle.setCentrePosition (w / 3, h - 24);
    quitButton.setSize (quitButton.getBestWidthForHeight (typeRowHeight), typeRowHeight);
    quitButton.setCentrePosition (2 * w / 3, h - 24);
}

void TypePage::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto buttonBottom = restoreButton.getBottom();
    const auto gap = alwaysOnTopToggle.getY() - buttonBottom;

    // The banner, centred in its band and only ever reduced; drawn from the picture at the
    // display's scale so that it stays sharp on a 2x display.
    const auto bannerArea = juce::Rectangle<int> (0, buttonBottom + gap / 2 - 27, w, 55);
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto picture = BuiltInPictures::get (BuiltInPicture::typePageBanner, scale);
    const auto placement =
        juce::RectanglePlacement (juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    g.drawImage (picture, placement.appliedTo (banner.getBounds().toFloat(), bannerArea.toFloat()));

    const auto imageHeight = banner.getHeight();
    g.setFont (13.0f);
    g.setColour (juce::Colour (versionTextArgb));
    g.drawText (juce::String ("Version ") + versionText,
                juce::Rectangle<int> (0, buttonBottom + imageHeight + (gap - imageHeight) / 2, w, 100),
                juce::Justification::centredTop, false);
}
