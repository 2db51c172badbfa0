#include "display/MeterWindowSize.h"

#include "display/DisplayOfWindow.h"
#include "display/ProgramBoundsTarget.h"
#include "engine/LevelMeasurerGroup.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
constexpr double barAspect = 27.0; // bar length per (meter count + 4) across
constexpr int barCountOffset = 4;
constexpr double needleAspect = 1.7; // width per unit of height of one needle display
constexpr int minimumPreferredSide = 16;
constexpr int minimumWindowSide = 80;
/** Across a row of one bar per channel, the pixels each bar needs for its name in one row under
    it and the scale's numbers beside the row. */
constexpr int leastPixelsPerChannelBar = 21;

bool isStandaloneApplication()
{
    return juce::JUCEApplicationBase::getInstance() != nullptr;
}

/** Nearest integer, halves to even (the default floating-point rounding). */
int roundSizeHalfEven (float value)
{
    return static_cast<int> (std::nearbyint (value));
}

/** The share of the aspect ratio by which the window's size hints let a shape differ from it at
    least: a twentieth of a pixel on a side of 2048, more than the rounding of the hints' fractions
    and of a window manager's single-precision arithmetic, so that the window's own sizes, whose
    sides give the ratio only to a pixel, pass unchanged. */
constexpr double leastAspectTolerance = 2.0e-5;

/** How far a size the program asks for may step down from the room, one pixel of its own at a
    time, to find one the window manager keeps at the screen's pixels. */
constexpr int maxShapeSteps = 64;

/** A side of the program's pixels in the screen's, as the framework scales a window's size. */
int toScreenPixels (int side, double scale)
{
    return std::max (1, juce::roundToInt (side * scale));
}

/** The height a window manager that fits the height to the width (openbox) gives a window of this
    width, both in the screen's pixels: the width over the aspect ratio, truncated. */
int fittedHeightFor (int screenWidth, double aspect)
{
    return static_cast<int> (std::floor (screenWidth / aspect + 1.0e-3));
}

/** The height, in the program's pixels, of a window `width` of them wide that such a window manager
    leaves as it is at this scale: the height it fits to the width in the screen's pixels, when that
    is a whole number of the program's pixels in the screen's; 0 when no such height exists (at 2x
    an odd number of the screen's pixels). */
int keptHeightFor (int width, double aspect, double scale)
{
    const int screenHeight = fittedHeightFor (toScreenPixels (width, scale), aspect);
    const int height = juce::roundToInt (screenHeight / scale);
    return height > 0 && toScreenPixels (height, scale) == screenHeight ? height : 0;
}

/** The screen's pixels of the short side by which a size the program asks for at this scale may lie
    off the aspect ratio for the window's size hints to let it through (aspectToleranceFor). None at
    a scale of 1 or less: the program can ask for every height on the screen there, so for the one
    a window manager fitting the height to the width (openbox) gives the width itself. Above, half
    the largest step between the screen's heights it can ask for (one of its pixels is two of the
    screen's at 2x, one or two at 1.25, 1.5 and 1.75): every width then has a height within it, and
    the heights of neighbouring widths meet, so that a window the screen's foot holds in reaches it
    to within that step (upright multi-channel bars at 2x with 740 of the screen's pixels below
    them are 192 x 740, where with the height openbox fits to each width as the only one 182 x 704
    was the largest with an even height). */
double shapeSlackAt (double scale)
{
    return scale > 1.0 ? std::ceil (scale - 1.0e-9) / 2.0 : 0.0;
}

/** The hints' margin beyond the program's slack, in the screen's pixels of the short side: more than
    the rounding of the hints' fractions and the window manager's single-precision arithmetic. */
constexpr double hintsMarginPixels = 0.25;

/** Whether a window manager that fits the height to the width keeps a window of this size, both in
    the screen's pixels, at this scale as the program asks for it: the height it fits to the width
    itself, or, above a scale of 1, a shape within the slack of the aspect ratio (shapeSlackAt), which
    the window's size hints let through. */
bool isKeptShape (int screenWidth, int screenHeight, double aspect, double scale)
{
    if (screenHeight == fittedHeightFor (screenWidth, aspect))
        return true;
    const double slack = shapeSlackAt (scale);
    const int shortSide = std::min (screenWidth, screenHeight);
    return slack > 0.0 && shortSide > 0 && std::abs (screenWidth / (screenHeight * aspect) - 1.0) <= slack / shortSide;
}

/** The greatest height, in the program's pixels and at most `maxHeight`, of a window `width` of them
    wide that a window manager fitting the height to the width keeps at this scale (isKeptShape);
    0 for none. */
int greatestKeptHeightFor (int width, int maxHeight, double aspect, double scale)
{
    const double slack = shapeSlackAt (scale);
    if (slack <= 0.0)
    {
        const int height = keptHeightFor (width, aspect, scale);
        return height <= maxHeight ? height : 0;
    }

    // The screen's heights within the slack of the exact one lie within its share of the long side.
    const int screenWidth = toScreenPixels (width, scale);
    const double exact = screenWidth / aspect;
    const double spread = slack * std::max (1.0, exact / screenWidth) + 2.0;
    const int highest = std::min (maxHeight, static_cast<int> (std::ceil ((exact + spread) / scale)));
    const int lowest = std::max (1, static_cast<int> (std::floor ((exact - spread) / scale)));
    for (int height = highest; height >= lowest; --height)
        if (isKeptShape (screenWidth, toScreenPixels (height, scale), aspect, scale))
            return height;
    return 0;
}

/** The size the settings give the window wherever there is room for it: the preferred size, or,
    where it runs below the least size, that size (0 × 0 before the first preferred size). Not the
    greatest size the room holds it to where there is less: that size is the room's, not one the
    settings keep. */
juce::Point<int> settledSizeOf (const MeterSettings& settings, const juce::ComponentBoundsConstrainer& constrainer)
{
    const int width = juce::roundToInt (settings.preferredWidth), height = juce::roundToInt (settings.preferredHeight);
    if (width <= 0 || height <= 0)
        return {};

    const auto least = leastSizeOf (constrainer);
    if (width < least.x || height < least.y)
        return least;
    return {width, height};
}

/** The side the settings remember of a host of this size (rememberHostSize); -1 for none. */
int rememberedSideOf (const MeterSettings& settings, juce::Point<int> hostSize, int numMeasurers)
{
    const auto& record = settings.getCurrentMeterTypeSettings();
    const int hw = hostSize.x, hh = hostSize.y;
    const bool withGoniometer = record.isGoniometerEnabled;
    const bool below = withGoniometer && record.goniometerPlacement == GoniometerPlacement::below;

    if (DisplayType::isBargraph (record.displayType))
        return ! withGoniometer ? std::max (hw, hh) : below ? std::max (hh - hw, hw) : std::max (hw - hh, hh);

    int rows = 0, columns = 0;
    settings.getLayoutForCurrentType (rows, columns, numMeasurers);
    if (rows <= 0)
        return -1;
    return below ? (hh - hw) / rows : hh / rows;
}

/** Whether a host of this size is, within a pixel, the size the settings give it. */
bool isSettledSize (const MeterSettings& settings, const juce::ComponentBoundsConstrainer& constrainer,
                    juce::Point<int> hostSize)
{
    const auto settled = settledSizeOf (settings, constrainer);
    return settled.x > 0 && std::abs (hostSize.x - settled.x) <= 1 && std::abs (hostSize.y - settled.y) <= 1;
}

bool remembersBarLength (const MeterSettings& settings)
{
    return DisplayType::isBargraph (settings.getCurrentMeterTypeSettings().displayType);
}

/** Sets the constrainer's aspect ratio and limits for this room (limitSizeToDisplay): for the
    standalone window (a scale above 0, the display's) in the shape a window manager keeps at that
    scale; for a host's view (scale 0), whose host sizes it, the least size rounded up from the
    minimum as the constrainer itself fits a drag to it. */
void limitSizeFor (MeterSettings& settings, juce::ComponentBoundsConstrainer& constrainer, juce::Point<int> available,
                   double scale);

/** The display that screen bounds lie on, by the rule every window of the program uses
    (displayAreaHolding); null without displays. */
const juce::Displays::Display* displayFor (juce::Rectangle<int> screenBounds)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    juce::Array<juce::Rectangle<int>> userAreas;
    for (const auto& display : displays)
        userAreas.add (display.userArea);
    const auto chosen = displayAreaHolding (screenBounds, userAreas);
    for (const auto& display : displays)
        if (! chosen.isEmpty() && display.userArea == chosen)
            return &display;
    return nullptr;
}

/** The scale a window of these screen bounds has for limitSizeFor: the display's in the
    standalone application (displayScaleFor); 0 for a host's view, whose host gives the sizes. */
double windowScaleFor (juce::Rectangle<int> screenBounds)
{
    return isStandaloneApplication() ? displayScaleFor (screenBounds) : 0.0;
}

/** The constrainer's minimum where it needs no fitting to the shape: without a shape or a minimum,
    or a minimum already in the shape within the pixel that rounding leaves. */
std::optional<juce::Point<int>> leastAsItStands (const juce::ComponentBoundsConstrainer& constrainer)
{
    const double aspect = constrainer.getFixedAspectRatio();
    const int width = constrainer.getMinimumWidth(), height = constrainer.getMinimumHeight();
    if (aspect <= 0.0 || width <= 0 || height <= 0)
        return juce::Point<int>{width, height};
    if (height * aspect >= width - 1 && width / aspect >= height - 1)
        return juce::Point<int>{width, height};
    return std::nullopt;
}

/** The minimum fitted to the shape: the side that binds keeps its minimum and the other follows
    from it, rounded up. */
juce::Point<int> leastRoundedUp (const juce::ComponentBoundsConstrainer& constrainer)
{
    const double aspect = constrainer.getFixedAspectRatio();
    const int width = constrainer.getMinimumWidth(), height = constrainer.getMinimumHeight();
    const auto roundUp = [] (double side) { return static_cast<int> (std::ceil (side - 1.0e-3)); };
    if (height * aspect > width)
        return {roundUp (height * aspect), height};
    return {width, roundUp (width / aspect)};
}

/** The least size of a host's view, as the constrainer fits a drag to it: a minimum already in the
    shape as it is, otherwise rounded up to the shape. */
juce::Point<int> roundedUpLeastOf (const juce::ComponentBoundsConstrainer& constrainer)
{
    return leastAsItStands (constrainer).value_or (leastRoundedUp (constrainer));
}

/** Whether a size is below the least one: the short side below its least, or the long side more
    than a pixel below its least (a window manager that truncates the side it fits to the aspect
    ratio leaves it a pixel short). */
bool isBelowLeast (juce::Point<int> size, juce::Point<int> least)
{
    const bool lying = least.x >= least.y;
    const int shortSide = lying ? size.y : size.x, longSide = lying ? size.x : size.y;
    return shortSide < (lying ? least.y : least.x) || longSide < (lying ? least.x : least.y) - 1;
}

/** Whether a host of this size shows the meters as the settings hold them (computePreferredSize). */
bool isSizeOfSettings (const MeterSettings& settings, const juce::ComponentBoundsConstrainer& constrainer,
                       juce::Point<int> size, int numMeasurers)
{
    if (size.x <= 0 || size.y <= 0)
        return false;
    const juce::Rectangle<int> area (size.x, size.y);
    const auto least = leastSizeOf (constrainer);
    if (size.x < least.x - 1 || size.y < least.y - 1)
        return false;
    // In the shape: within a pixel, or, on the short side, within the hundredth of it by which the
    // shape of bars of another length differs (their short side is truncated: a window manager fits
    // 815 pixels of lying stereo bars to the shape of 530 x 117 as 815 x 179, where 815 pixels of
    // length give 815 x 181).
    if (fitToConstrainer (area, constrainer) != area)
    {
        const double aspect = constrainer.getFixedAspectRatio();
        const bool lying = size.x >= size.y;
        const int shortSide = lying ? size.y : size.x, longSide = lying ? size.x : size.y;
        const double shortForLong = lying ? longSide / aspect : longSide * aspect;
        const double slack = std::max (1.0, std::ceil (shortSide * 0.01)) + 0.5;
        if (aspect <= 0.0 || std::abs (shortForLong - shortSide) > slack)
            return false;
    }

    // A host of this size leaves the remembered sizes as they are.
    if (isSettledSize (settings, constrainer, size))
        return true;
    const int remembered = remembersBarLength (settings) ? settings.lastBarLength : settings.lastNeedleMeterHeight;
    return rememberedSideOf (settings, size, numMeasurers) == remembered;
}
} // namespace

namespace
{
/** The size the settings give the meters with this much room right of and below the window (the
    goniometer alone shrinks them to it): the bars at their remembered length, growing across with
    the meter count; the needle displays at their remembered height; the goniometer's square
    beside or below. */
juce::Point<int> sizeOfSettingsIn (const MeterSettings& settings, int numMeters, juce::Point<int> available)
{
    const int availableWidth = available.x, availableHeight = available.y;
    const auto& record = settings.getCurrentMeterTypeSettings();
    int width = 0, height = 0;

    if (DisplayType::isBargraph (record.displayType))
    {
        const double across = barAspect / (numMeters + barCountOffset);
        const double q = record.isVertical ? 1.0 / across : across;
        const int length = settings.lastBarLength;

        if (record.isVertical)
        {
            width = static_cast<int> (q * length);
            height = length;
        }
        else
        {
            width = length;
            height = static_cast<int> (length / q);
        }
    }
    else
    {
        int rows = 0, columns = 0;
        settings.getLayoutForCurrentType (rows, columns, numMeters);
        const int displayHeight = settings.lastNeedleMeterHeight;
        width = static_cast<int> (displayHeight * needleAspect * columns);
        height = rows * displayHeight;
    }

    if (record.isGoniometerEnabled)
    {
        const float ratio = static_cast<float> (width) / static_cast<float> (height);

        if (record.goniometerPlacement == GoniometerPlacement::below)
        {
            height = width + height;
            if (height > availableHeight)
            {
                width = roundSizeHalfEven (static_cast<float> (availableHeight) / (1.0f / ratio + 1.0f));
                height = availableHeight;
            }
        }
        else
        {
            width = width + height;
            if (width > availableWidth)
            {
                height = roundSizeHalfEven (static_cast<float> (availableWidth) / (ratio + 1.0f));
                width = availableWidth;
            }
        }
    }
    return {width, height};
}
} // namespace

bool isUserSizeOfSettings (const MeterSettings& settings, const juce::ComponentBoundsConstrainer& constrainer,
                           const LevelMeasurerGroup& group)
{
    return isSizeOfSettings (settings, constrainer, {settings.userWidth, settings.userHeight}, group.getNumMeasurers());
}

juce::Point<int> keptSizeOf (const MeterSettings& settings, const juce::ComponentBoundsConstrainer& constrainer,
                             const LevelMeasurerGroup& group)
{
    if (isUserSizeOfSettings (settings, constrainer, group))
        return {settings.userWidth, settings.userHeight};
    constexpr int unlimited = 1 << 20;
    const auto sized = sizeOfSettingsIn (settings, group.getNumMeasurers(), {unlimited, unlimited});
    return {std::max (sized.x, 1), std::max (sized.y, 1)};
}

juce::Rectangle<int> boundsOfSettings (MeterSettings& settings, juce::Component& target,
                                       juce::ComponentBoundsConstrainer& constrainer, const LevelMeasurerGroup& group)
{
    // In the room on the display the target is on, right of and below it.
    const int numMeters = group.getNumMeasurers();
    const auto sized = sizeOfSettingsIn (settings, numMeters, availableSizeAt (target));
    const int width = sized.x, height = sized.y;

    settings.preferredWidth = static_cast<float> (std::max (width, minimumPreferredSide));
    settings.preferredHeight = static_cast<float> (std::max (height, minimumPreferredSide));

    limitSizeToDisplay (settings, target, constrainer);

    // The size the user gave the window last, as long as it shows the meters as the settings hold
    // them (the same shape, the same remembered side), rather than the size those give rounded.
    // Its own sides then give the aspect ratio and the limits, so that a window manager holding
    // the window to them takes it as it is (a pixel off the shape the remembered length gives).
    const juce::Point<int> userSize (settings.userWidth, settings.userHeight);
    const bool takesUserSize = isSizeOfSettings (settings, constrainer, userSize, numMeters);
    if (takesUserSize)
    {
        settings.preferredWidth = static_cast<float> (userSize.x);
        settings.preferredHeight = static_cast<float> (userSize.y);
        limitSizeToDisplay (settings, target, constrainer);
    }
    const juce::Point<int> size = takesUserSize ? userSize : juce::Point<int> (width, height);

    // The standalone window lies whole on its display, held to the room there and moved where even
    // its least size needs more.
    if (isStandaloneApplication())
    {
        // From the place the user gave, which a move the program made earlier left.
        const auto place =
            settings.hasUserPlace ? juce::Point<int> (settings.userX, settings.userY) : target.getPosition();
        return placeOnDisplay (settings, {place.x, place.y, size.x, size.y}, constrainer);
    }

    // A host's view at the size its host is to take: the user's as it is, any other as the
    // constrainer holds it (the room on the screen, the least size).
    juce::Rectangle<int> bounds (0, 0, size.x, size.y);
    if (! takesUserSize)
    {
        const auto old = target.getBounds();
        constrainer.checkBounds (bounds, old, {}, false, false, false, false);
    }
    return bounds;
}

void computePreferredSize (MeterSettings& settings, juce::Component& target,
                           juce::ComponentBoundsConstrainer& constrainer, const LevelMeasurerGroup& group)
{
    const auto boundsBefore = target.getBounds();
    applyBounds (settings, target, boundsOfSettings (settings, target, constrainer, group));

    // The size may stay while the aspect ratio and the limits change (another meter type of the
    // same size): the target then lays out its content again for them all the same.
    if (target.getBounds() == boundsBefore)
        target.resized();

    if (isStandaloneApplication())
        target.toFront (false);
}

void applyBounds (MeterSettings& settings, juce::Component& target, juce::Rectangle<int> bounds)
{
    // What the target takes, and the remembered sizes it comes from, before it takes it: the
    // resize that follows at once, and a window manager's after others, find them
    // (rememberHostSize).
    settings.appliedSize = {
        bounds.getWidth(),  bounds.getHeight(),  settings.lastBarLength, settings.lastNeedleMeterHeight,
        settings.userWidth, settings.userHeight, bounds.getX(),          bounds.getY()};
    if (auto* own = dynamic_cast<ProgramBoundsTarget*> (&target))
        own->takeProgramBounds (bounds);
    else
        target.setBounds (bounds);
}

void showWithoutRemembering (MeterSettings& settings, juce::Component& target, juce::Rectangle<int> bounds)
{
    // Taken as the program's own size, which the view's resize leaves the remembered sizes at;
    // the size the program gave last is still the one it asked for.
    const auto applied = settings.appliedSize;
    applyBounds (settings, target, bounds);
    settings.appliedSize = applied;
}

juce::Rectangle<int> placeOnDisplay (MeterSettings& settings, juce::Rectangle<int> bounds,
                                     juce::ComponentBoundsConstrainer& constrainer)
{
    const auto area = displayAreaFor (bounds);
    if (area.isEmpty())
        return bounds;

    // The top left corner on the display, and as far left and up from its right and lower edges as
    // the least size for the room there needs (the least size does not change with the room).
    const double scale = displayScaleFor (bounds);
    auto position = area.getConstrainedPoint (bounds.getPosition());
    limitSizeFor (settings, constrainer, area.getBottomRight() - position, scale);
    const auto least = leastSizeOf (constrainer, scale);
    position = {std::max (area.getX(), std::min (position.x, area.getRight() - least.x)),
                std::max (area.getY(), std::min (position.y, area.getBottom() - least.y))};
    limitSizeFor (settings, constrainer, area.getBottomRight() - position, scale);

    // The size the window asks for is one a window manager fitting the height to the width keeps
    // at the screen's pixels with the window's hints: the largest such size within it
    // (greatestSizeOf), which is the size itself for a size of the exact shape, also at a scale
    // such as 1.5, where the screen's sides of the settings' size are rounded (117 x 530 is 176 x
    // 795, whose exact height is 797.3) and the hints let that pixel of the short side through;
    // a window manager would otherwise fit the height to the rounded width, a size within the
    // limits the program never gave.
    const auto keptSize = [&] (juce::Rectangle<int> r)
    {
        juce::ComponentBoundsConstrainer within;
        within.setFixedAspectRatio (constrainer.getFixedAspectRatio());
        within.setSizeLimits (1, 1, r.getWidth(), r.getHeight());
        const auto kept = greatestSizeOf (within, scale);
        return isBelowLeast (kept, least) ? r : r.withSize (kept.x, kept.y);
    };

    // The greatest size as the limits give it: never below the least size, where a scale such as
    // 1.25 would otherwise find a kept size a few pixels narrower than the least one.
    auto greatest = greatestSizeOf (constrainer, scale);
    if (greatest.x < least.x || greatest.y < least.y)
        greatest = least;
    juce::Rectangle<int> placed (position.x, position.y, bounds.getWidth(), bounds.getHeight());
    const auto size = placed.withZeroOrigin();
    if (fitToConstrainer (size, constrainer) == size && placed.getWidth() <= greatest.x &&
        placed.getHeight() <= greatest.y && ! isBelowLeast ({placed.getWidth(), placed.getHeight()}, least))
        return keptSize (placed);

    // Held to the limits in the shape; the greatest size as it is, in the shape a window manager
    // keeps (the constrainer rounds each side to the nearest pixel).
    const auto old = placed;
    constrainer.checkBounds (placed, old, {}, false, false, false, false);
    if (placed.getWidth() >= greatest.x || placed.getHeight() >= greatest.y)
        placed.setSize (greatest.x, greatest.y);
    return keptSize (placed);
}

juce::Rectangle<int> displayAreaFor (juce::Rectangle<int> screenBounds)
{
    const auto* display = displayFor (screenBounds);
    return display != nullptr ? display->userArea : juce::Rectangle<int>();
}

double displayScaleFor (juce::Rectangle<int> screenBounds)
{
    const auto* display = displayFor (screenBounds);
    const double globalScale = juce::Desktop::getInstance().getGlobalScaleFactor();
    return display != nullptr && display->scale > 0.0 && globalScale > 0.0 ? display->scale / globalScale : 1.0;
}

void limitSizeToDisplay (MeterSettings& settings, juce::Component& target,
                         juce::ComponentBoundsConstrainer& constrainer)
{
    limitSizeFor (settings, constrainer, availableSizeAt (target), windowScaleFor (target.getScreenBounds()));
}

namespace
{
void limitSizeFor (MeterSettings& settings, juce::ComponentBoundsConstrainer& constrainer, juce::Point<int> available,
                   double scale)
{
    const float preferredWidth = settings.preferredWidth;
    const float preferredHeight = settings.preferredHeight;

    if (preferredWidth <= 0.0f || preferredHeight <= 0.0f)
        return;

    available = {std::max (0, available.x), std::max (0, available.y)};

    constrainer.setFixedAspectRatio (static_cast<double> (preferredWidth / preferredHeight));

    const auto& record = settings.getCurrentMeterTypeSettings();
    int minimumWidth = minimumWindowSide;

    if (record.isGoniometerEnabled)
    {
        const bool right = record.goniometerPlacement == GoniometerPlacement::right;
        const float a = right ? preferredWidth : preferredHeight;
        const float b = right ? preferredHeight : preferredWidth;

        // The goniometer's side is added to one side, so a > b; with nothing routed the meters
        // have no size and the sides are equal: keep the plain minimum then.
        if (a > b)
            minimumWidth = static_cast<int> (a * (static_cast<float> (minimumWindowSide) / (a - b)));
    }

    // A row of bars, one per channel (and the phase bar), needs room across for every name and
    // the scale's numbers: below that it no longer reads as a meter.
    int minimumHeight = minimumWindowSide;
    if (record.displayType == DisplayType::multiChannelBargraph)
    {
        int bars = settings.showPhase ? 1 : 0;
        for (const auto* entry : settings.channelDisplays)
            bars += entry != nullptr && entry->channelNum >= 0 ? 1 : 0;
        const int across = bars * leastPixelsPerChannelBar;
        if (record.isVertical)
            minimumWidth = std::max (minimumWidth, across);
        else
            minimumHeight = std::max (minimumHeight, across);
    }

    // The minimum and the maximum in the meters' shape as a window manager keeps it at the
    // screen's pixels: one that applies the aspect ratio after the size limits (openbox does)
    // would otherwise shrink the long side to 80 and the short one far below it, let an upright
    // meter fitted to the width run past the foot of the screen, or fit a size the program asks
    // for to another. The window's size hints are these limits in the screen's pixels
    // (X11SizeHints), so every size the program asks for lies within them. Where the room is less
    // than the least size (the window goes where that fits), the least size is the greatest too.
    constrainer.setSizeLimits (minimumWidth, minimumHeight, available.x, available.y);
    const bool hosted = scale <= 0.0;
    const auto least = hosted ? roundedUpLeastOf (constrainer) : leastSizeOf (constrainer, scale);
    auto greatest = greatestSizeOf (constrainer, hosted ? 1.0 : scale);
    if (greatest.x < least.x || greatest.y < least.y)
        greatest = least;
    constrainer.setSizeLimits (least.x, least.y, greatest.x, greatest.y);
}
} // namespace

juce::Point<int> leastSizeOf (const juce::ComponentBoundsConstrainer& constrainer, double scale)
{
    if (const auto least = leastAsItStands (constrainer))
        return *least;

    const double aspect = constrainer.getFixedAspectRatio();
    const int width = constrainer.getMinimumWidth(), height = constrainer.getMinimumHeight();
    // Otherwise the narrowest size a window manager fitting the height to the width (truncating,
    // at the screen's pixels) keeps whose height is not below the minimum: openbox takes 362 x 80
    // for 530 x 117 bars to 362 x 79, and 80 x 363 for 117 x 530 bars to 80 x 362, so the least
    // sizes are 363 x 80 and 80 x 362.
    const int first = std::max (width, static_cast<int> (std::ceil (height * aspect - 1.0e-3)) - 1);
    for (int w = std::max (1, first); w < first + maxShapeSteps; ++w)
        if (const int h = keptHeightFor (w, aspect, scale); h >= height)
            return {w, h};

    // No such size near (an aspect ratio of thousands).
    return leastRoundedUp (constrainer);
}

juce::Point<int> greatestSizeOf (const juce::ComponentBoundsConstrainer& constrainer, double scale)
{
    const double aspect = constrainer.getFixedAspectRatio();
    const int width = constrainer.getMaximumWidth(), height = constrainer.getMaximumHeight();
    if (aspect <= 0.0 || width <= 0 || height <= 0)
        return {width, height};

    // The widest size within the maximum that a window manager fitting the height to the width
    // (truncating, at the screen's pixels) leaves as it is: the width the maximum height allows
    // where the height binds, rounded down, and the height that width gives, rounded down (112 x
    // 380 for upright bars of 157 x 530 would become 112 x 378, a size the program never gave).
    // Above a scale of 1 the screen's height must be a whole number of the program's pixels (at 2x
    // an even number), and the window's hints let a pixel of the short side off the shape through
    // (isKeptShape): each width takes the greatest height within that slack and the maximum
    // (upright stereo bars with 780 of the screen's pixels below them at 2x are 172 x 780, whose
    // exact height is 779.1; with the height openbox fits to the width as the only one, 172 wide
    // was 779 high, and 170 x 770 the widest even one).
    // The search starts at the width whose exact height is two pixels and that slack past the
    // maximum height: the window manager truncates the height it fits, and at a scale such as 1.25
    // the screen's pixels round the program's again, so widths whose exact height runs past the
    // maximum can be kept within it too (lying stereo bars 100 high: 455 x 100, where 100 x 4.53
    // is 453).
    const auto roundDown = [] (double side) { return std::max (1, static_cast<int> (std::floor (side + 1.0e-3))); };
    const int widest = roundDown (width / aspect) <= height ? width : std::min (width, roundDown (height * aspect));
    const double slackPastHeight = 2.0 + shapeSlackAt (scale) * std::max (1.0, 1.0 / aspect);
    const int first =
        widest == width ? width : std::min (width, static_cast<int> (std::ceil ((height + slackPastHeight) * aspect)));
    for (int w = first; w > std::max (0, first - maxShapeSteps); --w)
        if (const int h = greatestKeptHeightFor (w, height, aspect, scale); h > 0)
            return {w, h};
    return {widest, std::min (height, roundDown (widest / aspect))};
}

double aspectToleranceFor (double scale, int shortSide)
{
    const double slack = shapeSlackAt (scale);
    return leastAspectTolerance + (slack > 0.0 ? (slack + hintsMarginPixels) / std::max (1, shortSide) : 0.0);
}

juce::Point<int> availableSizeAt (const juce::Component& target)
{
    const auto screenBounds = target.getScreenBounds();
    const auto area = displayAreaFor (screenBounds);
    const auto corner = area.getConstrainedPoint (screenBounds.getPosition());
    return {std::max (0, area.getRight() - corner.x), std::max (0, area.getBottom() - corner.y)};
}

void rememberHostSize (MeterSettings& settings, juce::Point<int> hostSize, int numMeasurers)
{
    // Back at the size the settings gave: the remembered sizes it came from, whatever sizes the
    // window passed through on its way.
    const auto& applied = settings.appliedSize;
    if (applied.width > 0 && std::abs (hostSize.x - applied.width) <= 1 && std::abs (hostSize.y - applied.height) <= 1)
    {
        settings.lastBarLength = applied.barLength;
        settings.lastNeedleMeterHeight = applied.needleMeterHeight;
        settings.userWidth = applied.userWidth;
        settings.userHeight = applied.userHeight;
        return;
    }
    // With nothing to show there is no needle height: the remembered one stays for later.
    if (const int side = rememberedSideOf (settings, hostSize, numMeasurers); side >= 0)
    {
        (remembersBarLength (settings) ? settings.lastBarLength : settings.lastNeedleMeterHeight) = side;
        settings.userWidth = hostSize.x;
        settings.userHeight = hostSize.y;
    }
}

juce::Rectangle<int> fitToConstrainer (juce::Rectangle<int> area, const juce::ComponentBoundsConstrainer& constrainer)
{
    const double aspect = constrainer.getFixedAspectRatio();
    const int areaWidth = area.getWidth(), areaHeight = area.getHeight();
    if (aspect <= 0.0 || area.isEmpty())
        return area;

    // The constrainer itself rounds a side to the nearest pixel.
    if (std::abs (juce::roundToInt (areaHeight * aspect) - areaWidth) <= 1 ||
        std::abs (juce::roundToInt (areaWidth / aspect) - areaHeight) <= 1)
        return area;

    int width = areaWidth, height = areaHeight;
    if (areaWidth > areaHeight * aspect)
        width = juce::roundToInt (areaHeight * aspect);
    else
        height = juce::roundToInt (areaWidth / aspect);

    if (width > constrainer.getMaximumWidth())
    {
        width = constrainer.getMaximumWidth();
        height = juce::roundToInt (width / aspect);
    }
    if (height > constrainer.getMaximumHeight())
    {
        height = constrainer.getMaximumHeight();
        width = juce::roundToInt (height * aspect);
    }

    width = juce::jlimit (1, areaWidth, width);
    height = juce::jlimit (1, areaHeight, height);
    return {area.getX() + (areaWidth - width) / 2, area.getY() + (areaHeight - height) / 2, width, height};
}
