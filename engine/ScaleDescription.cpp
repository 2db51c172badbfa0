#include "engine/ScaleDescription.h"

#include <algorithm>

namespace tenvar
{

void ScaleDescription::addPoint (float levelDb, float position)
{
    if (! (position >= 0.0f && position <= 1.0f))
        return;

    if (points.size() >= 3 && (levelDb < points.front().first || levelDb > points.back().first))
        return;

    // The table is kept sorted: inserting after every point of the same or a lower position is
    // what appending and a stable sort by position would give.
    const auto insertAt = std::upper_bound (points.begin(), points.end(), position,
                                            [] (float p, const auto& point) { return p < point.second; });
    points.emplace (insertAt, levelDb, position);
}

float ScaleDescription::positionForLevel (float levelDb) const noexcept
{
    if (points.empty())
        return 0.0f;

    if (levelDb <= points.front().first)
        return 0.0f;

    if (levelDb >= points.back().first)
        return 1.0f;

    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const auto [lowLevel, lowPosition] = points[i];
        const auto [highLevel, highPosition] = points[i + 1];

        if (lowLevel <= levelDb && levelDb < highLevel)
        {
            if (highPosition == lowPosition)
                return lowPosition;

            return lowPosition + (highPosition - lowPosition) * (levelDb - lowLevel) / (highLevel - lowLevel);
        }
    }

    return -1.0f;
}

} // namespace tenvar
