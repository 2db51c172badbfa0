#pragma once

#include "display/LevelMeasurerComponent.h"
#include "display/ScaleLabelPlacer.h"
#include "engine/LevelMeasurerGroup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class NeedleMeterComponent;

/** One needle: a line drawn in a small transparent component that covers only the line's bounding
    box (grown by a margin), so that moving the needle repaints no more than its old and new boxes.
    Takes no mouse clicks. Message thread. */
class NeedleComponent : public juce::Component
{
public:
    NeedleComponent (juce::Colour colour, float thicknessPixels);

    /** The line in this component's coordinates. */
    void setLine (juce::Line<float> lineInComponent);
    juce::Line<float> getLine() const noexcept { return line; }

    juce::Colour getColour() const noexcept { return colour; }
    float getThickness() const noexcept { return thickness; }

    void paint (juce::Graphics& g) override;

private:
    const juce::Colour colour;
    const float thickness;
    juce::Line<float> line;
};

/** One needle of a cell and, when it is the first holder of its cell, the cell's face: the
    meter's background and frame behind the cell, the over zone, the scale's ticks and labels and
    the cell label. The face is drawn into an image in physical pixels when the holder is resized
    or shown at another display scale, and only copied when painted; the face holder is opaque.
    The needle follows the measurer's level (capped at 1.2 of the scale) or, for a peak holder,
    its held peak (not capped). Takes no mouse clicks, so a click reaches the enclosing view.
    Message thread. */
class NeedleHolderComp : public LevelMeasurerComponent
{
public:
    /** Follows the measurer (null: none) with a needle of the colour and thickness. */
    NeedleHolderComp (NeedleMeterComponent& owner, LevelMeasurer* measurer, bool isPeakNeedle, bool drawsFace,
                      juce::Colour colour, float thickness);
    ~NeedleHolderComp() override;

    /** The furthest a level needle swings past full scale, as a scale position. */
    static constexpr float positionCap = 1.2f;

    bool isPeakNeedle() const noexcept { return followsHeldPeak; }
    bool drawsFace() const noexcept { return isFaceHolder; }
    const NeedleComponent& getNeedle() const noexcept { return needle; }

    /** The scale position the needle shows (-1 before the first update). */
    float getLastPosition() const noexcept { return lastPosition; }

    /** The needle's angle for a scale position, in radians clockwise from straight up: the rest
        position at -0.18 pi, full scale at +0.18 pi. */
    float angleForPosition (float position) const noexcept;

    /** The pivot in this holder's coordinates: centred, 1.5 heights below the top. */
    juce::Point<float> getPivot() const noexcept;

    /** Moves the needle to the measurer's current reading; nothing moves when the position did not
        change. */
    void levelMeasurerChanged (LevelMeasurer* m) override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void moved() override;

    /** The scale labels the face places at its present size, in this holder's coordinates
        (none for a holder without a face): the ones paint draws. */
    std::vector<DrawnText> placeLabels() const;

    /** The scale labels the face drew last, in this holder's coordinates (none before). */
    const std::vector<DrawnText>& getDrawnLabels() const noexcept { return drawnText; }

    /** A tick of the face's scale: a line from the arc's inner edge outwards, in this holder's
        coordinates. */
    struct Tick
    {
        juce::Line<float> line;
        float thickness = 0.0f;
        bool highlighted = false;
    };

    /** The ticks the face draws at its present size (none for a holder without a face). */
    std::vector<Tick> placeTicks() const;

    /** The cell label (the holder's name: the channel, or both of a pair) as the face sets it at
        its present size, centred below the scale, in this holder's coordinates; an empty text for
        a holder without a face or a name. Its box is as wide as the text: wider than the face, the
        text is cut short with an ellipsis. */
    DrawnText placeName() const;

    /** The face is drawn anew at the next paint (the meter behind it changed). */
    void invalidateFace() noexcept { face = {}; }

private:
    float readPosition() const;
    void renderFace (float scale);
    void paintFace (juce::Graphics& g);
    juce::Font getLabelFont() const;
    juce::Rectangle<int> nameRow() const;

    NeedleMeterComponent& owner;
    const bool followsHeldPeak;
    const bool isFaceHolder;
    NeedleComponent needle;
    float lastPosition = -1.0f;
    float needleRange[2] = {0.0f, 1.0f};
    juce::Image face;
    float faceScale = 0.0f;
    std::vector<DrawnText> drawnText;
};

/** The overload lamp of one measurer: the owner paints it for the measurer's over state; a click
    clears that measurer's overs and held peak, a pop-up click opens the enclosing view's context
    menu. Cached as an image, repainted only when the over state changes. Message thread. */
class NeedleMeterOverloadLight : public LevelMeasurerComponent
{
public:
    NeedleMeterOverloadLight (NeedleMeterComponent& owner, LevelMeasurer* measurer);

    /** The over state the lamp last showed. */
    int getShownOverState() const noexcept { return shownOverState; }

    void levelMeasurerChanged (LevelMeasurer* m) override;
    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    NeedleMeterComponent& owner;
    int shownOverState = 0;
};

/** Moving-coil style meters for the measurers of one group: a needle per measurer on a curved
    scale, a peak needle per measurer when asked, an overload lamp per measurer, in a grid of
    cells. In the paired form two measurers share a cell. The subclass paints the background, the
    cells' frames and the lamps.

    The owner sets the pairing, the peak needles, the layout mode and the grid size, then builds the
    children with setMeasurerGroup or createNeedleComponents. Message thread only. */
class NeedleMeterComponent : public juce::Component
{
public:
    NeedleMeterComponent();
    ~NeedleMeterComponent() override;

    /** Takes the group (not owned; null: none) and builds the children for it. */
    void setMeasurerGroup (LevelMeasurerGroup* group);
    LevelMeasurerGroup* getMeasurerGroup() const noexcept { return measurerGroup; }

    /** Deletes the children and builds them anew for the group's measurers, with the current
        pairing, peak needles and grid. */
    void createNeedleComponents();

    /** Two measurers in one cell (a stereo or mid/side pair). */
    void setPairedNeedles (bool shouldPair) noexcept
    {
        pairedNeedles = shouldPair;
        backdrop = {};
    }
    bool getPairedNeedles() const noexcept { return pairedNeedles; }

    /** A second needle per measurer that follows its held peak (none for a phase measurer). */
    void setShowPeakNeedles (bool shouldShow) noexcept { showPeakNeedles = shouldShow; }
    bool getShowPeakNeedles() const noexcept { return showPeakNeedles; }

    /** 0 one row, 1 one column, 2 block: stored for the owner; the layout follows the grid size. */
    void setLayoutMode (int mode) noexcept { layoutMode = mode; }
    int getLayoutMode() const noexcept { return layoutMode; }

    void setGridSize (int rows, int columns) noexcept;
    int getGridRows() const noexcept { return gridRows; }
    int getGridColumns() const noexcept { return gridColumns; }

    /** The rectangle of a cell in this component: the cells share the width and height evenly,
        with margins of 8 % of a cell's pitch between them and round the grid. A grid of zero rows
        or columns is taken as one. */
    virtual juce::Rectangle<int> getCellBounds (int cellIndex) const;

    /** The cell a holder or lamp of the given index sits in. */
    int getCellIndexForHolder (int holderIndex) const noexcept { return pairedNeedles ? holderIndex / 2 : holderIndex; }

    /** The children, one of each per measurer, in cell order. The peak holder may be null. */
    int getNumNeedleHolders() const noexcept { return (int)needleHolders.size(); }
    NeedleHolderComp* getNeedleHolder (int index) const noexcept;
    NeedleHolderComp* getPeakHolder (int index) const noexcept;
    NeedleMeterOverloadLight* getOverloadLight (int index) const noexcept;

    /** The whole meter's background. */
    virtual void paintBackground (juce::Graphics& g, int width, int height) = 0;

    /** One cell's frame and face background, with the origin at the cell's top left. */
    virtual void paintNeedleFrame (juce::Graphics& g, int cellIndex, int width, int height) = 0;

    /** A lamp: overNow while an over is in progress, overHeld while an ended one is held. */
    virtual void paintOverloadLight (bool overNow, bool overHeld, juce::Graphics& g, int width, int height,
                                     LevelMeasurer& measurer) = 0;

    /** Copies the background and the cells' frames from an image drawn once per size and display
        scale. */
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Draws the whole meter's background and every cell's frame (what lies behind the faces). */
    void paintBackdrop (juce::Graphics& g);

    /** A pop-up click on the meter's own area (outside lamps) opens the enclosing view's menu. */
    void mouseUp (const juce::MouseEvent& e) override;

    // The geometry of a cell, in fractions of its height (the sweep in fractions of pi).
    static constexpr float arcFraction = 0.36f; ///< sweep between rest and full scale
    static constexpr float pivotDepth = 1.5f;   ///< pivot below the cell's top
    static constexpr float scaleTop = 0.3f;     ///< top of a full tick at the centre line, below the top
    static constexpr float tickLength = 0.12f;  ///< length of a full tick

private:
    void deleteChildren();

    LevelMeasurerGroup* measurerGroup = nullptr;
    std::vector<std::unique_ptr<NeedleHolderComp>> needleHolders;
    std::vector<std::unique_ptr<NeedleHolderComp>> peakHolders;
    std::vector<std::unique_ptr<NeedleMeterOverloadLight>> overloadLights;
    bool pairedNeedles = false;
    bool showPeakNeedles = false;
    int layoutMode = 2;
    int gridRows = 1;
    int gridColumns = 1;
    juce::Image backdrop; ///< paintBackdrop at backdropScale (physical pixels)
    float backdropScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NeedleMeterComponent)
};
