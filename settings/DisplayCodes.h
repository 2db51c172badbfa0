#pragma once

#include "settings/MeterType.h"

#include <cstdint>

// The codes of the meter views: the ones a meter type's record stores (display type, goniometer
// placement) and the ones derived from them for the meters (measurer set, bar layout, needle
// arrangement). Each code has its names here only.

/** The view codes a meter type's record stores in `displayType` (MeterTypeSettings), and what each
    code builds. Codes below firstBargraph are needle meters, codes from it on bar meters. The values
    are stored in settings files and state blocks and must not change. */
namespace DisplayType
{
constexpr std::int32_t stereoNeedleTwinDisplay = 10;    ///< "Stereo needle meter (twin display)"
constexpr std::int32_t monoNeedle = 20;                 ///< "Mono needle meter"
constexpr std::int32_t stereoNeedleSingleDisplay = 30;  ///< "Stereo needle meter (single display)"
constexpr std::int32_t midSideNeedleTwinDisplay = 40;   ///< "M/S needle meter (twin display)"
constexpr std::int32_t midSideNeedleSingleDisplay = 50; ///< "M/S needle meter (single display)"
constexpr std::int32_t stereoMidSideNeedles = 60;       ///< "Stereo + M/S needle meter": two displays of two
constexpr std::int32_t multiChannelNeedles = 61;        ///< one needle display per routed channel
constexpr std::int32_t firstBargraph = 62;              ///< this code and all above are bar meters
constexpr std::int32_t stereoBargraph = 70;             ///< "Stereo bargraph"
constexpr std::int32_t monoBargraph = 80;               ///< "Mono bargraph", also the loudness types' bargraph
constexpr std::int32_t midSideBargraph = 90;            ///< "M/S bargraph"
constexpr std::int32_t stereoMidSideBargraph = 100;     ///< "Stereo + M/S bargraph"
constexpr std::int32_t multiChannelBargraph = 110;      ///< one bar per routed channel

constexpr bool isBargraph (std::int32_t code) noexcept
{
    return code >= firstBargraph;
}

/** The needle codes that show two needles in one display. */
constexpr bool hasTwoNeedlesPerDisplay (std::int32_t code) noexcept
{
    return code == stereoNeedleSingleDisplay || code == midSideNeedleSingleDisplay || code == stereoMidSideNeedles;
}

/** The codes that give every routed channel a meter of its own. */
constexpr bool isMultiChannel (std::int32_t code) noexcept
{
    return code == multiChannelNeedles || code == multiChannelBargraph;
}
} // namespace DisplayType

/** The sets of level measurers built for a channel pair (the mode of createLevelMeasurers). */
namespace MeasurerSet
{
constexpr int leftRight = 0;        ///< "L" and "R"
constexpr int monoSum = 1;          ///< "L + R"
constexpr int midSide = 2;          ///< mid and side
constexpr int leftRightMidSide = 3; ///< "L", "R", mid and side

/** The set a display code builds for the stereo pair; the multi-channel codes, and codes that are
    none of the twelve, build leftRight. */
constexpr int forDisplayType (std::int32_t code) noexcept
{
    switch (code)
    {
    case DisplayType::monoNeedle:
    case DisplayType::monoBargraph:
        return monoSum;
    case DisplayType::midSideNeedleTwinDisplay:
    case DisplayType::midSideNeedleSingleDisplay:
    case DisplayType::midSideBargraph:
        return midSide;
    case DisplayType::stereoMidSideNeedles:
    case DisplayType::stereoMidSideBargraph:
        return leftRightMidSide;
    default:
        return leftRight;
    }
}
} // namespace MeasurerSet

/** The layouts of the bar meter (its barLayoutMode). */
namespace BarLayout
{
constexpr int pairs = 1;             ///< pairs of bars with a shared label strip between them
constexpr int multiChannelRow = 2;   ///< a row of bars with middle scales
constexpr int pairsOuterScales = 3;  ///< pairs with the labels first and the scales outside
constexpr int multiChannelPhase = 4; ///< a row with the last bar (the phase bar) set apart

/** The layout of a view: the multi-channel row (with the phase bar apart when the phase meter is
    shown) for the multi-channel codes, else outer scales for the two Type II meters, else pairs. */
constexpr int forView (bool isMultiChannel, bool showPhase, MeterType type) noexcept
{
    if (isMultiChannel)
        return showPhase ? multiChannelPhase : multiChannelRow;
    return type == MeterType::TypeIIa_BBC || type == MeterType::TypeIIb_EBU ? pairsOuterScales : pairs;
}
} // namespace BarLayout

/** The arrangements of the needle meter's displays (its layoutMode). */
namespace NeedleArrangement
{
constexpr int row = 0;
constexpr int column = 1;
constexpr int block = 2;
} // namespace NeedleArrangement

/** Where the goniometer sits (`goniometerPlacement` of MeterTypeSettings; stored). */
namespace GoniometerPlacement
{
constexpr std::int32_t below = 1; ///< below the meters
constexpr std::int32_t right = 2; ///< right of the meters
} // namespace GoniometerPlacement

/** The item numbers of the configurable loudness view's choices (stored in
    LoudnessBargraphDisplayItemNo, LoudnessUnitDisplayItemNo and LoudnessScaleDisplayItemNo). */
namespace LoudnessItem
{
constexpr std::int32_t shortTermBar = 16; ///< the bar shows short-term loudness
constexpr std::int32_t momentaryBar = 32; ///< the bar shows momentary loudness
constexpr std::int32_t unitLu = 16;       ///< values relative to the target
constexpr std::int32_t unitLufs = 32;     ///< absolute values
constexpr std::int32_t narrowScale = 16;  ///< -18 .. +9 LU
constexpr std::int32_t wideScale = 32;    ///< -36 .. +18 LU
} // namespace LoudnessItem

/** The sizes of the true-peak scale (stored in TruePeakScaleDisplayItemNo), each up to +3 dBTP. */
namespace TruePeakScaleItem
{
constexpr std::int32_t from24 = 16; ///< from -24 dBTP
constexpr std::int32_t from48 = 32; ///< from -48 dBTP
constexpr std::int32_t from60 = 48; ///< from -60 dBTP
} // namespace TruePeakScaleItem
