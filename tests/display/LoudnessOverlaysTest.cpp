// The overlays of the loudness scales: value texts, the programme read-out's cycle, the big-text
// frames, the clipping lamp with its tooltip and reset, the start/reset/lock controls, and that a
// read-out whose texts did not change repaints nothing, and that a new value shows on the next due tick.

#include "LoudnessFixtures.h"
#include "display/BigTextOverlay.h"
#include "display/LoudnessScales.h"
#include "display/LoudnessValueDisplays.h"
#include "display/MeterContextMenuHost.h"
#include "display/OverlayOwnerMeter.h"
#include "display/OverloadArea.h"
#include "display/StartResetControls.h"

#include <gtest/gtest.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace loudnessoverlaystest
{

using namespace displaytest;

namespace
{
const juce::String minusInfinity (juce::CharPointer_UTF8 ("-\xe2\x88\x9e"));

struct LoudnessSet
{
    explicit LoudnessSet (MeterType type, bool speechGating = false, float reference = -23.0f, float over = -1.0f)
        : settings (makeSettings (type)), measurer (makeMeasurer (settings.get(), reference, over, speechGating))
    {
        if (type == MeterType::Loudness_A85_2009 || type == MeterType::Loudness_A85_2013)
            scale = std::make_unique<LevelMeasurerScale_Loudness_A85> (measurer.get());
        else
            scale = LevelMeasurerScale_Loudness_EBU::create (measurer.get());
    }

    std::unique_ptr<MeterSettings> settings;
    std::unique_ptr<LoudnessLevelMeasurer> measurer;
    std::unique_ptr<LevelMeasurerScale_Loudness_Base> scale;
};

/** A main view stand-in that counts the menus it was asked for. */
struct MenuHost : juce::Component, MeterContextMenuHost, OverlayOwnerMeter
{
    void showContextMenu() override { ++menus; }
    bool isVerticalMeter() const override { return true; }
    int menus = 0;
};

} // namespace

TEST (LoudnessOverlays, FormatValueShowsOneDecimalOrMinusInfinity)
{
    LoudnessSet set (MeterType::Loudness_EBU);
    auto& display = *set.scale->getMomentaryShortTermDisplay();
    EXPECT_EQ (display.formatValue (false, false, -23.0f), "-23.0");
    EXPECT_EQ (display.formatValue (false, false, -22.96f), "-23.0");
    EXPECT_EQ (display.formatValue (true, false, -120.0f), minusInfinity);
    EXPECT_EQ (display.formatValue (false, true, -379.98883f), minusInfinity);
    EXPECT_EQ (display.formatValue (true, true, 0.0f), "0.0");

    auto& cell = *set.scale->getBigText()->getCell (0);
    EXPECT_EQ (cell.formatValue (true, true, 0.0f), minusInfinity); // the cells have no "0.0" case
    EXPECT_EQ (cell.formatValue (false, false, 1.26f), "1.3");

    // Before any audio every read-out shows minus infinity.
    display.refresh();
    EXPECT_EQ (display.getValueLabel().getText(), minusInfinity);
    cell.refresh();
    EXPECT_EQ (cell.getValueLabel().getText(), minusInfinity);
}

TEST (LoudnessOverlays, MomentaryShortTermReadOutSwitchesQuantityAndUnit)
{
    LoudnessSet set (MeterType::Loudness_EBU);
    feedStereoTone (*set.measurer, -23.0, 4.0);
    auto& display = *set.scale->getMomentaryShortTermDisplay();
    display.setBounds (0, 0, 80, 80);
    display.refresh();

    EXPECT_EQ (display.getNameText(), "Short-Term ");
    EXPECT_EQ (display.getValueLabel().getText(), "0.0"); // -23 LUFS is the target: 0 LU
    EXPECT_EQ (display.getUnitLabel().getText(), "LU");
    EXPECT_EQ (display.getNameLabel().getTooltip(), "Switch Integration Time");

    display.mouseUp (clickOn (display.getNameLabel(), leftButton));
    EXPECT_EQ (set.measurer->getDisplayValueIndex(), LoudnessLevelMeasurer::momentary);
    EXPECT_EQ (display.getNameLabel().getText(), "Momentary ");

    display.mouseUp (clickOn (display.getUnitLabel(), leftButton));
    EXPECT_TRUE (set.scale->isAbsoluteUnit());
    EXPECT_EQ (display.getValueLabel().getText(), "-23.0");
    EXPECT_EQ (display.getUnitLabel().getText(), "LUFS");
}

TEST (LoudnessOverlays, ProgrammeReadOutCycles)
{
    struct Row
    {
        const char* name;
        MeterType type;
        bool speechGating;
        std::vector<int> entries;
        std::vector<int> shownAfterClicks; // the index shown after each click
    };
    const Row rows[] = {
        {"EBU", MeterType::Loudness_EBU, false, {2, 5}, {5, 2, 5}},
        {"EBU with speech gating", MeterType::Loudness_EBU, true, {2, 5, 6, 7}, {5, 6, 7, 2}},
        {"A/85", MeterType::Loudness_A85_2009, false, {2, 5}, {2, 2}},
        {"A/85 with speech gating", MeterType::Loudness_A85_2013, true, {2, 5, 6, 7}, {6, 2, 6}},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LoudnessSet set (row.type, row.speechGating);
        auto& display = *set.scale->getProgrammeDisplay();
        display.setBounds (0, 0, 80, 80);
        EXPECT_EQ (std::vector<int> (display.getEntries().begin(), display.getEntries().end()), row.entries);
        EXPECT_EQ (display.getCurrentIndex(), 2);
        for (int expected : row.shownAfterClicks)
        {
            display.nameSwitched();
            EXPECT_EQ (display.getCurrentIndex(), expected);
            display.refresh();
            const bool isRange = expected == 5 || expected == 7;
            EXPECT_EQ (display.getUnitLabel().getText(), isRange ? "LU" : set.scale->getUnitName());
            EXPECT_EQ (display.isUnitSwitchable(), ! isRange && row.type == MeterType::Loudness_EBU);
            EXPECT_EQ (display.getSpeechShareLabel().isVisible(), expected >= 6);
        }
    }

    // Names: "Loudness" taken out; under A/85 without speech gating the name cannot be clicked.
    LoudnessSet gated (MeterType::Loudness_EBU, true);
    auto& p = *gated.scale->getProgrammeDisplay();
    const char* names[] = {"Integrated ", " Range", "Dialog IL", "Dialog LRA"};
    for (int i = 0; i < 4; ++i)
    {
        p.setCurrentEntry (i);
        EXPECT_EQ (p.getNameText(), names[i]);
    }
    EXPECT_EQ (p.getSpeechShareLabel().getText(), "0%");
    LoudnessSet atsc (MeterType::Loudness_A85_2009);
    EXPECT_FALSE (atsc.scale->getProgrammeDisplay()->isNameSwitchable());
    EXPECT_FALSE (atsc.scale->getMomentaryShortTermDisplay()->isNameSwitchable());
    EXPECT_FALSE (atsc.scale->getMomentaryShortTermDisplay()->isUnitSwitchable());
}

TEST (LoudnessOverlays, SpeechShareShowsInsideTheBoxBesideTheUnit)
{
    // The share sits in the unit row; nothing else of the read-out lies over it and both texts
    // fit their labels, at the sizes a bar meter gives the read-out.
    for (const int side : {48, 60, 80, 120})
    {
        SCOPED_TRACE (side);
        LoudnessSet set (MeterType::Loudness_EBU, true);
        auto& display = *set.scale->getProgrammeDisplay();
        display.setBounds (0, 0, side, side);
        for (const int entry : {2, 3})
        {
            display.setCurrentEntry (entry);
            display.refresh();
            auto& share = display.getSpeechShareLabel();
            ASSERT_TRUE (share.isVisible());
            share.setText ("100%", juce::dontSendNotification); // the widest share
            EXPECT_TRUE (display.getLocalBounds().contains (share.getBounds()));
            for (auto* other : {&display.getNameLabel(), &display.getValueLabel(), &display.getUnitLabel()})
                EXPECT_FALSE (other->getBounds().intersects (share.getBounds())) << other->getText();

            const auto fits = [] (const juce::Label& label)
            {
                const auto width = label.getFont().getStringWidthFloat (label.getText());
                return width * label.getMinimumHorizontalScale() <= (float)label.getWidth();
            };
            EXPECT_TRUE (fits (share));
            EXPECT_TRUE (fits (display.getUnitLabel())) << display.getUnitLabel().getText();
            EXPECT_GE (share.getFont().getHeight(), 0.5f * (float)share.getHeight() - 0.5f);
        }

        // Back on the integrated loudness the share goes and the unit has its whole row again.
        display.setCurrentEntry (0);
        display.refresh();
        EXPECT_FALSE (display.getSpeechShareLabel().isVisible());
        EXPECT_EQ (display.getUnitLabel().getWidth(), display.getValueLabel().getWidth());
    }
}

TEST (LoudnessOverlays, BigTextFrameColours)
{
    using K = BigTextSubdisplay;
    const auto grey = juce::Colour (K::greyFrame), green = juce::Colour (K::greenFrame),
               red = juce::Colour (K::redFrame);
    K::Limits ebu; // -23 LUFS, -1 dBTP, type 6, LRA 15, momentary +8, short-term 0
    K::Limits atsc;
    atsc.referenceLevel = -24.0f;
    atsc.overLevel = -2.0f;
    atsc.meterType = MeterType::Loudness_A85_2009;

    struct Row
    {
        const char* name;
        int kind;
        float value;
        bool belowRange, invalid, measuring, absolute;
        const K::Limits& limits;
        juce::Colour expected;
    };
    const Row rows[] = {
        {"integrated while measuring", K::integratedKind, 0.0f, false, false, true, false, ebu, grey},
        {"integrated without value", K::integratedKind, -379.0f, true, true, false, false, ebu, grey},
        {"integrated +1.0 LU (EBU)", K::integratedKind, 1.0f, false, false, false, false, ebu, green},
        {"integrated -1.0 LU (EBU)", K::integratedKind, -1.0f, false, false, false, false, ebu, green},
        {"integrated +1.1 LU (EBU)", K::integratedKind, 1.1f, false, false, false, false, ebu, red},
        {"integrated -22.0 LUFS absolute", K::integratedKind, -22.0f, false, false, false, true, ebu, green},
        {"integrated -21.9 LUFS absolute", K::integratedKind, -21.9f, false, false, false, true, ebu, red},
        {"integrated +2.0 LU (A/85)", K::integratedKind, 2.0f, false, false, false, false, atsc, green},
        {"integrated -26.1 LKFS (A/85)", K::integratedKind, -26.1f, false, false, false, true, atsc, red},
        {"range at the limit", K::rangeKind, 15.0f, false, false, false, false, ebu, green},
        {"range above the limit", K::rangeKind, 15.1f, false, false, false, false, ebu, red},
        {"true peak exactly at the over level", K::maxTruePeakKind, -1.0f, false, false, false, false, ebu, green},
        {"true peak above the over level", K::maxTruePeakKind, -0.9f, false, false, false, false, ebu, red},
        {"true peak without value", K::maxTruePeakKind, -120.0f, true, true, false, false, ebu, grey},
        {"max. momentary +8 LU", K::maxMomentaryKind, 8.0f, false, false, false, false, ebu, green},
        {"max. momentary -14.9 LUFS", K::maxMomentaryKind, -14.9f, false, false, false, true, ebu, red},
        {"max. short-term 0 LU", K::maxShortTermKind, 0.0f, false, false, false, false, ebu, green},
        {"max. short-term +0.1 LU", K::maxShortTermKind, 0.1f, false, false, false, false, ebu, red},
        {"dialogue integrated", K::dialogueIntegratedKind, 0.0f, false, false, false, false, ebu, grey},
        {"dialogue range", K::dialogueRangeKind, 1.0f, false, false, false, false, ebu, grey},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (K::frameColourFor (row.kind, row.value, row.belowRange, row.invalid, row.measuring, row.absolute,
                                      row.limits),
                   row.expected);
    }

    // On a real measurement: grey while it runs, green once stopped on target.
    LoudnessSet set (MeterType::Loudness_EBU);
    feedStereoTone (*set.measurer, -23.0, 4.0);
    auto& integrated = *set.scale->getBigText()->getCell (0);
    integrated.setBounds (0, 0, 200, 80);
    integrated.refresh();
    EXPECT_EQ (integrated.getValueLabel().getText(), "0.0");
    bool below = false, invalid = false;
    const float value = integrated.getValue (below, invalid);
    EXPECT_EQ (integrated.getStatusColour (value, below, invalid), grey);
    set.measurer->setMeasuring (false);
    EXPECT_EQ (integrated.getStatusColour (value, below, invalid), green);
    auto& truePeak = *set.scale->getBigText()->getCell (2);
    EXPECT_EQ (truePeak.getNameText(), "Max. True Peak");
    EXPECT_EQ (truePeak.getUnitText(), "dBTP");
    EXPECT_FALSE (truePeak.isUnitSwitchable());
}

TEST (LoudnessOverlays, DialogueCellsCarryTheSpeechShare)
{
    EXPECT_EQ (BigTextSubdisplay::withSpeechShare ("Dialog IL", "12%"), "Dialog IL  12%");
    EXPECT_EQ (BigTextSubdisplay::withSpeechShare ("Dialog IL", "100%"), "Dialog IL 100%");
    EXPECT_EQ (BigTextSubdisplay::withSpeechShare ("Dialog IL", "0%"), "Dialog IL   0%");

    LoudnessSet gated (MeterType::Loudness_EBU, true);
    auto& cell = *gated.scale->getBigText()->getCell (0);
    EXPECT_TRUE (cell.isNameSwitchable());
    EXPECT_EQ (cell.getNameText(), "Integrated ");
    cell.setSwitchFlag (true);
    EXPECT_EQ (cell.getNameText(), "Dialog IL   0%");
    EXPECT_EQ (cell.getShortNameText(), "DIA IL   0%");

    // Without speech gating the first cell has one kind; on A/85 only the first cell can switch.
    LoudnessSet plain (MeterType::Loudness_EBU);
    EXPECT_FALSE (plain.scale->getBigText()->getCell (0)->isNameSwitchable());
    LoudnessSet atsc (MeterType::Loudness_A85_2009, true, -24.0f, -2.0f);
    auto* bigText = atsc.scale->getBigText();
    EXPECT_EQ (bigText->getCell (1)->getNameText(), "Max. Short-Term ");
    EXPECT_FALSE (bigText->getCell (1)->isNameSwitchable());
    EXPECT_FALSE (bigText->getCell (2)->isNameSwitchable());
}

TEST (LoudnessOverlays, DialogueValuesOfAMeasurementThatLostAudioCarryTheIncompleteMark)
{
    struct Row
    {
        const char* name;
        MeterType type;
        float reference, over;
    };
    const Row rows[] = {
        {"EBU R 128", MeterType::Loudness_EBU, -23.0f, -1.0f},
        {"ATSC A/85 (2013)", MeterType::Loudness_A85_2013, -24.0f, -2.0f},
    };
    const juce::Colour amber (TextualValueDisplay::incompleteColour);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        LoudnessSet set (row.type, true, row.reference, row.over);
        auto& m = *set.measurer;
        ASSERT_TRUE (feedStereoSpeech (m, 0.5f));

        auto& programme = *set.scale->getProgrammeDisplay();
        auto& dialogueCell = *set.scale->getBigText()->getCell (0);
        dialogueCell.setSwitchFlag (true); // the cell's dialogue kind
        programme.setCurrentEntry (2);     // Dialog IL
        ASSERT_EQ (programme.getNameText(), "Dialog IL");

        // A complete measurement: clean values everywhere.
        programme.refresh();
        dialogueCell.refresh();
        const auto cleanText = programme.getValueLabel().getText();
        EXPECT_FALSE (cleanText.endsWith (TextualValueDisplay::incompleteMark)) << cleanText;
        EXPECT_NE (cleanText, minusInfinity) << "speech gives a dialogue value";
        EXPECT_FALSE (set.scale->getScaleName().contains ("incomplete")) << set.scale->getScaleName();

        overflowDialogueBacklog (m);
        ASSERT_TRUE (m.isDialogueMeasurementIncomplete());

        // Every dialogue read-out is marked; the programme's own values are not.
        for (const int entry : {2, 3})
        {
            programme.setCurrentEntry (entry);
            programme.refresh();
            SCOPED_TRACE (programme.getNameText());
            EXPECT_TRUE (programme.getValueLabel().getText().endsWith (TextualValueDisplay::incompleteMark))
                << programme.getValueLabel().getText();
            EXPECT_EQ (programme.getValueLabel().findColour (juce::Label::textColourId), amber);
        }
        programme.setCurrentEntry (0);
        programme.refresh();
        EXPECT_FALSE (programme.getValueLabel().getText().endsWith (TextualValueDisplay::incompleteMark));
        EXPECT_NE (programme.getValueLabel().findColour (juce::Label::textColourId), amber);

        dialogueCell.refresh();
        EXPECT_TRUE (dialogueCell.getValueLabel().getText().endsWith (TextualValueDisplay::incompleteMark))
            << dialogueCell.getValueLabel().getText();
        EXPECT_EQ (dialogueCell.getValueLabel().findColour (juce::Label::textColourId), amber);

        // The results text of the batch summary: the dialogue cell's value, then its unit, then
        // the word; the value itself as it was, the other cells untouched.
        bool belowRange = false, invalid = false;
        const auto value = dialogueCell.formatValue (belowRange, invalid, dialogueCell.getValue (belowRange, invalid));
        const auto results = set.scale->getScaleName();
        EXPECT_TRUE (results.startsWith (dialogueCell.getShortNameText() + ": " + value + " " +
                                         dialogueCell.getUnitText() + " (incomplete), "))
            << results;
        EXPECT_EQ (results.indexOf ("incomplete"), results.lastIndexOf ("incomplete")) << results;

        // A new measurement starts clean.
        m.reset();
        feedStereoTone (m, -23.0, 0.2);
        EXPECT_FALSE (m.isDialogueMeasurementIncomplete());
        dialogueCell.refresh();
        EXPECT_FALSE (dialogueCell.getValueLabel().getText().endsWith (TextualValueDisplay::incompleteMark));
        EXPECT_FALSE (set.scale->getScaleName().contains ("incomplete"));
    }
}

TEST (LoudnessOverlays, ClippingLampCountsClipsAndResetsOnAClick)
{
    EXPECT_EQ (OverloadArea::formatClippingTooltip (3), "True Peak Clipping (clipped 3 times): Click to Reset");
    EXPECT_EQ (OverloadArea::formatClippingTooltip (-1), "True Peak Clipping (clipped -1 times): Click to Reset");

    LoudnessSet set (MeterType::Loudness_EBU);
    auto& lamp = *set.scale->getOverloadArea();
    MenuHost host;
    host.addAndMakeVisible (lamp);

    // Three blocks crossing -1 dBTP: three clips.
    for (int i = 0; i < 3; ++i)
        feedBurstBlock (*set.measurer, toneBurst (-0.5));
    lamp.levelMeasurerChanged (set.measurer.get());
    EXPECT_EQ (lamp.getShownOverState(), LevelMeasurer::overNow);
    EXPECT_EQ (lamp.getTooltip(), "True Peak Clipping (clipped 3 times): Click to Reset");
    EXPECT_GT (set.measurer->getMaxTruePeakDb(), -1.0f);

    // A pop-up click opens the menu and resets nothing.
    lamp.setBounds (0, 0, 40, 10);
    lamp.mouseUp (clickOn (lamp, rightButton));
    lamp.mouseUp (clickOn (lamp, ctrlLeft));
    EXPECT_EQ (host.menus, 2);
    EXPECT_EQ (set.measurer->overCount.get(), 3);

    // A click clears the lamp, the count and the maximum true peak at once; the loudness stays.
    const float integratedBefore = set.measurer->getLoudnessValue (LoudnessLevelMeasurer::integrated, nullptr, nullptr);
    lamp.mouseUp (clickOn (lamp, leftButton));
    EXPECT_EQ (lamp.getShownOverState(), 0);
    EXPECT_EQ (set.measurer->overCount.get(), 0);
    EXPECT_EQ (set.measurer->overState.get(), LevelMeasurer::noOver);
    EXPECT_EQ (set.measurer->getMaxTruePeakDb(), LoudnessLevelMeasurer::noTruePeakYet);
    auto& truePeakCell = *set.scale->getBigText()->getCell (2);
    truePeakCell.refresh();
    EXPECT_EQ (truePeakCell.getValueLabel().getText(), minusInfinity);
    EXPECT_EQ (set.measurer->getLoudnessValue (LoudnessLevelMeasurer::integrated, nullptr, nullptr), integratedBefore);

    // The audio thread restarts the maximum with its next block.
    feedStereoTone (*set.measurer, -12.0, 0.1);
    EXPECT_NEAR (set.measurer->getMaxTruePeakDb(), -12.0f, 0.1f);
}

TEST (LoudnessOverlays, ClippingLampLayoutAndPictures)
{
    LoudnessSet set (MeterType::Loudness_EBU);
    auto& lamp = *set.scale->getOverloadArea();
    struct LyingHost : juce::Component, OverlayOwnerMeter
    {
        bool isVerticalMeter() const override { return false; }
    } lying;
    lying.setSize (400, 50);

    lamp.setVisible (false);
    juce::Rectangle<int> area (0, 0, 400, 50);
    EXPECT_EQ (lamp.updateBounds (lying, area), 0);
    EXPECT_FALSE (lamp.hasPictures());

    lamp.setVisible (true);
    EXPECT_EQ (lamp.updateBounds (lying, area), 12);
    EXPECT_EQ (lamp.getBounds(), juce::Rectangle<int> (388, 0, 12, 50));
    EXPECT_TRUE (lamp.hasPictures());
    EXPECT_EQ (OverloadArea::pictureArea (12, 50, false), juce::Rectangle<int> (0, 0, 10, 50));
    EXPECT_EQ (OverloadArea::pictureArea (100, 25, true), juce::Rectangle<int> (0, 5, 100, 20));
}

TEST (LoudnessOverlays, StartResetAndLockStates)
{
    LoudnessSet set (MeterType::Loudness_EBU);
    auto& controls = *set.scale->getStartResetControls();
    controls.setSize (80, 40);
    auto& start = controls.getStartButton();
    auto& reset = controls.getResetButton();
    auto& lock = controls.getLockButton();
    EXPECT_EQ (start.getTooltip(), "Start/Pause Measurement");
    EXPECT_EQ (reset.getTooltip(), "Reset Measurement");
    EXPECT_EQ (lock.getTooltip(), " Lock/Unlock Transport Controls to Host");
    EXPECT_TRUE (lock.isVisible()); // no application object: the processor runs inside a host

    // The running state reaches the start button through the poll on the group's ticks, at once
    // on the first and then every 100 ms.
    EXPECT_TRUE (set.measurer->isMeasuring());
    controls.groupTicked (1000);
    EXPECT_TRUE (start.getToggleState());

    controls.buttonClicked (&start);
    EXPECT_FALSE (set.measurer->isMeasuring());
    EXPECT_FALSE (start.getToggleState());
    controls.buttonClicked (&start);
    EXPECT_TRUE (set.measurer->isMeasuring());
    EXPECT_TRUE (start.getToggleState());

    set.measurer->setMeasuring (false); // a stop from elsewhere (the host's transport)
    controls.groupTicked (1050);        // not due yet
    EXPECT_TRUE (start.getToggleState());
    controls.groupTicked (1100);
    EXPECT_FALSE (start.getToggleState());

    const bool wasLocked = set.measurer->isLockedToHostTransport();
    controls.buttonClicked (&lock);
    EXPECT_NE (set.measurer->isLockedToHostTransport(), wasLocked);
    set.measurer->setLockedToHostTransport (true); // tells the controls
    EXPECT_TRUE (lock.getToggleState());
    EXPECT_FALSE (start.isEnabled());
    EXPECT_FALSE (reset.isEnabled());
    set.measurer->setLockedToHostTransport (false);
    EXPECT_FALSE (lock.getToggleState());
    EXPECT_TRUE (start.isEnabled());
    EXPECT_TRUE (reset.isEnabled());

    // Icons: play or pause bars, a cross, a closed or open lock.
    EXPECT_FALSE (PathIconButton::createIconPath (0, false).contains (0.8f, 0.1f)); // play triangle
    EXPECT_TRUE (PathIconButton::createIconPath (0, true).contains (0.8f, 0.1f));   // pause bars
    EXPECT_FALSE (PathIconButton::createIconPath (1, false).isEmpty());
    EXPECT_NE (PathIconButton::createIconPath (2, false).getBounds(),
               PathIconButton::createIconPath (2, true).getBounds());

    // Layout in a lying meter: half the area's height at its right end.
    struct LyingHost : juce::Component, OverlayOwnerMeter
    {
        bool isVerticalMeter() const override { return false; }
    } lying;
    juce::Rectangle<int> area (0, 0, 500, 61);
    EXPECT_EQ (controls.updateBounds (lying, area), 30);
    EXPECT_EQ (controls.getBounds(), juce::Rectangle<int> (470, 0, 30, 61));
}

TEST (LoudnessOverlays, PopupClicksOnReadOutsOpenTheMenu)
{
    LoudnessSet set (MeterType::Loudness_EBU);
    MenuHost host;
    host.setSize (100, 400);
    auto* bigText = set.scale->getBigText();
    auto* display = set.scale->getMomentaryShortTermDisplay();
    host.addAndMakeVisible (display);
    host.addChildComponent (bigText);
    display->setBounds (0, 0, 100, 100);

    display->mouseUp (clickOn (display->getNameLabel(), rightButton));
    bigText->mouseUp (clickOn (*bigText, ctrlLeft));
    bigText->mouseUp (clickOn (*bigText, leftButton));
    EXPECT_EQ (host.menus, 2);
    EXPECT_EQ (set.measurer->getDisplayValueIndex(), LoudnessLevelMeasurer::shortTerm); // no switch
}

TEST (LoudnessOverlays, ReadOutWhoseTextsDidNotChangeDoesNotRepaint)
{
    /** Counts the repaint requests that reach the read-out, its own and its labels' (a cached
        image is told of every area invalidated in the component or its children). */
    struct RepaintCounter : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return count(); }
        bool invalidate (const juce::Rectangle<int>&) override { return count(); }
        void releaseResources() override {}
        bool count()
        {
            ++repaints;
            return false; // the request goes no further
        }
        int repaints = 0;
    };

    LoudnessSet set (MeterType::Loudness_EBU);
    feedStereoTone (*set.measurer, -23.0, 4.0);
    auto* display = set.scale->getMomentaryShortTermDisplay();
    display->setBounds (0, 0, 100, 100);
    display->refresh();

    auto* counter = new RepaintCounter();
    display->setCachedComponentImage (counter); // owned by the display from here on
    counter->repaints = 0;                      // installing it repaints once

    display->refresh(); // the same value and texts: nothing to paint
    display->refresh();
    EXPECT_EQ (counter->repaints, 0);

    feedStereoTone (*set.measurer, -20.0, 1.0); // a new value
    display->refresh();
    EXPECT_GT (counter->repaints, 0);
    const int afterChange = counter->repaints;
    display->refresh();
    EXPECT_EQ (counter->repaints, afterChange);

    display->setCachedComponentImage (nullptr);
}
TEST (LoudnessOverlays, ReadOutsShowAValueChangeOnTheirNextDueTick)
{
    // The read-outs refresh on the group's ticks: on the first, then once each interval (short-
    // term 100 ms, programme and big text 250 ms). A new value waits for the next due tick and
    // shows on it.
    LoudnessSet set (MeterType::Loudness_EBU);
    struct Row
    {
        const char* name;
        TextualValueDisplay* display;
        int intervalMs;
    };
    const Row rows[] = {
        {"short-term", set.scale->getMomentaryShortTermDisplay(), MomentaryShortTermDisplay::refreshIntervalMs},
        {"programme", set.scale->getProgrammeDisplay(), ProgrammeLoudnessAndRangeDisplay::refreshIntervalMs},
        {"big text integrated", set.scale->getBigText()->getCell (0), BigTextSubdisplay::refreshIntervalMs},
    };
    EXPECT_EQ (rows[0].intervalMs, 100);
    EXPECT_EQ (rows[1].intervalMs, 250);
    EXPECT_EQ (rows[2].intervalMs, 250);

    juce::uint32 t = 1000;
    feedStereoTone (*set.measurer, -23.0, 4.0);
    for (const auto& row : rows)
    {
        row.display->setBounds (0, 0, 100, 100);
        row.display->groupTicked (t);
    }

    for (const int step : {1, 2, 3})
    {
        SCOPED_TRACE (step);
        feedStereoTone (*set.measurer, -23.0 + 2.0 * step, 4.0);
        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.name);
            const auto before = row.display->getValueLabel().getText();
            const auto due = t + (juce::uint32) (step * row.intervalMs);
            row.display->groupTicked (due - (juce::uint32)row.intervalMs / 2);
            row.display->groupTicked (due - (juce::uint32)TickedRefresh::toleranceMs - 1);
            EXPECT_EQ (row.display->getValueLabel().getText(), before); // not due yet
            row.display->groupTicked (due);
            EXPECT_NE (row.display->getValueLabel().getText(), before);
        }
    }
}

} // namespace loudnessoverlaystest
