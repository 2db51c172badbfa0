#include "display/MeterWindowSize.h"

#include "engine/LevelMeasurerGroup.h"

#include <algorithm>
#include <cmath>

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
} // namespace

void computePreferredSize (MeterSettings& settings, juce::Component& target,
                           juce::ComponentBoundsConstrainer& constrainer, const LevelMeasurerGroup& group)
{
    const auto userArea = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    const auto screenPosition = target.getScreenPosition();
    const int availableWidth = userArea.getRight() - screenPosition.x;
    const int availableHeight = userArea.getBottom() - screenPosition.y;

    const int numMeters = group.getNumMeasurers();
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

    settings.preferredWidth = static_cast<float> (std::max (width, minimumPreferredSide));
    settings.preferredHeight = static_cast<float> (std::max (height, minimumPreferredSide));

    limitSizeToDisplay (settings, target, constrainer);

    const bool standalone = isStandaloneApplication();
    const int x = standalone ? target.getX() : 0;
    const int y = standalone ? target.getY() : 0;

    const auto boundsBefore = target.getBounds();
    constrainer.setBoundsForComponent (&target, {x, y, width, height}, false, false, false, false);

    // The size may stay while the aspect ratio and the limits change (another meter type of the
    // same size): the target then lays out its content again for them all the same.
    if (target.getBounds() == boundsBefore)
        target.resized();

    if (standalone)
        target.toFront (false);
}

void limitSizeToDisplay (MeterSettings& settings, juce::Component& target,
                         juce::ComponentBoundsConstrainer& constrainer)
{
    const float preferredWidth = settings.preferredWidth;
    const float preferredHeight = settings.preferredHeight;

    if (preferredWidth <= 0.0f || preferredHeight <= 0.0f)
        return;

    const auto fullArea = juce::Desktop::getInstance().getDisplays().getTotalBounds (false);
    const auto screenPosition = target.getScreenPosition();
    const int availableWidth = std::max (0, fullArea.getWidth() - screenPosition.x);
    const int availableHeight = std::max (0, fullArea.getHeight() - screenPosition.y);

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

    // The minimum in the meters' shape: a window manager that applies the aspect ratio after the
    // minimum size (openbox does) would otherwise shrink the long side to 80 and the short one
    // far below it.
    constrainer.setSizeLimits (minimumWidth, minimumHeight, availableWidth, availableHeight);
    const auto least = leastSizeOf (constrainer);
    constrainer.setSizeLimits (least.x, least.y, availableWidth, availableHeight);
}

juce::Point<int> leastSizeOf (const juce::ComponentBoundsConstrainer& constrainer)
{
    const double aspect = constrainer.getFixedAspectRatio();
    const int width = constrainer.getMinimumWidth(), height = constrainer.getMinimumHeight();
    if (aspect <= 0.0 || width <= 0 || height <= 0)
        return {width, height};

    // A minimum already in the shape, within the pixel that rounding leaves, stays as it is.
    const double widthForHeight = height * aspect, heightForWidth = width / aspect;
    if (widthForHeight >= width - 1 && heightForWidth >= height - 1)
        return {width, height};

    // Otherwise the side that binds keeps its minimum and the other follows from it, rounded up:
    // a window manager that fits the aspect ratio after the minimum size truncates the side it
    // computes (openbox takes 362 x 80 for 530 x 117 bars to 362 x 79).
    const auto roundUp = [] (double side) { return static_cast<int> (std::ceil (side - 1.0e-3)); };
    if (widthForHeight > width)
        return {roundUp (widthForHeight), height};
    return {width, roundUp (heightForWidth)};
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
