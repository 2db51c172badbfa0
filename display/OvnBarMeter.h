#pragma once

#include "display/BarMeterComponent.h"

#include <array>

class OvnComponent;

/** The program's bar-graph meter: a dark panel with a bevelled frame, ribbed bars in the scale's
    zone colours (or the channel's own colours) and OVER or PHASE lamps. Built by the main view,
    which sets its orientation and layout mode and rebuilds it on every settings change.
    Message thread only. */
class OvnBarMeter : public BarMeterComponent
{
public:
    explicit OvnBarMeter (OvnComponent& owner);
    ~OvnBarMeter() override;

    /** Takes the six lamp pictures (OVER off, held, now; PHASE off, held, now), turned a quarter
        for an upright meter; records the orientation they were prepared for. */
    void loadMeterLampImages();

    /** A quarter turn counter-clockwise (words then read upward): an image of the source's
        height by its width, in the source's format (ARGB for an RGB source). */
    static juce::Image rotateImageForVerticalMeter (const juce::Image& image);

    OvnComponent& getOwner() const noexcept { return owner; }
    const juce::Image& getLampImage (int index) const { return lampImages[(size_t)index]; }
    bool areLampImagesVertical() const noexcept { return lampImagesVertical; }

    /** A gradient panel, black inside 8 pixels, a 4-pixel bevel round the edge. */
    void paintBackground (juce::Graphics& g, int width, int height) override;

    /** The lamp picture for the state (PHASE for side and phase measurers, OVER for the others),
        fitted and centred. Reloads the pictures first when the orientation changed. */
    void paintOverloadLight (bool overNow, bool overHeld, juce::Graphics& g, int width, int height,
                             const LevelMeasurer& measurer) override;

    /** The bar at full level, one line per pixel along its axis: bar, mid-zone and peak-zone
        colours from the zone starts, with a four-line alpha ripple (0.85, 1, 0.85, 0.7). */
    void paintLevelMeterBar (juce::Graphics& g, bool vertical, int width, int height,
                             const LevelMeasurer& measurer) override;

    /** 10 pixels on every side. */
    void getMargins (int& top, int& left, int& bottom, int& right) const override;

    /** Scale at which the lamp pictures are drawn: twice their size, so that they stay sharp on
        a 2x display. */
    static constexpr float lampPictureScale = 2.0f;

private:
    OvnComponent& owner;
    std::array<juce::Image, 6> lampImages;
    bool lampImagesVertical = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvnBarMeter)
};
