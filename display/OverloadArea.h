#pragma once

#include "engine/LevelMeasurer.h"

class LoudnessLevelMeasurer;

/** The true-peak clipping lamp of a loudness meter: lit while the measurer reports an over, held
    for the over-hold time; its tooltip counts the clips, and a click resets the count, the over
    state and the maximum true peak. A pop-up click opens the meter context menu instead.

    The lamp pictures are drawn at the first layout while visible, at the display's scale. The
    lamp follows the measurer as its listener and repaints only when the over state changed.
    Message thread only. */
class OverloadArea : public LevelMeasurerScale::Overlay, public LevelMeasurerListener, public juce::TooltipClient
{
public:
    OverloadArea (LevelMeasurerScale& scale, LoudnessLevelMeasurer* measurer);
    ~OverloadArea() override;

    /** Hidden: 0. Upright meter: a strip of a quarter of the area's width at its top; lying
        meter: a strip of a quarter of its height at its right end. Returns the strip's length. */
    int updateBounds (juce::Component& owner, juce::Rectangle<int>& area) override;

    juce::String getTooltip() override;
    void levelMeasurerChanged (LevelMeasurer* measurer) override;
    /** The measurer is going away: forget it. */
    void levelMeasurerDeleted (LevelMeasurer* measurer) override;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /** "True Peak Clipping (clipped <count> times): Click to Reset". */
    static juce::String formatClippingTooltip (int count);

    int getShownOverState() const noexcept { return shownOverState; }
    bool hasPictures() const noexcept { return picturesScale > 0.0f; }

    /** Where the picture goes: the area less a fifth of its length at the meter's far end. */
    static juce::Rectangle<int> pictureArea (int width, int height, bool vertical);

protected:
    /** Where paint draws the picture in this lamp's bounds. */
    virtual juce::Rectangle<int> getPictureArea (bool vertical) const
    {
        return pictureArea (getWidth(), getHeight(), vertical);
    }

    void loadPictures (float scale);

    /** What every layout of a lamp starts with: false when hidden; the pictures drawn at the
        owner's scale at the first layout while visible. */
    bool prepareLayout (juce::Component& owner);

private:
    LoudnessLevelMeasurer* measurer;
    int shownOverState = 0;
    juce::Image offPicture, heldPicture, nowPicture;
    float picturesScale = 0.0f; // 0 until the first layout while visible
};

/** A rounded frame round the programme read-out and the start/reset controls; takes no room and
    no clicks. Message thread only. */
class RoundBorderOverlay : public LevelMeasurerScale::Overlay
{
public:
    RoundBorderOverlay();

    /** Frames the first start/reset controls and programme read-out among the owner's children
        (the one with a size when only one has); in a lying meter shrunk by height/40 at the top
        and bottom. Returns 0. */
    int updateBounds (juce::Component& owner, juce::Rectangle<int>& area) override;
    void paint (juce::Graphics&) override;

    static constexpr juce::uint32 frameColour = 0xff969696;
};
