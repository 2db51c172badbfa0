#include "display/ConfigurableLoudnessScale.h"

#include "display/ConfigurableLoudnessOverlays.h"
#include "display/StartResetControls.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "settings/MeterSettings.h"

LevelMeasurerScale_Loudness_ConfEBU::LevelMeasurerScale_Loudness_ConfEBU (LoudnessLevelMeasurer* m)
    : LevelMeasurerScale_Loudness_EBU (m)
{
}

LevelMeasurerScale_Loudness_ConfEBU::~LevelMeasurerScale_Loudness_ConfEBU()
{
    // The reverse of the order of creation: results, switch box, lamp, black panel.
    bigText.reset();
    momentary.reset();
    overload.reset();
    black.reset();
}

std::unique_ptr<LevelMeasurerScale_Loudness_ConfEBU>
LevelMeasurerScale_Loudness_ConfEBU::create (LoudnessLevelMeasurer* m)
{
    auto scale = std::make_unique<LevelMeasurerScale_Loudness_ConfEBU> (m);
    scale->black = std::make_unique<BlackOverlay>();
    scale->black->setInterceptsMouseClicks (false, false);
    scale->overload = std::make_unique<OverloadAreaConf> (*scale, m);
    scale->momentary = std::make_unique<MomentaryShortTermDisplayConf> (*scale, m);
    scale->bigText = std::make_unique<BigTextOverlay_EBUConf> (*scale, m);

    scale->black->setVisible (true);
    scale->overload->setVisible (true);
    scale->momentary->setVisible (true);
    scale->bigText->setVisible (false);
    return scale;
}

std::unique_ptr<LevelMeasurerScale> LevelMeasurerScale_Loudness_ConfEBU::clone() const
{
    return std::make_unique<LevelMeasurerScale_Loudness_ConfEBU> (measurer);
}

MeterTypeSettings* LevelMeasurerScale_Loudness_ConfEBU::getCurrentRecord() const
{
    if (measurer == nullptr || measurer->getSettings() == nullptr)
        return nullptr;
    // The measurer reads the main view's settings; the meter's own switches are settings the user
    // edits here rather than on the display page, so they are written into the same record.
    auto* settings = const_cast<MeterSettings*> (measurer->getSettings());
    return &settings->getCurrentMeterTypeSettings();
}

bool LevelMeasurerScale_Loudness_ConfEBU::isLoudnessScale() const
{
    const auto* record = getCurrentRecord();
    return record == nullptr || record->enableScaleSwitch;
}

void LevelMeasurerScale_Loudness_ConfEBU::toggleScaleRange()
{
    LevelMeasurerScale_Loudness_EBU::toggleScaleRange();
    if (auto* record = getCurrentRecord())
        record->LoudnessScaleDisplayItemNo = isWideRange() ? LoudnessItem::wideScale : LoudnessItem::narrowScale;
}

void LevelMeasurerScale_Loudness_ConfEBU::setAbsoluteUnit (bool shouldBeAbsolute)
{
    LevelMeasurerScale_Loudness_EBU::setAbsoluteUnit (shouldBeAbsolute);
    if (auto* record = getCurrentRecord())
    {
        record->LoudnessUnitDisplayItemNo = shouldBeAbsolute ? LoudnessItem::unitLufs : LoudnessItem::unitLu;
        ConfigurableLoudnessViewFlags::write (record->additionalViewFlags, ConfigurableLoudnessViewFlags::absoluteUnit,
                                              shouldBeAbsolute);
    }
}

void LevelMeasurerScale_Loudness_ConfEBU::setUnitSwitchEnabled (bool enabled)
{
    if (momentary != nullptr)
        momentary->setUnitSwitchEnabled (enabled);
}

void LevelMeasurerScale_Loudness_ConfEBU::setIntegrationSwitchEnabled (bool enabled)
{
    if (momentary != nullptr)
        momentary->setNameSwitchEnabled (enabled);
}

float LevelMeasurerScale_Loudness_ConfEBU::getMark (int index, bool barView, juce::String& label, float& size,
                                                    bool& emphasised) const
{
    if (index < 0 || index >= getNumMarks (barView))
        return 1.0f;
    return LevelMeasurerScale_Loudness_EBU::getMark (index, barView, label, size, emphasised);
}

juce::Array<LevelMeasurerScale::Overlay*> LevelMeasurerScale_Loudness_ConfEBU::getOverlays() const
{
    if (black == nullptr)
        return {};
    return {black.get(), overload.get(), momentary.get()};
}

int LevelMeasurerScale_Loudness_ConfEBU::getViewState() const
{
    namespace Flags = ConfigurableLoudnessViewFlags;
    int flags = 0;
    if (isAbsoluteUnit())
        flags |= Flags::absoluteUnit;
    if (measurer != nullptr && measurer->getDisplayValueIndex() == LoudnessLevelMeasurer::momentary)
        flags |= Flags::momentaryBar;
    if (isWideRange())
        flags |= Flags::wideRange;
    return flags;
}

void LevelMeasurerScale_Loudness_ConfEBU::setViewState (int flags)
{
    namespace Flags = ConfigurableLoudnessViewFlags;
    LevelMeasurerScale_Loudness_EBU::setAbsoluteUnit ((flags & Flags::absoluteUnit) != 0);

    showMomentary ((flags & Flags::momentaryBar) != 0);

    // The range the flags ask for, whatever the range was before (an editor opened again sets the
    // flags on the scale that already shows them); a change of the range writes the record's
    // scale item, as a click on the scale does.
    if (((flags & Flags::wideRange) != 0) != isWideRange())
        toggleScaleRange();
}
