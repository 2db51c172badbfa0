#pragma once

#include "display/LevelMeasurerComponent.h"

class BarMeterComponent;

/** One bar of the bar meter, following one measurer.

    When resized it renders two images of its size at the display's scale: its piece of the
    meter's background, and the same piece with the bar painted at full level over it. A level
    change then repaints only the strip between the old and the new level pixel (and round the
    held-peak mark), and painting copies the lit image below the level and the background above
    it. A phase-correlation bar (marker style) shows a short marker at the level instead of a
    filled bar, and no held-peak mark.

    Opaque; takes no mouse clicks (the meter gets them). Message thread only. */
class BarComponent : public LevelMeasurerComponent
{
public:
    /** displayRange: the scale positions shown at the start and at the end of the bar. */
    BarComponent (BarMeterComponent& owner, bool isVertical, bool isMarkerStyle, float displayRangeStart,
                  float displayRangeEnd);
    ~BarComponent() override;

    /** Takes level and held peak from the measurer and repaints the strip that changed. */
    void levelMeasurerChanged (LevelMeasurer* measurer) override;

    /** The place across the meter, as fractions of the usable width. */
    void setRelativePlace (float start, float length) noexcept
    {
        relativeStart = start;
        relativeLength = length;
    }
    float getRelativeStart() const noexcept { return relativeStart; }
    float getRelativeLength() const noexcept { return relativeLength; }

    float getDisplayRangeStart() const noexcept { return displayRange[0]; }
    float getDisplayRangeEnd() const noexcept { return displayRange[1]; }
    bool isVertical() const noexcept { return vertical; }
    bool isMarkerStyle() const noexcept { return markerStyle; }

    /** Pixel boundaries along the bar of the level and the held peak, as last shown: counted from
        the left of a lying bar, from the top of an upright one. */
    int getLevelPixel() const noexcept { return levelPixel; }
    int getPeakPixel() const noexcept { return peakPixel; }

    /** The boundary pixel of a level on this bar (of size length along its axis). */
    int levelToPixel (const LevelMeasurer& m, float level) const;

    /** Length of the phase marker on a bar of the given length. */
    static int markerLength (int barLength) noexcept { return juce::jmax (barLength / 50, 4); }

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void renderImages (float scale);
    int getLength() const noexcept { return vertical ? getHeight() : getWidth(); }
    /** Copies the span from..to along the bar from an image (clipped to the bar). */
    void copySpan (juce::Graphics& g, const juce::Image& image, int from, int to) const;

    BarMeterComponent& owner;
    float displayRange[2];
    float relativeStart = 0.0f, relativeLength = 0.0f;
    juce::Image backgroundImage, litImage; ///< at imageScale (physical pixels)
    float imageScale = 0.0f;
    int levelPixel = 0, peakPixel = 0;
    const bool vertical;
    const bool markerStyle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarComponent)
};
