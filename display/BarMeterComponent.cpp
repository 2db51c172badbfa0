#include "display/BarMeterComponent.h"

#include "display/BarComponent.h"
#include "display/BarMeterOverloadLight.h"
#include "display/MeterContextMenuHost.h"
#include "display/ScaleLabelPlacer.h"
#include "engine/LevelMeasurerGroup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace
{
const juce::Colour textColour (0xffdddddd); // white darkened by 0.15
const juce::Colour highlightColour (0xffff0000);
const juce::Colour barOverZoneColour (0xbfff0000);
const juce::Colour rangeSwitchFill (0xff2d2d2d);
const juce::Colour rangeSwitchOutline (0xff555555);

/** Nearest integer, halves to even. */
int roundEven (double v) noexcept
{
    return static_cast<int> (std::nearbyint (v));
}

float keptFontHeight (float h) noexcept
{
    return juce::jlimit (0.1f, 10000.0f, h);
}

/** The font for texts that share a width: the given font when the widest fits; else squeezed
    sideways no more than BarMeterComponent::leastHorizontalScale and, where that is not enough,
    set smaller, down to the least readable height. A text still wider than the room then
    overhangs it (its place decides whether it is drawn). */
juce::Font fitToWidth (juce::Font font, const juce::StringArray& texts, float room)
{
    float widest = 0.0f;
    for (const auto& text : texts)
    {
        // The ink may overhang the advance width: the ink keeps to the room as well.
        const float ink = DrawnText::set (text, font, {}).area.getWidth();
        widest = juce::jmax (widest, std::ceil (font.getStringWidthFloat (text)), ink);
    }
    if (widest <= room || widest <= 0.0f)
        return font;

    const float squeeze = juce::jmax (0.0f, room) / widest;
    if (squeeze >= BarMeterComponent::leastHorizontalScale)
    {
        font.setHorizontalScale (squeeze);
        return font;
    }
    font.setHorizontalScale (BarMeterComponent::leastHorizontalScale);
    const float smaller = font.getHeight() * squeeze / BarMeterComponent::leastHorizontalScale;
    font.setHeight (
        keptFontHeight (juce::jmax (smaller, juce::jmin (font.getHeight(), BarMeterComponent::minimumTextHeight))));
    return font;
}

/** The loudness types that lay their overlays into the meter: all but the simple view, which has
    its own. */
bool isLayoutLoudnessType (MeterType type) noexcept
{
    return isLoudnessType (type) && type != MeterType::Loudness_EBU_SimpleView;
}
} // namespace

/** Paints the meter as it would be painted without it, and notes every repaint asked for the
    whole meter (a repaint of the meter itself, or of a child that covers it): the meter's
    cached-image hook is the one place that hears of them. */
class BarMeterComponent::RepaintRequests : public juce::CachedComponentImage
{
public:
    explicit RepaintRequests (juce::Component& meter) : owner (meter) {}

    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }

    bool invalidateAll() override
    {
        wholeRepaintAsked = true;
        return true;
    }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        if (area.contains (owner.getLocalBounds()))
            wholeRepaintAsked = true;
        return true;
    }

    void releaseResources() override {}

    bool wholeRepaintAsked = true;

private:
    juce::Component& owner;
};

BarMeterComponent::BarMeterComponent()
{
    setCachedComponentImage (new RepaintRequests (*this));
    setOpaque (true);
    // The meter's hitTest decides which points it takes (the range switch and its children);
    // bars take no clicks, so clicks on them come to the meter.
    setInterceptsMouseClicks (true, true);

    groupTicks.onTick = [this] (juce::uint32 nowMs)
    {
        for (auto& overlay : overlays)
            if (overlay != nullptr)
                GroupTickFollower::tellTree (*overlay, nowMs);
    };
}

BarMeterComponent::~BarMeterComponent()
{
    groupTicks.setGroup (nullptr);
    for (auto& overlay : overlays)
        if (overlay != nullptr)
            removeChildComponent (overlay);
    deleteBarsAndLamps();
}

void BarMeterComponent::deleteBarsAndLamps()
{
    for (int i = bars.size(); --i >= 0;)
        bars.remove (i);
    for (int i = overloadLights.size(); --i >= 0;)
        overloadLights.remove (i);
}

void BarMeterComponent::setMeasurerGroup (LevelMeasurerGroup* group)
{
    deleteBarsAndLamps();
    measurerGroup = group;
    groupTicks.setGroup (group);
    createBarComponents();
}

MeterType BarMeterComponent::getMeterType() const noexcept
{
    return static_cast<MeterType> (measurerGroup != nullptr ? measurerGroup->meterType : 0);
}

void BarMeterComponent::createBarComponents()
{
    JUCE_ASSERT_MESSAGE_THREAD
    deleteBarsAndLamps();

    // The previous overlays may be gone with their scale (then they have left the children).
    for (auto& overlay : overlays)
        if (overlay != nullptr)
            removeChildComponent (overlay);
    overlays.clear();
    faceImage = {};
    backgroundImage = {};

    if (measurerGroup == nullptr)
    {
        repaint();
        resized();
        return;
    }

    layoutItems.clear();
    createLayoutItems();
    totalWeight = 0;
    for (const auto& item : layoutItems)
        totalWeight += item.weight;

    const int n = measurerGroup->getNumMeasurers();
    for (int i = 0; i < n; ++i)
    {
        auto* m = measurerGroup->getMeasurer (i);
        if (m == nullptr)
            continue;

        float range[2] = {0.0f, 1.0f};
        m->getScale().getPositionRange (true, range);
        auto* bar =
            bars.add (new BarComponent (*this, vertical, m->getKind() == LevelMeasurer::phase, range[0], range[1]));
        bar->setLevelMeasurer (m);
        addAndMakeVisible (bar);

        int acc = 0;
        for (const auto& item : layoutItems)
        {
            if (item.kind == BarLayoutItem::bar && item.index == i)
            {
                if (totalWeight > 0)
                    bar->setRelativePlace ((float)acc / (float)totalWeight, (float)item.weight / (float)totalWeight);
                break;
            }
            acc += item.weight;
        }

        auto* lamp = overloadLights.add (new BarMeterOverloadLight (*this));
        lamp->setLevelMeasurer (m);
        lamp->levelMeasurerChanged (m); // a rebuilt lamp starts from the state the tick last told
        addAndMakeVisible (lamp);

        if (i == 0)
        {
            for (auto* overlay : m->getScale().getOverlays())
            {
                if (overlay == nullptr)
                    continue;
                overlays.add (juce::Component::SafePointer<juce::Component> (overlay));
                addChildComponent (overlay); // an overlay decides its own visibility
                overlay->toFront (false);
            }
            // The second overlay (a loudness scale's big text) lies over the others.
            if (overlays.size() >= 2 && overlays[1] != nullptr)
                overlays[1]->toFront (false);
        }
    }

    repaint();
    resized();
}

//==============================================================================
void BarMeterComponent::createLayoutItems()
{
    const int n = measurerGroup != nullptr ? measurerGroup->getNumMeasurers() : 0;

    if (barLayoutMode == BarLayout::pairs && n >= 2)
    {
        const int labelWeight = vertical ? 110 : 70;
        addGap (30);
        addLayoutItem (90, 0, BarLayoutItem::bar);
        addLayoutItem (80, 0, BarLayoutItem::trailingScale);
        if (vertical)
            addGap (10);
        addLayoutItem (labelWeight, 0, BarLayoutItem::labels);
        if (vertical)
            addGap (10);
        addLayoutItem (80, 1, BarLayoutItem::leadingScale);
        addLayoutItem (90, 1, BarLayoutItem::bar);
        if (n >= 3)
        {
            addGap (100);
            addLayoutItem (90, 2, BarLayoutItem::bar);
            addLayoutItem (80, 2, BarLayoutItem::trailingScale);
            if (vertical)
                addGap (10);
            addLayoutItem (labelWeight, 2, BarLayoutItem::labels);
            if (vertical)
                addGap (10);
        }
        if (n >= 4)
        {
            addLayoutItem (80, 3, BarLayoutItem::leadingScale);
            addLayoutItem (90, 3, BarLayoutItem::bar);
        }
        addGap (30);
        return;
    }

    if (barLayoutMode == BarLayout::pairsOuterScales && n >= 2)
    {
        addLayoutItem (100, 0, BarLayoutItem::labels);
        for (int i = 0; i < n; ++i)
        {
            const bool isEven = i % 2 == 0;
            if (isEven)
                addLayoutItem (70, 0, BarLayoutItem::leadingScale);
            addLayoutItem (100, i, BarLayoutItem::bar);
            if (i == n - 1)
            {
                addLayoutItem (70, n - 1, BarLayoutItem::trailingScale);
            }
            else if (! isEven)
            {
                addLayoutItem (70, i, BarLayoutItem::trailingScale);
                addGap (30);
            }
            else
            {
                addGap (20);
            }
        }
        addGap (50);
        return;
    }

    // A row: modes 2 and 4, and a single bar in the other modes.
    const int labelWeight = vertical ? 100 : 70;
    const bool lastApart = barLayoutMode == BarLayout::multiChannelPhase;
    addLayoutItem (labelWeight, 0, BarLayoutItem::labels);
    addLayoutItem (70, 0, BarLayoutItem::leadingScale);
    for (int i = 0; i < n - 1; ++i)
    {
        addGap (20);
        addLayoutItem (100, i, BarLayoutItem::bar);
        addGap (20);
        if (! (lastApart && i == n - 2))
            addLayoutItem (40, i, BarLayoutItem::middleScale);
    }

    const int j = n - 1;
    if (lastApart)
    {
        if (j > 0)
            addLayoutItem (70, j - 1, BarLayoutItem::trailingScale);
        addGap (70);
        addLayoutItem (40, j, BarLayoutItem::leadingScale);
        addGap (20);
        addLayoutItem (100, j, BarLayoutItem::bar);
        addGap (20);
        addLayoutItem (40, j, BarLayoutItem::trailingScale);
        addGap (20);
    }
    else
    {
        addLayoutItem (100, j, BarLayoutItem::bar);
        addGap (20);
        addLayoutItem (70, j, BarLayoutItem::trailingScale);
    }
    if (n > 1)
        addLayoutItem (labelWeight, j, BarLayoutItem::labels);
    addGap (50);
}

int BarMeterComponent::getNameLabelLength() const
{
    const int w = getWidth(), h = getHeight();
    const int along = vertical ? h : w;
    const int base = roundEven (along * (vertical ? 0.08 : 0.09));
    const auto type = getMeterType();
    if (isLayoutLoudnessType (type))
        return vertical ? base - 20 + roundEven (0.9 * w) : base - 30 + roundEven (0.8 * h);
    if (type == MeterType::TruePeak_ITU)
        return base + roundEven (0.25 * along);
    return base;
}

int BarMeterComponent::getOverloadLightLength() const
{
    const int w = getWidth(), h = getHeight();
    int base = roundEven (0.13 * (vertical ? h : w));
    if (base < 3)
        base = 2;
    if (isLayoutLoudnessType (getMeterType()))
        return vertical ? base - 50 + roundEven (0.7 * w) : base - 40 + roundEven (1.2 * h);
    return base;
}

void BarMeterComponent::getMargins (int& top, int& left, int& bottom, int& right) const
{
    top = left = bottom = right = 0;
}

//==============================================================================
void BarMeterComponent::resized()
{
    faceImage = {};
    int top = 0, left = 0, bottom = 0, right = 0;
    getMargins (top, left, bottom, right);
    const int w = getWidth(), h = getHeight();
    const int a = getOverloadLightLength();
    int b = getNameLabelLength();
    int t = vertical ? b / 2 : 0;
    if (getMeterType() == MeterType::TruePeak_ITU)
        t /= 3;
    const int across = vertical ? w - right - left : h - top - bottom;
    layOutStrips (across);

    // Lying, the bars' rows are known before their length: where the view's own controls cover a
    // name in the column left of the bars, the column widens to hold the names beside them.
    if (! vertical)
        b = juce::jmax (b, widenNameColumnForKeptArea (b, across));

    for (int i = 0; i < bars.size(); ++i)
    {
        auto* bar = bars[i];
        const auto [s, extent] = getBarSpan (i, across);
        if (vertical)
            bar->setBounds (left + s, top + t + a, extent, h - (a + b + t + top) - bottom);
        else
            bar->setBounds (left + b, top + s, w - (a + b + left) - right, extent);
    }

    juce::Rectangle<int> r (left, top, w - left - right, h - top - bottom);
    for (int i = 0; i < overlays.size(); ++i)
    {
        auto* overlay = dynamic_cast<LevelMeasurerScale::Overlay*> (overlays[i].getComponent());
        if (overlay == nullptr)
            continue;
        if (i == overlays.size() - 1)
        {
            // The last overlay goes into the bottom (upright) or the left (lying) quarter.
            if (vertical)
            {
                const int quarter = juce::jmin (r.getHeight(), (int)(0.25 * r.getHeight()));
                r.setY (r.getY() + r.getHeight() - quarter);
                r.setHeight (quarter);
            }
            else
            {
                r.setWidth (juce::jmin (r.getWidth(), (int)(0.25 * r.getWidth())));
            }
        }
        const int used = overlay->updateBounds (*this, r);
        if (vertical)
        {
            const int d = juce::jmin (r.getHeight(), used);
            r.setY (r.getY() + d);
            r.setHeight (r.getHeight() - d);
        }
        else
        {
            r.setWidth (r.getWidth() < used ? 0 : r.getWidth() - used);
        }
    }

    // In a small meter the read-outs stacked at the ends take more than the room the bar leaves
    // them: the bar then ends where they begin, so that no read-out covers its ends and their
    // scale marks.
    for (auto* bar : bars)
    {
        auto place = bar->getBounds();
        for (auto& overlay : overlays)
        {
            if (overlay == nullptr || ! overlay->isVisible() || overlay->getBounds().isEmpty())
                continue;
            // An overlay over the bar's middle (the big-text view) stands for the bar: it stays.
            const auto o = overlay->getBounds();
            if (! o.intersects (place) || o.contains (place.getCentre()))
                continue;
            // A read-out beside the bar, within its length (the simple view's under a lying bar in
            // a low meter), takes from the bar's thickness instead: the bar and its scale keep
            // their length.
            const bool beside = vertical ? o.getY() > place.getY() && o.getBottom() < place.getBottom()
                                         : o.getX() > place.getX() && o.getRight() < place.getRight();
            if (beside)
            {
                auto thinner = place;
                if (vertical && o.getCentreX() < place.getCentreX())
                    thinner.setLeft (o.getRight());
                else if (vertical)
                    thinner.setRight (o.getX());
                else if (o.getCentreY() < place.getCentreY())
                    thinner.setTop (o.getBottom());
                else
                    thinner.setBottom (o.getY());
                if ((vertical ? thinner.getWidth() : thinner.getHeight()) >= minimumBarThickness)
                {
                    place = thinner;
                    continue;
                }
            }
            if (vertical && o.getCentreY() < place.getCentreY())
                place.setTop (o.getBottom());
            else if (vertical)
                place.setBottom (o.getY());
            else if (o.getCentreX() < place.getCentreX())
                place.setLeft (o.getRight());
            else
                place.setRight (o.getX());
        }
        if (place != bar->getBounds())
            bar->setBounds (place);
    }

    for (int i = 0; i < bars.size(); ++i)
    {
        auto* bar = bars[i];
        if (auto* m = bar->getLevelMeasurer())
            bar->levelMeasurerChanged (m);

        if (auto* lamp = overloadLights[i])
        {
            const auto place = bar->getBounds();
            if (vertical)
                lamp->setBounds (place.getX(), top + t, place.getWidth(), place.getY() - (top + t));
            else
                lamp->setBounds (place.getRight(), place.getY(), w - place.getRight() - right, place.getHeight());

            // An overlay over the lamp's middle (the loudness meters' own lamp, the simple view's
            // black cover) stands for it: the edges it leaves would show as a sliver of the picture.
            const bool covered = std::any_of (overlays.begin(), overlays.end(),
                                              [lamp] (const juce::Component::SafePointer<juce::Component>& overlay)
                                              {
                                                  return overlay != nullptr && overlay->isVisible() &&
                                                         overlay->getBounds().contains (lamp->getBounds().getCentre());
                                              });
            lamp->setVisible (! covered);
        }
    }
}

std::pair<int, int> BarMeterComponent::getBarSpan (int index, int across) const
{
    const auto* bar = bars[index];
    int s = roundEven (bar->getRelativeStart() * (float)across);
    int extent = roundEven (bar->getRelativeLength() * (float)across);
    // Where a labels strip was widened, the bar takes the very pixels of its strip, so that the
    // ticks beside it (drawn from the same edges) meet it.
    if (! widenedStripEdges.empty())
    {
        for (size_t k = 0; k < layoutItems.size(); ++k)
        {
            if (layoutItems[k].kind == BarLayoutItem::bar && layoutItems[k].index == index)
            {
                s = getStripEdge (k, across);
                extent = getStripEdge (k + 1, across) - s;
                break;
            }
        }
    }
    return {s, extent};
}

void BarMeterComponent::setKeptClearArea (juce::Rectangle<int> area)
{
    if (area == keptClearArea)
        return;
    keptClearArea = area;
    resized();
    repaint();
}

juce::Font BarMeterComponent::nameFontFor (int thickness) const
{
    return juce::Font (keptFontHeight (juce::jmax (minimumTextHeight, 0.7f * (float)thickness)), juce::Font::bold);
}

int BarMeterComponent::widenNameColumnForKeptArea (int column, int across)
{
    namesBesideKeptArea = false;
    if (keptClearArea.isEmpty() || getNameLabelLength() <= 0 || measurerGroup == nullptr)
        return column;
    int top = 0, left = 0, bottom = 0, right = 0;
    getMargins (top, left, bottom, right);
    // The names' column runs from the left margin to 4 pixels before the bars.
    if (keptClearArea.getX() >= left + column - 4 || keptClearArea.getRight() <= left)
        return column;

    const float gap = leastTextGap;
    const auto kept = keptClearArea.toFloat().expanded (0.0f, gap);
    float widest = 0.0f;
    for (int i = 0; i < bars.size(); ++i)
    {
        auto* m = bars[i]->getLevelMeasurer();
        if (m == nullptr)
            continue;
        // The bar's row as resized places it (before any read-out makes it thinner).
        const auto [s, thickness] = getBarSpan (i, across);
        const int start = top + s;
        const auto font = nameFontFor (thickness);
        const auto name = m->getScale().getDisplayName (*m);
        const float width = font.getStringWidthFloat (name);
        const auto ink = DrawnText::set (name, font,
                                         juce::Rectangle<float> (width, juce::jmin ((float)thickness, font.getHeight()))
                                             .withCentre ({0.0f, (float)start + 0.5f * (float)thickness}))
                             .area;
        if (ink.getBottom() > kept.getY() && ink.getY() < kept.getBottom())
            namesBesideKeptArea = true;
        widest = juce::jmax (widest, width);
    }
    if (! namesBesideKeptArea)
        return column;
    // Right of the controls, a gap, the widest name and the 4 pixels before the bars; the column
    // takes no more than a quarter of the meter's length (a longer name is then squeezed).
    const int wanted = keptClearArea.getRight() + (int)std::ceil (gap) + (int)std::ceil (widest) + 4 - left;
    return juce::jlimit (column, juce::jmax (column, getWidth() / 4), wanted);
}

//==============================================================================
int BarMeterComponent::positionToPixel (const BarComponent& bar, float position) const
{
    const float span = bar.getDisplayRangeEnd() - bar.getDisplayRangeStart();
    float q = span != 0.0f ? (position - bar.getDisplayRangeStart()) / span : 0.0f;
    if (vertical)
        q = 1.0f - q;
    const int n = vertical ? bar.getHeight() : bar.getWidth();
    const int v = roundEven ((double)(q * (float)n - 1.0f));
    return (v < 0 ? 0 : juce::jmin (v, n)) + (vertical ? bar.getY() : bar.getX());
}

bool BarMeterComponent::hasLoudnessScaleFirst() const
{
    if (measurerGroup == nullptr || measurerGroup->getNumMeasurers() == 0)
        return false;
    auto* m = measurerGroup->getMeasurer (0);
    return m != nullptr && m->getScale().isLoudnessScale();
}

void BarMeterComponent::updateRangeSwitchArea()
{
    rangeSwitchArea = {};
    if (! hasLoudnessScaleFirst() || bars.isEmpty())
        return;

    int top = 0, left = 0, bottom = 0, right = 0;
    getMargins (top, left, bottom, right);
    const auto& bar = *bars[0];
    const auto p0 = (double)positionToPixel (bar, 0.0f);
    const auto p1 = (double)positionToPixel (bar, 1.0f);
    const double w = getWidth(), h = getHeight();
    double x0, y0, x1, y1;
    if (vertical)
    {
        x0 = left + 2;
        y0 = 0.94 * p1;
        x1 = left + 2 + 0.265 * w - left / 2;
        y1 = 0.94 * p1 + 1.07 * (p0 - p1);
    }
    else
    {
        x0 = 0.94 * p0;
        y0 = top + 2;
        x1 = 0.94 * p0 + 1.07 * (p1 - p0);
        y1 = top + 2 + 0.205 * h - top / 2;
    }
    const auto l = (int)std::floor (x0), t = (int)std::floor (y0);
    rangeSwitchArea = {l, t, (int)std::ceil (x1) - l, (int)std::ceil (y1) - t};
}

void BarMeterComponent::paint (juce::Graphics& g)
{
    // The face is drawn anew when a repaint of the whole meter was asked for (rebuild, resize,
    // hover, range or unit switch) or what it shows changed; any other paint copies the face
    // drawn last. The face starts from a copy of the background, which is drawn only when the
    // size or the scale changes (its gradient is the dearest part of the face).
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Without its hook (another cached image was set on the meter) every paint counts as asked.
    auto* requests = dynamic_cast<RepaintRequests*> (getCachedComponentImage());
    const bool wholeRepaintAsked = requests == nullptr || requests->wholeRepaintAsked;
    if (requests != nullptr)
        requests->wholeRepaintAsked = false;
    auto content = describeFaceContent();
    if (wholeRepaintAsked || faceImage.isNull() || scale != faceScale || content != faceContent)
    {
        updateRangeSwitchArea();
        const int w = juce::jmax (1, roundEven ((double)getWidth() * (double)scale));
        const int h = juce::jmax (1, roundEven ((double)getHeight() * (double)scale));
        if (backgroundImage.isNull() || backgroundImage.getWidth() != w || backgroundImage.getHeight() != h ||
            scale != backgroundScale)
        {
            // Opaque: an image without alpha is copied, not blended, wherever it goes.
            backgroundImage = juce::Image (juce::Image::RGB, w, h, true);
            juce::Graphics bg (backgroundImage);
            bg.addTransform (juce::AffineTransform::scale (scale));
            paintBackground (bg, getWidth(), getHeight());
            backgroundScale = scale;
        }
        if (faceImage.isNull() || faceImage.getWidth() != w || faceImage.getHeight() != h)
            faceImage = juce::Image (juce::Image::RGB, w, h, false);
        copyPixels (backgroundImage, faceImage);
        faceScale = scale;
        faceContent = std::move (content);
        juce::Graphics fg (faceImage);
        fg.addTransform (juce::AffineTransform::scale (scale));
        paintFace (fg);
    }

    g.drawImage (faceImage, getLocalBounds().toFloat());
}

juce::String BarMeterComponent::describeFaceContent() const
{
    juce::String text;
    text << (int)rangeSwitchHovered << ' ' << (int)getMeterType() << ' ' << getWidth() << 'x' << getHeight();
    for (const auto* bar : bars)
    {
        text << '|' << bar->getBounds().toString() << ' ' << bar->getDisplayRangeStart() << ' '
             << bar->getDisplayRangeEnd();
        if (const auto* m = bar->getLevelMeasurer())
        {
            const auto& scale = m->getScale();
            float range[2] = {0.0f, 1.0f};
            scale.getPositionRange (true, range);
            float zoneStart = 0.0f, zoneEnd = 0.0f, zoneWidth = 0.0f;
            const bool hasZone = scale.getNeedleFactors (zoneStart, zoneEnd, zoneWidth);
            text << ' ' << scale.getViewState() << ' ' << scale.getUnitName() << ' ' << scale.getDisplayName (*m) << ' '
                 << scale.getNumMarks (true) << ' ' << range[0] << ' ' << range[1] << ' ' << (int)hasZone << ' '
                 << zoneStart << ' ' << zoneEnd << ' ' << zoneWidth;
        }
    }
    for (const auto* lamp : overloadLights)
        text << '|' << lamp->getY();
    // The texts keep clear of the overlays shown: one shown, hidden or moved places them anew.
    for (const auto& overlay : overlays)
        if (overlay != nullptr && overlay->isVisible())
            text << '|' << overlay->getBounds().toString();
    return text;
}

void BarMeterComponent::copyPixels (const juce::Image& from, juce::Image& to)
{
    const juce::Image::BitmapData source (from, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (to, juce::Image::BitmapData::writeOnly);
    const auto rowBytes = (size_t)(juce::jmin (source.width, target.width) * source.pixelStride);
    for (int y = 0; y < juce::jmin (source.height, target.height); ++y)
        std::memcpy (target.getLinePointer (y), source.getLinePointer (y), rowBytes);
}

void BarMeterComponent::paintFace (juce::Graphics& g)
{
    drawnText.clear();
    drawnTicks.clear();
    const int w = getWidth(), h = getHeight();
    int top = 0, left = 0, bottom = 0, right = 0;
    getMargins (top, left, bottom, right);

    if (rangeSwitchHovered && ! rangeSwitchArea.isEmpty())
    {
        g.setColour (rangeSwitchFill);
        g.fillRect (rangeSwitchArea);
        g.setColour (rangeSwitchOutline);
        g.drawRect (rangeSwitchArea, 1);
    }

    if (measurerGroup == nullptr || bars.isEmpty() || layoutItems.empty() || totalWeight < 1)
        return;

    // The scales first, then the labels and names, which keep clear of every tick drawn.
    const int across = vertical ? w - right - left : h - top - bottom;
    const int origin = vertical ? left : top;
    for (const bool labelPass : {false, true})
    {
        for (size_t k = 0; k < layoutItems.size(); ++k)
        {
            const auto& item = layoutItems[k];
            const int start = origin + getStripEdge (k, across);
            const int end = origin + getStripEdge (k + 1, across);
            const int extent = end - start;
            const bool isLast = k + 2 == layoutItems.size();

            if (item.kind == BarLayoutItem::bar || item.kind == BarLayoutItem::gap)
                continue;
            if ((item.kind == BarLayoutItem::labels) != labelPass)
                continue;
            if (bars[item.index] == nullptr)
                continue;
            auto* m = measurerGroup->getMeasurer (item.index);
            if (m == nullptr)
                continue;
            const auto& scale = m->getScale();

            switch (item.kind)
            {
            case BarLayoutItem::middleScale:
                paintScale (g, item.index, scale, start, extent, true, isLast);
                break;
            case BarLayoutItem::trailingScale:
                paintScale (g, item.index, scale, start, extent, false, isLast);
                break;
            case BarLayoutItem::leadingScale:
            {
                // The ticks end where the bar after them begins: a strip edge a pixel into the
                // bar would hide half of a small meter's 2-pixel ticks.
                const auto* next = k + 1 < layoutItems.size() && layoutItems[k + 1].kind == BarLayoutItem::bar
                                       ? bars[layoutItems[k + 1].index]
                                       : nullptr;
                const int barStart = next != nullptr ? (vertical ? next->getX() : next->getY()) : end;
                const int to = juce::jlimit (start, end, barStart);
                paintScale (g, item.index, scale, to, start - to, false, isLast);
                break;
            }
            case BarLayoutItem::labels:
                paintLabels (g, item.index, scale, start, extent);
                break;
            default:
                break;
            }
        }
    }

    paintChannelNames (g);
}

void BarMeterComponent::layOutStrips (int across)
{
    widenedStripEdges.clear();
    if (layoutItems.empty() || totalWeight < 1 || across <= 0)
        return;

    // The labels strips that need more than their share keep what they need; the others share
    // the rest by weight. A strip widened takes from the others, which may leave another labels
    // strip short in turn: repeated until none is.
    std::vector<double> least (layoutItems.size(), 0.0);
    for (size_t k = 0; k < layoutItems.size(); ++k)
        if (layoutItems[k].kind == BarLayoutItem::labels)
            least[k] = getLeastLabelStripExtent (layoutItems[k].index);

    std::vector<bool> fixed (layoutItems.size(), false);
    // What the strips that are not fixed get per unit of weight (0 when nothing is left for them).
    const auto extentPerFreeWeight = [&]
    {
        double fixedExtent = 0.0;
        int freeWeight = 0;
        for (size_t k = 0; k < layoutItems.size(); ++k)
        {
            if (fixed[k])
                fixedExtent += least[k];
            else
                freeWeight += layoutItems[k].weight;
        }
        return freeWeight > 0 ? juce::jmax (0.0, (double)across - fixedExtent) / (double)freeWeight : 0.0;
    };

    bool changed = true;
    while (changed)
    {
        changed = false;
        const double perWeight = extentPerFreeWeight();
        if (perWeight <= 0.0)
            break;
        for (size_t k = 0; k < layoutItems.size(); ++k)
        {
            if (! fixed[k] && least[k] > perWeight * layoutItems[k].weight)
            {
                fixed[k] = true;
                changed = true;
            }
        }
    }

    if (std::none_of (fixed.begin(), fixed.end(), [] (bool f) { return f; }))
    {
        // By weight alone: the bars keep the places createBarComponents gave them.
        int acc = 0;
        for (const auto& item : layoutItems)
        {
            if (item.kind == BarLayoutItem::bar && item.index < bars.size() && bars[item.index] != nullptr)
                bars[item.index]->setRelativePlace ((float)acc / (float)totalWeight,
                                                    (float)item.weight / (float)totalWeight);
            acc += item.weight;
        }
        return;
    }

    const double perWeight = extentPerFreeWeight();
    widenedStripEdges.push_back (0.0);
    for (size_t k = 0; k < layoutItems.size(); ++k)
    {
        const double extent = fixed[k] ? least[k] : perWeight * layoutItems[k].weight;
        widenedStripEdges.push_back (widenedStripEdges.back() + extent / (double)across);
    }
    for (size_t k = 0; k < layoutItems.size(); ++k)
    {
        const auto& item = layoutItems[k];
        if (item.kind == BarLayoutItem::bar && item.index < bars.size() && bars[item.index] != nullptr)
            bars[item.index]->setRelativePlace ((float)widenedStripEdges[k],
                                                (float)(widenedStripEdges[k + 1] - widenedStripEdges[k]));
    }
}

float BarMeterComponent::getLeastLabelStripExtent (int index) const
{
    auto* m = measurerGroup != nullptr ? measurerGroup->getMeasurer (index) : nullptr;
    if (m == nullptr)
        return 0.0f;
    // Lying, the strip's extent is the labels' height.
    if (! vertical)
        return minimumTextHeight;

    const auto& scale = m->getScale();
    float range[2] = {0.0f, 1.0f};
    scale.getPositionRange (true, range);
    juce::Font font (minimumTextHeight);
    font.setHorizontalScale (leastHorizontalScale);
    float widest = 0.0f;
    for (int i = 0; i < scale.getNumMarks (true); ++i)
    {
        juce::String label;
        float size = 0.0f;
        bool emphasised = false;
        const float position = scale.getMark (i, true, label, size, emphasised);
        if (label.isEmpty() || position < range[0] || position > range[1])
            continue;
        const float ink = DrawnText::set (label, font, {}).area.getWidth();
        widest = juce::jmax (widest, std::ceil (font.getStringWidthFloat (label)), ink);
    }
    return widest > 0.0f ? widest + 2.0f : 0.0f;
}

int BarMeterComponent::getStripEdge (size_t k, int across) const
{
    if (widenedStripEdges.size() == layoutItems.size() + 1)
        return (int)std::floor (widenedStripEdges[k] * (double)across + 1.0);
    int acc = 0;
    for (size_t i = 0; i < k && i < layoutItems.size(); ++i)
        acc += layoutItems[i].weight;
    return (acc * across + totalWeight) / totalWeight;
}

juce::Rectangle<float> BarMeterComponent::getTextArea() const
{
    int top = 0, left = 0, bottom = 0, right = 0;
    getMargins (top, left, bottom, right);
    return getLocalBounds()
        .toFloat()
        .withTrimmedTop ((float)top)
        .withTrimmedLeft ((float)left)
        .withTrimmedBottom ((float)bottom)
        .withTrimmedRight ((float)right);
}

bool BarMeterComponent::isFree (juce::Rectangle<float> ink) const
{
    if (ink.isEmpty() || ! getTextArea().contains (ink))
        return false;
    // What lies over the face (bars, lamps, read-outs, and the view's buttons in front of the
    // meter, which stay where they are for a size) hides a text; a tick runs through it.
    for (auto* child : getChildren())
        if (child->isVisible() && ink.intersects (child->getBounds().toFloat()))
            return false;
    if (auto* parent = getParentComponent())
    {
        bool inFront = false;
        for (auto* sibling : parent->getChildren())
        {
            if (sibling == this)
                inFront = true;
            else if (inFront && sibling->isVisible() && dynamic_cast<juce::Button*> (sibling) != nullptr &&
                     ink.intersects (getLocalArea (parent, sibling->getBounds()).toFloat()))
                return false;
        }
    }
    for (const auto& tick : drawnTicks)
        if (ink.intersects (tick))
            return false;
    // Texts keep a gap a reader sees.
    const auto spaced = ink.expanded (leastTextGap);
    for (const auto& text : drawnText)
        if (spaced.intersects (text.area))
            return false;
    return true;
}

std::vector<DrawnText> BarMeterComponent::findFreePlaces (const DrawnText& text, float reach) const
{
    // Nearest first: the text stays as close to its place as it can, up to reach either way along
    // the bars' axis.
    std::vector<DrawnText> places;
    const auto step = vertical ? juce::Point<float> (0.0f, 0.5f) : juce::Point<float> (0.5f, 0.0f);
    for (int d = 0; 0.5f * (float)d <= reach; ++d)
        for (const int sign : {1, -1})
        {
            if (d == 0 && sign < 0)
                continue;
            const auto offset = step * (float)(sign * d);
            if (isFree (text.area + offset))
            {
                auto moved = text;
                moved.area += offset;
                moved.box += offset;
                places.push_back (moved);
            }
        }
    return places;
}

void BarMeterComponent::paintScale (juce::Graphics& g, int barIndex, const LevelMeasurerScale& scale, int start,
                                    int extent, bool fullTicks, bool isLast)
{
    const auto& bar = *bars[barIndex];
    if (isLayoutLoudnessType (getMeterType()) && isLast)
    {
        // The loudness scale reaches 20 pixels further, in under its bar, but not past the bar's
        // far side: in a small meter the ticks would otherwise cross the bar into the labels.
        const int barFarSide = vertical ? bar.getX() : bar.getY();
        const int widening = juce::jlimit (0, 20, start - barFarSide);
        start -= widening;
        extent += widening;
    }

    float range[2] = {0.0f, 1.0f};
    scale.getPositionRange (true, range);

    float zoneStart = 0.0f, zoneEnd = 0.0f, zoneWidth = 0.0f;
    if (scale.getNeedleFactors (zoneStart, zoneEnd, zoneWidth))
    {
        const int e1 = positionToPixel (bar, zoneStart);
        const int e2 = positionToPixel (bar, zoneEnd);
        const int th = (int)((fullTicks ? 1.0f : zoneWidth) * (float)extent);
        const int along = juce::jmin (e1, e2), alongLength = std::abs (e1 - e2);
        const int acrossStart = start + juce::jmin (th, 0), acrossLength = std::abs (th);
        g.setColour (barOverZoneColour);
        if (vertical)
            g.fillRect (acrossStart, along, acrossLength, alongLength);
        else
            g.fillRect (along, acrossStart, alongLength, acrossLength);
    }

    const auto unit = scale.getUnitName();
    const bool hasUnitBox = ! vertical && isLast && (unit == "LU" || unit == "LUFS" || unit == "LKFS");
    int previousTick = 0; // the tick position of the mark drawn before (the next higher index)
    int fullTickAfter = vertical ? bar.getY() : bar.getRight(); // the nearest full tick past the unit box

    // Where the unit box stands, marks 4 and 5 keep the part of their ticks next to the bar (a
    // quarter of what shows beyond the bar, which covers the ticks' widened start, and at least
    // 3 pixels) and the box takes the row below them, clear of every tick.
    const auto halfTickEnd = [&bar] (int lo, int hi)
    {
        const int shown = juce::jlimit (lo, hi, bar.getBottom());
        return juce::jmin (hi, shown + juce::jmax (3, (hi - shown) / 4));
    };

    const auto tick = [this, &g] (int x, int y, int width, int height)
    {
        g.fillRect (x, y, width, height);
        drawnTicks.push_back (juce::Rectangle<int> (x, y, width, height).toFloat());
    };

    for (int i = scale.getNumMarks (true) - 1; i >= 0; --i)
    {
        juce::String label;
        float size = 0.0f;
        bool emphasised = false;
        const float position = scale.getMark (i, true, label, size, emphasised);
        if (position < range[0] || position > range[1])
            continue;
        // A scale answers an index it does not mark with size 0 and no label: not a mark.
        if (size <= 0.0f && label.isEmpty())
            continue;

        const int q = positionToPixel (bar, position);
        const auto colour = emphasised ? highlightColour : textColour;
        g.setColour (colour);
        const int tickEnd = roundEven ((fullTicks ? 1.0f : size) * (float)extent + (float)start);
        const int lo = juce::jmin (start, tickEnd), hi = juce::jmax (start, tickEnd);

        if (vertical)
        {
            tick (lo, q, hi - lo, 1);
        }
        else if (hasUnitBox && (i == 4 || i == 5))
        {
            tick (q, lo, 1, halfTickEnd (lo, hi) - lo);
        }
        else
        {
            tick (q, lo, 1, hi - lo);
            if (hasUnitBox && i == 3)
                paintUnitBox (g, scale, colour, q, previousTick, fullTickAfter, halfTickEnd (lo, hi) + 1, hi);
            fullTickAfter = q;
        }
        previousTick = q;
    }
}

void BarMeterComponent::paintUnitBox (juce::Graphics& g, const LevelMeasurerScale& scale, juce::Colour colour, int q,
                                      int nextTick, int fullTickAfter, int rowTop, int rowBottom)
{
    auto text = scale.getSecondaryValueText();
    if (text.isEmpty())
        text = scale.getUnitName();
    // Below the half ticks there is room for a readable font only in a tall enough strip.
    const int th = rowBottom - rowTop;
    const float fontHeight = (float)th / 1.1f;
    if (fontHeight < minimumTextHeight)
        return;
    juce::Font font (fontHeight);

    // The box sits 1.5 mark spacings past the tick, below the half ticks, and stays between the
    // full ticks on either side: a long text (a standard's name) is squeezed into that room, down
    // to a readable width, and left out when it still does not fit.
    const int roomStart = q + 2, roomEnd = fullTickAfter - 1;
    const float room = (float)(roomEnd - roomStart - 6);
    float tw = font.getStringWidthFloat (text);
    if (tw > room && tw > 0.0f)
    {
        if (room < leastHorizontalScale * tw)
            return;
        font.setHorizontalScale (room / tw);
        tw = font.getStringWidthFloat (text);
    }
    const int boxWidth = (int)std::ceil (tw) + 6;
    const int centre = roundEven (q + (nextTick - q) * 1.5);
    const int boxX = juce::jlimit (roomStart, juce::jmax (roomStart, roomEnd - boxWidth), centre - boxWidth / 2);
    const int x = boxX + 3;
    const auto placed = DrawnText::set (
        text, font, {(float)x, (float)rowBottom - font.getHeight(), (float)(boxWidth - 6), font.getHeight()});
    if (! isFree (placed.area))
        return;

    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, x, rowTop, boxWidth - 6, th, juce::Justification::centredBottom, false);
    drawnText.push_back (placed);
}

void BarMeterComponent::paintLabels (juce::Graphics& g, int barIndex, const LevelMeasurerScale& scale, int start,
                                     int extent)
{
    const auto& bar = *bars[barIndex];
    int top = 0, left = 0, bottom = 0, right = 0;
    getMargins (top, left, bottom, right);
    float range[2] = {0.0f, 1.0f};
    scale.getPositionRange (true, range);
    float h = juce::jmax ((vertical ? 0.6f : 0.88f) * (float)extent, 10.0f);
    // A lying strip narrower than the font would set its labels across the ticks on either side:
    // the font keeps to the strip, down to the least readable height.
    if (! vertical && h > (float)extent)
        h = juce::jmax ((float)extent, minimumTextHeight);
    g.setColour (textColour);

    // The labels inside the bar's range, from the top of the scale down.
    std::vector<std::pair<juce::String, float>> marks;
    for (int i = scale.getNumMarks (true) - 1; i >= 0; --i)
    {
        juce::String label;
        float size = 0.0f;
        bool emphasised = false;
        const float position = scale.getMark (i, true, label, size, emphasised);
        if (position >= range[0] && position <= range[1] && label.isNotEmpty())
            marks.emplace_back (label, position);
    }

    // Upright labels share one font that fits the widest into the strip's width, less a pixel on
    // either side for the ticks (fitToWidth); lying ones keep their font.
    juce::Font font (keptFontHeight (h));
    if (vertical)
    {
        juce::StringArray labels;
        for (const auto& mark : marks)
            labels.add (mark.first);
        font = fitToWidth (font, labels, (float)extent - 2.0f);
    }

    // Where marks crowd, a label is left out rather than printed over its neighbour, and the
    // labels kept leave a gap a reader sees between them. A label a read-out, a lamp or a tick
    // would cover moves along the scale by up to half its size (its tick still meets it); one
    // that would come too close to a neighbour moves by up to a quarter of its size to keep the
    // gap, or keeps the least gap where the marks crowd; else it is left out. The scale's ends and
    // its reference mark are placed first.
    const auto reference =
        bar.getLevelMeasurer() != nullptr ? referencePositionOf (*bar.getLevelMeasurer()) : std::optional<float>();
    ScaleLabelPlacer placer (vertical ? juce::jmax (leastTextGap, 0.15f * font.getHeight())
                                      : juce::jmax (leastTextGap, 0.4f * font.getHeight()),
                             leastTextGap);
    std::vector<std::pair<std::vector<DrawnText>, bool>> candidates;
    for (const auto& [label, position] : marks)
    {
        const auto q = (float)positionToPixel (bar, position);
        const float width = font.getStringWidthFloat (label);
        const float fontHeight = font.getHeight();
        const auto area =
            vertical ? juce::Rectangle<float> ((float)start + 0.5f * ((float)extent - width), q - 0.5f * fontHeight,
                                               width, fontHeight)
                     : juce::Rectangle<float> (q - 0.5f * width, (float)start + 0.5f * ((float)extent - fontHeight),
                                               width, fontHeight);
        const auto placed = DrawnText::set (label, font, area);
        const float along = vertical ? placed.area.getHeight() : placed.area.getWidth();
        auto places = findFreePlaces (placed, along / 2.0f);
        if (places.empty())
            continue;
        // Off its tick for a neighbour's sake, a label moves no more than a quarter of its size.
        const auto first = places.front();
        places.erase (std::remove_if (places.begin() + 1, places.end(),
                                      [&] (const DrawnText& p)
                                      {
                                          const auto shift = p.area.getPosition() - first.area.getPosition();
                                          return std::abs (vertical ? shift.y : shift.x) > along / 4.0f;
                                      }),
                      places.end());
        candidates.emplace_back (std::move (places), isReferencePosition (reference, position));
    }
    for (size_t k = 0; k < candidates.size(); ++k)
        placer.add (std::move (candidates[k].first), candidates[k].second || k == 0 || k + 1 == candidates.size());

    g.setFont (font);
    for (const auto& label : placer.choose())
    {
        g.drawText (label.text, label.box.expanded (2.0f, 2.0f), juce::Justification::centred, false);
        drawnText.push_back (label);
    }

    const auto unit = scale.getUnitName();
    const int u = positionToPixel (bar, 1.0f);
    // The unit goes beyond the scale's end; where a read-out or a lamp takes that room, or the
    // room is too small, it is left out (the read-outs name the unit as well).
    if (vertical)
    {
        // The unit stands above the labels. In a narrow strip it may also take the free width up
        // to the nearest bars (their lamps stand above them); its font shrinks to fit, but not
        // below a readable height.
        int roomStart = left, roomEnd = getWidth() - right;
        for (auto* other : bars)
        {
            if (other->getRight() <= start)
                roomStart = juce::jmax (roomStart, other->getRight() + 2);
            else if (other->getX() >= start + extent)
                roomEnd = juce::jmin (roomEnd, other->getX() - 2);
        }
        const float width = juce::Font (keptFontHeight (h)).getStringWidthFloat (unit);
        const int boxStart = width > (float)extent ? roomStart : start;
        const int boxWidth = width > (float)extent ? roomEnd - roomStart : extent;
        const auto unitFont = fitToWidth (juce::Font (keptFontHeight (h)), juce::StringArray (unit), (float)boxWidth);
        const float drawnWidth = unitFont.getStringWidthFloat (unit);
        const auto placed = DrawnText::set (unit, unitFont,
                                            {(float)boxStart + 0.5f * ((float)boxWidth - drawnWidth),
                                             (float)top + 0.5f * ((float)(u - top) - unitFont.getHeight()), drawnWidth,
                                             unitFont.getHeight()});
        if (isFree (placed.area))
        {
            g.setFont (unitFont);
            g.drawText (unit, placed.box.expanded (2.0f, 2.0f), juce::Justification::centred, false);
            drawnText.push_back (placed);
        }
    }
    else
    {
        // The lying labels' font, which is not squeezed.
        const float width = font.getStringWidthFloat (unit);
        const auto placed =
            DrawnText::set (unit, font,
                            {(float)u + 0.5f * ((float)(getWidth() - right - u) - width),
                             (float)start + 0.5f * ((float)extent - font.getHeight()), width, font.getHeight()});
        if (isFree (placed.area))
        {
            g.setFont (font);
            g.drawText (unit, u, start, getWidth() - right - u, extent, juce::Justification::centred, false);
            drawnText.push_back (placed);
        }
    }
}

void BarMeterComponent::paintChannelNames (juce::Graphics& g)
{
    if (getNameLabelLength() <= 0)
        return;
    int top = 0, left = 0, bottom = 0, right = 0;
    getMargins (top, left, bottom, right);
    g.setColour (textColour);

    for (int i = 0; i < bars.size(); ++i)
    {
        const auto& bar = *bars[i];
        auto* m = bar.getLevelMeasurer();
        if (m == nullptr)
            continue;
        const auto r = bar.getBounds();
        // Thin bars would give names too small to read: the name keeps a readable height and is
        // squeezed sideways as far as it reads (or, upright, takes the room up to the
        // neighbouring names) instead.
        auto font = nameFontFor (juce::jmin (r.getWidth(), r.getHeight()));
        const auto name = m->getScale().getDisplayName (*m);
        // A name a read-out or a lamp would cover (a loudness meter's read-outs take the room
        // round a small meter's bar) is left out: the read-outs name the unit themselves.
        const auto place =
            [this, &g, &name] (juce::Font chosen, juce::Rectangle<int> box, juce::Justification justification)
        {
            // A name wider than its box is squeezed, then set smaller, as far as it reads; wider
            // still, it is drawn only where it is free all the same.
            chosen = fitToWidth (chosen, juce::StringArray (name), (float)box.getWidth());
            const auto measure = [&name, justification] (const juce::Font& f, juce::Rectangle<int> b)
            {
                const float width = f.getStringWidthFloat (name);
                const float height = juce::jmin ((float)b.getHeight(), f.getHeight());
                const auto boxF = b.toFloat();
                auto area = juce::Rectangle<float> (width, height).withCentre (boxF.getCentre());
                if (justification.testFlags (juce::Justification::top))
                    area.setY (boxF.getY());
                else if (justification.testFlags (juce::Justification::bottom))
                    area.setY (boxF.getBottom() - height);
                if (justification.testFlags (juce::Justification::left))
                    area.setX (boxF.getX());
                else if (justification.testFlags (juce::Justification::right))
                    area.setX (boxF.getRight() - width);
                return DrawnText::set (name, f, area);
            };
            auto placed = measure (chosen, box);
            if (! isFree (placed.area))
            {
                // A box the panel's edge cuts (the name over a lamp near the meter's top) takes
                // the font that fits the part inside, down to the least readable height.
                const auto inside = box.getIntersection (getTextArea().getSmallestIntegerContainer());
                if (inside.getHeight() >= box.getHeight() || (float)inside.getHeight() < minimumTextHeight)
                    return false;
                chosen.setHeight (keptFontHeight (juce::jmin (chosen.getHeight(), (float)inside.getHeight())));
                box = inside;
                placed = measure (chosen, box);
                if (! isFree (placed.area))
                    return false;
            }
            g.setFont (chosen);
            g.drawText (name, placed.box.expanded (2.0f, 2.0f), juce::Justification::centred, false);
            drawnText.push_back (placed);
            return true;
        };

        if (vertical)
        {
            int x0 = r.getX() - 8, x1 = r.getRight() + 8;
            if (i > 0)
                x0 = juce::jmax (x0, (bars[i - 1]->getRight() + r.getX()) / 2 + 1);
            if (i + 1 < bars.size())
                x1 = juce::jmin (x1, (r.getRight() + bars[i + 1]->getX()) / 2 - 1);
            // Where the room between the neighbours leaves the name off its bar's middle and
            // that place is taken (the view's button beside the first bar), the name stands
            // centred under its bar, in what the nearer neighbour leaves it.
            const int half = juce::jmin (r.getCentreX() - x0, x1 - r.getCentreX());
            const std::pair<int, int> columns[] = {{x0, x1}, {r.getCentreX() - half, r.getCentreX() + half}};
            const auto placeInColumns =
                [&] (const juce::Font& chosen, int y, int height, juce::Justification justification)
            {
                for (const auto& [from, to] : columns)
                    if (place (chosen, {from, y, to - from, height}, justification))
                        return true;
                return false;
            };
            if (! placeInColumns (font, r.getBottom() + 5, (int)std::ceil (font.getHeight()),
                                  juce::Justification::centredTop))
            {
                // A read-out close below the bar (a loudness meter at its least size) leaves a
                // narrow room: the name moves up to the bar in the least readable font.
                auto least = font;
                least.setHeight (keptFontHeight (juce::jmin (font.getHeight(), minimumTextHeight)));
                placeInColumns (least, r.getBottom() + 1, (int)std::ceil (least.getHeight()),
                                juce::Justification::centredTop);
            }
            const int lampY = overloadLights[i] != nullptr ? overloadLights[i]->getY() : r.getY();
            placeInColumns (font, 0, lampY, juce::Justification::centredBottom);
        }
        else
        {
            int x = left, w = r.getX() - left - 4;
            if (getMeterType() == MeterType::TruePeak_ITU)
            {
                const int d = (int)(0.25 * getWidth() - top - bottom);
                x += d;
                w -= d;
            }
            const juce::Rectangle<int> box (x, r.getY(), w, r.getHeight());
            // Where the view's controls would cover a name, the names stand beside them, in one
            // column; where its place is taken there (a neighbouring bar's name in a row too
            // close, in a small meter), a name moves along its row in the whole column: centred,
            // next to its bar, at the column's far side. Where its type runs past the panel's
            // edge, it moves in from the edge, as far as it still meets its bar's row.
            std::vector<std::pair<juce::Rectangle<int>, juce::Justification>> places;
            const int besideKept = keptClearArea.getRight() + (int)std::ceil (leastTextGap);
            if (namesBesideKeptArea && x < besideKept)
                places.push_back ({box.withLeft (besideKept), juce::Justification::centred});
            for (const auto justification :
                 {juce::Justification::centred, juce::Justification::centredRight, juce::Justification::centredLeft})
                places.push_back ({box, justification});
            const auto textArea = getTextArea();
            const auto ink =
                DrawnText::set (name, font,
                                juce::Rectangle<float> (font.getStringWidthFloat (name),
                                                        juce::jmin ((float)r.getHeight(), font.getHeight()))
                                    .withCentre (r.toFloat().getCentre()))
                    .area;
            float intoPanel = 0.0f;
            if (ink.getBottom() > textArea.getBottom())
                intoPanel = std::floor (textArea.getBottom() - ink.getBottom());
            else if (ink.getY() < textArea.getY())
                intoPanel = std::ceil (textArea.getY() - ink.getY());
            // Off the middle of its row by a pixel or two, it keeps clear of a label strip's text
            // close by.
            const auto meetsRow = [&ink, &r] (float dy) {
                return (ink + juce::Point<float> (0.0f, dy))
                    .getVerticalRange()
                    .intersects (r.toFloat().getVerticalRange());
            };
            std::vector<int> shifts{0};
            if (intoPanel != 0.0f && meetsRow (intoPanel))
                shifts.push_back ((int)intoPanel);
            for (int d = 1; d <= 2; ++d)
                for (const int dy : {-d, d})
                    if (meetsRow ((float)dy) && ink.getY() + (float)dy >= textArea.getY() &&
                        ink.getBottom() + (float)dy <= textArea.getBottom())
                        shifts.push_back (dy);
            bool placed = false;
            for (const int dy : shifts)
                for (const auto& [where, justification] : places)
                    if (! placed)
                        placed = place (font, where.translated (0, dy), justification);
        }
    }
}

//==============================================================================
bool BarMeterComponent::hitTest (int x, int y)
{
    if (hasLoudnessScaleFirst() && rangeSwitchArea.contains (x, y))
        return true;
    for (auto* child : getChildren())
        if (child->getBounds().contains (x, y))
            return true;
    return false;
}

void BarMeterComponent::updateHover (juce::Point<int> position, bool alwaysRepaint)
{
    const bool hovered = rangeSwitchArea.contains (position);
    const bool changed = hovered != rangeSwitchHovered;
    rangeSwitchHovered = hovered;
    if (changed || alwaysRepaint)
        repaint();
}

void BarMeterComponent::mouseMove (const juce::MouseEvent& e)
{
    updateHover (e.getPosition(), false);
}

void BarMeterComponent::mouseEnter (const juce::MouseEvent& e)
{
    updateHover (e.getPosition(), true);
}

void BarMeterComponent::mouseExit (const juce::MouseEvent& e)
{
    updateHover (e.getPosition(), true);
}

void BarMeterComponent::mouseUp (const juce::MouseEvent& e)
{
    if (hasLoudnessScaleFirst() && ! e.mouseWasDraggedSinceMouseDown() && e.mods.isLeftButtonDown() &&
        rangeSwitchHovered)
    {
        measurerGroup->getMeasurer (0)->getScale().toggleScaleRange();
        repaint();
        for (auto* bar : bars)
            if (auto* m = bar->getLevelMeasurer())
                bar->levelMeasurerChanged (m);
    }

    if (MeterContextMenuHost::isPopupClick (e))
        MeterContextMenuHost::showFor (*this);
}
