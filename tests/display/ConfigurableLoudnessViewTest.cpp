// The configurable EBU R 128 view: its switches written through to the current record, its marks
// in both units and ranges, its results text, the view state and the geometry of its overlays.

#include "LoudnessFixtures.h"
#include "display/ConfigurableLoudnessOverlays.h"
#include "display/ConfigurableLoudnessScale.h"
#include "display/OverlayOwnerMeter.h"
#include "display/StartResetControls.h"

#include <gtest/gtest.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace configurableloudnessviewtest
{

using namespace displaytest;

namespace
{
// Expected text for the integrated loudness and the true peak before any programme has been fed;
// only ResultsTextBeforeAndAfterAProgramme reads it.
const juce::String minusInfinity (juce::CharPointer_UTF8 ("-\xe2\x88\x9e"));

// Each case builds a fresh ConfView, so no switch state or record write carries from one test into
// another.
struct ConfView
{
    // Settings, measurer and scale are built in that order because the measurer is made from
    // settings.get() and the scale from measurer.get(); the member declarations below follow the
    // same order, which C++ uses for initialisation.
    ConfView()
        : settings (makeSettings (MeterType::Loudness_EBU_SimpleView)),
          measurer (makeMeasurer (settings.get(), -23.0f, -1.0f)),
          scale (LevelMeasurerScale_Loudness_ConfEBU::create (measurer.get()))
    {
        // Every case starts from a switch box of 120 by 60; OverlayGeometry and
        // SwitchTextsStayReadableInSmallAreas later give it new bounds through updateBounds.
        switchBox().setSize (120, 60);
    }

    // The record the scale writes its switches to; tests read it after each click or state change
    // to check what was stored.
    MeterTypeSettings& record() { return settings->getCurrentMeterTypeSettings(); }
    // The box is reached through the scale on every call rather than kept in a field.
    MomentaryShortTermDisplay& switchBox() { return *scale->getMomentaryShortTermDisplay(); }

    // Reads every mark for the `true` argument in index order and keeps only the labels, dropping
    // size and emphasis, so a whole scale can be compared with one StringArray.
    juce::StringArray markLabels() const
    {
        juce::StringArray labels;
        for (int i = 0; i < scale->getNumMarks (true); ++i)
        {
            juce::String label;
            float size = 0.0f;
            bool emphasised = false;
            scale->getMark (i, true, label, size, emphasised);
            labels.add (label);
        }
        return labels;
    }

    // Members are destroyed in reverse order, so the scale goes first, then the measurer it was
    // built on, then the settings.
    std::unique_ptr<MeterSettings> settings;
    std::unique_ptr<LoudnessLevelMeasurer> measurer;
    std::unique_ptr<LevelMeasurerScale_Loudness_ConfEBU> scale;
};

// Reports only whether the component itself intercepts clicks; the flag for its children is read
// but ignored.
bool takesClicks (const juce::Component* c)
{
    bool self = false, children = false;
    c->getInterceptsMouseClicks (self, children);
    return self;
}

bool takesClicks (const juce::Component& c)
{
    return takesClicks (&c);
}

// A minimal owner whose only answer is its orientation, so the overlays' updateBounds can be
// driven for upright and lying meters.
struct Owner : juce::Component, OverlayOwnerMeter
{
    explicit Owner (bool upright) : vertical (upright) {}
    bool isVerticalMeter() const override { return vertical; }
    bool vertical;
};
} // namespace

TEST (ConfigurableLoudnessView, FactoryBuildsTheOverlaysInOrderWithTheResultsHidden)
{
    ConfView view;
    const auto overlays = view.scale->getOverlays();
    ASSERT_EQ (overlays.size(), 3);
    EXPECT_EQ (overlays[0], view.scale->getBlackOverlay());
    EXPECT_NE (dynamic_cast<OverloadAreaConf*> (overlays[1]), nullptr);
    EXPECT_NE (dynamic_cast<MomentaryShortTermDisplayConf*> (overlays[2]), nullptr);
    for (auto* overlay : overlays)
        EXPECT_TRUE (overlay->isVisible());
    EXPECT_FALSE (takesClicks (view.scale->getBlackOverlay()));
    ASSERT_NE (view.scale->getBigText(), nullptr);
    EXPECT_FALSE (view.scale->getBigText()->isVisible());
    // A clone of the scale comes back with an empty overlay list.
    EXPECT_TRUE (view.scale->clone()->getOverlays().isEmpty());
}

TEST (ConfigurableLoudnessView, UnitClicksSwitchMarksLabelAndRecord)
{
    ConfView view;
    // Bits 0x02 and 0x40 are preset so the steps can show that the unit switch touches only 0x01:
    // 0x42 becomes 0x43 in LUFS and returns to 0x42 in LU.
    view.record().additionalViewFlags = 0x02 | 0x40; // other bits stay as they are
    auto& unit = view.switchBox().getUnitLabel();

    struct Step
    {
        bool absolute;
        const char* unitText;
        int itemNo;
        int flags;
        juce::StringArray marks;
    };
    // The LUFS marks are the LU marks shifted by the -23 target, for example -18 LU reads -41 and
    // Ref reads -23.
    const Step steps[] = {
        {true, "LUFS", 32, 0x43, {"-41", "-38", "-35", "-32", "-29", "-26", "-23", "-20", "-17", "-14", "-11"}},
        {false, "LU", 16, 0x42, {"-18", "-15", "-12", "-9", "-6", "-3", "Ref", "+3", "+6", "+9", "+12"}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.unitText);
        // State carries from one step to the next, so the first click goes from the default LU to
        // LUFS and the second comes back.
        view.switchBox().mouseUp (clickOn (unit, leftButton));
        EXPECT_EQ (view.scale->isAbsoluteUnit(), step.absolute);
        EXPECT_EQ (view.scale->getUnitName(), step.unitText);
        EXPECT_EQ (view.scale->getDisplayName (*view.measurer), step.unitText);
        EXPECT_EQ (unit.getText(), step.unitText);
        EXPECT_EQ (view.record().LoudnessUnitDisplayItemNo, step.itemNo);
        EXPECT_EQ (view.record().additionalViewFlags, step.flags);
        EXPECT_EQ (view.markLabels(), step.marks);
    }
}

TEST (ConfigurableLoudnessView, QuantityClicksDriveTheBarAndTheRecord)
{
    ConfView view;
    auto& name = view.switchBox().getNameLabel();
    EXPECT_EQ (name.getText(), "Short-Term ");
    EXPECT_EQ (name.getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (view.switchBox().getUnitLabel().getJustificationType(),
               juce::Justification (juce::Justification::centred));

    struct Step
    {
        const char* name;
        int index, itemNo, flags;
    };
    // From the default Short-Term, the first click gives Momentary with item 32 and flag 0x02, and
    // the second returns to 16 and 0x00.
    for (const auto& step : {Step{"Momentary ", LoudnessLevelMeasurer::momentary, 32, 0x02},
                             Step{"Short-Term ", LoudnessLevelMeasurer::shortTerm, 16, 0x00}})
    {
        SCOPED_TRACE (step.name);
        view.switchBox().mouseUp (clickOn (name, leftButton));
        EXPECT_EQ (view.measurer->getDisplayValueIndex(), step.index);
        EXPECT_EQ (name.getText(), step.name);
        EXPECT_EQ (view.record().LoudnessBargraphDisplayItemNo, step.itemNo);
        EXPECT_EQ (view.record().additionalViewFlags, step.flags);
    }
}

TEST (ConfigurableLoudnessView, DisabledSwitchesTakeNoClicks)
{
    ConfView view;
    auto& box = view.switchBox();
    view.scale->setIntegrationSwitchEnabled (false);
    view.scale->setUnitSwitchEnabled (false);
    // The enable setters are followed by refresh before the labels' click flags are read.
    box.refresh();
    EXPECT_FALSE (takesClicks (box.getNameLabel()));
    EXPECT_FALSE (takesClicks (box.getUnitLabel()));

    // Neither the clicks nor the mouseEnter may change the quantity, the unit, either record item,
    // or the name label's transparent background.
    box.mouseUp (clickOn (box.getNameLabel(), leftButton));
    box.mouseUp (clickOn (box.getUnitLabel(), leftButton));
    box.mouseEnter (clickOn (box.getNameLabel(), {}));
    EXPECT_EQ (view.measurer->getDisplayValueIndex(), LoudnessLevelMeasurer::shortTerm);
    EXPECT_FALSE (view.scale->isAbsoluteUnit());
    EXPECT_EQ (view.record().LoudnessBargraphDisplayItemNo, 16);
    EXPECT_EQ (view.record().LoudnessUnitDisplayItemNo, 16);
    EXPECT_TRUE (box.getNameLabel().findColour (juce::Label::backgroundColourId).isTransparent());

    view.scale->setIntegrationSwitchEnabled (true);
    view.scale->setUnitSwitchEnabled (true);
    box.refresh();
    EXPECT_TRUE (takesClicks (box.getNameLabel()));
    EXPECT_TRUE (takesClicks (box.getUnitLabel()));
}

TEST (ConfigurableLoudnessView, RangeSwitchFollowsTheRecordAndWritesIt)
{
    ConfView view;
    // isLoudnessScale reads enableScaleSwitch from the record live, so flipping the field alone
    // changes its answer.
    view.record().enableScaleSwitch = false;
    EXPECT_FALSE (view.scale->isLoudnessScale());
    view.record().enableScaleSwitch = true;
    EXPECT_TRUE (view.scale->isLoudnessScale());

    const float zone = view.scale->getMidZoneStart();
    struct Step
    {
        float low, high;
        int itemNo;
        const char* top;
    };
    // The narrow range spans 28 LU (-18.5 to 9.5) and the wide one twice that (-37 to 19); the top
    // mark goes from +12 to +24.
    for (const auto& step : {Step{-37.0f, 19.0f, 32, "+24"}, Step{-18.5f, 9.5f, 16, "+12"}})
    {
        view.scale->toggleScaleRange();
        EXPECT_EQ (view.scale->getRangeLow(), step.low);
        EXPECT_EQ (view.scale->getRangeHigh(), step.high);
        EXPECT_EQ (view.record().LoudnessScaleDisplayItemNo, step.itemNo);
        EXPECT_EQ (view.markLabels()[10], step.top);
        EXPECT_EQ (view.scale->getMidZoneStart(), zone); // the zones stay where they were
    }
    // 18.5 / 28 ≈ 0.661 is where 0 LU sits on the narrow range, and it stays there after both
    // toggles.
    EXPECT_NEAR (zone, 18.5f / 28.0f, 1e-6f);
}

TEST (ConfigurableLoudnessView, MarksLieOnTheRangeAndOutsideIndexesLeaveTheLabel)
{
    ConfView view;
    for (int i = 0; i < 11; ++i)
    {
        juce::String label;
        float size = 0.0f;
        bool emphasised = false;
        // Mark i stands for -18 + 3i LU placed on the narrow range: i = 0 gives 0.5 / 28 ≈ 0.018,
        // i = 6 (Ref) gives 18.5 / 28, and i = 10 (+12) gives 30.5 / 28, above 1.
        EXPECT_FLOAT_EQ (view.scale->getMark (i, true, label, size, emphasised),
                         (-18.0f + 3.0f * (float)i + 18.5f) / 28.0f);
        EXPECT_EQ (size, 1.0f);
    }
    for (int index : {-1, 11})
    {
        // The label and size are seeded with "x" and 0.5 so any write by getMark for an outside
        // index would show.
        juce::String label ("x");
        float size = 0.5f;
        bool emphasised = false;
        EXPECT_EQ (view.scale->getMark (index, true, label, size, emphasised), 1.0f);
        EXPECT_EQ (label, "x");
        EXPECT_EQ (size, 0.5f);
    }
}

TEST (ConfigurableLoudnessView, ResultsTextBeforeAndAfterAProgramme)
{
    ConfView view;
    EXPECT_EQ (view.scale->getScaleName(),
               "IL: " + minusInfinity + " LU, LRA: 0.0 LU, Max. TP: " + minusInfinity + " dBTP");

    // A -23 dBFS 1 kHz tone on both channels reads -23 LUFS (EBU Tech 3341, case 1): 0 LU against
    // the target, no range, a true peak of -23 dBTP.
    feedStereoTone (*view.measurer, -23.0, 10.0);
    EXPECT_EQ (view.scale->getScaleName(), "IL: 0.0 LU, LRA: 0.0 LU, Max. TP: -23.0 dBTP");
    // Only the integrated value changes unit; LRA stays in LU and the true peak in dBTP.
    view.scale->setAbsoluteUnit (true);
    EXPECT_EQ (view.scale->getScaleName(), "IL: -23.0 LUFS, LRA: 0.0 LU, Max. TP: -23.0 dBTP");
}

TEST (ConfigurableLoudnessView, ViewStateRoundTripsThroughANewScale)
{
    ConfView view;
    // 0x01 sets the absolute unit, 0x02 momentary and 0x10 the wide range, so getViewState reads
    // 0x13 back.
    view.scale->setViewState (0x01 | 0x02 | 0x10);
    EXPECT_TRUE (view.scale->isAbsoluteUnit());
    EXPECT_TRUE (view.scale->isWideRange());
    EXPECT_EQ (view.measurer->getDisplayValueIndex(), LoudnessLevelMeasurer::momentary);
    EXPECT_TRUE (view.switchBox().getSwitchFlag());
    EXPECT_EQ (view.scale->getViewState(), 0x13);
    // The unit comes back without a record write; the quantity and the range write theirs.
    EXPECT_EQ (view.record().LoudnessUnitDisplayItemNo, 16);
    EXPECT_EQ (view.record().LoudnessBargraphDisplayItemNo, 32);
    EXPECT_EQ (view.record().LoudnessScaleDisplayItemNo, 32);

    // The rebuilt scale shares the measurer and so writes to the same record as the first scale.
    auto rebuilt = LevelMeasurerScale_Loudness_ConfEBU::create (view.measurer.get());
    rebuilt->setViewState (view.scale->getViewState());
    EXPECT_EQ (rebuilt->getViewState(), 0x13);
    // A state applied to a scale that shows another range sets the range it holds: without flag
    // 0x10 the narrow one, also when the scale showed the wide one (and the record follows).
    rebuilt->setViewState (0);
    EXPECT_EQ (rebuilt->getViewState(), 0);
    EXPECT_FALSE (rebuilt->isWideRange());
    EXPECT_EQ (view.record().LoudnessScaleDisplayItemNo, 16);
    // Applying the wide state twice must leave it wide, so the state sets the range rather than
    // toggling it.
    rebuilt->setViewState (0x10);
    rebuilt->setViewState (0x10);
    EXPECT_EQ (rebuilt->getViewState(), 0x10);
}

TEST (ConfigurableLoudnessView, OverlayGeometry)
{
    ConfView view;
    auto& lamp = *view.scale->getOverloadArea();

    // Lying meter: area 90 high -> a lamp 30 wide whose left edge is 48 left of the area's end.
    Owner lying (false);
    lying.setSize (600, 120);
    juce::Rectangle<int> area (10, 10, 400, 90);
    // Lying: the lamp is a third of the area's height wide (90 → 30), with its left edge at 410 -
    // 48 = 362.
    EXPECT_EQ (lamp.updateBounds (lying, area), 30);
    EXPECT_EQ (lamp.getBounds(), juce::Rectangle<int> (410 - 48, 10, 30, 90));
    // The picture is inset by 2 on every side: 30 × 90 gives 26 × 86 at (2, 2).
    EXPECT_EQ (OverloadAreaConf::pictureAreaConf (30, 90, false), juce::Rectangle<int> (2, 2, 26, 86));

    // Upright meter: a quarter of the width at the top; the picture fills the lamp.
    Owner upright (true);
    upright.setSize (140, 700);
    juce::Rectangle<int> column (10, 20, 120, 600);
    // Upright: a quarter of the column's width (120 → 30) gives the lamp's height, at the column's
    // top-left corner.
    EXPECT_EQ (lamp.updateBounds (upright, column), 30);
    EXPECT_EQ (lamp.getBounds(), juce::Rectangle<int> (10, 20, 120, 30));
    EXPECT_EQ (OverloadAreaConf::pictureAreaConf (120, 30, true), juce::Rectangle<int> (2, 2, 116, 26));

    // The switch box: centred on the owner's width, at the bottom of the area's height.
    auto& box = view.switchBox();
    juce::Rectangle<int> quarter (10, 470, 120, 150);
    EXPECT_EQ (box.updateBounds (upright, quarter), 45);
    // With an owner 140 wide the 72-wide box centres at 70 - 36 = 34, and its 45 height puts its
    // top at 150 - 45 = 105.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (70 - 36, 150 - 45, 72, 45));
    juce::Rectangle<int> left (10, 10, 100, 90);
    EXPECT_EQ (box.updateBounds (lying, left), 50);
    // On the 600-wide lying owner, x is 300 - 37 = 263 and y is 120 - 10 - 27 = 83, for a box 50
    // by 27.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (300 - 37, 120 - 10 - 27, 50, 27));

    lamp.setVisible (false);
    // A hidden lamp takes no room and returns 0.
    EXPECT_EQ (lamp.updateBounds (lying, area), 0);
}

TEST (ConfigurableLoudnessView, SwitchTextsStayReadableInSmallAreas)
{
    // Areas as a small main view hands them over: the box keeps a height at which both texts are
    // set at 8 pixels or more and fit their labels without being squeezed smaller.
    ConfView view;
    auto& box = view.switchBox();
    Owner upright (true), lying (false);
    upright.setSize (140, 400);
    lying.setSize (500, 120);
    for (auto [owner, area] : {std::pair<Owner*, juce::Rectangle<int>>{&upright, {10, 300, 120, 60}},
                               {&upright, {10, 320, 90, 40}},
                               {&lying, {10, 10, 100, 60}},
                               {&lying, {10, 10, 130, 40}}})
    {
        SCOPED_TRACE (area.toString());
        box.updateBounds (*owner, area);
        EXPECT_GE (box.getHeight(), MomentaryShortTermDisplayConf::minimumHeight);
        for (const bool momentary : {false, true})
        {
            // A click is sent only when the shown quantity differs from the one wanted, so each
            // pass checks the intended text whatever the previous area left.
            if (box.getNameText().startsWith ("Momentary") != momentary)
                box.mouseUp (clickOn (box.getNameLabel(), leftButton));
            for (auto* label : {&box.getNameLabel(), &box.getUnitLabel()})
            {
                SCOPED_TRACE (label->getText());
                const auto font = label->getFont();
                const auto textArea = label->getBorderSize().subtractedFrom (label->getLocalBounds());
                EXPECT_GE (font.getHeight(), 8.0f);
                // If the text's full width times the minimum horizontal scale fits inside the
                // label's border, the label can squeeze it no further than that scale without
                // shrinking the font below its height.
                EXPECT_LE (font.getStringWidthFloat (label->getText()) * label->getMinimumHorizontalScale(),
                           (float)textArea.getWidth());
            }
        }
    }
}
} // namespace configurableloudnessviewtest
