/*
 * Draws a grid of needle meters: one cell per measurer, or one per pair when pairedNeedles is set,
 * each holding a needle holder, an optional peak holder and an overload lamp. NeedleMeterComponent
 * builds these children from the measurer group, lays them out in cells and caches the background
 * and frames in one image. The holder that draws a cell's face repaints its part of that backdrop,
 * the over zone, the ticks, the staggered labels and the cell name into an image of its own. On
 * each level change a holder only moves its small NeedleComponent, whose bounds are the needle's
 * bounding box, so the face is not repainted. The grid size must be set before
 * createNeedleComponents, because the phase meter's place in the first row is chosen only while
 * the children are built.
 */
#include "display/NeedleMeterComponent.h"

#include "display/MeterContextMenuHost.h"

#include <algorithm>
#include <cmath>

namespace
{
// Stroke widths in pixels for drawLine: the level needle, then the thinner peak needle.
constexpr float needleThickness = 2.5f;
constexpr float peakNeedleThickness = 1.1f;

// Needle colours: white needles with red peak needles, unless the channel sets its own colour; a
// pair in one cell tells its two needles apart by colour (left red, right light green, side
// yellow), their peak needles darkened to 5/7.
const juce::Colour white (0xffffffffu);
const juce::Colour red (0xffff0000u);
const juce::Colour lightGreen (0xff90ee90u);
const juce::Colour yellow (0xffffff00u);
// Used by darkenedForPeak on each of red, green and blue; the alpha stays as it is.
constexpr float peakDarkening = 0.71428573f; // 5/7

const juce::Colour overZoneColour (0x80ff0000u);
const juce::Colour highlightedMarkColour (0xe6ff0000u);
const juce::Colour cellLabelColour (0xb2ffffffu);

// Any value whose top byte is zero counts as unset, so the default colours apply.
bool isColourSet (juce::uint32 argb) noexcept
{
    return (argb >> 24) != 0;
}

juce::Colour darkenedForPeak (juce::Colour c) noexcept
{
    // The cast truncates toward zero: a channel of 255 becomes 182 (255 × 0.714 = 182.1).
    const auto scaled = [] (juce::uint8 v) { return (juce::uint8) ((float)v * peakDarkening); };
    return juce::Colour (scaled (c.getRed()), scaled (c.getGreen()), scaled (c.getBlue()), c.getAlpha());
}

struct NeedleColours
{
    juce::Colour needle = white;
    juce::Colour peak = red;
};

// Order of choice: the channel's own needle colour, with the peak taking it too unless the channel
// sets its own peak colour; otherwise in a pair a colour by kind with a darkened peak; otherwise
// yellow for a side meter and white for the rest, each with a red peak. A null measurer gets the
// defaults.
NeedleColours chooseColours (const LevelMeasurer* m, bool paired)
{
    NeedleColours colours;
    if (m == nullptr)
        return colours;

    if (isColourSet (m->needleColour))
    {
        colours.needle = colours.peak = juce::Colour (m->needleColour);
        if (isColourSet (m->peakColour))
            colours.peak = juce::Colour (m->peakColour);
    }
    else if (paired)
    {
        switch (m->getKind())
        {
        case LevelMeasurer::evenChannel:
            colours.needle = red;
            break;
        case LevelMeasurer::oddChannel:
            colours.needle = lightGreen;
            break;
        case LevelMeasurer::side:
            colours.needle = yellow;
            break;
        default:
            colours.needle = white;
            break;
        }
        colours.peak = darkenedForPeak (colours.needle);
    }
    else if (m->getKind() == LevelMeasurer::side)
    {
        colours.needle = yellow;
    }
    return colours;
}

/** Nearest integer, ties to even. */
int roundEven (float v) noexcept
{
    // std::nearbyint follows the current rounding mode, which rounds ties to even by default: 2.5
    // gives 2 and 3.5 gives 4.
    return (int)std::nearbyint (v);
}
} // namespace

//==============================================================================
NeedleComponent::NeedleComponent (juce::Colour c, float thicknessPixels) : colour (c), thickness (thicknessPixels)
{
    // The needle takes no clicks, so clicks pass to the components beneath it.
    setInterceptsMouseClicks (false, false);
}

void NeedleComponent::setLine (juce::Line<float> lineInComponent)
{
    line = lineInComponent;
    // Repaints only the needle's own small bounds, not the face below it.
    repaint();
}

void NeedleComponent::paint (juce::Graphics& g)
{
    g.setColour (colour);
    g.drawLine (line, thickness);
}

//==============================================================================
NeedleHolderComp::NeedleHolderComp (NeedleMeterComponent& o, LevelMeasurer* m, bool isPeakNeedle, bool drawsFace,
                                    juce::Colour colour, float thickness)
    : owner (o), followsHeldPeak (isPeakNeedle), isFaceHolder (drawsFace), needle (colour, thickness)
{
    // The needle's position range is read from the scale once, here at construction;
    // angleForPosition maps positions across it.
    if (m != nullptr)
        m->getScale().getPositionRange (false, needleRange);

    addAndMakeVisible (needle);
    setInterceptsMouseClicks (false, false);
    // Only the face holder paints the whole cell. The others stay transparent so that the face
    // below them shows through.
    setOpaque (isFaceHolder);
    setLevelMeasurer (m);
}

NeedleHolderComp::~NeedleHolderComp()
{
    // Detaches the member needle from this holder before the member is destroyed.
    removeChildComponent (&needle);
}

// Maps the position linearly onto an arc of arcFraction × π centred on straight up. A fraction of
// 0 gives −arcFraction·π/2, 0.5 gives 0 and 1 gives +arcFraction·π/2. With a zero span the offset
// from the range's start is used instead, so there is no division by zero.
float NeedleHolderComp::angleForPosition (float position) const noexcept
{
    constexpr float pi = juce::MathConstants<float>::pi;
    const float span = needleRange[1] - needleRange[0];
    const float fraction = span != 0.0f ? (position - needleRange[0]) / span : position - needleRange[0];
    return NeedleMeterComponent::arcFraction * pi * fraction - 0.5f * NeedleMeterComponent::arcFraction * pi;
}

juce::Point<float> NeedleHolderComp::getPivot() const noexcept
{
    // The width is halved in integers, so odd widths round down (101 gives x = 50). The pivot lies
    // pivotDepth × height down from the top.
    return {(float)(getWidth() / 2), NeedleMeterComponent::pivotDepth * (float)getHeight()};
}

float NeedleHolderComp::readPosition() const
{
    if (measurer == nullptr)
        return 0.0f;

    const auto& scale = measurer->getScale();
    const auto parameters = measurer->getParameters();
    // The peak needle follows the held peak uncapped; the level needle is clamped to positionCap.
    if (followsHeldPeak)
        return scale.levelToPosition (parameters, (float)measurer->heldPeak.get());
    return juce::jmin (positionCap, scale.levelToPosition (parameters, (float)measurer->level.get()));
}

void NeedleHolderComp::levelMeasurerChanged (LevelMeasurer*)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const float position = readPosition();
    // An exact float comparison skips all geometry when nothing moved; resized sets lastPosition
    // to −1 to force a new layout.
    if (position == lastPosition)
        return;
    lastPosition = position;

    const float h = (float)getHeight();
    const float angle = angleForPosition (position);
    // The tip reaches half a tick length inside the scale top, which is the middle of a
    // full-length tick, since ticks run from depth − tick to depth − tick + tick × length.
    const float tipRadius =
        (NeedleMeterComponent::pivotDepth - NeedleMeterComponent::scaleTop - 0.5f * NeedleMeterComponent::tickLength) *
        h;
    const auto pivot = getPivot();
    const juce::Line<float> line (pivot,
                                  {pivot.x + tipRadius * std::sin (angle), pivot.y - tipRadius * std::cos (angle)});

    const auto shown = needle.getLine();
    const auto offset = needle.getPosition().toFloat();
    // If the needle already shows this line where it is, nothing changes; the width check makes
    // the first call always set bounds.
    if (needle.getWidth() > 0 && shown.getStart() + offset == line.getStart() &&
        shown.getEnd() + offset == line.getEnd())
        return;

    // The box grows with the cell; at least half the stroke and a pixel of anti-aliasing on each
    // side, so that a needle in a small cell is not cut off along its edges.
    const float margin = juce::jmax (needle.getThickness() * 0.01f * h, 0.5f * needle.getThickness() + 1.0f);
    const int x = roundEven (juce::jmin (line.getStartX(), line.getEndX()) - margin);
    const int y = roundEven (juce::jmin (line.getStartY(), line.getEndY()) - margin);
    const int right = roundEven (juce::jmax (line.getStartX(), line.getEndX()) + margin);
    const int bottom = roundEven (juce::jmax (line.getStartY(), line.getEndY()) + margin);

    // The box is the rounded bounding box of the line plus the margin. The line is then shifted
    // into the needle's own coordinates, so only that box repaints.
    needle.setBounds (x, y, right - x, bottom - y);
    const juce::Point<float> origin ((float)x, (float)y);
    needle.setLine ({line.getStart() - origin, line.getEnd() - origin});
}

void NeedleHolderComp::resized()
{
    // A new size changes the face and the needle's geometry, so both are rebuilt.
    invalidateFace();
    if (measurer != nullptr)
    {
        lastPosition = -1.0f;
        levelMeasurerChanged (measurer);
    }
}

void NeedleHolderComp::moved()
{
    // The face contains the owner's backdrop at this holder's position (see paintFace), so a move
    // alone invalidates it.
    invalidateFace();
}

void NeedleHolderComp::paint (juce::Graphics& g)
{
    if (! isFaceHolder || getWidth() <= 0 || getHeight() <= 0)
        return;

    // The scale is at least 1. The face is rendered again when the physical scale changes, for
    // example on another display.
    const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (! face.isValid() || scale != faceScale)
        renderFace (scale);

    // The image has ceil(width × scale) pixels and is stretched onto the logical bounds.
    g.drawImage (face, getLocalBounds().toFloat());
}

void NeedleHolderComp::renderFace (float scale)
{
    faceScale = scale;
    // An RGB image without alpha suffices because the face is opaque and covers the whole cell.
    face = juce::Image (juce::Image::RGB, juce::jmax (1, (int)std::ceil ((float)getWidth() * scale)),
                        juce::jmax (1, (int)std::ceil ((float)getHeight() * scale)), true);
    juce::Graphics g (face);
    g.addTransform (juce::AffineTransform::scale (scale));
    paintFace (g);
}

juce::Font NeedleHolderComp::getLabelFont() const
{
    // Labels of up to two characters are set larger than longer ones.
    int longest = 1;
    if (measurer != nullptr)
    {
        const auto& scale = measurer->getScale();
        for (int i = 0; i < scale.getNumMarks (false); ++i)
        {
            juce::String label;
            float length = 0.0f;
            bool highlighted = false;
            scale.getMark (i, false, label, length, highlighted);
            longest = juce::jmax (longest, label.length());
        }
    }
    // Labels take 13% of the height, or 9% when any label is longer than two characters: a cell
    // 200 high gives 26 or 18. The clamp keeps the height positive in tiny cells.
    const float fontHeight = juce::jlimit (0.1f, 10000.0f, (longest > 2 ? 0.9f : 1.3f) * 0.1f * (float)getHeight());
    return juce::Font (fontHeight, juce::Font::bold).withHorizontalScale (0.85f);
}

std::vector<DrawnText> NeedleHolderComp::placeLabels() const
{
    if (measurer == nullptr || ! isFaceHolder || getWidth() <= 0 || getHeight() <= 0)
        return {};

    const auto& scale = measurer->getScale();
    const float h = (float)getHeight();
    const auto pivot = getPivot();
    const float depth = NeedleMeterComponent::pivotDepth - NeedleMeterComponent::scaleTop;
    const float tick = NeedleMeterComponent::tickLength;
    const auto labelFont = getLabelFont();

    // Where marks crowd (the low end of a DIN or dBFS scale), a label that would touch its
    // neighbour moves a row (or a third more) further out from the pivot, as printed scales
    // stagger their numbers;
    // where that row has no room either (or would run out of the face or under a lamp), it is left
    // out rather than printed over its neighbour. The labels at the scale's ends and its reference
    // mark stay.
    const auto reference = referencePositionOf (*measurer);
    const float row = labelFont.getHeight();
    const auto cell = getLocalBounds().toFloat();
    std::vector<juce::Rectangle<float>> lamps;
    // Walks the lamps until getOverloadLight returns null for an out-of-range index. It converts
    // each visible lamp's bounds from the owner's coordinates into this holder's.
    for (int i = 0; auto* lamp = owner.getOverloadLight (i); ++i)
        if (lamp->isVisible())
            lamps.push_back (getLocalArea (&owner, lamp->getBounds()).toFloat());
    const auto isClear = [&] (juce::Rectangle<float> ink)
    {
        // A place counts as clear only when it lies whole inside the cell and touches no visible
        // lamp.
        return cell.contains (ink) &&
               std::none_of (lamps.begin(), lamps.end(), [&] (const auto& lamp) { return lamp.intersects (ink); });
    };

    ScaleLabelPlacer placer (0.25f * labelFont.getHeight());
    std::vector<std::pair<std::vector<DrawnText>, bool>> candidates;
    // Marks run from last to first, so candidates[0] is the last mark and the final candidate is
    // the first mark.
    for (int i = scale.getNumMarks (false); --i >= 0;)
    {
        juce::String label;
        float length = 0.0f;
        bool highlighted = false;
        const float position = scale.getMark (i, false, label, length, highlighted);
        const float angle = angleForPosition (position);
        if (label.isEmpty())
            continue;
        // The labels sit a tenth of the height beyond the tick's outer end; for a full tick that
        // is depth × h + 0.1 × h from the pivot.
        const float radius = (depth - tick + tick * length) * h + 0.1f * h;
        const auto width = labelFont.getStringWidthFloat (label);
        std::vector<DrawnText> places;
        // There are three rows: on the arc, one font row out, and 1.3 rows out. The first is
        // always offered; the farther ones only when they are clear.
        for (const float out : {0.0f, row, 1.3f * row})
        {
            const juce::Point<float> anchor (pivot.x + (radius + out) * std::sin (angle),
                                             pivot.y - (radius + out) * std::cos (angle));
            auto place = DrawnText::set (label, labelFont,
                                         juce::Rectangle<float> (width, labelFont.getHeight()).withCentre (anchor));
            if (out == 0.0f || isClear (place.area))
                places.push_back (std::move (place));
        }
        candidates.emplace_back (std::move (places), isReferencePosition (reference, position));
    }
    for (size_t k = 0; k < candidates.size(); ++k)
        placer.add (std::move (candidates[k].first), candidates[k].second || k == 0 || k + 1 == candidates.size());
    return placer.choose();
}

std::vector<NeedleHolderComp::Tick> NeedleHolderComp::placeTicks() const
{
    std::vector<Tick> ticks;
    if (measurer == nullptr || ! isFaceHolder || getWidth() <= 0 || getHeight() <= 0)
        return ticks;
    const auto& scale = measurer->getScale();
    const float h = (float)getHeight();
    const auto pivot = getPivot();
    const float depth = NeedleMeterComponent::pivotDepth - NeedleMeterComponent::scaleTop;
    const float tick = NeedleMeterComponent::tickLength;
    const float r0 = (depth - tick) * h; // where every tick starts
    const auto pointAt = [pivot] (float radius, float angle)
    { return juce::Point<float> (pivot.x + radius * std::sin (angle), pivot.y - radius * std::cos (angle)); };

    for (int i = scale.getNumMarks (false); --i >= 0;)
    {
        juce::String label;
        float length = 0.0f;
        bool highlighted = false;
        const float angle = angleForPosition (scale.getMark (i, false, label, length, highlighted));
        const float r1 = (depth - tick + tick * length) * h;
        if (length > 0.0f)
            ticks.push_back ({{pointAt (r0, angle), pointAt (r1, angle)}, 2.5f * 0.008f * length * h, highlighted});
    }
    return ticks;
}

void NeedleHolderComp::paintFace (juce::Graphics& g)
{
    // What lies behind the cell: the meter's background and the cell's frame.
    g.saveState();
    // Runs the owner's backdrop painting shifted so that the part behind this cell lands at the
    // face's origin; the opaque face then needs no transparency.
    g.setOrigin (-getPosition());
    owner.paintBackdrop (g);
    g.restoreState();

    if (measurer == nullptr)
        return;

    const auto& scale = measurer->getScale();
    const float h = (float)getHeight();
    const auto pivot = getPivot();
    const float depth = NeedleMeterComponent::pivotDepth - NeedleMeterComponent::scaleTop;
    const float tick = NeedleMeterComponent::tickLength;
    const float r0 = (depth - tick) * h; // where every tick starts

    // The over zone: a translucent red band along the outer side of the tick base.
    float zoneStart = 0.0f, zoneEnd = 0.0f, zoneWidth = 0.0f;
    // The band's outer radius is (depth − tick + tick × zoneWidth) × h, so it reaches zoneWidth of
    // a tick length beyond the tick base at r0. The ratio passed is that radius over r0.
    if (scale.getNeedleFactors (zoneStart, zoneEnd, zoneWidth) && zoneEnd > zoneStart && r0 > 0.0f)
    {
        juce::Path zone;
        zone.addPieSegment (pivot.x - r0, pivot.y - r0, 2.0f * r0, 2.0f * r0, angleForPosition (zoneStart),
                            angleForPosition (zoneEnd), (depth - tick * (1.0f - zoneWidth)) * h / r0);
        g.setColour (overZoneColour);
        g.fillPath (zone);
    }

    for (const auto& mark : placeTicks())
    {
        g.setColour (mark.highlighted ? highlightedMarkColour : white);
        g.drawLine (mark.line, mark.thickness);
    }

    g.setColour (white);
    g.setFont (getLabelFont());
    // The placed labels are also kept in drawnText, so they match what the face shows until it is
    // next rendered.
    drawnText = placeLabels();
    for (const auto& label : drawnText)
        g.drawText (label.text, label.box.withSizeKeepingCentre (400.0f, 400.0f), juce::Justification::centred, false);

    g.setFont (getLabelFont().withHeight (0.15f * h));
    g.setColour (cellLabelColour);
    // Drawn centred on the one-pixel row and shortened with an ellipsis if it is wider than the
    // cell.
    g.drawText (getName(), nameRow(), juce::Justification::centred, true);
}

juce::Rectangle<int> NeedleHolderComp::nameRow() const
{
    // A row a pixel high: the name's middle lies on it, whatever the font's height.
    return {0, roundEven (0.7f * (float)getHeight()), getWidth(), 1};
}

DrawnText NeedleHolderComp::placeName() const
{
    // Only a named face holder with a size has a name to place; otherwise it returns an empty
    // DrawnText.
    if (! isFaceHolder || getName().isEmpty() || getWidth() <= 0 || getHeight() <= 0)
        return {};
    const auto font = getLabelFont().withHeight (0.15f * (float)getHeight());
    const auto row = nameRow().toFloat();
    return DrawnText::set (
        getName(), font,
        juce::Rectangle<float> (font.getStringWidthFloat (getName()), font.getHeight()).withCentre (row.getCentre()));
}

//==============================================================================
NeedleMeterOverloadLight::NeedleMeterOverloadLight (NeedleMeterComponent& o, LevelMeasurer* m) : owner (o)
{
    // The lamp takes clicks for the menu and for resetting overs. Buffering keeps its painting
    // cached until repaint is called.
    setInterceptsMouseClicks (true, false);
    setBufferedToImage (true);
    setLevelMeasurer (m);
}

void NeedleMeterOverloadLight::levelMeasurerChanged (LevelMeasurer*)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (measurer != nullptr && measurer->overState.get() != shownOverState)
    {
        shownOverState = measurer->overState.get();
        repaint();
    }
}

void NeedleMeterOverloadLight::paint (juce::Graphics& g)
{
    if (measurer == nullptr)
        return;

    // The state is read again here, so the cached image and shownOverState agree even when the
    // repaint came from elsewhere.
    shownOverState = measurer->overState.get();
    owner.paintOverloadLight (shownOverState == LevelMeasurer::overNow, shownOverState == LevelMeasurer::overHeld, g,
                              getWidth(), getHeight(), *measurer);
}

void NeedleMeterOverloadLight::mouseUp (const juce::MouseEvent& e)
{
    // A drag ends without any action.
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    if (MeterContextMenuHost::isPopupClick (e))
    {
        MeterContextMenuHost::showFor (*this);
        return;
    }

    // Clears this measurer's overs and held peak; the next group tick repaints the lamp and the
    // peak needle.
    if (measurer != nullptr)
        measurer->resetOvers();
}

//==============================================================================
NeedleMeterComponent::NeedleMeterComponent()
{
    setOpaque (true);
}

NeedleMeterComponent::~NeedleMeterComponent()
{
    deleteChildren();
}

void NeedleMeterComponent::deleteChildren()
{
    // Each cell's face copies this backdrop, and all of them are rebuilt with the children.
    backdrop = {}; // the cells go with the children
    // The three vectors are kept the same length, since createNeedleComponents inserts into all
    // three together. Each cell's lamp, needle holder and peak holder are reset from last to first
    // before the vectors are cleared.
    for (auto i = needleHolders.size(); i-- > 0;)
    {
        overloadLights[i].reset();
        needleHolders[i].reset();
        peakHolders[i].reset();
    }
    overloadLights.clear();
    needleHolders.clear();
    peakHolders.clear();
}

void NeedleMeterComponent::setMeasurerGroup (LevelMeasurerGroup* group)
{
    // Clears the children first, so no child keeps a measurer of the old group.
    deleteChildren();
    measurerGroup = group;
    createNeedleComponents();
}

void NeedleMeterComponent::setGridSize (int rows, int columns) noexcept
{
    gridRows = rows;
    gridColumns = columns;
    // Only the cached backdrop is dropped here. The children keep their bounds until resized or
    // createNeedleComponents runs, and the phase meter's place is chosen only when they are built.
    backdrop = {};
}

NeedleHolderComp* NeedleMeterComponent::getNeedleHolder (int index) const noexcept
{
    // Returns null out of range; the lamp loop in placeLabels relies on this to stop.
    return juce::isPositiveAndBelow (index, needleHolders.size()) ? needleHolders[(size_t)index].get() : nullptr;
}

NeedleHolderComp* NeedleMeterComponent::getPeakHolder (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, peakHolders.size()) ? peakHolders[(size_t)index].get() : nullptr;
}

NeedleMeterOverloadLight* NeedleMeterComponent::getOverloadLight (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, overloadLights.size()) ? overloadLights[(size_t)index].get() : nullptr;
}

void NeedleMeterComponent::createNeedleComponents()
{
    JUCE_ASSERT_MESSAGE_THREAD

    deleteChildren();
    if (measurerGroup == nullptr)
        return;

    const int count = measurerGroup->getNumMeasurers();
    for (int i = 0; i < count; ++i)
    {
        // In a pair the two measurers trade places, so the left channel's needle lies on top.
        const int measurerIndex = pairedNeedles ? ((i ^ 1) < count ? (i ^ 1) : count - 1) : i;
        auto* m = measurerGroup->getMeasurer (measurerIndex);
        const int kind = m != nullptr ? m->getKind() : LevelMeasurer::evenChannel;
        const auto colours = chooseColours (m, pairedNeedles);
        // The second holder of a pair draws no face; the first one's face fills the shared cell.
        const bool isSecondOfPair = pairedNeedles && (i % 2) == 1;

        // The cell label: both short names for a pair, else the long name.
        juce::String cellLabel;
        // The pair's label names measurers i and i + 1 in their own order, not in the swapped one.
        if (pairedNeedles && i + 1 < count)
        {
            auto* first = measurerGroup->getMeasurer (i);
            auto* second = measurerGroup->getMeasurer (i + 1);
            cellLabel = (first != nullptr ? first->getName() : juce::String()) + " & " +
                        (second != nullptr ? second->getName() : juce::String());
        }
        else if (m != nullptr)
        {
            cellLabel = m->getLongName();
        }

        std::unique_ptr<NeedleHolderComp> peakHolder;
        // A phase meter has no peak needle. The peak holder is added before the needle holder, so
        // the level needle lies above it, and the peak holder draws the face when it exists.
        if (showPeakNeedles && kind != LevelMeasurer::phase)
        {
            peakHolder = std::make_unique<NeedleHolderComp> (*this, m, true, ! isSecondOfPair, colours.peak,
                                                             peakNeedleThickness);
            if (peakHolder->drawsFace())
                peakHolder->setName (cellLabel);
            addAndMakeVisible (*peakHolder);
        }

        // A phase meter after an even number (four or more) of channel meters in a grid of two or
        // more rows goes to the end of the first row.
        int index = (int)needleHolders.size();
        // Example: 4 channel holders and a phase meter in 2 rows of 3 columns gives index
        // jlimit(0, 4, 2) = 2, the end of the first row.
        if (kind == LevelMeasurer::phase && index % 2 == 0 && index >= 4 && gridRows >= 2)
            index = juce::jlimit (0, (int)needleHolders.size(), gridColumns - 1);

        const bool needleDrawsFace = ! isSecondOfPair && peakHolder == nullptr;
        auto needleHolder =
            std::make_unique<NeedleHolderComp> (*this, m, false, needleDrawsFace, colours.needle, needleThickness);
        if (needleDrawsFace)
            needleHolder->setName (cellLabel);
        addAndMakeVisible (*needleHolder);

        auto lamp = std::make_unique<NeedleMeterOverloadLight> (*this, m);
        addAndMakeVisible (*lamp);

        // Inserted at the same index into all three vectors so that they stay parallel; peakHolder
        // may be null.
        peakHolders.insert (peakHolders.begin() + index, std::move (peakHolder));
        needleHolders.insert (needleHolders.begin() + index, std::move (needleHolder));
        overloadLights.insert (overloadLights.begin() + index, std::move (lamp));
    }

    repaint();
    // Lays out the new children in their cells.
    resized();
}

juce::Rectangle<int> NeedleMeterComponent::getCellBounds (int cellIndex) const
{
    // A grid without rows or columns (no measurer, nothing routed) is laid out as one cell.
    const int columns = juce::jmax (1, gridColumns);
    const int rows = juce::jmax (1, gridRows);
    const float width = (float)getWidth();
    const float height = (float)getHeight();
    const float marginX = width * 0.08f / (float)columns;
    const float marginY = height * 0.08f / (float)rows;
    const float pitchX = (width - marginX) / (float)columns;
    const float pitchY = (height - marginY) / (float)rows;
    const int row = cellIndex / columns;
    const int column = cellIndex - row * columns;

    return {roundEven (marginX + pitchX * (float)column), roundEven (marginY + pitchY * (float)row),
            roundEven (pitchX - marginX), roundEven (pitchY - marginY)};
}

void NeedleMeterComponent::resized()
{
    backdrop = {};
    for (int i = getNumNeedleHolders(); --i >= 0;)
    {
        const auto cell = getCellBounds (getCellIndexForHolder (i));

        if (auto* lamp = overloadLights[(size_t)i].get())
        {
            // In a pair, the first holder's lamp sits a ninth of the cell width left of the
            // second's, so both lamps show in the shared cell.
            const int shift = (pairedNeedles && i % 2 == 0) ? cell.getWidth() / 9 : 0;
            lamp->setBounds (cell.getRight() - cell.getWidth() / 6 - shift, cell.getY(), cell.getWidth() / 6,
                             cell.getHeight() / 4);
        }

        // The background behind a holder changes with the meter's size even where the cell stays.
        for (auto* holder : {needleHolders[(size_t)i].get(), peakHolders[(size_t)i].get()})
        {
            if (holder != nullptr)
            {
                holder->setBounds (cell);
                holder->invalidateFace();
            }
        }
    }
}

void NeedleMeterComponent::paint (juce::Graphics& g)
{
    // The background and the frames change only with the size, the cells and the display scale:
    // they are drawn once into an opaque image in physical pixels and copied from there.
    const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = juce::jmax (1, (int)std::ceil ((float)getWidth() * scale));
    const int h = juce::jmax (1, (int)std::ceil ((float)getHeight() * scale));
    // Rebuilt whenever the image is missing or the physical scale or size has changed; w and h are
    // in physical pixels.
    if (! backdrop.isValid() || backdropScale != scale || backdrop.getWidth() != w || backdrop.getHeight() != h)
    {
        backdrop = juce::Image (juce::Image::RGB, w, h, true);
        juce::Graphics bg (backdrop);
        bg.addTransform (juce::AffineTransform::scale (scale));
        paintBackdrop (bg);
        backdropScale = scale;
    }
    // The image is drawn at w / scale by h / scale logical pixels, at least the component's size.
    g.drawImage (backdrop, juce::Rectangle<float> ((float)w / scale, (float)h / scale));
}

void NeedleMeterComponent::paintBackdrop (juce::Graphics& g)
{
    paintBackground (g, getWidth(), getHeight());

    // The two holders of a pair share one cell, whose frame is painted once.
    const int numHolders = getNumNeedleHolders();
    // With pairs, 5 holders make 3 cells, the last one holding a single needle.
    const int numCells = pairedNeedles ? (numHolders + 1) / 2 : numHolders;
    for (int cell = numCells; --cell >= 0;)
    {
        const auto bounds = getCellBounds (cell);
        g.saveState();
        g.setOrigin (bounds.getPosition());
        paintNeedleFrame (g, cell, bounds.getWidth(), bounds.getHeight());
        g.restoreState();
    }
}

void NeedleMeterComponent::mouseUp (const juce::MouseEvent& e)
{
    // Only an undragged popup click opens the menu; other clicks are ignored here.
    if (MeterContextMenuHost::isPopupClick (e) && ! e.mouseWasDraggedSinceMouseDown())
        MeterContextMenuHost::showFor (*this);
}
