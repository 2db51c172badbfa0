#pragma once

#include "display/BarComponent.h"
#include "display/BarMeterOverloadLight.h"
#include "display/GroupTickRelay.h"
#include "display/OverlayOwnerMeter.h"
#include "display/ScaleLabelPlacer.h"
#include "settings/DisplayCodes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <utility>
#include <vector>

class LevelMeasurer;
class LevelMeasurerGroup;
class LevelMeasurerScale;

/** One strip across the bar meter (along its width when the bars stand upright, along its height
    when they lie): a bar, a scale, the mark labels or a gap, with its share of the usable width. */
struct BarLayoutItem
{
    enum Kind : int
    {
        bar = 0,           ///< the bar `index`
        middleScale = 1,   ///< a scale between two bars: ticks cross the whole strip
        trailingScale = 2, ///< ticks start at the side of the preceding bar
        leadingScale = 3,  ///< ticks start at the side of the following bar
        labels = 4,        ///< mark labels and unit of the scale of bar `index`
        gap = 5
    };

    int weight = 0; ///< share of the usable width
    int index = 0;  ///< the bar and measurer the strip belongs to (0 for gaps)
    int kind = gap;

    bool operator== (const BarLayoutItem& other) const noexcept
    {
        return weight == other.weight && index == other.index && kind == other.kind;
    }
};

/** The bar-graph meter: the measurers of one group as bars side by side, upright or lying, with
    scales, mark labels, the unit, channel names and one overload lamp per bar.

    The meter owns its bars and lamps and lays everything out from a list of weighted strips
    (createLayoutItems). Its face (background, scales, labels, names) is drawn into an image at the
    display's scale whenever a repaint of the whole meter is asked for (a rebuild, a resize, a
    hover or range change, a unit switch) and copied from there for any other paint. Bars are opaque children
    that copy from two pre-rendered images, so a level change repaints only the changed strip of a
    bar; lamps repaint only when their over state changes. The overlays of the first measurer's
    scale are shown as children; the scale owns them. The meter hears every tick of its group and
    passes it on to the overlays that follow the ticks (GroupTickFollower).

    So a paint of the whole meter that nobody asked for (a window's own repaint, an offscreen
    picture of the whole view) copies the face as well; the face is also drawn again when the
    size, the display's scale, what the scales show (their view states, units, names and
    ranges) or the overlays shown over the face changed (the texts keep clear of them).

    A subclass supplies the look: the background, the lamp picture, the lit bar and the margins.
    Message thread only; the meter reads the measurers without a lock. */
class BarMeterComponent : public juce::Component, public OverlayOwnerMeter
{
public:
    BarMeterComponent();
    /** Deletes bars, lamps and layout items; the overlays stay with their scale. */
    ~BarMeterComponent() override;

    /** Deletes all bars and lamps, takes the group (not owned, may be null; it must outlive the
        meter or be replaced first) and rebuilds. */
    void setMeasurerGroup (LevelMeasurerGroup* group);
    LevelMeasurerGroup* getMeasurerGroup() const noexcept { return measurerGroup; }

    /** Deletes and recreates every bar, lamp and layout item for the group's measurers, takes the
        first measurer's scale overlays as children, lays out and repaints. Call after any change
        of orientation, layout mode, measurers or measurer colours. */
    void createBarComponents();

    /** The orientation (true: bars upright). Takes effect at the next createBarComponents. */
    void setVertical (bool shouldBeVertical) noexcept { vertical = shouldBeVertical; }
    bool isVertical() const noexcept { return vertical; }

    /** An area over the face that the enclosing view keeps for controls of its own (the main
        view's buttons), in this meter's coordinates; empty: none. Lying, where it would cover a
        name in the column left of the bars, every name stands beside it, right of it, and the
        column widens as far as the widest name needs there (up to a quarter of the meter's
        width; a longer name is squeezed). Lays the meter out again when the area changed. */
    void setKeptClearArea (juce::Rectangle<int> area);
    juce::Rectangle<int> getKeptClearArea() const noexcept { return keptClearArea; }

    /** The layout mode (BarLayout). Takes effect at the next createBarComponents. */
    void setBarLayoutMode (int mode) noexcept { barLayoutMode = mode; }
    int getBarLayoutMode() const noexcept { return barLayoutMode; }

    /** Paints the whole meter background (also into each bar's cached image, in meter
        coordinates). */
    virtual void paintBackground (juce::Graphics& g, int width, int height) = 0;

    /** Paints a lamp: overNow while an over is in progress, overHeld while one is held. */
    virtual void paintOverloadLight (bool overNow, bool overHeld, juce::Graphics& g, int width, int height,
                                     const LevelMeasurer& measurer) = 0;

    /** Paints a bar at full level over its piece of the background. */
    virtual void paintLevelMeterBar (juce::Graphics& g, bool vertical, int width, int height,
                                     const LevelMeasurer& measurer) = 0;

    /** Appends the strips of the current mode and orientation for the group's measurers. */
    virtual void createLayoutItems();

    /** Length along the bar axis kept for the channel names (below upright bars, left of lying
        ones). */
    virtual int getNameLabelLength() const;

    /** Length along the bar axis of the overload lamps. */
    virtual int getOverloadLightLength() const;

    /** The margins round the bar area; all 0 here. */
    virtual void getMargins (int& top, int& left, int& bottom, int& right) const;

    //==============================================================================
    const std::vector<BarLayoutItem>& getLayoutItems() const noexcept { return layoutItems; }
    int getNumBars() const noexcept { return bars.size(); }
    BarComponent* getBar (int index) const noexcept { return bars[index]; }
    BarMeterOverloadLight* getOverloadLight (int index) const noexcept { return overloadLights[index]; }

    /** The group's meter type (0 without a group). */
    MeterType getMeterType() const noexcept;

    /** The pixel, in meter coordinates along the bar's axis, of a scale position on a bar. */
    int positionToPixel (const BarComponent& bar, float position) const;

    /** The mark labels, units, the unit box's text and the channel names the face drew last, in
        meter coordinates. */
    const std::vector<DrawnText>& getDrawnText() const noexcept { return drawnText; }

    /** The tick marks the face drew last, in meter coordinates (texts keep clear of them). */
    const std::vector<juce::Rectangle<float>>& getDrawnTicks() const noexcept { return drawnTicks; }

    /** The least font height of the face's texts at 1x, in pixels. */
    static constexpr float minimumTextHeight = 8.0f;

    /** The most the face squeezes a text sideways (its font's horizontal scale): narrower type
        no longer reads at a glance; a text that needs more is set smaller or left out. */
    static constexpr float leastHorizontalScale = 0.75f;

    /** The least free space, in pixels, between two texts of the face: closer, "-50" and "-40"
        read as one. Labels keep more where they can. */
    static constexpr float leastTextGap = 3.5f;

    /** The least thickness, in pixels, a read-out beside a bar leaves it. */
    static constexpr int minimumBarThickness = 6;

    /** The strip over the leading scale that switches a loudness scale's range (as last painted). */
    juce::Rectangle<int> getRangeSwitchArea() const noexcept { return rangeSwitchArea; }
    bool isRangeSwitchHovered() const noexcept { return rangeSwitchHovered; }

    // OverlayOwnerMeter
    bool isVerticalMeter() const override { return vertical; }

    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool hitTest (int x, int y) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

protected:
    /** For createLayoutItems. */
    void addLayoutItem (int weight, int index, int kind) { layoutItems.push_back ({weight, index, kind}); }
    void addGap (int weight) { addLayoutItem (weight, 0, BarLayoutItem::gap); }

private:
    void deleteBarsAndLamps();
    bool hasLoudnessScaleFirst() const;
    void updateRangeSwitchArea();
    void updateHover (juce::Point<int> position, bool alwaysRepaint);
    /** The face's marks, labels and names over the background already in the face image. */
    void paintFace (juce::Graphics& g);
    /** Copies the pixels of one image into another of the same format. */
    static void copyPixels (const juce::Image& from, juce::Image& to);
    void paintScale (juce::Graphics& g, int barIndex, const LevelMeasurerScale& scale, int start, int extent,
                     bool fullTicks, bool isLast);
    /** The box below the half ticks past mark q that names the unit (or the standard), in the
        row from rowTop to rowBottom. */
    void paintUnitBox (juce::Graphics& g, const LevelMeasurerScale& scale, juce::Colour colour, int q, int nextTick,
                       int fullTickAfter, int rowTop, int rowBottom);
    void paintLabels (juce::Graphics& g, int barIndex, const LevelMeasurerScale& scale, int start, int extent);
    void paintChannelNames (juce::Graphics& g);
    /** Where bar `index` starts across the usable width, and its thickness. */
    std::pair<int, int> getBarSpan (int index, int across) const;
    /** The bold font of the name of a bar this thick (or this wide, upright), at least the least
        readable height. */
    juce::Font nameFontFor (int thickness) const;
    /** The names' column length for the rows of the bars as resized places them: the given one,
        or, where the kept area covers a name, the length that holds the names beside it (and
        namesBesideKeptArea is set). */
    int widenNameColumnForKeptArea (int column, int across);
    /** Where each layout item starts and ends across the meter at its present size: the strips
        share the usable width by weight, except that a labels strip never gets less than its
        widest label needs in the least readable font (squeezed as far as it reads), with a pixel
        either side; the other strips then share what is left by weight. */
    void layOutStrips (int across);
    /** The least extent across of the labels strip of bar `index` (0 when its scale has no labels). */
    float getLeastLabelStripExtent (int index) const;
    /** The pixel, from the origin of the usable width, at which item k starts (k == number of
        items: where the last ends). */
    int getStripEdge (size_t k, int across) const;
    /** The part of the meter inside its margins, where its texts go. */
    juce::Rectangle<float> getTextArea() const;
    /** True when text ink there lies inside the text area and clear of the children over the
        face, of the ticks and of the texts drawn so far. */
    bool isFree (juce::Rectangle<float> ink) const;
    /** The free places of the text moved along the bars' axis by at most reach pixels, nearest
        first (in half pixels); none when there is none. */
    std::vector<DrawnText> findFreePlaces (const DrawnText& text, float reach) const;
    /** What the face shows of the scales and bars, to tell whether the face drawn last still holds. */
    juce::String describeFaceContent() const;

    /** The meter's cached image: hears the repaints asked for. */
    class RepaintRequests;

    LevelMeasurerGroup* measurerGroup = nullptr;
    GroupTickRelay groupTicks;
    bool rangeSwitchHovered = false;
    juce::Rectangle<int> rangeSwitchArea;
    juce::OwnedArray<BarComponent> bars;
    juce::OwnedArray<BarMeterOverloadLight> overloadLights;
    juce::Array<juce::Component::SafePointer<juce::Component>> overlays; ///< owned by their scale
    bool vertical = true;
    int barLayoutMode = BarLayout::pairsOuterScales;
    std::vector<BarLayoutItem> layoutItems;
    int totalWeight = 0;
    /** Where each item starts across the usable width, as a fraction of it (one more entry for
        the end), when a labels strip had to be widened at the present size; empty while the
        strips share the width by weight alone. */
    std::vector<double> widenedStripEdges;

    std::vector<DrawnText> drawnText;               ///< by the last paintFace
    juce::Rectangle<int> keptClearArea;             ///< the view's controls over the face
    bool namesBesideKeptArea = false;               ///< lying names stand right of the kept area
    std::vector<juce::Rectangle<float>> drawnTicks; ///< by the last paintFace
    juce::Image faceImage;                          ///< the meter's own drawing at faceScale (physical pixels)
    float faceScale = 0.0f;
    juce::String faceContent;    ///< describeFaceContent when the face was drawn
    juce::Image backgroundImage; ///< paintBackground alone at backgroundScale (physical pixels)
    float backgroundScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarMeterComponent)
};
