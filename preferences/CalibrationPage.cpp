/*
 * Builds the "Calibration" preferences page, which edits the current meter type's reference level
 * and the mono gain reduction in the shared settings. It also lists a table of broadcast standards
 * and opens the reference-tone dialog. The slider writes the level only on release, or after a
 * reset button sets it asynchronously, and always at single precision. Level meter types enable
 * the mono trim and the reset buttons. A loudness type with a fixed standard forces its target
 * onto the slider and into the settings as soon as the page is built. Every change ends with
 * owner.updateSettings so the view picks it up.
 */
#include "preferences/CalibrationPage.h"

#include "display/OvnComponent.h"
#include "preferences/ReferenceToneDialog.h"
#include "settings/MeterSettings.h"

namespace
{
// These two arrays run in parallel: reset button i sets level i, so their order must match.
const double resetLevels[CalibrationPage::numResetButtons] = {0.0, -18.0, -20.0, -23.0};
const char* const resetTexts[CalibrationPage::numResetButtons] = {"0 dBFS", "-18 dBFS", "-20 dBFS", "-23 dBFS"};

bool isLevelType (MeterType type)
{
    // A type counts as a level meter when its underlying value lies from 0 to 5 inclusive.
    return static_cast<int> (type) >= 0 && static_cast<int> (type) <= 5;
}

/** A reference level as the settings keep it: the slider's value at single precision. */
double toStoredLevel (double sliderValue)
{
    // Rounding through float gives -18.3, for example, as the nearest single-precision value. The
    // page thus always writes exactly what the settings can hold.
    return static_cast<double> (static_cast<float> (sliderValue));
}
} // namespace

std::optional<double> CalibrationPage::getFixedReferenceLevel (MeterType type)
{
    switch (type)
    {
    case MeterType::Loudness_EBU:
    case MeterType::Loudness_EBU_SimpleView:
        return -23.0;
    case MeterType::Loudness_A85_2009:
    case MeterType::Loudness_A85_2013:
    case MeterType::Loudness_ARIB_TRB32:
    case MeterType::Loudness_FreeTV_OP59:
        return -24.0;
    default:
        // Loudness_BS1770_3 has no fixed target: it keeps the stored level and its slider stays
        // enabled.
        return std::nullopt;
    }
}

juce::String CalibrationPage::getStandardsTable()
{
    const std::pair<const char*, const char*> rows[] = {
        {"IEC 268-18: Digital", "0dB"},
        {"IEC 268-10: Type I (Nordic)", "0dB/Test"},
        {"IEC 268-10: Type I (DIN)", "-9dB"},
        {"IEC 268-10: Type IIa (BBC)", "PPM4"},
        {"IEC 268-10: Type IIb (EBU)", "0dB/Test"},
        {"ITU-R BS.1770-2: \"True - Peak\" Level", "0dBTP"},
        {"EBU R 128 (2020): Loudness", "-23dBFS"},
        {"ATSC A/85: Loudness", "-24dBFS"},
        {"ARIB TR-B32 (2013):Loudness", "-24dBFS"},
        {"FreeTV OP-59 (2013):Loudness", "-24dBFS"},
    };
    juce::StringArray lines;
    for (const auto& [name, mark] : rows)
        lines.add (juce::String (name).paddedRight (' ', 38) + "= " + mark);
    return lines.joinIntoString ("\n");
}

CalibrationPage::CalibrationPage (OvnComponent& o) : owner (o)
{
    auto& settings = owner.getSettings();
    const auto type = settings.currentType;
    auto& record = settings.getCurrentMeterTypeSettings();

    addAndMakeVisible (referenceSlider);
    referenceSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    referenceSlider.setVelocityBasedMode (false);
    referenceSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 100, 30);
    referenceLabel.attachToComponent (&referenceSlider, true);
    referenceSlider.addListener (this);
    referenceSlider.setRange (-30.0, 0.0, 0.1);
    referenceSlider.setSkewFactor (0.6);
    // Dragging does not write the setting on every step; only the released value reaches
    // sliderValueChanged.
    referenceSlider.setChangeNotificationOnlyOnRelease (true);
    referenceSlider.setTextValueSuffix (isLoudnessType (type) ? " LUFS" : " dBFS");

    standardsLabel.setText (getStandardsTable(), juce::dontSendNotification);
    addAndMakeVisible (standardsLabel);

    resetLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (resetLabel);

    for (auto* text : resetTexts)
    {
        // Buttons are added in resetTexts order, so their index in resetButtons is also their
        // index into resetLevels.
        auto* button = resetButtons.add (new juce::TextButton (text));
        addAndMakeVisible (button);
        button->addListener (this);
    }

    // Any monospaced face keeps the "=" column; the look maps "Courier New" to Liberation Mono.
    standardsLabel.setFont (juce::Font ("Courier New", 13.0f, juce::Font::plain));
    standardsLabel.setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
    standardsLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    standardsLabel.setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));

    // The item ids are the gain reductions in dB, so comboBoxChanged can store a negative id as it
    // is; any id not below zero stores 0.
    monoTrimBox.addItem ("M3: (L + R) - 3dB", -3);
    monoTrimBox.addItem ("M6: (L + R) - 6dB", -6);
    monoTrimBox.addItem ("none", monoTrimNoneId);
    addAndMakeVisible (monoTrimBox);
    monoTrimLabel.attachToComponent (&monoTrimBox, true);
    monoTrimBox.addListener (this);

    addAndMakeVisible (toneFilesButton);
    toneFilesButton.addListener (this);

    // The stored level is shown without notification, so nothing is written back unless the type
    // is a loudness type.
    referenceSlider.setValue (record.referenceLevel, juce::dontSendNotification);
    monoTrimBox.setEnabled (isLevelType (type));

    if (isLoudnessType (type))
    {
        if (const auto fixed = getFixedReferenceLevel (type))
            referenceSlider.setValue (*fixed, juce::dontSendNotification);
        // Showing the page puts the standard's target into force.
        record.referenceLevel = toStoredLevel (referenceSlider.getValue());
        owner.updateSettings();
    }

    referenceSlider.setEnabled (type == MeterType::Loudness_BS1770_3 || isLevelType (type));
    for (auto* button : resetButtons)
        button->setEnabled (isLevelType (type));

    // A negative stored reduction selects the item with that id, and anything else selects "none".
    // The asynchronous notification then runs comboBoxChanged, which writes the selection back. A
    // stored value with no matching item leaves nothing selected, so 0 is stored.
    monoTrimBox.setSelectedId (settings.monoGainReductionDb < 0 ? settings.monoGainReductionDb.get() : monoTrimNoneId,
                               juce::sendNotificationAsync);
}

CalibrationPage::~CalibrationPage()
{
    referenceSlider.removeListener (this);
    monoTrimBox.removeListener (this);
    for (auto* button : resetButtons)
        button->removeListener (this);
    toneFilesButton.removeListener (this);
}

void CalibrationPage::sliderValueChanged (juce::Slider*)
{
    owner.getSettings().getCurrentMeterTypeSettings().referenceLevel = toStoredLevel (referenceSlider.getValue());
    owner.updateSettings();
}

void CalibrationPage::comboBoxChanged (juce::ComboBox*)
{
    const int id = monoTrimBox.getSelectedId();
    owner.getSettings().monoGainReductionDb = id < 0 ? id : 0;
    owner.updateSettings();
}

void CalibrationPage::buttonClicked (juce::Button* button)
{
    if (button == &toneFilesButton)
    {
        generateReferenceToneFiles();
        return;
    }
    // The cast is used only for the comparison. Any button that is not a reset button gives -1 and
    // is ignored.
    const int index = resetButtons.indexOf (static_cast<juce::TextButton*> (button));
    if (index >= 0)
        referenceSlider.setValue (resetLevels[index], juce::sendNotificationAsync);
}

void CalibrationPage::generateReferenceToneFiles()
{
    // The dialog's window interface is tied to this page as its component.
    ReferenceToneDialog::WindowUi ui (this);
    ReferenceToneDialog::run (ui);
}

void CalibrationPage::resized()
{
    const int w = getWidth();
    // Controls start at 35% of the width and span 55% of it: with a width of 600, x = 210 and
    // width = 330.
    const int x = juce::roundToInt (0.35 * w);
    const int width = juce::roundToInt (0.55 * w);

    monoTrimBox.setBounds (x, 16, width, 22);
    referenceSlider.setBounds (x, 58, width, 22);
    // The reset label fills the 120 units just left of the first reset button.
    resetLabel.setBounds (x - 120, 84, 120, 22);

    int left = x;
    for (auto* button : resetButtons)
    {
        button->setBounds (left, 84, button->getBestWidthForHeight (22), 22);
        // Each button is sized to its text at a height of 22, with a gap of 10 before the next.
        left = button->getRight() + 10;
    }

    standardsLabel.setBounds (x, 110, w, 160);
    // The standards label ends at 270 (110 + 160), so the tone-files button sits 32 below it, at
    // 302.
    toneFilesButton.setBounds (x, standardsLabel.getHeight() + 142, toneFilesButton.getBestWidthForHeight (22), 22);
}
