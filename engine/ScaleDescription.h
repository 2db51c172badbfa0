#pragma once

#include <utility>
#include <vector>

namespace tenvar
{

/** A meter scale as a table of (level in dB, position 0..1) points, interpolated linearly.

    Points are kept sorted by position; every table here has levels rising with the position.
    Message thread to build; any thread to read once built (no mutable state). */
class ScaleDescription
{
public:
    virtual ~ScaleDescription() = default;

    /** Adds a point. A position outside [0, 1] is ignored; once the table holds three or more
        points, a level outside the range of the first and last point (in position order) is
        ignored too, so later points can only refine the range the end points set. */
    void addPoint (float levelDb, float position);

    /** The position of a level: 0 at or below the first point's level (not that point's
        position), 1 at or above the last point's level, linear in between (the lower point's
        position when two neighbours share a position). -1 when no neighbouring pair holds the
        level (a table whose levels do not rise), and 0 for an empty table. Never allocates. */
    float positionForLevel (float levelDb) const noexcept;

    const std::vector<std::pair<float, float>>& getPoints() const noexcept { return points; }

private:
    std::vector<std::pair<float, float>> points; // (level dB, position), ascending position
};

} // namespace tenvar
