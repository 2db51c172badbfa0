// The calibration page: the reference level per meter type (fixed loudness targets, the user's
// value for BS.1770-3 and the level types), the reset buttons, the mono trim ids, the standards
// table and the layout, in a 600 x 527 parent.

#include "preferences/CalibrationPage.h"
#include "PageFixture.h"
#include "support/MainViewFixture.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace calibrationpagetest
{

using namespace mainviewtest;

TEST (CalibrationPage, ReferenceLevelAndControlsPerMeterType)
{
    struct Row
    {
        MeterType type;
        double stored, expected;
        const char* shown;
        bool sliderEnabled, resetsEnabled, monoTrimEnabled;
    };
    const Row rows[] = {
        {MeterType::TypeI_Nordic, -18.0, -18.0, "-18.0 dBFS", true, true, true},
        {MeterType::dBFS, -9.5, -9.5, "-9.5 dBFS", true, true, true},
        {MeterType::TruePeak_ITU, 0.0, 0.0, "0.0 dBFS", true, true, true},
        {MeterType::Loudness_EBU, -10.0, -23.0, "-23.0 LUFS", false, false, false},
        {MeterType::Loudness_EBU_SimpleView, -18.0, -23.0, "-23.0 LUFS", false, false, false},
        {MeterType::Loudness_A85_2009, -23.0, -24.0, "-24.0 LUFS", false, false, false},
        {MeterType::Loudness_A85_2013, -23.0, -24.0, "-24.0 LUFS", false, false, false},
        {MeterType::Loudness_ARIB_TRB32, -23.0, -24.0, "-24.0 LUFS", false, false, false},
        {MeterType::Loudness_FreeTV_OP59, -23.0, -24.0, "-24.0 LUFS", false, false, false},
        {MeterType::Loudness_BS1770_3, -20.0, -20.0, "-20.0 LUFS", true, false, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (static_cast<int> (row.type));
        MainView main;
        main.settings().currentType = row.type;
        main.settings().getCurrentMeterTypeSettings().referenceLevel = row.stored;

        CalibrationPage page (main.view());
        EXPECT_EQ (main.settings().getCurrentMeterTypeSettings().referenceLevel, row.expected);
        EXPECT_EQ (page.getReferenceSlider().getValue(), row.expected);
        EXPECT_EQ (page.getReferenceSlider().getTextFromValue (page.getReferenceSlider().getValue()), row.shown);
        EXPECT_EQ (page.getReferenceSlider().isEnabled(), row.sliderEnabled);
        for (int i = 0; i < CalibrationPage::numResetButtons; ++i)
            EXPECT_EQ (page.getResetButton (i).isEnabled(), row.resetsEnabled);
        EXPECT_EQ (page.getMonoTrimBox().isEnabled(), row.monoTrimEnabled);
        EXPECT_TRUE (page.getToneFilesButton().isEnabled());
    }
}

TEST (CalibrationPage, ResetButtonsSetTheLevelOnALaterTurn)
{
    const std::pair<int, double> presses[] = {{1, -18.0}, {2, -20.0}, {3, -23.0}, {0, 0.0}};
    MainView main;
    main.settings().currentType = MeterType::TypeIIb_EBU;
    main.settings().getCurrentMeterTypeSettings().referenceLevel = -12.0;
    CalibrationPage page (main.view());
    auto& record = main.settings().getCurrentMeterTypeSettings();

    for (const auto& [button, expectedLevel] : presses)
    {
        const auto level = expectedLevel; // a lambda takes a variable, not a structured binding
        SCOPED_TRACE (button);
        page.getResetButton (button).triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return record.referenceLevel == level; }));
        EXPECT_EQ (page.getReferenceSlider().getValue(), level);
    }
}

TEST (CalibrationPage, TypedLevelIsStoredAtSinglePrecision)
{
    MainView main;
    main.settings().currentType = MeterType::Loudness_BS1770_3;
    CalibrationPage page (main.view());

    page.getReferenceSlider().setValue (-18.05, juce::sendNotificationSync);
    const double shown = page.getReferenceSlider().getValue();
    EXPECT_NEAR (shown, -18.05, 0.0501); // snapped to the 0.1 dB step
    EXPECT_NEAR (shown * 10.0, std::round (shown * 10.0), 1e-9);
    EXPECT_EQ (main.settings().getCurrentMeterTypeSettings().referenceLevel, (double)(float)shown);
}

TEST (CalibrationPage, MonoTrimIdsAndTheValuesStored)
{
    // The page selects the stored trim when it opens and writes it back once; "none" for 0 or more.
    const std::pair<int, int> opening[] = {
        {-3, -3}, {-6, -6}, {0, CalibrationPage::monoTrimNoneId}, {4, CalibrationPage::monoTrimNoneId}};
    for (const auto& [stored, expectedId] : opening)
    {
        const int id = expectedId; // a lambda takes a variable, not a structured binding
        SCOPED_TRACE (stored);
        MainView main;
        main.settings().currentType = MeterType::TypeIIa_BBC;
        main.settings().monoGainReductionDb = stored;
        CalibrationPage page (main.view());
        EXPECT_EQ (page.getMonoTrimBox().getSelectedId(), id);
        ASSERT_TRUE (pumpUntil ([&] { return main.settings().monoGainReductionDb == (id < 0 ? id : 0); }));
    }

    MainView main;
    main.settings().currentType = MeterType::TypeIIa_BBC;
    CalibrationPage page (main.view());
    auto& box = page.getMonoTrimBox();
    ASSERT_EQ (box.getNumItems(), 3);
    EXPECT_EQ (box.getItemText (0), "M3: (L + R) - 3dB");
    EXPECT_EQ (box.getItemText (1), "M6: (L + R) - 6dB");
    EXPECT_EQ (box.getItemText (2), "none");
    for (const auto& [id, stored] : {std::pair<int, int> (CalibrationPage::monoTrimNoneId, 0), {-6, -6}, {-3, -3}})
    {
        box.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_EQ (main.settings().monoGainReductionDb, stored);
    }
}

TEST (CalibrationPage, StandardsTableLinesUpItsMarks)
{
    const auto lines = juce::StringArray::fromLines (CalibrationPage::getStandardsTable());
    ASSERT_EQ (lines.size(), 10);
    EXPECT_EQ (lines[0], "IEC 268-18: Digital                   = 0dB");
    EXPECT_EQ (lines[5], "ITU-R BS.1770-2: \"True - Peak\" Level  = 0dBTP");
    EXPECT_EQ (lines[8], "ARIB TR-B32 (2013):Loudness           = -24dBFS");
    for (const auto& line : lines)
        EXPECT_EQ (line.indexOfChar ('='), 38) << line;
}

TEST (CalibrationPage, LayoutInThePanel)
{
    MainView main;
    main.settings().currentType = MeterType::TypeI_DIN;
    CalibrationPage page (main.view());
    PageParent parent;
    parent.show (page);

    EXPECT_EQ (page.getMonoTrimBox().getBounds(), juce::Rectangle<int> (210, 16, 330, 22));
    EXPECT_EQ (page.getReferenceSlider().getBounds(), juce::Rectangle<int> (210, 58, 330, 22));
    EXPECT_EQ (page.getResetLabel().getBounds(), juce::Rectangle<int> (90, 84, 120, 22));
    EXPECT_EQ (page.getStandardsLabel().getBounds(), juce::Rectangle<int> (210, 110, 600, 160));
    EXPECT_EQ (page.getToneFilesButton().getPosition(), juce::Point<int> (210, 302));
    EXPECT_EQ (page.getResetButton (0).getX(), 210);
    for (int i = 1; i < CalibrationPage::numResetButtons; ++i)
        EXPECT_EQ (page.getResetButton (i).getX(), page.getResetButton (i - 1).getRight() + 10);
}
} // namespace calibrationpagetest
