#pragma once

#include "display/BigTextOverlay.h"
#include "display/LoudnessValueDisplays.h"
#include "display/OverloadArea.h"

class LevelMeasurerScale_Loudness_ConfEBU;

/** The clipping lamp of the configurable loudness view: the lamp of the loudness meters, placed as
    a strip across the top of an upright meter (a quarter of the area's width long) or standing in
    a lying meter's area 1.6 strip widths left of its right end (a third of its height wide), with
    the picture filling the strip. Message thread. */
class OverloadAreaConf : public OverloadArea
{
public:
    using OverloadArea::OverloadArea;

    int updateBounds (juce::Component& owner, juce::Rectangle<int>& area) override;

    /** The whole lamp, less a border of 2 pixels (at most a quarter of a side). */
    static juce::Rectangle<int> pictureAreaConf (int width, int height, bool vertical);

protected:
    juce::Rectangle<int> getPictureArea (bool vertical) const override
    {
        return pictureAreaConf (getWidth(), getHeight(), vertical);
    }
};

/** The switch box of the configurable loudness view: the unit ("LU" or "LUFS") above the quantity
    that drives the bar ("Short-Term " or "Momentary "), both clickable, no value. Each switch is
    written at once into the current meter type's record, where the display page edits the same
    choices. A new text needs no new layout. Message thread. */
class MomentaryShortTermDisplayConf : public MomentaryShortTermDisplay
{
public:
    MomentaryShortTermDisplayConf (LevelMeasurerScale_Loudness_ConfEBU& scale, LoudnessLevelMeasurer* measurer);

    /** The least box height: the quantity's font (0.3 of the height) stays at 8 pixels or more. */
    static constexpr int minimumHeight = 27;

    /** Hidden: 0. Upright: 0.6 × the area's width by 0.3 × its height, centred on the owner's width,
        at y = area height − box height; returns the height. Lying: 0.5 × the width by 0.3 × the
        height, at x = W/2 − round(w / 1.35), y = H − area.y − h; returns the width. The box is never
        lower than minimumHeight. */
    int updateBounds (juce::Component& owner, juce::Rectangle<int>& area) override;

    /** Click permissions, justifications and the two texts; no layout. */
    void refresh() override;
    /** Both labels centred. */
    void setLabelJustifications() override;
    /** The measurer's bar follows; the record's bar-graph item and the momentaryBar view flag
        follow. */
    void nameSwitched() override;

    void resized() override;

private:
    LevelMeasurerScale_Loudness_ConfEBU& confScale;
};

/** A cell of the configurable view's hidden results: as a big-text cell, but a loudness range
    without a value reads "0.0". */
class BigTextSubdisplayConf : public BigTextSubdisplay
{
public:
    BigTextSubdisplayConf (int kind, LevelMeasurerScale_Loudness_Base& owningScale,
                           LoudnessLevelMeasurer* loudnessMeasurer)
        : BigTextSubdisplay (kind, kind, owningScale, loudnessMeasurer)
    {
    }

    juce::String formatValue (bool belowRange, bool invalid, float value) const override;
};

/** The configurable view's results: integrated loudness, loudness range and maximum true peak,
    never shown; they give the scale's results text. */
class BigTextOverlay_EBUConf : public BigTextOverlay_Base
{
public:
    BigTextOverlay_EBUConf (LevelMeasurerScale_Loudness_Base& scale, LoudnessLevelMeasurer* measurer);
};
