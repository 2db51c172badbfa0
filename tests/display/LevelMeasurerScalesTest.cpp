// The true-peak and loudness scales: positions, marks and texts against the published ranges, the
// view state and its round trip, clones, and scales built without a loudness measurer.

#include "LoudnessFixtures.h"
#include "display/BigTextOverlay.h"
#include "display/LoudnessScales.h"
#include "display/LoudnessValueDisplays.h"
#include "display/OverlayOwnerMeter.h"
#include "display/OverloadArea.h"
#include "display/StartResetControls.h"
#include "display/TruePeakScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace levelmeasurerscalestest
{

using namespace displaytest;

namespace
{
/** A bare stand-in for the bar meter, upright or lying. */
struct HostMeter : juce::Component, OverlayOwnerMeter
{
    // isUpright is all that isVerticalMeter reports. The view-state tests add a scale's overlays
    // as children of a lying host, where every flag round-trips, or of an upright one, where flag
    // 8 is dropped.
    explicit HostMeter (bool vertical) : isUpright (vertical) {}
    bool isVerticalMeter() const override { return isUpright; }
    bool isUpright;
};

// Turns decibels into amplitude: linear (-6) is about 0.501 and linear (3) about 1.413. The rows
// use it for the true-peak levels, which the scales take as linear values.
float linear (float dB)
{
    return std::pow (10.0f, dB / 20.0f);
}

// Only the reference and over levels are set; every other field keeps the default of
// LevelMeasurerParameters. The -1 default over level is the same value the EBU checks pass
// explicitly.
LevelMeasurerParameters parametersWithReference (float referenceLevel, float overLevel = -1.0f)
{
    LevelMeasurerParameters p;
    p.referenceLevel = referenceLevel;
    p.overLevel = overLevel;
    return p;
}

// Built with an empty measurer list, then setViewState picks the range item. Items 1, 3 and 4 give
// the mark sets tpItem1, tpItem3 and tpItem4 below.
std::unique_ptr<LevelMeasurerScale_TruePeak_ITU> truePeakScale (int item)
{
    auto scale = std::make_unique<LevelMeasurerScale_TruePeak_ITU> (juce::Array<LevelMeasurer*>(), false);
    scale->setViewState (item);
    return scale;
}

// settings is declared first, so it exists when both measurers are made from it, and it is
// destroyed after them. The EBU measurer takes -23 and the ATSC one takes -24 and -2, the levels
// the EBU and A/85 rows use.
struct Fixture
{
    std::unique_ptr<MeterSettings> settings = makeSettings (MeterType::Loudness_EBU);
    std::unique_ptr<LoudnessLevelMeasurer> ebuMeasurer = makeMeasurer (settings.get(), -23.0f);
    std::unique_ptr<LoudnessLevelMeasurer> atscMeasurer = makeMeasurer (settings.get(), -24.0f, -2.0f);
};
} // namespace

TEST (LevelMeasurerScales, PositionsMarksAndTextsOfTheTruePeakAndLoudnessScales)
{
    Fixture f;

    struct Row
    {
        const char* name;
        // Each row builds a fresh scale, so a range toggle or unit change made for one row never
        // carries into the next.
        std::function<std::unique_ptr<LevelMeasurerScale>()> make;
        float referenceLevel;
        float level; // as the scale takes it: linear for true peak, LUFS for loudness
        float expectedPosition;
        std::vector<const char*> expectedLabels; // every mark, bottom or top first as the scale gives them
    };

    // Returns a factory, not a scale. wide calls toggleScaleRange once, moving from the narrow
    // -18.5 .. +9.5 LU range to the wide -37 .. +19 LU one. absolute picks the LUFS labels over
    // the relative ones.
    auto ebu = [&f] (bool wide, bool absolute)
    {
        return [&f, wide, absolute]() -> std::unique_ptr<LevelMeasurerScale>
        {
            auto s = std::make_unique<LevelMeasurerScale_Loudness_EBU> (f.ebuMeasurer.get());
            if (wide)
                s->toggleScaleRange();
            s->setAbsoluteUnit (absolute);
            return s;
        };
    };
    auto extended = [&f]() -> std::unique_ptr<LevelMeasurerScale>
    { return std::make_unique<LevelMeasurerScale_Loudness_Extended> (f.ebuMeasurer.get()); };
    auto a85 = [&f]() -> std::unique_ptr<LevelMeasurerScale>
    { return std::make_unique<LevelMeasurerScale_Loudness_A85> (f.atscMeasurer.get()); };
    auto tp = [] (int item)
    {
        return [item]() -> std::unique_ptr<LevelMeasurerScale> { return truePeakScale (item); };
    };

    // Items 1, 3 and 4 have 10, 11 and 12 marks. Empty labels are minor ticks, and the loop
    // expects them at size 0.5 against 1 for labelled marks.
    const std::vector<const char*> tpItem1{"+3", "", "", "0", "", "", "-3", "-6", "-12", "-24"};
    const std::vector<const char*> tpItem3{"+3", "", "", "0", "", "", "-3", "-12", "-24", "-36", "-48"};
    const std::vector<const char*> tpItem4{"+3", "", "", "0", "", "", "-3", "-12", "-24", "-36", "-48", "-60"};
    // Relative marks step 3 LU, with "Ref" in place of 0. The absolute set has the same positions
    // shifted by the -23 reference, so -18 becomes -41 and Ref becomes -23. The wide set steps 6
    // LU.
    const std::vector<const char*> ebuRelative{"-18", "-15", "-12", "-9", "-6", "-3", "Ref", "+3", "+6", "+9", "+12"};
    const std::vector<const char*> ebuAbsolute{"-41", "-38", "-35", "-32", "-29", "-26",
                                               "-23", "-20", "-17", "-14", "-11"};
    const std::vector<const char*> ebuWide{"-36", "-30", "-24", "-18", "-12", "-6", "Ref", "+6", "+12", "+18", "+24"};
    // Eleven absolute marks 6 apart, with "0" where the EBU sets show "Ref".
    const std::vector<const char*> atsc{"-48", "-42", "-36", "-30", "-24", "-18", "-12", "-6", "0", "+6", "+12"};

    // Worked values: item 1 divides amplitude by linear (3), so 0 dBTP gives 1 / 1.4125 = 0.708
    // and -6 dBTP gives 0.355. It stops at 1.2: +4.6 dBTP would give 1.202, while +4.5 gives
    // 1.1885. The EBU position is (level - reference - low) / (high - low), so -23 LUFS on the
    // narrow range gives 18.5 / 28 = 0.661 and -13.5 gives 28 / 28 = 1. A/85 at -24 gives 25 / 54.
    const Row rows[] = {
        // True peak, reference 0: item 1 is linear in amplitude with +3 dBTP at 1, shown up to 1.2.
        {"TP item 1, 0 dBTP", tp (1), 0.0f, 1.0f, 0.70794576f, tpItem1},
        {"TP item 1, +3 dBTP", tp (1), 0.0f, linear (3.0f), 1.0f, tpItem1},
        {"TP item 1, +4.6 dBTP", tp (1), 0.0f, linear (4.6f), 1.2f, tpItem1},
        {"TP item 1, +4.5 dBTP", tp (1), 0.0f, linear (4.5f), 1.1885022f, tpItem1},
        {"TP item 1, +10 dBTP", tp (1), 0.0f, linear (10.0f), 1.2f, tpItem1},
        {"TP item 1, -6 dBTP", tp (1), 0.0f, linear (-6.0f), 0.35481337f, tpItem1},
        {"TP item 1, silence", tp (1), 0.0f, 0.0f, 0.0f, tpItem1},
        {"TP item 3, -6 dBTP", tp (3), 0.0f, linear (-6.0f), 0.63333333f, tpItem3},
        {"TP item 3, -30 dBTP", tp (3), 0.0f, linear (-30.0f), 0.225f, tpItem3},
        {"TP item 3, -130 dBTP", tp (3), 0.0f, linear (-130.0f), 0.0f, tpItem3},
        {"TP item 4, -30 dBTP", tp (4), 0.0f, linear (-30.0f), 0.375f, tpItem4},
        {"TP item 4, reference -6: -6 dBFS is 0 dB", tp (4), -6.0f, linear (-6.0f), 0.7f + 0.3f * 0.5f, tpItem4},
        // EBU R 128, reference -23 LUFS: narrow -18.5 .. +9.5 LU, wide -37 .. +19 LU.
        {"EBU narrow, -23 LUFS", ebu (false, false), -23.0f, -23.0f, 18.5f / 28.0f, ebuRelative},
        {"EBU narrow, -41.5 LUFS", ebu (false, false), -23.0f, -41.5f, 0.0f, ebuRelative},
        {"EBU narrow, -13.5 LUFS", ebu (false, false), -23.0f, -13.5f, 1.0f, ebuRelative},
        {"EBU narrow absolute, -23 LUFS", ebu (false, true), -23.0f, -23.0f, 18.5f / 28.0f, ebuAbsolute},
        {"EBU wide, -23 LUFS", ebu (true, false), -23.0f, -23.0f, 37.0f / 56.0f, ebuWide},
        {"EBU wide, -60 LUFS", ebu (true, false), -23.0f, -60.0f, 0.0f, ebuWide},
        {"extended, -23 LUFS", extended, -23.0f, -23.0f, 18.5f / 28.0f, ebuRelative},
        // ATSC A/85, reference -24 LKFS: -25 .. +29 LU, always absolute, never "Ref".
        {"A/85, -24 LKFS", a85, -24.0f, -24.0f, 25.0f / 54.0f, atsc},
        {"A/85, -49 LKFS", a85, -24.0f, -49.0f, 0.0f, atsc},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto scale = row.make();
        const auto p = parametersWithReference (row.referenceLevel);
        // The tolerance absorbs float rounding in linear and in the written constants.
        EXPECT_NEAR (scale->levelToPosition (p, row.level), row.expectedPosition, 1.0e-4f);

        // ASSERT ends the row on a wrong count, so the loop below never indexes past
        // expectedLabels.
        ASSERT_EQ (scale->getNumMarks (true), (int)row.expectedLabels.size());
        for (int i = 0; i < (int)row.expectedLabels.size(); ++i)
        {
            juce::String label;
            float size = 0.0f;
            bool emphasised = false;
            // getMark returns the position and hands back label, size and emphasised through its
            // reference arguments. No mark on these scales is emphasised.
            const float position = scale->getMark (i, true, label, size, emphasised);
            EXPECT_EQ (label, juce::String (row.expectedLabels[(size_t)i])) << "mark " << i;
            EXPECT_EQ (size, label.isEmpty() ? 0.5f : 1.0f) << "mark " << i;
            EXPECT_FALSE (emphasised);
            // Each true-peak mark is checked against positionForLevel at its dB level from
            // getMarkLevels, so marks and bars share one mapping. Loudness marks are checked here
            // by label only.
            if (scale->isTruePeakScale())
            {
                const int item = scale->getViewState();
                const auto levelDb = (float)LevelMeasurerScale_TruePeak_ITU::getMarkLevels (item)[i];
                EXPECT_NEAR (position, LevelMeasurerScale_TruePeak_ITU::positionForLevel (item, levelDb), 1.0e-6f);
            }
        }

        // Past the last mark: position 1, the caller's label and size untouched.
        juce::String label ("kept");
        float size = 0.25f;
        bool emphasised = false;
        EXPECT_EQ (scale->getMark ((int)row.expectedLabels.size(), true, label, size, emphasised), 1.0f);
        EXPECT_EQ (label, "kept");
        EXPECT_EQ (size, 0.25f);
    }

    // Mark positions of the loudness scales: relative level against the range, +12 LU beyond 1.
    auto narrow = ebu (false, false)();
    juce::String label;
    float size = 0.0f;
    bool emphasised = false;
    // Mark 6 is "Ref", at the same 18.5 / 28 as a -23 LUFS level. Mark 10, +12 LU, sits at (12 +
    // 18.5) / 28 = 30.5 / 28, about 1.089.
    EXPECT_NEAR (narrow->getMark (6, true, label, size, emphasised), 18.5f / 28.0f, 1.0e-6f);
    EXPECT_NEAR (narrow->getMark (10, true, label, size, emphasised), 30.5f / 28.0f, 1.0e-6f);
}

TEST (LevelMeasurerScales, ValueTextsUnitsCaptionsColoursAndOverThresholds)
{
    Fixture f;
    const auto p0 = parametersWithReference (0.0f, 0.0f);
    const auto tp = truePeakScale (1);
    // 20 · log10 (0.5) = -6.02, shown with two decimals. Silence reads "-INF dB". With a reference
    // of -6, the same amplitude reads -6.02 + 6 = -0.02 dB.
    EXPECT_EQ (tp->getValueText (p0, 0.5f), "-6.02 dB");
    EXPECT_EQ (tp->getValueText (p0, 0.0f), "-INF dB");
    EXPECT_EQ (tp->getValueText (parametersWithReference (-6.0f), 0.5f), "-0.02 dB");
    EXPECT_EQ (tp->getUnitName(), "dBTP");
    EXPECT_EQ (tp->getScaleName(), "TruePeak (ITU)");
    EXPECT_EQ (tp->getTitle(), "TruePeak (ITU)");
    // The zone starts are linear amplitudes of -6 and -3 dBTP. The over threshold with reference
    // -3 and over level 1 is expected at linear (-2), their sum.
    EXPECT_NEAR (tp->getMidZoneStart(), linear (-6.0f), 1.0e-6f);
    EXPECT_NEAR (tp->getPeakZoneStart(), linear (-3.0f), 1.0e-6f);
    EXPECT_NEAR (tp->getOverThreshold (parametersWithReference (-3.0f, 1.0f)), linear (-2.0f), 1.0e-6f);
    EXPECT_TRUE (tp->isTruePeakScale());

    const auto ebu = LevelMeasurerScale_Loudness_EBU::create (f.ebuMeasurer.get());
    const auto pEbu = parametersWithReference (-23.0f, -1.0f);
    // The loudness scales read the true peak as such, and the over level alone sets the threshold.
    EXPECT_EQ (ebu->getValueText (pEbu, linear (-1.0f)), "-1.0 dBTP");
    // These scales show silence as "-100.0 dBTP" rather than -INF. An over level of -100 gives a
    // threshold of exactly 0.
    EXPECT_EQ (ebu->getValueText (pEbu, 0.0f), "-100.0 dBTP");
    EXPECT_NEAR (ebu->getOverThreshold (pEbu), linear (-1.0f), 1.0e-6f);
    EXPECT_EQ (ebu->getOverThreshold (parametersWithReference (-23.0f, -100.0f)), 0.0f);
    EXPECT_EQ (ebu->getUnitName(), "LU");
    ebu->setAbsoluteUnit (true);
    EXPECT_EQ (ebu->getUnitName(), "LUFS");
    EXPECT_EQ (ebu->getDisplayName (*f.ebuMeasurer), "LUFS");
    EXPECT_EQ (ebu->getSecondaryValueText(), "");
    EXPECT_EQ (ebu->getBarColour (*f.ebuMeasurer), juce::Colour (0xff8ecacau));
    // Both zones start at 18.5 / 28, the position of Ref. A peak zone level of 5 moves that zone
    // to (5 + 18.5) / 28.
    EXPECT_NEAR (ebu->getMidZoneStart(), 0.66071427f, 1.0e-6f);
    EXPECT_NEAR (ebu->getPeakZoneStart(), 0.66071427f, 1.0e-6f);
    ebu->setPeakZoneLevel (5.0f);
    EXPECT_NEAR (ebu->getPeakZoneStart(), 23.5f / 28.0f, 1.0e-6f);
    EXPECT_TRUE (ebu->isLoudnessScale());
    // Of the six overlays, only indices 0, 1 and 5 are pinned to particular objects.
    EXPECT_EQ (ebu->getOverlays().size(), 6);
    EXPECT_EQ (ebu->getOverlays()[0], static_cast<LevelMeasurerScale::Overlay*> (ebu->getStartResetControls()));
    EXPECT_EQ (ebu->getOverlays()[1], static_cast<LevelMeasurerScale::Overlay*> (ebu->getBigText()));
    EXPECT_EQ (ebu->getOverlays()[5], static_cast<LevelMeasurerScale::Overlay*> (ebu->getMomentaryShortTermDisplay()));

    const struct
    {
        MeterType type;
        const char *extendedCaption, *atscCaption;
    } captions[] = {
        {MeterType::Loudness_BS1770_3, "ITU-R BS. 1770-3", ""}, {MeterType::Loudness_ARIB_TRB32, "ARIB TR-B 32", ""},
        {MeterType::Loudness_FreeTV_OP59, "FreeTV OP-59", ""},  {MeterType::Loudness_A85_2009, "", "A/85:2009"},
        {MeterType::Loudness_A85_2013, "", "A/85:2013"},        {MeterType::Loudness_EBU, "", ""}};
    // The shared settings change between constructions, and each fresh scale reads the current
    // type. Only BS.1770-3, ARIB and OP-59 give the Extended caption, and only the two A/85 types
    // give the A/85 one.
    for (const auto& c : captions)
    {
        f.settings->currentType = c.type;
        EXPECT_EQ (LevelMeasurerScale_Loudness_Extended (f.ebuMeasurer.get()).getSecondaryValueText(),
                   c.extendedCaption);
        EXPECT_EQ (LevelMeasurerScale_Loudness_A85 (f.ebuMeasurer.get()).getSecondaryValueText(), c.atscCaption);
    }

    LevelMeasurerScale_Loudness_A85 a85 (f.atscMeasurer.get());
    EXPECT_EQ (a85.getUnitName(), "LKFS");
    EXPECT_TRUE (a85.isAbsoluteUnit());
    EXPECT_FALSE (a85.isLoudnessScale());
    EXPECT_EQ (a85.getPeakZoneStart(), 9.0f);
    // A mid zone level of 2 on the -25 .. +29 LU range gives (2 + 25) / 54 = 27 / 54.
    a85.setMidZoneLevel (2.0f);
    EXPECT_NEAR (a85.getMidZoneStart(), 27.0f / 54.0f, 1.0e-6f);
}

TEST (LevelMeasurerScales, ClonesKeepTheirKindWithoutOverlays)
{
    Fixture f;
    // The clone of an item-4 scale is expected to report item 1 and to hold no overlay objects.
    auto tp = truePeakScale (4);
    const auto tpClone = tp->clone();
    EXPECT_TRUE (tpClone->isTruePeakScale());
    EXPECT_EQ (tpClone->getViewState(), 1);
    EXPECT_EQ (tpClone->getOverlays()[0], nullptr);

    const auto ebu = LevelMeasurerScale_Loudness_EBU::create (f.ebuMeasurer.get());
    ebu->toggleScaleRange();
    const auto ebuClone = ebu->clone();
    EXPECT_TRUE (ebuClone->getOverlays().isEmpty());
    EXPECT_NEAR (ebuClone->levelToPosition (parametersWithReference (-23.0f), -23.0f), 18.5f / 28.0f, 1.0e-6f);

    LevelMeasurerScale_Loudness_A85 a85 (f.atscMeasurer.get());
    const auto a85Clone = a85.clone();
    EXPECT_TRUE (a85Clone->isLoudnessScale());
    EXPECT_EQ (a85Clone->getUnitName(), "LU");
}

TEST (LevelMeasurerScales, ViewStatesRoundTrip)
{
    // True peak: the range item; 0 and 2 select the -24 dBTP range.
    auto tp = truePeakScale (1);
    // Besides 0 and 2, 5 also reads back as 1; only 1, 3 and 4 are kept as given.
    for (const auto& [state, expected] : {std::pair{0, 1}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {5, 1}})
    {
        tp->setViewState (state);
        EXPECT_EQ (tp->getViewState(), expected) << state;
    }

    // A fresh EBU scale outside any meter: 17 selects absolute units and the wide range, short-term
    // loudness, and keeps the big text hidden (it is offered only in a lying bar meter).
    Fixture f;
    {
        const auto ebu = LevelMeasurerScale_Loudness_EBU::create (f.ebuMeasurer.get());
        ebu->setViewState (17);
        EXPECT_TRUE (ebu->isAbsoluteUnit());
        EXPECT_TRUE (ebu->isWideRange());
        EXPECT_EQ (ebu->getRangeLow(), -37.0f);
        EXPECT_EQ (ebu->getRangeHigh(), 19.0f);
        // Flag 2 is clear in 17 (16 + 1), and that is what leaves the measurer on short-term
        // loudness.
        EXPECT_EQ (f.ebuMeasurer->getDisplayValueIndex(), LoudnessLevelMeasurer::shortTerm);
        EXPECT_FALSE (ebu->getBigText()->isVisible());
        EXPECT_TRUE (ebu->getRoundBorder()->isVisible());
        EXPECT_EQ (ebu->getViewState(), 17);

        // Applying flags without 16 returns to the narrow range.
        ebu->setViewState (1);
        // The range and limits return to narrow because flag 16 is absent.
        EXPECT_FALSE (ebu->isWideRange());
        EXPECT_EQ (ebu->getRangeLow(), -18.5f);
    }

    // Inside a lying meter, every flag survives the round trip (speech gating gives the programme
    // read-out its four entries, so 256 can be told apart).
    auto settings = makeSettings (MeterType::Loudness_EBU);
    // The fourth argument turns speech gating on, which the programme read-out needs for its four
    // entries.
    auto gated = makeMeasurer (settings.get(), -23.0f, -1.0f, true);
    HostMeter lying (false);
    const auto ebu = LevelMeasurerScale_Loudness_EBU::create (gated.get());
    // The overlays must sit in the lying host before setViewState is called; flag 8 is kept only
    // then.
    for (auto* overlay : ebu->getOverlays())
        lying.addChildComponent (overlay);

    // Every single flag, 256 + 4, and all nine flags together (511) must read back unchanged. Flag
    // 8 swaps the round border for the big text, and flag 2 picks display index 0.
    for (int flags : {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 256 + 4, 1 + 2 + 4 + 8 + 16 + 32 + 64 + 128 + 256})
    {
        SCOPED_TRACE (flags);
        ebu->setViewState (flags);
        EXPECT_EQ (ebu->getViewState(), flags);
        EXPECT_EQ (ebu->getBigText()->isVisible(), (flags & 8) != 0);
        EXPECT_EQ (ebu->getRoundBorder()->isVisible(), (flags & 8) == 0);
        EXPECT_EQ (gated->getDisplayValueIndex(), (flags & 2) != 0 ? 0 : 1);
    }

    // In an upright meter flag 8 is dropped.
    HostMeter upright (true);
    // Adding the programme display to the upright host takes it from the lying one, since a
    // component has one parent. That move alone is enough for flag 8 to be dropped from 8 + 1.
    upright.addChildComponent (ebu->getProgrammeDisplay());
    ebu->setViewState (8 + 1);
    EXPECT_EQ (ebu->getViewState(), 1);

    // A/85: the bar always shows short-term loudness; 8, 256 and the cell flags round-trip.
    auto atscSettings = makeSettings (MeterType::Loudness_A85_2013);
    auto atscGated = makeMeasurer (atscSettings.get(), -24.0f, -2.0f, true);
    LevelMeasurerScale_Loudness_A85 a85 (atscGated.get());
    HostMeter lyingAtsc (false);
    for (auto* overlay : a85.getOverlays())
        lyingAtsc.addChildComponent (overlay);
    // The measurer is set to momentary first, so the expected short-term index shows that
    // setViewState forces it whatever the flags.
    atscGated->setDisplayValueIndex (LoudnessLevelMeasurer::momentary);
    for (int flags : {0, 8, 256, 128, 8 + 256 + 128 + 64 + 32})
    {
        SCOPED_TRACE (flags);
        a85.setViewState (flags);
        EXPECT_EQ (a85.getViewState(), flags);
        EXPECT_EQ (atscGated->getDisplayValueIndex(), LoudnessLevelMeasurer::shortTerm);
    }
    // 1 + 2 + 4 + 16 = 23 reads back as 0: A/85 keeps none of these flags.
    a85.setViewState (1 + 2 + 4 + 16); // the EBU flags mean nothing here
    EXPECT_EQ (a85.getViewState(), 0);
}

// The editor applies the stored view state again to a live scale: under A/85 the programme
// read-out, switched by a click on its name, still shows integrated or dialogue loudness, never a
// range, with and without speech gating.
TEST (LevelMeasurerScales, TheA85ProgrammeReadOutNeverShowsARangeWhenTheViewStateIsAppliedAgain)
{
    for (const bool speechGating : {true, false})
    {
        SCOPED_TRACE (speechGating ? "speech gating" : "no speech gating");
        auto settings = makeSettings (MeterType::Loudness_A85_2009);
        auto measurer = makeMeasurer (settings.get(), -24.0f, -2.0f, speechGating);
        LevelMeasurerScale_Loudness_A85 a85 (measurer.get());
        HostMeter lying (false);
        for (auto* overlay : a85.getOverlays())
            lying.addChildComponent (overlay);
        auto& programme = *a85.getProgrammeDisplay();
        // Gives the read-out a size before the simulated clicks on its name label.
        programme.setBounds (0, 0, 80, 80);

        // Four clicks step the read-out through its entries. Before each click the current state
        // is applied twice, and each time the shown index must stay the same and never become
        // either range.
        for (int clicks = 0; clicks < 4; ++clicks)
        {
            SCOPED_TRACE (clicks);
            const int shown = programme.getCurrentIndex();
            for (int again = 0; again < 2; ++again)
            {
                a85.setViewState (a85.getViewState());
                EXPECT_EQ (programme.getCurrentIndex(), shown);
                EXPECT_NE (programme.getCurrentIndex(), LoudnessLevelMeasurer::loudnessRange);
                EXPECT_NE (programme.getCurrentIndex(), LoudnessLevelMeasurer::dialogueRange);
            }
            programme.mouseUp (clickOn (programme.getNameLabel(), leftButton));
        }
    }
}

TEST (LevelMeasurerScales, ScalesWithoutALoudnessMeasurerDoNotFail)
{
    // Kinds 0, 1 and 2 are the EBU, Extended and A/85 scales, each built without a measurer.
    for (int kind = 0; kind < 3; ++kind)
    {
        SCOPED_TRACE (kind);
        std::unique_ptr<LevelMeasurerScale_Loudness_Base> scale;
        if (kind == 0)
            scale = LevelMeasurerScale_Loudness_EBU::create (nullptr);
        else if (kind == 1)
            scale = LevelMeasurerScale_Loudness_Extended::create (nullptr);
        else
            scale = std::make_unique<LevelMeasurerScale_Loudness_A85> (nullptr);

        scale->setAbsoluteUnit (true);
        juce::String label;
        float size = 0.0f;
        bool emphasised = false;
        scale->getMark (0, true, label, size, emphasised);
        EXPECT_EQ (label, kind == 2 ? "-24" : "-18"); // no reference to add
        // 0x1ff sets all nine flags 1 .. 256. The state read back is not compared; these calls
        // only have to run without a measurer.
        scale->setViewState (0x1ff);
        scale->getViewState();
        EXPECT_EQ (scale->getSecondaryValueText(), "");
        EXPECT_TRUE (scale->getScaleName().contains (juce::CharPointer_UTF8 ("-\xe2\x88\x9e")));
        EXPECT_FALSE (scale->getValuesSummary().isEmpty());
        // Only the overlays that are TextualValueDisplays are refreshed; the others are skipped
        // after the cast gives null.
        for (auto* overlay : scale->getOverlays())
        {
            auto* display = dynamic_cast<TextualValueDisplay*> (overlay);
            if (display != nullptr)
                display->refresh();
        }
        // With no measurer, the clip count in the tooltip reads 0.
        EXPECT_EQ (scale->getOverloadArea()->getTooltip(), "True Peak Clipping (clipped 0 times): Click to Reset");
    }
}

TEST (LevelMeasurerScales, SummaryLinesNameEveryBigTextCell)
{
    auto settings = makeSettings (MeterType::Loudness_EBU);
    auto m = makeMeasurer (settings.get());
    const auto ebu = LevelMeasurerScale_Loudness_EBU::create (m.get());

    const juce::String minusInfinity (juce::CharPointer_UTF8 ("-\xe2\x88\x9e"));
    // Before any audio, all three values show minusInfinity, in LU, LU and dBTP.
    EXPECT_EQ (ebu->getScaleName(),
               "IL: " + minusInfinity + " LU, LRA: " + minusInfinity + " LU, Max. TP: " + minusInfinity + " dBTP");

    // The true peak of the -23 dBFS 997 Hz tone is its sample peak within a few thousandths of a dB.
    feedStereoTone (*m, -23.0, 5.0);
    // The absolute unit turns IL into LUFS, while LRA stays in LU. getValuesSummary gives the same
    // three values under longer names.
    ebu->setAbsoluteUnit (true);
    EXPECT_EQ (ebu->getScaleName(), "IL: -23.0 LUFS, LRA: 0.0 LU, Max. TP: -23.0 dBTP");
    EXPECT_EQ (ebu->getValuesSummary(), "Integrated : -23.0 LUFS,  Range: 0.0 LU, Max. True Peak: -23.0 dBTP");
}
} // namespace levelmeasurerscalestest
