// Where the texts of every meter type's views land: the mark labels, units, unit box and channel
// names a bar face drew, the labels and cell labels of the needle faces and the texts of the
// read-outs, in every needle and bar view the display page offers, laid out at the window's own
// size, at its minimum size (and a pixel short of it, as the window's least size at 2x can be) and
// at a size imposed below the minimum (a desktop that tiles the window), painted at 1x and at 2x.
// Every text the layout placed lies inside the meter's black panel (or its needle cell), keeps
// clear of every other text, of the tick marks and of the read-outs and lamps over the face; a
// read-out's texts fit their rows. Down to the minimum size no text lies under the view's
// buttons, every bar carries its name beside it (lying bars left of it, upright ones below or
// above it) and every needle face its whole cell label, the scale's end labels and its reference
// mark stay, and every labelled mark whose text has room beside the texts drawn is drawn, on bars
// and needles alike; every tick shows beyond its bar and no lamp peeks out from under a read-out.
// The geometry is the layout's own (what the faces report they drew), not read from pixels.
// Writes meter-face-<view>-1x.png and -2x.png of some views to the screenshot folder.

#include "display/BarComponent.h"
#include "display/BarMeterOverloadLight.h"
#include "display/NeedleMeterComponent.h"
#include "display/OvnBarMeter.h"
#include "display/OvnNeedleMeter.h"
#include "display/ScaleLabelPlacer.h"
#include "display/TextualValueDisplay.h"
#include "support/MainViewFixture.h"
#include "support/NeedsDisplay.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace meterfacelayouttest
{

using namespace mainviewtest;

namespace
{
enum class Size
{
    natural,      ///< the size the settings ask for
    between,      ///< half-way from the natural size to the minimum
    minimum,      ///< the constrainer's least size, in the meters' shape
    pixelShort,   ///< a pixel short of the least size on both sides, as a window manager rounds
    pixelLower,   ///< a pixel lower than the least size, as the window's least size at 2x can be
    belowMinimum, ///< an area a desktop imposed: the minimum's shape at 70 % of its sides
};

const char* nameOf (Size size)
{
    switch (size)
    {
    case Size::natural:
        return "natural size";
    case Size::between:
        return "between natural and minimum size";
    case Size::minimum:
        return "minimum size";
    case Size::pixelShort:
        return "a pixel short of the minimum size";
    case Size::pixelLower:
        return "a pixel lower than the minimum size";
    case Size::belowMinimum:
        return "below the minimum";
    }
    return "";
}

struct Choice
{
    juce::String name;
    int displayType;
    bool vertical;
    bool surround = false; ///< 5.1 with the phase meter of L and R
    bool block = false;    ///< the multi-channel needles in a block of two rows
};

/** The display choices a meter type offers: the loudness types show one bar, upright or lying;
    the others every needle and bar view of the display page, with the default routing (L and R
    with their phase meter); the dBFS meter also 5.1 as a row of thin upright bars. */
std::vector<Choice> choicesFor (MeterType type)
{
    if (isLoudnessType (type))
        return {{"upright loudness bar", DisplayType::monoBargraph, true},
                {"lying loudness bar", DisplayType::monoBargraph, false}};
    std::vector<Choice> choices{
        {"mono needle", DisplayType::monoNeedle, false},
        {"twin needles", DisplayType::stereoNeedleTwinDisplay, false},
        {"single needle display", DisplayType::stereoNeedleSingleDisplay, false},
        {"M/S twin needles", DisplayType::midSideNeedleTwinDisplay, false},
        {"M/S single needle display", DisplayType::midSideNeedleSingleDisplay, false},
        {"stereo + M/S needles", DisplayType::stereoMidSideNeedles, false},
        {"multi-channel needles in a row", DisplayType::multiChannelNeedles, false},
        {"multi-channel needles in a column", DisplayType::multiChannelNeedles, true},
        {"multi-channel needles in a block", DisplayType::multiChannelNeedles, false, false, true},
    };
    for (const bool vertical : {true, false})
    {
        const juce::String way = vertical ? "upright " : "lying ";
        for (const auto& [name, code] : {std::pair<const char*, int>{"stereo bars", DisplayType::stereoBargraph},
                                         {"mono bar", DisplayType::monoBargraph},
                                         {"M/S bars", DisplayType::midSideBargraph},
                                         {"stereo + M/S bars", DisplayType::stereoMidSideBargraph},
                                         {"multi-channel bars", DisplayType::multiChannelBargraph}})
            choices.push_back ({way + name, code, vertical});
    }
    if (type == MeterType::dBFS)
        choices.push_back ({"upright 5.1 bars", DisplayType::multiChannelBargraph, true, true});
    return choices;
}

/** Five channels and the LFE as L, R, C, LFE, Ls, Rs, with the phase meter of L and R. */
void routeFiveOne (MeterSettings& s)
{
    routeChannels (s, {0, 1, 2, 3, 4, 5});
    const char* labels[] = {"L", "R", "C", "LFE", "Ls", "Rs"};
    for (int i = 0; i < 6; ++i)
        s.channelDisplays[i]->label = labels[i];
    s.showPhase = true;
    s.phaseChan1 = 0;
    s.phaseChan2 = 1;
}

/** The constrainer's least size in its aspect ratio. */
juce::Rectangle<int> minimumSizeOf (const juce::ComponentBoundsConstrainer& constrainer)
{
    const double aspect = constrainer.getFixedAspectRatio();
    const int w = constrainer.getMinimumWidth(), h = constrainer.getMinimumHeight();
    if (aspect <= 0.0)
        return {w, h};
    if (aspect < (double)w / (double)h)
        return {w, juce::roundToInt (w / aspect)};
    return {juce::roundToInt (h * aspect), h};
}

juce::String describe (const juce::String& text, juce::Rectangle<float> area)
{
    return "\"" + text + "\" " + area.toString();
}

/** The visible read-outs and other overlays over a face (children that are neither bars nor lamps). */
std::vector<juce::Component*> overlaysOf (const juce::Component& meter)
{
    std::vector<juce::Component*> found;
    for (auto* child : meter.getChildren())
        if (child->isVisible() && dynamic_cast<BarComponent*> (child) == nullptr &&
            dynamic_cast<BarMeterOverloadLight*> (child) == nullptr)
            found.push_back (child);
    return found;
}

/** The read-outs among a component's descendants. */
void collectReadOuts (juce::Component& parent, std::vector<TextualValueDisplay*>& out)
{
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (auto* readOut = dynamic_cast<TextualValueDisplay*> (child))
            out.push_back (readOut);
        collectReadOuts (*child, out);
    }
}

/** A read-out's texts fit their rows: no label is cut short or drawn past its row. */
void expectReadOutTextsFit (TextualValueDisplay& readOut)
{
    for (auto* label : {&readOut.getNameLabel(), &readOut.getValueLabel(), &readOut.getUnitLabel()})
    {
        if (label->getText().isEmpty() || ! label->isVisible())
            continue;
        const auto font = label->getFont();
        const auto row = label->getBorderSize().subtractedFrom (label->getLocalBounds()).toFloat();
        const float width = font.getStringWidthFloat (label->getText()) * label->getMinimumHorizontalScale();
        EXPECT_LE (width, row.getWidth() + 0.5f) << "\"" << label->getText() << "\" in a row of " << row.getWidth();
        EXPECT_LE (font.getHeight(), (float)label->getHeight() + 0.5f) << "\"" << label->getText() << "\"";
    }
}

/** The bar face's texts inside the black panel, apart from one another, from the ticks and from
    the children over the face. */
void expectBarFaceClear (OvnBarMeter& bars, bool expectTexts = true)
{
    const auto panel = bars.getLocalBounds().reduced (8).toFloat();
    const auto& texts = bars.getDrawnText();
    const auto& ticks = bars.getDrawnTicks();
    const auto covers = overlaysOf (bars);

    if (expectTexts)
    {
        EXPECT_FALSE (texts.empty());
    }
    for (size_t i = 0; i < texts.size(); ++i)
    {
        const auto& text = texts[i];
        const auto where = describe (text.text, text.area);
        EXPECT_TRUE (panel.contains (text.area)) << where << " outside the panel " << panel.toString();
        for (size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE (text.area.intersects (texts[j].area))
                << where << " / " << describe (texts[j].text, texts[j].area);
        for (const auto& tick : ticks)
            EXPECT_FALSE (text.area.intersects (tick)) << where << " over the tick " << tick.toString();
        for (auto* cover : covers)
            EXPECT_FALSE (text.area.intersects (cover->getBounds().toFloat()))
                << where << " under " << cover->getName() << " " << cover->getBounds().toString();
        for (int b = 0; b < bars.getNumBars(); ++b)
        {
            EXPECT_FALSE (text.area.intersects (bars.getBar (b)->getBounds().toFloat())) << where << " under a bar";
            EXPECT_FALSE (text.area.intersects (bars.getOverloadLight (b)->getBounds().toFloat()))
                << where << " under a lamp";
        }
    }

    for (auto* cover : covers)
        EXPECT_TRUE (bars.getLocalBounds().reduced (8).contains (cover->getBounds()))
            << cover->getName() << " " << cover->getBounds().toString() << " outside the panel";

    // A lamp shows whole or not at all: one a read-out covers in part shows as a sliver.
    for (int b = 0; b < bars.getNumBars(); ++b)
    {
        const auto* lamp = bars.getOverloadLight (b);
        if (! lamp->isVisible() || lamp->getBounds().isEmpty())
            continue;
        for (auto* cover : covers)
            EXPECT_FALSE (cover->getBounds().intersects (lamp->getBounds()))
                << "the lamp " << lamp->getBounds().toString() << " partly under " << cover->getName() << " "
                << cover->getBounds().toString();
    }

    std::vector<TextualValueDisplay*> readOuts;
    collectReadOuts (bars, readOuts);
    for (auto* readOut : readOuts)
    {
        SCOPED_TRACE ("read-out " + readOut->getNameLabel().getText().toStdString());
        expectReadOutTextsFit (*readOut);
    }
}

/** Every tick shows beyond the bar it marks (a loudness scale's ticks start under their bar),
    whole or at least 3 pixels of it: nothing the face draws next to it (a caption) covers it. */
void expectTicksShow (OvnBarMeter& bars)
{
    for (const auto& tick : bars.getDrawnTicks())
    {
        auto shown = tick;
        for (int b = 0; b < bars.getNumBars(); ++b)
        {
            const auto bar = bars.getBar (b)->getBounds().toFloat();
            if (! bar.intersects (shown))
                continue;
            if (bars.isVertical())
                shown = shown.getCentreX() < bar.getCentreX()
                            ? shown.withRight (juce::jmin (shown.getRight(), bar.getX()))
                            : shown.withLeft (juce::jmax (shown.getX(), bar.getRight()));
            else
                shown = shown.getCentreY() < bar.getCentreY()
                            ? shown.withBottom (juce::jmin (shown.getBottom(), bar.getY()))
                            : shown.withTop (juce::jmax (shown.getY(), bar.getBottom()));
        }
        const float length = bars.isVertical() ? tick.getWidth() : tick.getHeight();
        EXPECT_GE (bars.isVertical() ? shown.getWidth() : shown.getHeight(), juce::jmin (3.0f, length))
            << "the tick " << tick.toString() << " shows only " << shown.toString() << " beside the bars";
    }
}

/** The least free space, in pixels, between two texts of a face: closer, two labels read as one
    ("-50-40"). */
constexpr float leastTextGap = 3.0f;

/** A text set readably: not below the least font height, not squeezed past the least horizontal
    scale. */
void expectReadable (const DrawnText& text)
{
    EXPECT_GE (text.fontHeight, BarMeterComponent::minimumTextHeight - 0.01f)
        << describe (text.text, text.area) << " set " << text.fontHeight << " high";
    EXPECT_GE (text.horizontalScale, BarMeterComponent::leastHorizontalScale - 0.001f)
        << describe (text.text, text.area) << " squeezed to " << text.horizontalScale;
}

/** Every two texts keep the least gap. */
void expectTextsApart (const std::vector<DrawnText>& texts)
{
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE (
                texts[i].area.expanded (0.5f * leastTextGap).intersects (texts[j].area.expanded (0.5f * leastTextGap)))
                << describe (texts[i].text, texts[i].area) << " / " << describe (texts[j].text, texts[j].area)
                << " closer than " << leastTextGap;
}

struct Mark
{
    juce::String label;
    float position = 0.0f;
    int pixel = 0; ///< along the bar, in meter coordinates
};

/** The marks of the first bar's scale inside its range (ticks with or without a label). */
std::vector<Mark> marksOf (OvnBarMeter& bars)
{
    std::vector<Mark> marks;
    const auto* bar = bars.getBar (0);
    const auto* m = bar != nullptr ? bar->getLevelMeasurer() : nullptr;
    if (m == nullptr)
        return marks;
    const auto& scale = m->getScale();
    float range[2] = {0.0f, 1.0f};
    scale.getPositionRange (true, range);
    for (int i = 0; i < scale.getNumMarks (true); ++i)
    {
        Mark mark;
        float size = 0.0f;
        bool emphasised = false;
        mark.position = scale.getMark (i, true, mark.label, size, emphasised);
        if (mark.position < range[0] || mark.position > range[1] || (size <= 0.0f && mark.label.isEmpty()))
            continue;
        mark.pixel = bars.positionToPixel (*bar, mark.position);
        marks.push_back (mark);
    }
    return marks;
}

/** The first bar's scale is whole: the bar spans at least 40 % of the panel's length (the
    true-peak meter's long names take much of the rest) and its scale has ticks at both of the
    bar's ends; its reference mark's label is drawn; every label whose tick is drawn is drawn
    unless there is no room for it (set in the font of the labels drawn, at its tick or moved along
    the scale by up to a quarter of its size, it would come closer than the face's least text gap
    to a text drawn, or lie on a tick, under a read-out or a lamp, or outside the text area). */
void expectScaleWhole (OvnBarMeter& bars)
{
    const auto* bar = bars.getBar (0);
    ASSERT_NE (bar, nullptr);
    const bool vertical = bars.isVertical();
    const auto panel = bars.getLocalBounds().reduced (8);
    const int barLength = vertical ? bar->getHeight() : bar->getWidth();
    const int panelLength = vertical ? panel.getHeight() : panel.getWidth();
    EXPECT_GE (barLength, 0.4 * panelLength)
        << "the bar " << bar->getBounds().toString() << " takes less than 40 % of the panel's length " << panelLength;

    const auto marks = marksOf (bars);
    ASSERT_FALSE (marks.empty());
    const auto& ticks = bars.getDrawnTicks();
    const auto hasTick = [&ticks, vertical] (int pixel)
    {
        return std::any_of (ticks.begin(), ticks.end(),
                            [=] (const juce::Rectangle<float>& tick)
                            { return (int)(vertical ? tick.getY() : tick.getX()) == pixel; });
    };
    const auto lowest = std::min_element (marks.begin(), marks.end(),
                                          [] (const Mark& a, const Mark& b) { return a.position < b.position; });
    const auto highest = std::max_element (marks.begin(), marks.end(),
                                           [] (const Mark& a, const Mark& b) { return a.position < b.position; });
    EXPECT_TRUE (hasTick (lowest->pixel)) << "no tick at the scale's low end " << lowest->pixel;
    EXPECT_TRUE (hasTick (highest->pixel)) << "no tick at the scale's high end " << highest->pixel;
    const int barStart = vertical ? bar->getY() : bar->getX();
    const int first = juce::jmin (lowest->pixel, highest->pixel), last = juce::jmax (lowest->pixel, highest->pixel);
    EXPECT_TRUE (first >= barStart && last <= barStart + barLength) << "the scale runs off the bar";
    EXPECT_GE (last - first, 0.8 * barLength)
        << "the scale spans only " << last - first << " of the bar's " << barLength;

    // The labels drawn (the first strip's come first) give the font and the place across.
    const auto& texts = bars.getDrawnText();
    const auto isLabel = [&marks] (const DrawnText& text)
    { return std::any_of (marks.begin(), marks.end(), [&text] (const Mark& m) { return m.label == text.text; }); };
    const auto firstLabel = std::find_if (texts.begin(), texts.end(), isLabel);
    if (firstLabel == texts.end())
        return;
    const auto& model = *firstLabel;
    juce::Font font (model.fontHeight);
    font.setHorizontalScale (model.horizontalScale);
    const auto textArea = bars.getLocalBounds().reduced (10).toFloat();

    const auto reference = referencePositionOf (*bar->getLevelMeasurer());
    for (const auto& mark : marks)
    {
        if (mark.label.isEmpty() || ! hasTick (mark.pixel))
            continue;
        const float along = (float)mark.pixel;
        const bool drawn =
            std::any_of (texts.begin(), texts.end(),
                         [&] (const DrawnText& text)
                         {
                             const float centre = vertical ? text.area.getCentreY() : text.area.getCentreX();
                             return text.text == mark.label && std::abs (centre - along) <= text.fontHeight;
                         });
        if (isReferencePosition (reference, mark.position))
        {
            EXPECT_TRUE (drawn) << "the reference mark \"" << mark.label << "\" at " << mark.pixel << " is not drawn";
        }
        if (drawn)
            continue;
        const float width = font.getStringWidthFloat (mark.label);
        const auto box = vertical
                             ? juce::Rectangle<float> (model.box.getCentreX() - 0.5f * width,
                                                       along - 0.5f * model.fontHeight, width, model.fontHeight)
                             : juce::Rectangle<float> (along - 0.5f * width, model.box.getY(), width, model.fontHeight);
        const auto atTick = DrawnText::set (mark.label, font, box);
        // At its tick or moved along the scale by up to a quarter of its size (the tick still
        // meets its middle), in half pixels.
        const float reach = 0.25f * (vertical ? atTick.area.getHeight() : atTick.area.getWidth());
        for (float shift = -reach; shift <= reach; shift += 0.5f)
        {
            const auto candidate =
                atTick.area + (vertical ? juce::Point<float> (0.0f, shift) : juce::Point<float> (shift, 0.0f));
            bool room = textArea.contains (candidate);
            const auto clearance = candidate.expanded (BarMeterComponent::leastTextGap);
            for (const auto& text : texts)
                room = room && ! clearance.intersects (text.area);
            for (const auto& tick : ticks)
                room = room && ! candidate.intersects (tick);
            for (auto* child : bars.getChildren())
                room = room && ! (child->isVisible() && candidate.intersects (child->getBounds().toFloat()));
            EXPECT_FALSE (room) << "the label \"" << mark.label << "\" has room at " << candidate.toString()
                                << " but is not drawn";
            if (room)
                break;
        }
    }
}

/** Under an upright bar whose name has room below it (free height for the least readable font and
    a pixel either side, across the name's width, up to a read-out, a button of the view or the
    panel's edge), the name is drawn there. */
void expectNameUnderUprightBar (const juce::Component& view, OvnBarMeter& bars, int index)
{
    const auto* bar = bars.getBar (index);
    const auto* m = bar != nullptr ? bar->getLevelMeasurer() : nullptr;
    if (! bars.isVertical() || m == nullptr)
        return;
    const auto name = m->getScale().getDisplayName (*m);
    juce::Font font (BarMeterComponent::minimumTextHeight, juce::Font::bold);
    const float width = font.getStringWidthFloat (name);
    const auto column = juce::Rectangle<float> (width, 1.0f).withCentre (bar->getBounds().toFloat().getCentre());

    float below = (float)bars.getHeight() - 10.0f;
    const auto limitBy = [&] (juce::Rectangle<float> cover)
    {
        if (cover.getY() >= (float)bar->getBottom() && cover.getX() < column.getRight() &&
            cover.getRight() > column.getX())
            below = juce::jmin (below, cover.getY());
    };
    for (auto* child : bars.getChildren())
        if (child->isVisible())
            limitBy (child->getBounds().toFloat());
    for (auto* child : view.getChildren())
        if (child->isVisible() && dynamic_cast<juce::Button*> (child) != nullptr)
            limitBy (bars.getLocalArea (&view, child->getBounds()).toFloat());

    if (below - (float)bar->getBottom() < BarMeterComponent::minimumTextHeight + 2.0f)
        return;
    const auto& texts = bars.getDrawnText();
    EXPECT_TRUE (std::any_of (texts.begin(), texts.end(),
                              [&] (const DrawnText& text)
                              { return text.text == name && text.area.getY() >= (float)bar->getBottom(); }))
        << "the name \"" << name << "\" is not drawn under the bar " << bar->getBounds().toString() << " though "
        << below - (float)bar->getBottom() << " pixels stand free";
}

/** Every bar carries its name, whole: lying, in the strip left of the bar; upright, below the bar
    or above its lamp. A loudness meter whose read-outs take the room round its bar may leave the
    name out only where a read-out lies on it (the read-outs name what they show). */
void expectEveryBarNamed (OvnBarMeter& bars)
{
    const auto& texts = bars.getDrawnText();
    for (int b = 0; b < bars.getNumBars(); ++b)
    {
        const auto* bar = bars.getBar (b);
        const auto* m = bar != nullptr ? bar->getLevelMeasurer() : nullptr;
        if (m == nullptr)
            continue;
        const auto name = m->getScale().getDisplayName (*m);
        const auto area = bar->getBounds().toFloat();
        const bool named =
            std::any_of (texts.begin(), texts.end(),
                         [&] (const DrawnText& text)
                         {
                             if (text.text != name)
                                 return false;
                             if (! bars.isVertical())
                                 return text.area.getRight() <= area.getX() && text.area.getBottom() > area.getY() &&
                                        text.area.getY() < area.getBottom();
                             return text.area.getCentreX() >= area.getX() - 8.0f &&
                                    text.area.getCentreX() <= area.getRight() + 8.0f &&
                                    (text.area.getY() >= area.getBottom() || text.area.getBottom() <= area.getY());
                         });
        if (named || isLoudnessType (bars.getMeterType()))
            continue;
        ADD_FAILURE() << "the bar " << area.toString() << " of \"" << name << "\" carries no name";
    }
}

/** The views whose pictures are kept: the loudness bars where read-outs crowd the scale or a
    caption stands among the ticks, needles and bars whose low end crowds, and needles and bars at
    the minimum size, among them the views whose names or labels the view's button met there (the
    names of lying multi-channel and stereo + M/S bars, the scale of a column or block of needles). */
const char* shotNameFor (MeterType type, const Choice& choice, Size size)
{
    struct Shot
    {
        MeterType type;
        int displayType;
        bool vertical;
        Size size;
        const char* name;
        bool surround = false;
        bool block = false;
    };
    static const Shot shots[] = {
        {MeterType::Loudness_EBU, DisplayType::monoBargraph, false, Size::natural, "ebu-lying"},
        {MeterType::Loudness_A85_2013, DisplayType::monoBargraph, false, Size::natural, "a85-lying"},
        {MeterType::Loudness_A85_2013, DisplayType::monoBargraph, false, Size::minimum, "a85-lying-minimum"},
        {MeterType::Loudness_EBU, DisplayType::monoBargraph, true, Size::minimum, "ebu-upright-minimum"},
        {MeterType::Loudness_A85_2013, DisplayType::monoBargraph, true, Size::minimum, "a85-upright-minimum"},
        {MeterType::Loudness_EBU, DisplayType::monoBargraph, true, Size::belowMinimum, "ebu-upright-below-minimum"},
        {MeterType::Loudness_EBU_SimpleView, DisplayType::monoBargraph, true, Size::belowMinimum,
         "ebu-simple-upright-below-minimum"},
        {MeterType::TypeIIa_BBC, DisplayType::stereoNeedleTwinDisplay, false, Size::minimum,
         "bbc-twin-needles-minimum"},
        {MeterType::TypeI_DIN, DisplayType::stereoBargraph, true, Size::minimum, "din-upright-bars-minimum"},
        {MeterType::TypeI_Nordic, DisplayType::stereoBargraph, false, Size::minimum, "nordic-lying-bars-minimum"},
        {MeterType::TypeI_DIN, DisplayType::stereoBargraph, false, Size::minimum, "din-lying-bars-minimum"},
        {MeterType::TypeIIb_EBU, DisplayType::stereoBargraph, true, Size::minimum, "ebu-ppm-upright-bars-minimum"},
        {MeterType::TypeI_DIN, DisplayType::stereoBargraph, false, Size::natural, "din-lying-bars"},
        {MeterType::dBFS, DisplayType::stereoBargraph, false, Size::natural, "dbfs-lying-bars"},
        {MeterType::dBFS, DisplayType::stereoBargraph, true, Size::natural, "dbfs-upright-bars"},
        {MeterType::dBFS, DisplayType::stereoNeedleTwinDisplay, false, Size::natural, "dbfs-twin-needles"},
        {MeterType::TypeI_DIN, DisplayType::stereoNeedleTwinDisplay, false, Size::natural, "din-twin-needles"},
        {MeterType::Loudness_FreeTV_OP59, DisplayType::monoBargraph, false, Size::natural, "op59-lying"},
        {MeterType::dBFS, DisplayType::multiChannelBargraph, true, Size::natural, "dbfs-surround-bars", true},
        {MeterType::dBFS, DisplayType::multiChannelBargraph, true, Size::minimum, "dbfs-surround-bars-minimum", true},
        {MeterType::Loudness_EBU_SimpleView, DisplayType::monoBargraph, false, Size::natural, "ebu-simple-lying"},
        {MeterType::Loudness_EBU_SimpleView, DisplayType::monoBargraph, false, Size::minimum,
         "ebu-simple-lying-minimum"},
        {MeterType::Loudness_EBU_SimpleView, DisplayType::monoBargraph, true, Size::minimum,
         "ebu-simple-upright-minimum"},
        {MeterType::TypeIIa_BBC, DisplayType::multiChannelBargraph, false, Size::minimum,
         "bbc-lying-multichannel-bars-minimum"},
        {MeterType::TypeIIa_BBC, DisplayType::stereoMidSideBargraph, false, Size::minimum,
         "bbc-lying-stereo-ms-bars-minimum"},
        {MeterType::TypeI_DIN, DisplayType::stereoMidSideBargraph, false, Size::minimum,
         "din-lying-stereo-ms-bars-minimum"},
        {MeterType::TypeIIb_EBU, DisplayType::stereoMidSideBargraph, true, Size::minimum,
         "ebu-ppm-upright-stereo-ms-bars-minimum"},
        {MeterType::TypeIIa_BBC, DisplayType::stereoMidSideBargraph, true, Size::minimum,
         "bbc-upright-stereo-ms-bars-minimum"},
        {MeterType::TypeIIa_BBC, DisplayType::multiChannelNeedles, true, Size::pixelLower,
         "bbc-needle-column-least-at-2x"},
        {MeterType::dBFS, DisplayType::multiChannelNeedles, false, Size::minimum, "dbfs-needle-block-minimum", false,
         true},
    };
    for (const auto& shot : shots)
        if (shot.type == type && shot.displayType == choice.displayType && shot.vertical == choice.vertical &&
            shot.surround == choice.surround && shot.block == choice.block && shot.size == size)
            return shot.name;
    return nullptr;
}

/** The labels of the two ends of the first bar's scale (the marks inside the bar's range). */
juce::StringArray endLabelsOf (OvnBarMeter& bars)
{
    const auto* m = bars.getBar (0) != nullptr ? bars.getBar (0)->getLevelMeasurer() : nullptr;
    if (m == nullptr)
        return {};
    const auto& scale = m->getScale();
    float range[2] = {0.0f, 1.0f};
    scale.getPositionRange (true, range);
    juce::StringArray labels;
    for (int i = 0; i < scale.getNumMarks (true); ++i)
    {
        juce::String label;
        float size = 0.0f;
        bool emphasised = false;
        const float position = scale.getMark (i, true, label, size, emphasised);
        if (label.isNotEmpty() && position >= range[0] && position <= range[1])
            labels.add (label);
    }
    if (labels.size() > 2)
        labels.removeRange (1, labels.size() - 2);
    return labels;
}

/** No text the face drew (in the meter's coordinates) lies under a button of the main view. */
void expectClearOfButtons (const juce::Component& view, const juce::Component& face,
                           const std::vector<DrawnText>& texts)
{
    for (auto* child : view.getChildren())
    {
        if (! child->isVisible() || dynamic_cast<juce::Button*> (child) == nullptr)
            continue;
        for (const auto& text : texts)
            EXPECT_FALSE (view.getLocalArea (&face, text.area).intersects (child->getBounds().toFloat()))
                << describe (text.text, text.area) << " under the button " << child->getName();
    }
}

/** Each needle face's labels inside its cell and apart from one another (and, when asked, clear
    of the view's buttons). */
void expectNeedleFacesClear (const juce::Component& view, OvnNeedleMeter& needles, bool clearOfButtons)
{
    int faces = 0;
    for (int i = 0; auto* holder = needles.getNeedleHolder (i); ++i)
    {
        if (! holder->drawsFace())
            continue;
        ++faces;
        auto texts = holder->getDrawnLabels();
        EXPECT_FALSE (texts.empty());
        for (const auto& text : texts)
            EXPECT_GE (text.horizontalScale, BarMeterComponent::leastHorizontalScale - 0.001f)
                << describe (text.text, text.area) << " squeezed to " << text.horizontalScale;
        // The cell label (the channel's name), whole: not cut short, and like the scale's labels
        // inside the face, apart from them and clear of the buttons.
        const auto name = holder->placeName();
        EXPECT_EQ (name.text, holder->getName());
        if (name.text.isNotEmpty())
        {
            EXPECT_LE (name.box.getWidth(), (float)holder->getWidth())
                << describe (name.text, name.box) << " cut short";
            texts.push_back (name);
        }
        const auto cell = holder->getLocalBounds().toFloat();
        for (size_t a = 0; a < texts.size(); ++a)
        {
            const auto where = describe (texts[a].text, texts[a].area);
            EXPECT_TRUE (cell.contains (texts[a].area)) << where << " outside the face " << cell.toString();
            for (size_t b = a + 1; b < texts.size(); ++b)
                EXPECT_FALSE (texts[a].area.intersects (texts[b].area))
                    << where << " / " << describe (texts[b].text, texts[b].area);
        }
        if (clearOfButtons)
            expectClearOfButtons (view, *holder, texts);
    }
    EXPECT_GT (faces, 0);
}
/** Each needle face draws its reference mark's label, and every other label that has room: set
    in the face's label font at its place beyond its tick, or a row (the font's height) further
    out from the pivot, inside the face and clear of the lamps, it would keep a quarter of the
    font's height from every label drawn. */
void expectNeedleScalesWhole (OvnNeedleMeter& needles)
{
    for (int i = 0; auto* holder = needles.getNeedleHolder (i); ++i)
    {
        const auto* m = holder->getLevelMeasurer();
        const auto& texts = holder->getDrawnLabels();
        if (! holder->drawsFace() || m == nullptr || texts.empty())
            continue;
        const auto& scale = m->getScale();
        juce::Font font (texts.front().fontHeight, juce::Font::bold);
        font.setHorizontalScale (texts.front().horizontalScale);
        const float h = (float)holder->getHeight();
        const auto pivot = holder->getPivot();
        const auto face = holder->getLocalBounds().toFloat();
        std::vector<juce::Rectangle<float>> lamps;
        for (int k = 0; auto* lamp = needles.getOverloadLight (k); ++k)
            lamps.push_back (holder->getLocalArea (&needles, lamp->getBounds()).toFloat());
        const auto reference = referencePositionOf (*m);

        for (int k = 0; k < scale.getNumMarks (false); ++k)
        {
            juce::String label;
            float length = 0.0f;
            bool highlighted = false;
            const float position = scale.getMark (k, false, label, length, highlighted);
            if (label.isEmpty())
                continue;
            const bool drawn = std::any_of (texts.begin(), texts.end(),
                                            [&label] (const DrawnText& text) { return text.text == label; });
            if (isReferencePosition (reference, position))
            {
                EXPECT_TRUE (drawn) << "the reference mark \"" << label << "\" is not drawn";
            }
            if (drawn)
                continue;
            const float angle = holder->angleForPosition (position);
            const float radius = (NeedleMeterComponent::pivotDepth - NeedleMeterComponent::scaleTop -
                                  NeedleMeterComponent::tickLength + NeedleMeterComponent::tickLength * length) *
                                     h +
                                 0.1f * h;
            for (const float out : {0.0f, font.getHeight()})
            {
                const juce::Point<float> anchor (pivot.x + (radius + out) * std::sin (angle),
                                                 pivot.y - (radius + out) * std::cos (angle));
                const auto candidate = DrawnText::set (
                    label, font,
                    juce::Rectangle<float> (font.getStringWidthFloat (label), font.getHeight()).withCentre (anchor));
                const auto clearance = candidate.area.expanded (0.25f * font.getHeight());
                const bool room =
                    face.contains (candidate.area) &&
                    std::none_of (lamps.begin(), lamps.end(),
                                  [&] (const juce::Rectangle<float>& lamp)
                                  { return lamp.intersects (candidate.area); }) &&
                    std::none_of (texts.begin(), texts.end(),
                                  [&] (const DrawnText& text) { return clearance.intersects (text.area); });
                EXPECT_FALSE (room) << "the label \"" << label << "\" has room at " << candidate.area.toString()
                                    << " but is not drawn";
            }
        }
    }
}
} // namespace

TEST (MeterFaceLayout, EveryTextOfEveryViewLiesInsideAndApartAtEverySizeAndScale)
{
    SKIP_WITHOUT_DISPLAY();
    for (int t = 0; t < numMeterTypes; ++t)
    {
        const auto type = static_cast<MeterType> (t);
        for (const auto& choice : choicesFor (type))
        {
            MainView mv (
                [type, &choice] (MeterSettings& s)
                {
                    useMeter (s, type, choice.displayType, choice.vertical);
                    s.getCurrentMeterTypeSettings().isBlock = choice.block;
                    s.getCurrentMeterTypeSettings().enableSpeechGatedLoudness = false;
                    if (choice.surround)
                        routeFiveOne (s);
                });
            const auto natural = mv.view().getLocalBounds();
            const auto least = minimumSizeOf (mv.plugin->getConstrainer());

            for (const auto size :
                 {Size::natural, Size::between, Size::minimum, Size::pixelShort, Size::pixelLower, Size::belowMinimum})
            {
                auto bounds = natural;
                if (size == Size::between)
                    bounds = {(natural.getWidth() + least.getWidth()) / 2,
                              (natural.getHeight() + least.getHeight()) / 2};
                else if (size == Size::minimum)
                    bounds = least;
                else if (size == Size::pixelShort)
                    bounds = {least.getWidth() - 1, least.getHeight() - 1};
                else if (size == Size::pixelLower)
                    bounds = {least.getWidth(), least.getHeight() - 1};
                else if (size == Size::belowMinimum)
                    bounds = {juce::roundToInt (0.7 * least.getWidth()), juce::roundToInt (0.7 * least.getHeight())};
                mv.window.setSize (bounds.getWidth(), bounds.getHeight());
                ASSERT_EQ (mv.view().getBounds(), bounds);

                for (const float scale : {1.0f, 2.0f})
                {
                    SCOPED_TRACE (juce::String (meterTypeDisplayName (type)) + ", " + choice.name + ", " +
                                  nameOf (size) + " " + bounds.toString() + ", " + juce::String (scale) + "x");
                    // A picture of the whole view paints every face at that scale.
                    const auto picture = mv.view().createComponentSnapshot (mv.view().getLocalBounds(), true, scale);
                    if (const auto* shot = shotNameFor (type, choice, size))
                        writeScreenshot (picture, juce::String ("meter-face-") + shot + "-" +
                                                      juce::String ((int)scale) + "x.png");
                    if (auto* bars = mv.view().getBarMeter())
                    {
                        // Below the minimum seven thin bars may leave no room for any text.
                        expectBarFaceClear (*bars, ! (choice.surround && size == Size::belowMinimum));
                        for (const auto& text : bars->getDrawnText())
                            expectReadable (text);
                        if (size != Size::belowMinimum)
                        {
                            expectTextsApart (bars->getDrawnText());
                            expectTicksShow (*bars);
                            expectScaleWhole (*bars);
                            for (int b = 0; b < bars->getNumBars(); ++b)
                                expectNameUnderUprightBar (mv.view(), *bars, b);
                            expectEveryBarNamed (*bars);
                        }
                        // Below the minimum the view's buttons may cover what little is left.
                        if (size != Size::belowMinimum)
                            expectClearOfButtons (mv.view(), *bars, bars->getDrawnText());
                        // Down to the minimum size the scale's extent stays readable.
                        if (size != Size::belowMinimum)
                        {
                            for (const auto& end : endLabelsOf (*bars))
                            {
                                const auto& texts = bars->getDrawnText();
                                EXPECT_TRUE (std::any_of (texts.begin(), texts.end(),
                                                          [&end] (const DrawnText& text) { return text.text == end; }))
                                    << "the end label \"" << end << "\" is missing";
                            }
                        }
                    }
                    else if (auto* needles = mv.view().getNeedleMeter())
                    {
                        expectNeedleFacesClear (mv.view(), *needles, size != Size::belowMinimum);
                        if (size != Size::belowMinimum)
                            expectNeedleScalesWhole (*needles);
                    }
                    else
                        ADD_FAILURE() << "no meter view";
                }
            }
        }
    }
}

TEST (MeterFaceLayout, AReadOutHiddenAfterThePaintGivesItsRoomBackToTheFace)
{
    // The lying loudness bar's name stands where the short-term read-out lies, so the face leaves
    // it out; hidden, the read-out no longer covers it, and the next picture shows the name.
    SKIP_WITHOUT_DISPLAY();
    MainView mv ([] (MeterSettings& s) { useMeter (s, MeterType::Loudness_EBU, DisplayType::monoBargraph, false); });
    auto* bars = mv.view().getBarMeter();
    ASSERT_NE (bars, nullptr);
    const auto nameOfBar = [bars]
    {
        const auto* m = bars->getBar (0)->getLevelMeasurer();
        return m->getScale().getDisplayName (*m);
    };
    const auto showsName = [bars, &nameOfBar]
    {
        const auto bar = bars->getBar (0)->getBounds().toFloat();
        const auto& texts = bars->getDrawnText();
        return std::any_of (texts.begin(), texts.end(),
                            [&] (const DrawnText& text)
                            { return text.text == nameOfBar() && text.area.getRight() <= bar.getX(); });
    };

    mv.view().createComponentSnapshot (mv.view().getLocalBounds(), true, 1.0f);
    juce::Component* readOut = nullptr;
    for (auto* cover : overlaysOf (*bars))
        if (cover->getRight() <= bars->getBar (0)->getX() + 1)
            readOut = cover;
    ASSERT_NE (readOut, nullptr);
    EXPECT_FALSE (showsName());

    readOut->setVisible (false);
    mv.view().createComponentSnapshot (mv.view().getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (showsName());
    expectBarFaceClear (*bars);
}
} // namespace meterfacelayouttest
